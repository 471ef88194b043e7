// The library's hotkeys through the real X11 service on the Xvfb display,
// pressed with XTest while a text field of its own window (standing for
// the program in front) has the keyboard.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

#include "main/window_parts_made.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "platform/hotkey_service/x11_hotkey_service.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/utils/channels/window_operation_channel_method.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/screen/query/query_screens/chat/chat_text_field.h"
#include "tests/app/startup/startup_fixture.h"
#include "tests/support/temporary_store.h"

// Last: Xlib defines macros (None, Bool, KeyPress) that Qt headers must not see.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace orvina;
using namespace orvina::test;

namespace {

class HotkeysX11Test : public LaunchFixture {
protected:
    HotkeysX11Test() : display(XOpenDisplay(nullptr)) {
        hotKeySlot.target = &service;
        windowOperations.channelMethod(window);
        OrviUser user = backendUser();
        user.userHotkeys = {{HotkeyType::quickChat, hotkeyText("keyQ", {"meta", "alt"})}};
        user.userPrompts.clear();
        users().changeUser(std::make_shared<OrviUser>(user));
        app->isLogged->updateIsLogged(true);
        field.resize(300, 40);
        field.show();
        field.activateWindow();
        field.setFocus();
        drainEvents();
    }
    ~HotkeysX11Test() override {
        runTask(service.unregisterAll());
        drainEvents();
        hotKeySlot.target = &hotkeys;
        if (display) XCloseDisplay(display);
    }

    WindowFeaturesController& features() { return *app->windowFeatures; }
    OrviUserController& users() { return *app->users; }

    int code(KeySym sym) const { return XKeysymToKeycode(display, sym); }
    void fake(int keyCode, bool press) {
        XTestFakeKeyEvent(display, keyCode, press, 0);
        XSync(display, False);
    }
    void chord(std::initializer_list<KeySym> modifiers, KeySym key) {
        for (KeySym m : modifiers) fake(code(m), true);
        fake(code(key), true);
        fake(code(key), false);
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) fake(code(*it), false);
    }
    bool quickWindowUp() {
        return features().windowFeatures.windowType == WindowType::quickWindowShort && features().windowFeatures.isShow;
    }
    void hideEverything() { features().setQueryWindow(std::nullopt, false); }

    Display* display;
    platform::X11HotKeyService service{nullptr};
    WindowOperationChannelMethod windowOperations{
        *app->host,         *app->isLogged,     *app->windowFeatures, *app->users,
        *app->inlineWriter, app->hotkeyActions, app->hotkeyOperations};
    QLineEdit field;
};

}  // namespace

TEST_F(HotkeysX11Test, AUserHotkeyOpensTheQuickWindowAndARefreshMovesIt) {
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &field; }));
    runTask(app->hotkeyOperations->registerInitialHotkeys(users().orviUser()->userHotkeys, {}));
    hideEverything();

    chord({XK_Control_L, XK_Alt_L}, XK_q);
    ASSERT_TRUE(waitUntil([&] { return quickWindowUp(); }));
    EXPECT_TRUE(field.text().isEmpty());

    // The user gives quick chat another combination; the host's refresh call
    // registers it in place of the old one.
    users().changeHotkeys({HotkeyType::quickChat, hotkeyText("keyJ", {"meta", "alt"})});
    hideEverything();
    bool answered = false;
    peer.send(channels::kWindowOperation, "hotkeyRegisterRefreshAppSide", engine::Value(engine::ValueList{}),
              [&](const engine::MethodResponse&) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    drainEvents(50);

    chord({XK_Control_L, XK_Alt_L}, XK_q);  // the old one is no longer ours
    drainEvents(100);
    EXPECT_FALSE(quickWindowUp());
    chord({XK_Control_L, XK_Alt_L}, XK_j);
    EXPECT_TRUE(waitUntil([&] { return quickWindowUp(); }));
}

TEST_F(HotkeysX11Test, AScreenKeyWhoseConditionFailsReachesTheFieldInFront) {
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &field; }));
    const QStringList ids = runTask(app->hotkeyOperations->quickLongScreenWindowSystemHotkeys());
    ASSERT_EQ(ids.size(), 3);
    // The main window is up, not the quick result: Ctrl+V is the field's paste.
    features().setQueryWindow(1, true, 0);
    QApplication::clipboard()->setText("pasted");
    chord({XK_Control_L}, XK_v);
    EXPECT_TRUE(waitUntil([&] { return field.text() == "pasted"; }));
}

// Return in the main window's chat field with the real key service: the
// service's in-app Return key takes the press first, and the chat actions
// send the field's text once; the field gets no line break.
TEST_F(HotkeysX11Test, ReturnInTheChatFieldSendsTheQuestionOnceThroughTheInAppKey) {
    useTemporaryStore();
    runTask(app->hotkeyOperations->registerInitialHotkeys(users().orviUser()->userHotkeys, {}));
    features().setQueryWindow(1, true, 0);
    ChatTextField chatField(mainWindowParts(*app));
    chatField.resize(600, 80);
    chatField.show();
    chatField.activateWindow();
    chatField.requestInputFocus();
    ASSERT_TRUE(waitUntil([&] { return chatField.hasInputFocus(); }));
    QueryChatElementController& chat = *app->queryChat;
    chat.chatTextController().setText("Hello");
    chord({}, XK_Return);
    ASSERT_TRUE(waitUntil([&] { return !chat.queryChatElement()->thread->threadItems.isEmpty(); }));
    drainEvents();
    const QList<ThreadItemPtr> items = chat.queryChatElement()->thread->threadItems;
    const auto questions = std::count_if(items.begin(), items.end(),
                                         [](const ThreadItemPtr& i) { return i->messageOwner == MessageOwner::user; });
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(items.first()->messages.first()->messageContents.value("messageContent"), "Hello");
    EXPECT_EQ(chat.chatTextController().text(), "");
}
