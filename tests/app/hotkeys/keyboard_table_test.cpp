// The keyboard on every surface that takes it, with the real X11 key
// service and its grabs installed and the library's hotkeys registered:
// each row a user's press sent through XTest, and what is shown and hidden
// after it. The main window is on the chat page behind each dialog,
// pop-up and panel, where its in-app Return and Escape would act.

#include "tests/app/quick_chat/quick_chat_fixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

#include "main/window_parts_made.h"
#include "main/main_area.h"
#include "os/atspi_accessibility_trust.h"
#include "platform/env/env_file.h"
#include "platform/hotkey_service/gnome_shortcut_question.h"
#include "platform/hotkey_service/in_app_key_area.h"
#include "platform/hotkey_service/x11_hotkey_service.h"
#include "platform/updater/updater.h"
#include "platform/window_manager/qt_window_manager.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/hotkey_dialog/hotkey_record_dialog.h"
#include "src/components/kit_view.h"
#include "src/components/list/list_rows.h"
#include "src/components/overlay/popup_service.h"
#include "src/components/popup_button/custom_macos_popup_button.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "src/screen/auth/login_screen.h"
#include "src/screen/query/query_screens/chat/ask_ai_prompt_list.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/screen/query/query_screens/chat/chat_text_field.h"
#include "src/screen/query/query_screens/search/search_screen.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "tests/support/fake_url_opener.h"

// Last: Xlib defines macros (None, Bool, KeyPress) that Qt headers must not see.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

// quickResultRow: the quick result window with the keyboard moved to its
// "Ask new question" row by Tab.
// settingsChip: the General tab's "Orvina Hotkey" button; recordDialog: the
// record pop-up it opens.
enum class Surface {
    updateDialog,
    captureOverlay,
    searchResult,
    quickResult,
    quickResultRow,
    modelPopup,
    creativityPopup,
    threadSettings,
    accessibilityDialog,
    gnomeQuestion,
    askAiList,
    settingsChip,
    recordDialog,
    hotkeyRefusal,
};
// What the press does: the focused or highlighted control runs; the surface
// closes and nothing behind it; the focus moves on inside the surface; the
// surface stays as it was.
enum class Outcome { activated, closedOnly, focusMoves, stays };

struct Row {
    Surface surface;
    KeySym key;
    Outcome outcome;
};

std::string describe(const Row& row) {
    static const char* surfaces[] = {"update dialog",
                                     "capture overlay",
                                     "search result",
                                     "quick result",
                                     "quick result's focused row",
                                     "Model pop-up",
                                     "Creativity pop-up",
                                     "thread settings pane",
                                     "\"Switch on accessibility?\"",
                                     "\"Orvina hotkeys\" question",
                                     "Ask-AI list",
                                     "Settings' \"Orvina Hotkey\" button",
                                     "hotkey record dialog",
                                     "hotkey refusal"};
    static const char* outcomes[] = {"activates", "closes only it", "moves the focus", "leaves it"};
    return std::string(surfaces[int(row.surface)]) + ": " + XKeysymToString(row.key) + " " +
           outcomes[int(row.outcome)];
}

QList<QWidget*> captureOverlays() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Screen capture" && w->isVisible() && !qobject_cast<QMessageBox*>(w)) out << w;
    return out;
}

