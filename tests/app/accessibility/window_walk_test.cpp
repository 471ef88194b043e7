// Every window of the library as a screen reader and a keyboard user meet
// it: one row per window, each walked over the real AT-SPI bus and round its
// Tab chain (see window_audit.h for what counts as a fault).
#include <QDir>
#include <QFileDialog>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QTest>

#include <iostream>

#include "main/window_parts_made.h"
#include "platform/env/env_file.h"
#include "platform/updater/updater.h"
#include "src/components/kit_accessible.h"
#include "src/components/overlay/popup_service.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "tests/support/fake_audio.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/fake_url_opener.h"
#include "tests/support/relay_stand_in.h"
#include "src/components/list/list_rows.h"
#include "src/screen/auth/login_screen.h"
#include "src/screen/listening/listening_screen.h"
#include "src/screen/query/query_screens/prompt_settings/prompt_setting_screen.h"
#include "src/screen/query/side/custom_sidebar.h"
#include "src/screen/quick/quick_window.h"
#include "tests/app/accessibility/kit_shown_values.h"
#include "tests/app/accessibility/window_audit.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/dialog/kit_dialog_look.h"
#include "src/constants/kit_style.h"
#include "src/screen/query/query_screens/settings/settings_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/chat/settings_chat_screen.h"
#include "tests/app/screens/screen_fixture.h"

namespace orvina {
namespace {

using test::AtspiClient;
using test::WindowFindings;

// A window's picture as the user sees it: its views over the main window's
// opaque base, which every screen of the library is shown in (a screen
// shown alone here has no base of its own).
QImage seen(QWidget* w) {
    QImage out(w->size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(24, 24, 26));
    w->render(&out, {}, {}, QWidget::DrawChildren);
    return out;
}
// The share of a picture's pixels that are light (a light stock dialog or
// tooltip is mostly such pixels; the kit's dark look only where it writes).
double lightShare(const QImage& image) {
    qsizetype light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 190) ++light;
    return double(light) / std::max<qsizetype>(1, qsizetype(image.width()) * image.height());
}
// Kept where the screenshots go (ORVINA_SCREENSHOT_DIR), when set.
void keep(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("ORVINA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) image.save(QDir(dir).filePath(name));
}
// The top level of that class that is showing, or none.
QWidget* shownTopLevel(const char* className) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits(className)) return w;
    return nullptr;
}

// The microphone and the sounds are the fake audio backend's: the listening
// window starts a recording when it opens, and a real one would go through
// the sound server, whose connection can crash the program at exit.
class WindowWalk : public test::FakeAudioFirst, public test::ScreenTest {
protected:
    void SetUp() override {
        auto client = AtspiClient::connect();
        ASSERT_TRUE(client) << "no accessibility bus in this session";
        _client.emplace(std::move(*client));
        auto user = std::make_shared<OrviUser>(*users().orviUser());
        PromptModel summarise{.promptCategory = PromptCategory::user,
                              .promptTitle = "Summarise",
                              .promptText = "Summarise the text in three short bullet points.",
                              .promptExample = "",
                              .promptCreativity = AICreativity::determinist,
                              .promptAiModel = AIModel::claudeSonnet,
                              .promptHotkey = "empty",
                              .promptInlineCall = "/ov-",
                              .promptId = "p1",
                              .isPinned = std::nullopt};
        user->userPrompts = {summarise};
        users().changeUser(user);
    }
    // Shows a screen of the library as a window of its own.
    QWidget* showAlone(QWidget* screen, QSize size) {
        _alone.reset(screen);
        screen->resize(size);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen));
        test::drainEvents();
        return screen;
    }
    // The main window on the given page, on the second of two threads after
    // the first was shown.
    QWidget* mainWindow(int pageIndex) {
        store("t1", 1000, "🍎");
        store("t2", 2000, "🚀");
        open(1, 1);
        const auto tabs = frame()->sidebar()->tabs();
        if (tabs.size() > 2) {
            tabs[2]->tap();  // the older thread, then back to the newer one
            settle();
            frame()->sidebar()->tabs()[1]->tap();
            settle();
        }
        if (pageIndex != 1) {
            features().changePageIndex(pageIndex);
            settle();
        }
        return window.get();
    }

    QWidget* settingsTab(int tab) {
        open(3, 0);
        features().updateSettingIndex({tab, false});
        test::drainEvents();
        return window.get();
    }

    // Makes w the active window, as a user's click on it would.
    static void activate(QWidget* w) {
        w->activateWindow();
        QApplication::setActiveWindow(w);
        (void)QTest::qWaitForWindowActive(w, 2000);
        test::drainEvents();
    }
    static QString focusName() {
        QWidget* f = QApplication::focusWidget();
        return f ? kitAccessibleName(f) : QString();
    }
    static void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* f = QApplication::focusWidget();
        if (!f) f = QApplication::activeWindow();
        ASSERT_NE(f, nullptr) << "no window to type into";
        QTest::keyClick(f, Qt::Key(key), mods);
        test::drainEvents();
    }
    // Presses Tab until the control of that name has the focus; false when a
    // whole round passes without it.
    static bool tabTo(const QString& name) {
        for (int step = 0; step < 80; ++step) {
            if (focusName() == name) return true;
            press(Qt::Key_Tab);
        }
        return false;
    }
    // The name a screen reader says for the active window.
    QString windowNameRead() {
        const auto app = _client->ownApplication();
        if (!app) return {};
        for (const test::AtspiRef& top : _client->children(*app)) {
            const test::AtspiNode n = _client->read(top);
            if (n.hasState(AtspiClient::kStateShowing)) return n.name;
        }
        return {};
    }

    std::optional<AtspiClient> _client;
    std::unique_ptr<QWidget> _alone;
};

