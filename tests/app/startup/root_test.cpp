#include <QGuiApplication>
#include <QWidget>

#include "main/window_parts_made.h"
#include "main/app_main.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "main/root_app.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "tests/app/startup/startup_fixture.h"

using namespace orvina;
using namespace orvina::test;

namespace {

class RootTest : public LaunchFixture {
protected:
    IsLoggedController& isLogged() { return *app->isLogged; }
    WindowFeaturesController& features() { return *app->windowFeatures; }
    OrviUserController& users() { return *app->users; }

    void signIn() {
        users().changeUser(std::make_shared<OrviUser>(backendUser()));
        isLogged().updateIsLogged(true);
    }
    void forget() {
        drainEvents();
        peer.clear();
        window.log.clear();
        events.clear();
    }
};

}  // namespace

TEST_F(RootTest, ScreenChoiceForEveryWindowTypeAndShownFlag) {
    using S = MainAreaScreen;
    const struct {
        WindowType type;
        S shown;
    } cases[] = {{WindowType::listeningWindow, S::listening}, {WindowType::queryWindow, S::query},
                 {WindowType::quickWindowShort, S::quick},    {WindowType::quickWindowLong, S::quick},
                 {WindowType::quickWindowResult, S::quick},   {WindowType::loginWindow, S::login}};
    for (const auto& c : cases) {
        EXPECT_EQ(MainArea::windowReturner(c.type, true), c.shown);
        EXPECT_EQ(MainArea::windowReturner(c.type, false), S::empty);
    }
}

TEST_F(RootTest, MainAreaFollowsTheSignedInFlagAndTheWindowAndMakesAScreenOnlyWhenItsKindChanges) {
    int made = 0;
    MainArea area(
        mainAreaParts(*app), [](OrviUserPtr) {},
        [&](MainAreaScreen, WindowType) {
            ++made;
            return new QWidget;
        });
    EXPECT_EQ(area.currentScreen(), MainAreaScreen::login);
    signIn();
    features().setQueryWindow(1, true);
    EXPECT_EQ(area.currentScreen(), MainAreaScreen::query);
    const int afterQuery = made;
    features().changePageIndex(0);  // same screen, not made again
    EXPECT_EQ(made, afterQuery);
    features().setQuickWindow(true, WindowType::quickWindowShort);
    EXPECT_EQ(area.currentScreen(), MainAreaScreen::quick);
    features().setQuickWindow(false, WindowType::quickWindowShort);
    EXPECT_EQ(area.currentScreen(), MainAreaScreen::empty);
    isLogged().updateIsLogged(false);
    EXPECT_EQ(area.currentScreen(), MainAreaScreen::login);
}