class KeyboardTable : public QuickChatTest {
protected:
    KeyboardTable() : display(XOpenDisplay(nullptr)) {
        // The host's main window, which the library draws into.
        top.setWindowTitle("Orvina");
        platform::markInAppKeyArea(&top, platform::InAppKeyArea::window);
        auto* layout = new QVBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        realWindowManager = std::make_unique<platform::QtWindowManager>(clock, &top);
        windowSlot.point(*realWindowManager);
        hotKeySlot.target = &service;
        peer.listen(channels::kAuth);
        app->isLogged->updateIsLogged(true);
        window->setQueryWindow(1, false, 0);
        layout->addWidget(new MainArea(mainAreaParts(*app), [](OrviUserPtr) {}));
        auto user = std::make_shared<OrviUser>(*users->orviUser());
        user->userHotkeys = {{HotkeyType::visionHotkey, HotkeyMacro{"keyS", {"meta", "alt"}, "id-S", "system"}.toText()}};
        user->userPrompts.clear();
        users->changeUser(user);
        runTask(app->hotkeyOperations->registerInitialHotkeys(user->userHotkeys, {}));
        show(makeThread("T0", {}, "Open chat", 50));
        // Another program's window on the desktop: the capture has a picture to offer.
        backdrop.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        backdrop.setAttribute(Qt::WA_ShowWithoutActivating);
        backdrop.setAutoFillBackground(true);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, QColor(40, 120, 200));
        backdrop.setPalette(palette);
        backdrop.setGeometry(0, 0, 900, 700);
        backdrop.show();
    }
    ~KeyboardTable() override {
        for (QWidget* overlay : captureOverlays()) dragOver(overlay);
        runTask(service.unregisterAll());
        drainEvents();
        hotKeySlot.target = nullptr;
        windowSlot.point(windowManager);
        if (display) XCloseDisplay(display);
    }

    void fake(KeySym sym, bool press) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), press, 0);
        XSync(display, False);
    }
    void press(KeySym key, std::initializer_list<KeySym> modifiers = {}) {
        for (KeySym m : modifiers) fake(m, true);
        fake(key, true);
        fake(key, false);
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) fake(*it, false);
        processEventsFor(150);
        drainEvents();
    }
    // Ends a capture the old way: a dragged region.
    void dragOver(QWidget* overlay) {
        const QPoint from = overlay->mapToGlobal(QPoint(10, 10));
        XTestFakeMotionEvent(display, -1, from.x(), from.y(), 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeMotionEvent(display, -1, from.x() + 20, from.y() + 20, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        (void)waitUntil([] { return captureOverlays().isEmpty(); });
    }
    bool mainWindowUp() const {
        return top.isVisible() && window->windowFeatures.isShow &&
               window->windowFeatures.windowType == WindowType::queryWindow;
    }
    // The main window on the chat page with the keyboard.
    void showMainWindow() {
        window->setQueryWindow(1, true, 0, users->orviUser());
        // The screen the main area dropped goes, as the program's event loop
        // would see to (a test runs none): its keys go with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        takeKeyboard();
    }
    // Waits for the window to come up with the keyboard. Without a window
    // manager the focus follows the pointer once Orvina handed it back
    // (blur), and an activation asked with an older event time than that is
    // ignored by the server: the pointer goes over the window, as a user's would.
    void takeKeyboard() {
        ASSERT_TRUE(waitUntil([&] { return top.isVisible(); }));
        if (!waitUntil([&] { return QApplication::activeWindow() == &top; }, 1000)) {
            const QPoint inside = top.mapToGlobal(QPoint(top.width() / 2, 5));
            XTestFakeMotionEvent(display, -1, inside.x(), inside.y(), 0);
            XSync(display, False);
            top.activateWindow();
        }
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &top; }));
        drainEvents();
    }
    WindowIndexModel& index() { return *window->windowFeatures.indexModel; }
    // The thread settings pane's pop-up button of that name.
    CustomMacosPopupButton* popupButton(const QString& name) {
        for (auto* b : top.findChildren<CustomMacosPopupButton*>())
            if (b->accessibleName() == name && b->isVisible()) return b;
        return nullptr;
    }
    // The chat page's Ask-AI list, opened with the sparkles button over text
    // typed in the chat field; the keyboard is in its search field.
    AskAiPromptList* openAskAiList(const QString& text) {
        auto* page = top.findChild<ChatScreen*>();
        if (!page) return nullptr;
        chat->chatTextController().setText(text);
        drainEvents();
        page->textField()->sparklesButton()->tap();
        AskAiPromptList* list = nullptr;
        const bool inSearch = waitUntil([&] {
            list = top.findChild<AskAiPromptList*>();
            return list && list->isVisible() && list->searchField()->editor()->hasFocus();
        });
        drainEvents();
        return inSearch ? list : nullptr;
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    SearchScreen* searchScreen() { return top.findChild<SearchScreen*>(); }
    // The search result that has the focus, if any.
    SearchItem* focusedResult() {
        QWidget* f = focused();
        return f && qobject_cast<ListNavButton*>(f) ? qobject_cast<SearchItem*>(f->parentWidget()) : nullptr;
    }

    Display* display;
    QWidget backdrop;
    QWidget top;
    std::unique_ptr<platform::QtWindowManager> realWindowManager;
    platform::X11HotKeyService service{nullptr};
};

}  // namespace