TEST_F(WindowWalk, EveryWindowIsANamedFrameWithNamedControlsOnScreenInTabOrder) {
    struct Row {
        const char* window;
        std::function<QWidget*()> show;
    };
    const std::vector<Row> rows = {
        {"sign-in",
         [&] {
             platform::Env::loadFromMap({{"OV_SIGNIN_WEB_URL", "https://signin.example.org"}});
             return showAlone(new LoginScreen(
                                  signInWindowParts(*app), [](OrviUserPtr) {}, WindowType::loginWindow),
                              {760, 480});
         }},
        {"main chat, thread 2", [&] { return mainWindow(1); }},
        {"search", [&] { return mainWindow(0); }},
        {"prompt library",
         [&] {
             features().setQueryWindow(2, true, 0);
             open(2, 0);
             return window.get();
         }},
        {"prompt editor",
         [&] {
             open(2, 0);
             if (auto* page = qobject_cast<PromptSettingScreen*>(frame()->currentPage()))
                 if (auto* item = page->listPanel()->item("p1")) item->row()->tap();
             test::drainEvents();
             return window.get();
         }},
        {"thread settings",
         [&] {
             QWidget* w = mainWindow(1);
             features().threadSettingVisibilityChange(true);
             test::drainEvents();
             return w;
         }},
        {"settings: general", [&] { return settingsTab(0); }},
        {"settings: chat", [&] { return settingsTab(1); }},
        {"settings: account", [&] { return settingsTab(2); }},
        {"settings: about", [&] { return settingsTab(3); }},
        {"quick window",
         [&] {
             return showAlone(new QuickWindow(quickWindowParts(*app), WindowType::quickWindowShort), {360, 314});
         }},
        {"listening window",
         [&] {
             return showAlone(new ListeningScreen(listeningWindowParts(*app), WindowType::listeningWindow), {360, 200});
         }},
    };
    std::cout << test::findingsHeading().toStdString() << "\n";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.window);
        test::runTask(VornHelper().deleteAllThreads(kUserNo));
        QWidget* shown = r.show();
        ASSERT_NE(shown, nullptr);
        test::KeyWalk keys;
        keys.ringColour = kit::kFocusRing;
        const WindowFindings f = test::auditWindows(*_client, shown, test::kitShownValues(shown), keys);
        std::cout << f.row(QString::fromLatin1(r.window)).toStdString() << std::endl;
        EXPECT_EQ(f.faults(), 0) << f.faultReport().toStdString();
        // The kit's dark look: light pixels only where it writes.
        EXPECT_LT(lightShare(seen(shown)), 0.12);
        window.reset();
        _alone.reset();
        platform::Env::loadFromMap({});
        test::drainEvents();
    }
}