TEST_F(RootTest, SignInCompletionOpensTheSettingsPageAndSetsTheUser) {
    RootApp root{rootAppParts(*app)};  // signed out: the sign-in window
    ASSERT_EQ(root.mainArea()->currentScreen(), MainAreaScreen::login);
    forget();
    // Signed out since launch: the host's button actions find no receiver.
    const auto buttonAnswer = [&] {
        std::optional<engine::MethodResponse> answer;
        peer.send(channels::kButtonAction, "buttonAction/Other",
                  engine::ValueList{engine::Value(""), engine::Value(""), engine::Value(""), engine::Value(""),
                                    engine::Value("sel")},
                  [&](const engine::MethodResponse& r) { answer = r; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer;
    };
    ASSERT_TRUE(buttonAnswer()->isNotImplemented());
    forget();

    // The sign-in screen calls back through MainArea.
    root.mainArea()->loginCallBack()(std::make_shared<OrviUser>(backendUser()));
    drainEvents();

    // The settings page the main window then opens on asks for its own refresh.
    EXPECT_EQ(peer.methods(),
              (std::vector<QString>{"hotkeyRegisterRefreshMacSide", "closeSelectionButton", "sendMenuBarDatas",
                                    "setDockIconVisible", "/auth/authTrue", "/auth/authTrue", "/auth/authTrue",
                                    "hotkeyRegisterRefreshMacSide"}));
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_TRUE(features().windowFeatures.isShow);
    EXPECT_EQ(features().windowFeatures.indexModel->pageIndex, 3);
    EXPECT_EQ(users().getOrviUserNo(), "A1");
    EXPECT_TRUE(isLogged().isLogged);
    EXPECT_EQ(events, QStringList{"Open Orvina Window"});
    EXPECT_EQ(root.mainArea()->currentScreen(), MainAreaScreen::query);
    // Now they do.
    EXPECT_TRUE(buttonAnswer()->isSuccess());
}

TEST_F(RootTest, BecomingActiveAgain) {
    enum class Expect { nothing, loginWindow, mainShown };
    const struct Case {
        const char* name;
        bool signedIn;
        WindowType type;
        bool shown;
        Qt::ApplicationState state;
        Expect expect;
    } cases[] = {
        {"signed out", false, WindowType::loginWindow, true, Qt::ApplicationActive, Expect::loginWindow},
        {"quick shown", true, WindowType::quickWindowShort, true, Qt::ApplicationActive, Expect::nothing},
        {"quick hidden", true, WindowType::quickWindowResult, false, Qt::ApplicationActive, Expect::mainShown},
        {"listening shown", true, WindowType::listeningWindow, true, Qt::ApplicationActive, Expect::nothing},
        {"listening hidden", true, WindowType::listeningWindow, false, Qt::ApplicationActive, Expect::nothing},
        {"main hidden", true, WindowType::queryWindow, false, Qt::ApplicationActive, Expect::mainShown},
        {"main shown", true, WindowType::queryWindow, true, Qt::ApplicationActive, Expect::nothing},
        {"login window signed in", true, WindowType::loginWindow, true, Qt::ApplicationActive, Expect::nothing},
        {"main hidden, inactive", true, WindowType::queryWindow, false, Qt::ApplicationInactive, Expect::nothing},
        {"main hidden, a panel of the program took the focus", true, WindowType::queryWindow, false,
         Qt::ApplicationActive, Expect::nothing},
    };
    signIn();
    RootApp root{rootAppParts(*app)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        isLogged().updateIsLogged(c.signedIn);
        features().windowFeatures.indexModel->pageIndex = 2;
        features().windowFeatures.windowType = c.type;
        features().windowFeatures.isShow = c.shown;
        forget();

        // The prompt menu (any other window of the program) has the focus.
        std::unique_ptr<QWidget> panel;
        if (QString(c.name).contains("panel")) {
            panel = std::make_unique<QWidget>();
            panel->show();
            panel->activateWindow();
            ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == panel->windowHandle(); }));
        }

        root.didChangeAppLifecycleState(c.state);

        const auto& now = features().windowFeatures;
        switch (c.expect) {
        case Expect::nothing:
            EXPECT_TRUE(window.log.isEmpty()) << window.log.join(", ").toStdString();
            EXPECT_EQ(now.windowType, c.type);
            break;
        case Expect::loginWindow:
            EXPECT_EQ(now.windowType, WindowType::loginWindow);
            EXPECT_EQ(window.log.last(), "show()");
            break;
        case Expect::mainShown:
            EXPECT_EQ(now.windowType, WindowType::queryWindow);
            EXPECT_TRUE(now.isShow);
            EXPECT_EQ(now.indexModel->pageIndex, 2);  // the page it last had
            EXPECT_TRUE(window.log.contains("show()"));
            EXPECT_EQ(events, QStringList{"Open Orvina Window"});
            break;
        }
    }
}

TEST_F(RootTest, ALaterLaunchBringsUpTheSignInWindowOrTheMainWindowOnItsLastPage) {
    raiseForLaterLaunch(*app);
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::loginWindow);
    EXPECT_TRUE(features().windowFeatures.isShow);

    signIn();
    features().setQueryWindow(0, false);
    raiseForLaterLaunch(*app);
    EXPECT_EQ(features().windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_TRUE(features().windowFeatures.isShow);
    EXPECT_EQ(features().windowFeatures.indexModel->pageIndex, 0);
}