TEST_F(KeyboardTable, EachPressActsOnTheSurfaceInFrontAndNothingBehindIt) {
    using O = Outcome;
    using S = Surface;
    const std::vector<Row> rows = {
        {S::updateDialog, XK_Return, O::activated},
        {S::updateDialog, XK_KP_Enter, O::activated},
        {S::updateDialog, XK_space, O::activated},
        {S::updateDialog, XK_Escape, O::closedOnly},
        {S::updateDialog, XK_Tab, O::focusMoves},
        {S::captureOverlay, XK_Return, O::stays},
        {S::captureOverlay, XK_space, O::stays},
        {S::captureOverlay, XK_Tab, O::stays},
        {S::captureOverlay, XK_Escape, O::closedOnly},
        {S::searchResult, XK_Return, O::activated},
        {S::searchResult, XK_KP_Enter, O::activated},
        {S::searchResult, XK_space, O::activated},
        {S::searchResult, XK_Escape, O::closedOnly},
        {S::searchResult, XK_Tab, O::focusMoves},
        {S::quickResult, XK_Return, O::activated},
        {S::quickResult, XK_KP_Enter, O::activated},
        {S::quickResult, XK_Escape, O::closedOnly},
        {S::quickResultRow, XK_Return, O::activated},
        {S::quickResultRow, XK_KP_Enter, O::activated},
        {S::quickResultRow, XK_space, O::activated},
        {S::modelPopup, XK_Return, O::activated},
        {S::modelPopup, XK_KP_Enter, O::activated},
        {S::modelPopup, XK_space, O::activated},
        {S::modelPopup, XK_Escape, O::closedOnly},
        {S::modelPopup, XK_Tab, O::focusMoves},
        {S::creativityPopup, XK_Return, O::activated},
        {S::creativityPopup, XK_KP_Enter, O::activated},
        {S::creativityPopup, XK_space, O::activated},
        {S::creativityPopup, XK_Escape, O::closedOnly},
        {S::creativityPopup, XK_Tab, O::focusMoves},
        {S::threadSettings, XK_Escape, O::closedOnly},
        {S::threadSettings, XK_Return, O::activated},
        {S::threadSettings, XK_KP_Enter, O::activated},
        {S::threadSettings, XK_space, O::activated},
        {S::threadSettings, XK_Tab, O::focusMoves},
        {S::accessibilityDialog, XK_Return, O::activated},
        {S::accessibilityDialog, XK_KP_Enter, O::activated},
        {S::accessibilityDialog, XK_space, O::activated},
        {S::accessibilityDialog, XK_Escape, O::closedOnly},
        {S::accessibilityDialog, XK_Tab, O::focusMoves},
        {S::gnomeQuestion, XK_Return, O::activated},
        {S::gnomeQuestion, XK_KP_Enter, O::activated},
        {S::gnomeQuestion, XK_space, O::activated},
        {S::gnomeQuestion, XK_Escape, O::closedOnly},
        {S::gnomeQuestion, XK_Tab, O::focusMoves},
        {S::askAiList, XK_Return, O::activated},
        {S::askAiList, XK_KP_Enter, O::activated},
        {S::askAiList, XK_Escape, O::closedOnly},
        {S::askAiList, XK_space, O::stays},
        {S::askAiList, XK_Tab, O::focusMoves},
        // Last: recording a hotkey takes the hotkeys away until the program refreshes them.
        {S::settingsChip, XK_Return, O::activated},
        {S::settingsChip, XK_KP_Enter, O::activated},
        {S::settingsChip, XK_space, O::activated},
        {S::recordDialog, XK_Escape, O::closedOnly},
        {S::hotkeyRefusal, XK_Escape, O::closedOnly},
    };
    store(makeThread("T1", {makeItem("u1", MessageOwner::user, {makeMessage("m1", MessageOwner::user, {{"messageContent", "Alpha plans"}}, 1)})}, "Alpha plans", 100));
    store(makeThread("T2", {makeItem("u2", MessageOwner::user, {makeMessage("m2", MessageOwner::user, {{"messageContent", "Beta notes"}}, 1)})}, "Beta notes", 200));

    for (const Row& row : rows) {
        SCOPED_TRACE(describe(row));
        switch (row.surface) {
        case S::updateDialog: {
            showMainWindow();
            platform::DialogUpdateNotice notice;
            platform::UpdateCheckResult result{.currentVersion = "1.0.0",
                                               .latestVersion = "1.1.0",
                                               .downloadUrl = QUrl("http://127.0.0.1:9/none"),
                                               .notes = {}};
            // Tab has two buttons to move between; the other keys meet the lone OK.
            if (row.key == XK_Tab)
                notice.showUpdateAvailable(result);
            else
                notice.showUpToDate(result);
            QPointer<QMessageBox> box = notice.shown();
            ASSERT_TRUE(box);
            int clicked = 0;
            QObject::connect(box, &QMessageBox::buttonClicked, box, [&](QAbstractButton*) { ++clicked; });
            ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == box; }));
            QWidget* before = focused();
            press(row.key);
            switch (row.outcome) {
            case O::activated:
                EXPECT_TRUE(waitUntil([&] { return !box; }, 3000));
                EXPECT_EQ(clicked, 1);
                break;
            case O::closedOnly: EXPECT_TRUE(waitUntil([&] { return !box; }, 3000)); break;
            default:
                ASSERT_TRUE(box);
                EXPECT_TRUE(box->isVisible());
                EXPECT_NE(focused(), before);
                EXPECT_EQ(qobject_cast<QPushButton*>(focused())->text(), "Later");
                delete box.data();
                break;
            }
            // The main window behind stays up, and no question went.
            EXPECT_TRUE(mainWindowUp());
            EXPECT_TRUE(shown()->threadItems.isEmpty());
            break;
        }
        case S::captureOverlay: {
            showMainWindow();
            // The user's capture hotkey: the window goes while the region is picked.
            press(XK_s, {XK_Control_L, XK_Alt_L});
            ASSERT_TRUE(waitUntil([] { return !captureOverlays().isEmpty(); }));
            processEventsFor(300);  // the overlay takes the keyboard
            EXPECT_FALSE(top.isVisible());
            press(row.key);
            if (row.outcome == O::closedOnly) {
                EXPECT_TRUE(waitUntil([] { return captureOverlays().isEmpty(); }, 3000));
                // The window that was up comes back, without a picture.
                EXPECT_TRUE(waitUntil([&] { return mainWindowUp(); }, 3000));
                EXPECT_TRUE(strip->getSwipableVisionContents().value_or(QStringList{}).isEmpty());
            } else {
                processEventsFor(200);
                EXPECT_FALSE(captureOverlays().isEmpty());
                EXPECT_FALSE(top.isVisible());
                press(XK_Escape);
                EXPECT_TRUE(waitUntil([] { return captureOverlays().isEmpty(); }, 3000));
            }
            for (QWidget* overlay : captureOverlays()) dragOver(overlay);
            drainEvents();
            break;
        }
        case S::searchResult: {
            showMainWindow();
            press(XK_f, {XK_Control_L});  // the in-app Find key
            ASSERT_TRUE(waitUntil([&] { return index().isSearchBarVisible && searchScreen(); }));
            drainEvents();
            // Tab from the search field to the result of the thread not open.
            for (int i = 0; i < 12 && !(focusedResult() && !searchScreen()->isOpen(*focusedResult()->thread()));
                 ++i)
                press(XK_Tab);
            SearchItem* result = focusedResult();
            ASSERT_TRUE(result);
            const QString target = result->thread()->threadNo;
            ASSERT_NE(shown()->threadNo, target);
            press(row.key);
            switch (row.outcome) {
            case O::activated:
                EXPECT_TRUE(waitUntil([&] { return shown()->threadNo == target; }, 3000));
                EXPECT_TRUE(mainWindowUp());
                // The found thread as Return opened it, for a look (in the test's folder).
                if (row.key == XK_Return) {
                    drainEvents();
                    top.grab().save("search-result-opened-by-return.png");
                }
                break;
            case O::closedOnly:
                EXPECT_TRUE(waitUntil([&] { return !index().isSearchBarVisible; }, 3000));
                EXPECT_NE(shown()->threadNo, target);
                EXPECT_TRUE(mainWindowUp());
                break;
            default:
                EXPECT_NE(focusedResult(), result);
                EXPECT_TRUE(index().isSearchBarVisible);
                EXPECT_NE(shown()->threadNo, target);
                break;
            }
            if (index().isSearchBarVisible) window->searchBarVisibilityChange();
            show(makeThread("T0", {}, "Open chat", 50));
            drainEvents();
            break;
        }
        case S::quickResult:
        case S::quickResultRow: {
            window->setQueryWindow(1, false, 0);
            ASSERT_TRUE(waitUntil([&] { return !top.isVisible(); }));
            processEventsFor(200);
            window->setQuickWindow(true, WindowType::quickWindowShort, users->orviUser());
            takeKeyboard();
            advance(200ms);  // the quick window's own keys come after 200 ms
            ask("Hello");
            gate.open(1);
            ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
            ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }, 5000));
            drainEvents();
            // "Continue in Chat" is the highlighted section.
            ASSERT_EQ(quick->resultSectionIndex(), 0);
            const QString question = quick->getUserQuestionText();
            if (row.surface == S::quickResultRow) {
                auto onAskRow = [&] {
                    auto* r = qobject_cast<ListMenuButton*>(focused());
                    return r && r->accessibleName() == "Ask new question" && r->isFocusRingShown();
                };
                for (int i = 0; i < 10 && !onAskRow(); ++i) press(XK_Tab);
                ASSERT_TRUE(onAskRow());
                ASSERT_EQ(quick->resultSectionIndex(), 0);  // the highlight stays on "Continue in Chat"
                press(row.key);
                // The focused row ran: an empty quick window for a new question.
                EXPECT_TRUE(waitUntil([&] { return windowType() == WindowType::quickWindowShort; }, 3000));
                EXPECT_TRUE(window->windowFeatures.isShow);
                EXPECT_FALSE(mainWindowUp());
            } else if (row.outcome == O::activated) {
                press(row.key);
                EXPECT_TRUE(waitUntil([&] { return mainWindowUp() && index().pageIndex == 1; }, 3000));
                EXPECT_TRUE(waitUntil([&] { return !shown()->threadItems.isEmpty(); }, 3000));
                if (!shown()->threadItems.isEmpty()) {
                    EXPECT_EQ(textOf(shownOf(shown()->threadItems.first())), question);
                }
            } else {
                press(row.key);
                EXPECT_TRUE(waitUntil([&] { return !window->windowFeatures.isShow; }, 3000));
                EXPECT_FALSE(mainWindowUp());
            }
            window->setQuickWindow(false, WindowType::quickWindowShort);
            ASSERT_TRUE(waitUntil([&] { return !top.isVisible(); }));
            processEventsFor(200);
            show(makeThread("T0", {}, "Open chat", 50));
            drainEvents();
            break;
        }
        case S::threadSettings: {
            showMainWindow();
            window->threadSettingVisibilityChange(true);
            ASSERT_TRUE(waitUntil([&] { return index().isThreadSettingsVisible; }));
            drainEvents();
            // The keyboard on the pane's "Close thread settings" button, by Tab.
            auto onClose = [&] { return focused() && focused()->accessibleName() == "Close thread settings"; };
            for (int i = 0; i < 20 && !onClose(); ++i) press(XK_Tab);
            ASSERT_TRUE(onClose());
            QWidget* before = focused();
            press(row.key);
            if (row.outcome == O::focusMoves) {
                EXPECT_NE(focused(), before);
                EXPECT_TRUE(index().isThreadSettingsVisible);
                window->threadSettingVisibilityChange(false);
            }
            // The pane goes (its button pressed, or Escape); the window and its chat stay.
            EXPECT_TRUE(waitUntil([&] { return !index().isThreadSettingsVisible; }, 3000));
            EXPECT_TRUE(mainWindowUp());
            EXPECT_EQ(index().pageIndex, 1);
            EXPECT_TRUE(shown()->threadItems.isEmpty());
            drainEvents();
            break;
        }
        case S::accessibilityDialog: {
            showMainWindow();
            // The question waits in its own loop; the press comes from inside it.
            std::optional<bool> pressedOn;
            QTimer::singleShot(0, &top, [&] {
                QMessageBox* box = nullptr;
                (void)waitUntil([&] {
                    box = qobject_cast<QMessageBox*>(QApplication::activeWindow());
                    return box && box->windowTitle() == "Switch on accessibility?";
                });
                if (!box) return;
                QWidget* before = focused();
                press(row.key);
                if (row.outcome == O::focusMoves) {
                    EXPECT_TRUE(box->isVisible());
                    EXPECT_NE(focused(), before);
                    EXPECT_EQ(qobject_cast<QPushButton*>(focused())->text(), "Not Now");
                    pressedOn = false;
                    box->reject();
                }
            });
            const bool switchOn = host::AtspiAccessibilityTrust::askWithDialog();
            if (!pressedOn) pressedOn = switchOn;
            EXPECT_EQ(*pressedOn, row.outcome == O::activated);
            EXPECT_TRUE(mainWindowUp());
            EXPECT_TRUE(shown()->threadItems.isEmpty());
            break;
        }
        case S::gnomeQuestion: {
            showMainWindow();
            platform::keepGnomeShortcutChoice(platform::GnomeShortcutChoice::none);
            std::optional<bool> answer;
            platform::askGnomeShortcutQuestion("Orvina adds its hotkeys to GNOME's keyboard shortcuts.",
                                               [&](bool yes) { answer = yes; });
            QPointer<QMessageBox> box;
            ASSERT_TRUE(waitUntil([&] {
                box = qobject_cast<QMessageBox*>(QApplication::activeWindow());
                return box && box->objectName() == "gnomeShortcutQuestion";
            }));
            QWidget* before = focused();
            press(row.key);
            switch (row.outcome) {
            case O::activated:
                EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 3000));
                EXPECT_EQ(answer, std::optional<bool>(true));
                EXPECT_EQ(platform::keptGnomeShortcutChoice(), platform::GnomeShortcutChoice::added);
                break;
            case O::closedOnly:
                EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 3000));
                EXPECT_EQ(answer, std::optional<bool>(false));
                EXPECT_EQ(platform::keptGnomeShortcutChoice(), platform::GnomeShortcutChoice::none);
                break;
            default:
                ASSERT_TRUE(box);
                EXPECT_TRUE(box->isVisible());
                EXPECT_NE(focused(), before);
                EXPECT_EQ(qobject_cast<QPushButton*>(focused())->text(), "Not now");
                // Return presses the button the focus moved to.
                press(XK_Return);
                EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 3000));
                EXPECT_EQ(answer, std::optional<bool>(false));
                break;
            }
            EXPECT_TRUE(waitUntil([&] { return !box; }, 3000));
            EXPECT_TRUE(mainWindowUp());
            EXPECT_TRUE(shown()->threadItems.isEmpty());
            platform::keepGnomeShortcutChoice(platform::GnomeShortcutChoice::none);
            break;
        }
        case S::askAiList: {
            showMainWindow();
            AskAiPromptList* list = openAskAiList("Some text");
            ASSERT_TRUE(list);
            ASSERT_TRUE(list->sendRow()->isSelected());
            QPointer<AskAiPromptList> open = list;
            press(row.key);
            if (row.outcome == O::stays || row.outcome == O::focusMoves) {
                // Space is typed into the search; Tab moves on inside the list.
                processEventsFor(200);
                ASSERT_TRUE(open && askAi->getIsAskAiWindowActive());
                if (row.outcome == O::stays) {
                    EXPECT_EQ(list->searchField()->text(), " ");
                    EXPECT_TRUE(list->searchField()->editor()->hasFocus());
                } else {
                    EXPECT_FALSE(list->searchField()->editor()->hasFocus());
                    EXPECT_TRUE(list->isAncestorOf(focused()));
                }
                EXPECT_EQ(chat->chatTextController().text(), "Some text");
                PopupService::closeEnclosing(list);
            }
            EXPECT_TRUE(waitUntil([&] { return !askAi->getIsAskAiWindowActive(); }, 3000));
            if (row.outcome == O::activated) {
                // The highlighted Send row sent the text.
                EXPECT_TRUE(waitUntil([&] { return !shown()->threadItems.isEmpty(); }, 3000));
                if (!shown()->threadItems.isEmpty()) {
                    EXPECT_EQ(textOf(shownOf(shown()->threadItems.first())), "Some text");
                }
                chat->streamingStop();
            } else {
                processEventsFor(200);
                EXPECT_TRUE(shown()->threadItems.isEmpty());
            }
            EXPECT_TRUE(mainWindowUp());
            EXPECT_EQ(index().pageIndex, 1);
            chat->chatTextController().setText(QString());
            show(makeThread("T0", {}, "Open chat", 50));
            drainEvents();
            break;
        }
        case S::settingsChip:
        case S::recordDialog:
        case S::hotkeyRefusal: {
            window->setQueryWindow(3, true, 0, users->orviUser());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            takeKeyboard();
            ButtonChip* chip = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                for (auto* c : top.findChildren<ButtonChip*>())
                    if (c->accessibleName() == "Orvina Hotkey" && c->isVisible()) chip = c;
                return chip != nullptr;
            }));
            // Tab to it, as a user would.
            for (int i = 0; i < 20 && focused() != chip; ++i) press(XK_Tab);
            ASSERT_EQ(focused(), chip) << (QApplication::activeWindow() ? "active" : "no active window")
                                       << int(chip->focusPolicy());
            auto recordDialog = [&] {
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* d = qobject_cast<HotkeyRecordDialog*>(w); d && d->isVisible()) return d;
                return static_cast<HotkeyRecordDialog*>(nullptr);
            };
            if (row.surface == S::settingsChip) {
                press(row.key);
                EXPECT_TRUE(waitUntil([&] { return recordDialog() != nullptr; }, 3000));
            } else if (row.surface == S::recordDialog) {
                press(XK_Return);
                ASSERT_TRUE(waitUntil([&] { return recordDialog() != nullptr; }, 3000));
                processEventsFor(200);
                press(row.key);
                EXPECT_TRUE(waitUntil([&] { return recordDialog() == nullptr; }, 3000));
            } else {
                // Alt+A is the Ask-AI key: the dialog gives way to the refusal.
                press(XK_Return);
                ASSERT_TRUE(waitUntil([&] { return recordDialog() != nullptr; }, 3000));
                processEventsFor(200);
                press(XK_a, {XK_Alt_L});
                auto refusal = [&] {
                    for (QWidget* w : QApplication::allWidgets())
                        if (w->objectName() == "HotkeyRefusal" && w->isVisible()) return w;
                    return static_cast<QWidget*>(nullptr);
                };
                ASSERT_TRUE(waitUntil([&] { return refusal() != nullptr; }, 3000));
                EXPECT_EQ(refusal()->accessibleName(), "You can't use the Ask AI Hotkey.");
                press(row.key);
                EXPECT_TRUE(waitUntil([&] { return refusal() == nullptr; }, 3000));
                EXPECT_EQ(recordDialog(), nullptr);
            }
            // Settings stays, on its tab, in the window.
            EXPECT_TRUE(top.isVisible());
            EXPECT_TRUE(window->windowFeatures.isShow);
            EXPECT_EQ(index().pageIndex, 3);
            if (HotkeyRecordDialog* d = recordDialog()) PopupService::closeEnclosing(d);
            drainEvents();
            break;
        }
        case S::modelPopup:
        case S::creativityPopup: {
            showMainWindow();
            window->threadSettingVisibilityChange(true);
            ASSERT_TRUE(waitUntil([&] { return index().isThreadSettingsVisible; }));
            drainEvents();
            const char* name = row.surface == S::modelPopup ? "Model" : "Creativity";
            auto value = [&] {
                return row.surface == S::modelPopup ? int(shown()->threadAIModel) : int(shown()->threadAICreativity);
            };
            QPointer<CustomMacosPopupButton> model = popupButton(name);
            ASSERT_TRUE(model);
            model->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(waitUntil([&] { return model->hasFocus() || model->isAncestorOf(focused()); }));
            model->open();
            ASSERT_TRUE(waitUntil([&] { return model->openMenu() != nullptr; }));
            QList<PopupMenuRow*> menuRows = model->openMenu()->rows();
            // The list opens with the focus on the thread's model; the arrow
            // keys move it to a neighbour.
            auto focusedRow = [&] {
                for (int i = 0; i < menuRows.size(); ++i)
                    if (menuRows[i]->hasFocus()) return i;
                return -1;
            };
            processEventsFor(200);
            menuRows[model->selectedIndex().value_or(0)]->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(waitUntil([&] { return focusedRow() >= 0; }));
            const int from = focusedRow();
            const bool down = from + 1 < menuRows.size();
            const int wanted = down ? from + 1 : from - 1;
            press(down ? XK_Down : XK_Up);
            ASSERT_EQ(focusedRow(), wanted);
            const QString wantedLabel = menuRows[wanted]->text();
            const QString labelBefore = model->label();
            const int valueBefore = value();
            // The button shows the thread's choice (the pane is made anew on a change).
            auto shownLabel = [&] {
                CustomMacosPopupButton* b = popupButton(name);
                return b ? b->label() : QString();
            };
            press(row.key);
            switch (row.outcome) {
            case O::activated:
                EXPECT_TRUE(waitUntil([&] { return !model || model->openMenu() == nullptr; }, 3000));
                EXPECT_TRUE(waitUntil([&] { return shownLabel() == wantedLabel; }, 3000));
                EXPECT_NE(value(), valueBefore);
                break;
            case O::closedOnly:
                EXPECT_TRUE(waitUntil([&] { return !model || model->openMenu() == nullptr; }, 3000));
                EXPECT_EQ(shownLabel(), labelBefore);
                EXPECT_EQ(value(), valueBefore);
                break;
            default:
                ASSERT_TRUE(model);
                EXPECT_NE(model->openMenu(), nullptr);
                EXPECT_FALSE(model->openMenu() && menuRows[wanted]->hasFocus());
                EXPECT_EQ(shownLabel(), labelBefore);
                if (model->openMenu()) PopupService::closeEnclosing(model->openMenu());
                break;
            }
            // The pane behind stays, and so does the window.
            EXPECT_TRUE(index().isThreadSettingsVisible);
            EXPECT_TRUE(mainWindowUp());
            EXPECT_TRUE(shown()->threadItems.isEmpty());
            window->threadSettingVisibilityChange(false);
            drainEvents();
            break;
        }
        }
    }
}