TEST_F(WindowWalk, KeyboardAloneSignsInAsksSwitchesThreadAndOpensSettings) {
    // Sign-in: Tab to the first way in and press it.
    platform::Env::loadFromMap({{"OV_SIGNIN_WEB_URL", "https://signin.example.org"}});
    test::ScopedRecordingUrlOpener browser;
    auto* login = new LoginScreen(
        signInWindowParts(*app), [](OrviUserPtr) {}, WindowType::loginWindow);
    showAlone(login, {760, 480});
    activate(login);
    EXPECT_EQ(windowNameRead(), "Sign in to Orvina");
    ASSERT_TRUE(tabTo(kitAccessibleName(login->googleButton())));
    press(Qt::Key_Space);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].host(), "signin.example.org");
    _alone.reset();
    platform::Env::loadFromMap({});

    // A question typed and sent with Return.
    test::RelayStandIn relay;
    relay.attempts = {test::RelayStandIn::Attempt{.lines = test::RelayStandIn::gptStream({"Two", " weeks."})}};
    test::FakeIdTokenProvider tokens{"tok"};
    store("t1", 1000, "🍎");
    open(1, 0);
    activate(window.get());
    EXPECT_EQ(windowNameRead(), "Orvina");
    ASSERT_TRUE(tabTo(QStringLiteral("Message")));
    QTest::keyClicks(QApplication::focusWidget(), "How long do beans rest?");
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] {
        ChatScreen* page = frame()->chatScreen();
        return page && !page->rows().isEmpty() && MessageWidget::textOf(page->rows().last()->item()) == "Two weeks.";
    }));
    ASSERT_TRUE(test::waitUntil([&] { return !chat().queryChatElement()->isStreaming; }));
    // A sent question moves the window to its new thread's tab a moment
    // after the answer begins: on a busy machine that switch would come in
    // the middle of the steps below (the settings page gone under the Tab
    // walk, or the window named for the chat again).
    ASSERT_TRUE(test::waitUntil([&] { return page().activeSubIndex == 1; }));
    settle();

    // The other thread from the side bar.
    ASSERT_TRUE(tabTo(QStringLiteral("Title t1")));
    press(Qt::Key_Space);
    settle();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto element = chat().queryChatElement();
        return element && element->thread && element->thread->threadNo == "t1";
    }));

    // Settings, then its Chat tab.
    ASSERT_TRUE(tabTo(QStringLiteral("Settings")));
    press(Qt::Key_Space);
    settle();
    EXPECT_EQ(page().pageIndex, 3);
    EXPECT_EQ(windowNameRead(), "Settings \u2014 General");
    ASSERT_TRUE(tabTo(QStringLiteral("Chat")));
    press(Qt::Key_Return);
    settle();
    EXPECT_EQ(page().settingWindowModel.settingIndex, 1);
    EXPECT_EQ(windowNameRead(), "Settings \u2014 Chat");
}

TEST_F(WindowWalk, AnOpenPopUpKeepsTabInsideAndEscapeGivesTheFocusBack) {
    store("t1", 1000, "🍎");
    open(1, 1);
    activate(window.get());
    ASSERT_TRUE(tabTo(QStringLiteral("Thread menu")));
    QWidget* opener = QApplication::focusWidget();
    press(Qt::Key_Space);
    PopupRoute* route = PopupRoute::topmost(window.get());
    ASSERT_NE(route, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return route->isAncestorOf(QApplication::focusWidget()); }));
    QStringList visited;
    for (int step = 0; step < 12; ++step) {
        press(step % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
        ASSERT_TRUE(route->isAncestorOf(QApplication::focusWidget())) << "Tab left the pop-up at " << step;
        visited << focusName();
    }
    visited.removeDuplicates();
    EXPECT_GE(visited.size(), 2) << visited.join(", ").toStdString();
    press(Qt::Key_Escape);
    EXPECT_EQ(PopupRoute::topmost(window.get()), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), opener);

    // Opened with the mouse, the focus stays on the opener: Escape still closes it.
    QTest::mouseClick(opener, Qt::LeftButton);
    test::drainEvents();
    ASSERT_NE(PopupRoute::topmost(window.get()), nullptr);
    press(Qt::Key_Escape);
    EXPECT_EQ(PopupRoute::topmost(window.get()), nullptr);
}

