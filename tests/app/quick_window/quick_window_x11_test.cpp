// The quick window on a real X display: brought up over another client's
// window with the keyboard focus in its field, a question typed there and
// answered by the development backend, Escape hiding it and handing the
// focus back.

#include "tests/app/quick_chat/quick_chat_fixture.h"

#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <memory>

#include "src/model/is_logged/is_logged_controller.h"
#include "main/window_parts_made.h"
#include "main/main_area.h"
#include "platform/env/env_file.h"
#include "platform/window_manager/qt_window_manager.h"
#include "src/components/boxes/type_box.h"
#include "src/screen/quick/quick_window.h"
#include "src/services/rest_api_constants.h"
#include "tests/support/dev_backend_process.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

// Another program's window: a plain X client on a connection of its own.
class OtherClient {
public:
    OtherClient() : _c(xcb_connect(nullptr, nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_c)).data;
        _root = screen->root;
        _window = xcb_generate_id(_c);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(_c, XCB_COPY_FROM_PARENT, _window, _root, 0, 0, 800, 600, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(_c, _window);
        xcb_flush(_c);
    }
    ~OtherClient() { xcb_disconnect(_c); }
    void takeFocus() {
        xcb_warp_pointer(_c, XCB_NONE, _window, 0, 0, 0, 0, 400, 300);
        xcb_set_input_focus(_c, XCB_INPUT_FOCUS_POINTER_ROOT, _window, XCB_CURRENT_TIME);
        xcb_flush(_c);
    }
    xcb_window_t focus() {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&free)> r(
            xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr), &free);
        return r ? r->focus : XCB_NONE;
    }
    // The top-level window under the pointer.
    xcb_window_t underPointer() {
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&free)> r(
            xcb_query_pointer_reply(_c, xcb_query_pointer(_c, _root), nullptr), &free);
        return r ? r->child : XCB_NONE;
    }
    // Whether `above` is stacked over this client's window.
    bool isBelow(xcb_window_t above) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> r(
            xcb_query_tree_reply(_c, xcb_query_tree(_c, _root), nullptr), &free);
        if (!r) return false;
        const xcb_window_t* children = xcb_query_tree_children(r.get());
        int mine = -1, theirs = -1;
        for (int i = 0; i < xcb_query_tree_children_length(r.get()); ++i) {
            if (children[i] == _window) mine = i;
            if (children[i] == above) theirs = i;
        }
        return mine >= 0 && theirs > mine;
    }
    xcb_window_t window() const { return _window; }

private:
    xcb_connection_t* _c;
    xcb_window_t _root = 0;
    xcb_window_t _window = 0;
};

class QuickWindowX11Test : public QuickChatTest {
protected:
    QuickWindowX11Test() {
        top.setWindowTitle("Orvina");
        auto* layout = new QVBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        realWindowManager = std::make_unique<platform::QtWindowManager>(clock, &top);
        windowSlot.point(*realWindowManager);
        peer.listen(channels::kAuth);
        app->isLogged->updateIsLogged(true);
        window->setQuickWindow(false, WindowType::quickWindowShort);
        layout->addWidget(new MainArea(mainAreaParts(*app), [](OrviUserPtr) {}));
    }
    ~QuickWindowX11Test() override { windowSlot.point(windowManager); }

    QWidget top;
    std::unique_ptr<platform::QtWindowManager> realWindowManager;
};

}  // namespace

TEST_F(QuickWindowX11Test, ComesUpOverAnotherWindowAnswersAndGivesTheFocusBack) {
    DevBackendProcess backend({"--id-token", "tok"});
    ASSERT_TRUE(backend.isRunning());
    platform::Env::load(backend.envFile());
    RestApiConstants::resetCache();

    OtherClient other;
    other.takeFocus();
    ASSERT_TRUE(waitUntil([&] { return other.focus() == other.window(); }));

    // What the quick-chat hotkey does on key-down.
    window->setQuickWindow(true, WindowType::quickWindowShort, users->orviUser());
    ASSERT_TRUE(waitUntil([&] { return top.isVisible() && top.windowHandle() && top.windowHandle()->isExposed(); }));
    const xcb_window_t ours = xcb_window_t(top.winId());
    EXPECT_TRUE(waitUntil([&] { return other.isBelow(ours); }));
    EXPECT_EQ(top.size(), QSize(360, 60));
    ASSERT_TRUE(waitUntil([&] { return other.focus() == ours; }));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<MacosTextEditor*>(QApplication::focusWidget()) != nullptr; }));
    auto* quickWindow = top.findChild<QuickWindow*>();
    ASSERT_TRUE(quickWindow);
    advance(200ms);
    ASSERT_TRUE(quickWindow->keySetRegistered());

    const QString question = QStringLiteral(
        "What is on the menu today, which wine goes well with each dish, and what should I cook tomorrow "
        "if I want something lighter but still warm? Please keep it short and friendly.");
    QTest::keyClicks(QApplication::focusWidget(), question);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return windowType() == WindowType::quickWindowLong; }));
    EXPECT_EQ(quick->getUserQuestionText(), question);
    ASSERT_TRUE(waitUntil([&] {
        return quickStreaming() || !quick->messageFlowText().isEmpty() || windowType() == WindowType::quickWindowResult;
    }));
    ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
    for (int i = 0; i < 5000 && windowType() != WindowType::quickWindowResult; ++i) advance(1ms);
    EXPECT_EQ(windowType(), WindowType::quickWindowResult);
    EXPECT_TRUE(quick->getBotAnswerText().startsWith("This answer comes from the Orvina development backend"));
    EXPECT_TRUE(quick->getBotAnswerText().contains(question));
    EXPECT_EQ(top.size(), QSize(360, 314));
    // The long answer ends scrolled to its end, after the window grew.
    drainEvents();
    auto* answerArea = top.findChild<QScrollArea*>(QStringLiteral("quickAnswerArea"));
    ASSERT_NE(answerArea, nullptr);
    ASSERT_GE(quick->getBotAnswerText().size(), 140);
    EXPECT_GT(answerArea->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(answerArea->verticalScrollBar()->value(), answerArea->verticalScrollBar()->maximum());

    // Escape hides the window; the focus goes back to the window under the pointer.
    drainEvents();
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : quickWindow;
    QTest::keyClick(focused, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !top.isVisible(); }));
    EXPECT_FALSE(window->windowFeatures.isShow);
    EXPECT_EQ(other.underPointer(), other.window());
    EXPECT_TRUE(waitUntil([&] { return other.focus() != ours; }));

    platform::Env::unload();
    RestApiConstants::resetCache();
}