// The list keys, the keypad's with them. In the thread search's results
// (the focus on a result) Up and Down move to the neighbour and Home and End
// to the first and the last, made when scrolled to in a long list; in the
// Ask-AI list (the keyboard in its search field) Up and Down move the
// highlight, wrapping, Ctrl+Home and Ctrl+End go to the ends, and Home and
// End move the caret in the search text.
TEST_F(KeyboardTable, ArrowsAndHomeEndMoveThroughTheListsFromEitherKeyGroup) {
    constexpr int kThreads = 40;
    for (int i = 1; i <= kThreads; ++i) {
        const QString no = QStringLiteral("T%1").arg(i);
        store(makeThread(no, {makeItem("u" + no, MessageOwner::user, {makeMessage("m" + no, MessageOwner::user, {{"messageContent", "Plan " + no}}, 1)})},
                         "Plan " + no, 100 + i));
    }
    struct Step {
        KeySym key;
        bool ctrl;
        int to;  // -1: the last
        int caret;
    };
    {
        SCOPED_TRACE("search results");
        showMainWindow();
        press(XK_f, {XK_Control_L});
        ASSERT_TRUE(waitUntil([&] { return index().isSearchBarVisible && searchScreen(); }));
        drainEvents();
        for (int i = 0; i < 12 && !focusedResult(); ++i) press(XK_Tab);
        ASSERT_TRUE(focusedResult());
        const QList<ThreadPtr>& listed = searchScreen()->panel()->shownThreads();
        ASSERT_EQ(listed.size(), kThreads + 1);  // and the open chat's
        auto at = [&] {
            SearchItem* r = focusedResult();
            return r ? int(listed.indexOf(r->thread())) : -2;
        };
        ASSERT_EQ(at(), 0);
        const Step steps[] = {
            {XK_Down, false, 1, 0},  {XK_KP_Down, false, 2, 0}, {XK_Up, false, 1, 0},   {XK_KP_Up, false, 0, 0},
            {XK_Up, false, 0, 0},    {XK_End, false, -1, 0},    {XK_Down, false, -1, 0}, {XK_KP_Home, false, 0, 0},
            {XK_KP_End, false, -1, 0}, {XK_Up, false, kThreads - 1, 0}, {XK_Home, false, 0, 0}, {XK_End, false, -1, 0},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(XKeysymToString(step.key));
            press(step.key);
            EXPECT_EQ(at(), step.to < 0 ? int(listed.size()) - 1 : step.to);
            // The row with the focus is in view, its ring shown.
            if (SearchItem* r = focusedResult()) {
                EXPECT_TRUE(r->row()->visibleRegion().boundingRect().height() == r->row()->height());
                EXPECT_TRUE(KitFocusRing::isShownOn(r->row()));
            }
        }
        // Return opens the thread the keys came to: the oldest.
        const QString target = listed.last()->threadNo;
        press(XK_KP_Enter);
        EXPECT_TRUE(waitUntil([&] { return shown()->threadNo == target; }, 3000));
        if (index().isSearchBarVisible) window->searchBarVisibilityChange();
        show(makeThread("T0", {}, "Open chat", 50));
        drainEvents();
    }
    {
        SCOPED_TRACE("Ask-AI list");
        auto user = std::make_shared<OrviUser>(*users->orviUser());
        for (int i = 1; i <= 12; ++i)
            user->userPrompts << makePrompt(QStringLiteral("p%1").arg(i), QStringLiteral("Prompt %1").arg(i));
        users->changeUser(user);
        showMainWindow();
        AskAiPromptList* list = openAskAiList("Some text");
        ASSERT_TRUE(list);
        auto* search = list->searchField()->editor();
        for (KeySym k : {XK_p, XK_r, XK_o}) press(k);
        ASSERT_EQ(list->searchField()->text(), "pro");
        ASSERT_EQ(list->promptRows().size(), 12);
        // The Send row is entry 0, the prompts 1 to 12; a search highlights the first prompt.
        ASSERT_EQ(askAi->askAiIndex(), 1);
        const Step steps[] = {
            {XK_Down, false, 2, 3},     {XK_KP_Down, false, 3, 3}, {XK_Up, false, 2, 3},       {XK_KP_Up, false, 1, 3},
            {XK_Up, false, 0, 3},       {XK_Up, false, 12, 3},     {XK_Home, true, 0, 3},      {XK_End, true, 12, 3},
            {XK_KP_Home, true, 0, 3},   {XK_KP_End, true, 12, 3},  {XK_Home, false, 12, 0},    {XK_KP_End, false, 12, 3},
            {XK_KP_Home, false, 12, 0}, {XK_End, false, 12, 3},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.ctrl ? "Ctrl+" : "") + XKeysymToString(step.key));
            if (step.ctrl)
                press(step.key, {XK_Control_L});
            else
                press(step.key);
            EXPECT_EQ(askAi->askAiIndex(), step.to);
            EXPECT_EQ(search->textCursor().position(), step.caret);
            EXPECT_EQ(list->searchField()->text(), "pro");
        }
        // The last prompt's row is in view, and Return runs it.
        ListMenuButton* last = list->promptRows().last();
        EXPECT_TRUE(last->isSelected());
        EXPECT_EQ(last->visibleRegion().boundingRect().height(), last->height());
        press(XK_Return);
        EXPECT_TRUE(waitUntil([&] { return !askAi->getIsAskAiWindowActive(); }, 3000));
        EXPECT_TRUE(waitUntil([&] { return !shown()->threadItems.isEmpty(); }, 3000));
        chat->streamingStop();
        chat->chatTextController().setText(QString());
        show(makeThread("T0", {}, "Open chat", 50));
        drainEvents();
    }
}