// The stock parts of the toolkit a user meets in the main window take the
// kit's dark look as the program sets it at start: a thread's tooltip in the
// side bar and the directory chooser of the Chat tab's export.
TEST_F(WindowWalk, ATooltipAndTheExportsDirectoryChooserAreDark) {
    installKitLook();
    QWidget* w = mainWindow(1);
    activate(w);
    const auto tabs = frame()->sidebar()->tabs();
    ASSERT_GT(tabs.size(), 1);
    QWidget* tab = tabs[1];
    ASSERT_FALSE(tab->toolTip().isEmpty());
    const QPoint at = tab->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, tab->mapToGlobal(at));
    QApplication::sendEvent(tab, &help);
    ASSERT_TRUE(test::waitUntil([] { return shownTopLevel("QTipLabel") != nullptr; }));
    QWidget* tip = shownTopLevel("QTipLabel");
    const QImage tipShot = tip->grab().toImage();
    {
        // Kept as the user meets it: over the window, where it came up.
        QImage inWindow = seen(w);
        QPainter p(&inWindow);
        p.drawImage(w->mapFromGlobal(tip->pos()), tipShot);
        p.end();
        keep(inWindow, "look-tooltip.png");
    }
    // Its fill, just inside the border: dark, not the stock light yellow.
    EXPECT_LT(tipShot.pixelColor(3, tipShot.height() / 2).lightness(), 60);
    EXPECT_LT(lightShare(tipShot), 0.2);
    tip->hide();

    open(3, 0);
    features().updateSettingIndex({1, false});
    test::drainEvents();
    auto* settings = qobject_cast<SettingsScreen*>(frame()->currentPage());
    ASSERT_NE(settings, nullptr);
    auto* chatTab = qobject_cast<SettingsChatScreen*>(settings->tabContent(1));
    ASSERT_NE(chatTab, nullptr);
    chatTab->exportChip()->tap();
    ASSERT_TRUE(test::waitUntil([] { return shownTopLevel("QFileDialog") != nullptr; }));
    auto* chooser = static_cast<QFileDialog*>(shownTopLevel("QFileDialog"));
    test::drainEvents();
    const QImage chooserShot = chooser->grab().toImage();
    keep(chooserShot, "look-export-dialog.png");
    EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
    // A title and a close button: no minimise, no maximise.
    EXPECT_TRUE(chooser->windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(chooser->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
    EXPECT_LT(chooserShot.pixelColor(chooserShot.width() / 2, 4).lightness(), 60);
    for (QPushButton* button : chooser->findChildren<QPushButton*>())
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
    EXPECT_LT(lightShare(chooserShot), 0.12);
    chooser->reject();
    test::drainEvents();
}

// A stock message box (here the update check's, which comes up with no
// window under it) is dark, has no maximise button and no theme icon.
TEST_F(WindowWalk, AMessageBoxIsDarkWithoutMaximiseOrThemeIcon) {
    installKitLook();
    platform::DialogUpdateNotice notice(dressInKitLook);
    platform::UpdateCheckResult result;
    result.currentVersion = QStringLiteral("1.4.0");
    notice.showUpToDate(result);
    QMessageBox* box = notice.shown();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    test::drainEvents();
    const QImage shot = box->grab().toImage();
    keep(shot, "look-message-box.png");
    EXPECT_TRUE(box->windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_TRUE(box->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(box->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_FALSE(box->iconPixmap().isNull());  // the kit's own symbol
    ASSERT_FALSE(box->buttons().isEmpty());
    for (QAbstractButton* button : box->buttons()) EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
    EXPECT_LT(shot.pixelColor(4, 4).lightness(), 30);
    EXPECT_LT(lightShare(shot), 0.12);
    box->close();
    test::drainEvents();
}

}  // namespace
}  // namespace orvina