// The sign-in window while nobody is signed in: the focused option button
// takes Return, the keypad's Enter and Space (the sign-in page opens in the
// browser and the window waits for its link), Tab moves to the other option, and Escape,
// with nothing to close, leaves the window as it is.
TEST_F(KeyboardTable, TheSignInWindowsFocusedOptionTakesEitherEnterAndSpace) {
    platform::Env::loadFromMap({{"OV_SIGNIN_WEB_URL", "http://127.0.0.1:9"}});
    ScopedRecordingUrlOpener opener;
    struct SignInRow {
        KeySym key;
        Outcome outcome;
    };
    const SignInRow rows[] = {{XK_Return, Outcome::activated},
                              {XK_KP_Enter, Outcome::activated},
                              {XK_space, Outcome::activated},
                              {XK_Tab, Outcome::focusMoves},
                              {XK_Escape, Outcome::stays}};
    for (const SignInRow& row : rows) {
        SCOPED_TRACE(XKeysymToString(row.key));
        opener.opened.clear();
        // Signed out: the window shows the sign-in screen anew.
        app->isLogged->updateIsLogged(true);
        app->isLogged->updateIsLogged(false);
        window->setLoginWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        takeKeyboard();
        LoginScreen* screen = top.findChild<LoginScreen*>();
        ASSERT_TRUE(screen);
        ASSERT_EQ(screen->view(), LoginScreen::View::options);
        for (int i = 0; i < 10 && focused() != screen->googleButton(); ++i) press(XK_Tab);
        ASSERT_EQ(focused(), screen->googleButton());
        press(row.key);
        switch (row.outcome) {
        case Outcome::activated:
            ASSERT_EQ(opener.opened.size(), 1);
            EXPECT_EQ(opener.opened.first().path(), "/ovAuth");
            EXPECT_TRUE(screen->gate().isPending());  // the window waits for the page's link
            break;
        case Outcome::focusMoves:
            EXPECT_EQ(focused(), screen->appleButton());
            EXPECT_TRUE(opener.opened.isEmpty());
            break;
        default:
            EXPECT_FALSE(screen->gate().isPending());
            processEventsFor(200);
            EXPECT_TRUE(opener.opened.isEmpty());
            EXPECT_EQ(screen->view(), LoginScreen::View::options);
            EXPECT_EQ(focused(), screen->googleButton());
            break;
        }
        EXPECT_TRUE(top.isVisible());
        EXPECT_EQ(window->windowFeatures.windowType, WindowType::loginWindow);
    }
}
