#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>

#include "src/model/accesses/accesses_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "main/init_future_builder.h"
#include "main/init_sequence.h"
#include "main/root_app.h"
#include "main/root_view.h"
#include "main/window_parts_made.h"
#include "src/components/activity_indicator.h"
#include "src/components/buttons/button_chip.h"
#include "src/screen/auth/account_unreachable_screen.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/vorn_helper.h"
#include "tests/app/startup/startup_fixture.h"
#include "tests/support/task_outcome.h"

using namespace orvina;
using namespace orvina::test;

namespace {

class StartupTest : public LaunchFixture {
protected:
    // Starts the library's view on the test store and waits for the start-up to end.
    std::unique_ptr<RootView> launch() {
        auto view = std::make_unique<RootView>(rootViewParts(*app), [this] { return init(startupParts(*app), &store); });
        EXPECT_TRUE(waitUntil([&] { return view->startupView()->state() != InitFutureBuilder::State::running; }));
        drainEvents();
        return view;
    }

    // The commands after the first one that starts with `from`.
    QStringList windowLogFrom(const QString& from) const {
        const QStringList& log = window.log;
        for (int i = 0; i < log.size(); ++i)
            if (log[i].startsWith(from)) return log.mid(i);
        return {};
    }

    std::vector<QString> hostMethods() const { return peer.methods(); }
    long countHostCalls(const QString& method) const {
        const auto methods = peer.methods();
        return std::count(methods.begin(), methods.end(), method);
    }
};

const QStringList kSignedInReady = {
    "setTitleBarStyle(hidden, false)", "setSize(760, 480)",        "center(false)",
    "setMinimumSize(760, 480)",        "setMaximumSize(760, 480)", "setAlwaysOnTop(true)"};
const QStringList kSignedOutReady = {
    "setTitleBarStyle(hidden, false)", "setSize(484, 472)",        "center(false)",
    "setMinimumSize(484, 472)",        "setMaximumSize(484, 472)", "setAlwaysOnTop(true)"};

}  // namespace

TEST_F(StartupTest, SignedInLaunchEndsWithTheMainWindowHiddenOnItsChatPageAndTheHotkeysRegistered) {
    hotkeys.refused = {"keyT"};
    {
        // A geometry saved by an earlier run, which has ended.
        vorn::VornImpl earlier;
        registerChatAdapters(earlier);
        earlier.init(storeDirectory());
        VornHelper helper(nullptr, &earlier);
        runTask(helper.setLocalSizePositionSettings(
            std::make_shared<LocalSizePositionSettings>(LocalSizePositionSettings{100, 50, 500, 800, 10, 20})));
        runTask(earlier.box<LocalSizePositionSettings>(VornHelper::kSettingsBox)->close());
    }
    auto view = launch();
    ASSERT_EQ(view->startupView()->state(), InitFutureBuilder::State::done)
        << view->startupView()->failureText().toStdString();
    // The user's and the prompts' hotkeys, then the twelve in-app keys.
    ASSERT_TRUE(waitUntil([&] { return hotkeys.registered.size() == 14; }));
    drainEvents();

    // Hotkeys are removed before the sign-in; the user's and the prompts'
    // come after the start-up, skipping what is no hotkey or is refused.
    EXPECT_EQ(steps.steps().mid(0, 6),
              (QStringList{"unregisterAll", "signin", "unregisterAll", "register meta+keyQ system",
                           "register alt+keyT system", "register alt+shift+keyP system"}));
    EXPECT_EQ(hotkeys.registered.mid(0, 2),
              (QStringList{"register meta+keyQ system", "register alt+shift+keyP system"}));
    EXPECT_EQ(hotkeys.registered.mid(2, 1), QStringList{"register alt+keyR inapp"});
    EXPECT_EQ(hotkeys.registered.last(), "register escape inapp");

    // The host sees the user's labels and the signed-in state, then the
    // ready callback's and the root's window calls, then, a second after
    // the hotkeys are registered, the permission checks.
    EXPECT_EQ(countHostCalls("/checkPermission/microphone"), 0);
    ASSERT_TRUE(waitUntil([&] { return countHostCalls("/checkPermission/accessibility") == 1; }, 5000));
    EXPECT_EQ(hostMethods(),
              (std::vector<QString>{"sendMenuBarDatas", "setDockIconVisible", "/auth/authTrue", "/auth/authTrue",
                                    "closeSelectionButton", "closeSelectionButton", "/checkPermission/microphone",
                                    "/checkPermission/accessibility"}));

    // The window manager is prepared and shaped for the signed-in start on
    // the saved geometry, and the window is never put on screen, not even
    // for the moment before the root hides it.
    const QStringList& log = window.log;
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), "ensureInitialized()") << log.join(" | ").toStdString();
    EXPECT_EQ(log.mid(1, kSignedInReady.size()), kSignedInReady);
    EXPECT_EQ(log.count("show()"), 0) << log.join(" | ").toStdString();
    EXPECT_EQ(log.filter(QRegularExpression("^(show|hide)\\(")).last(), "hide()");
    EXPECT_TRUE(windowLogFrom("setSize(800, 500)").size() > 1) << log.join(" | ").toStdString();
    EXPECT_EQ(windowLogFrom("setSize(800, 500)").at(1), "setPosition(100, 50)");
    EXPECT_FALSE(window.visible);

    auto& features = *app->windowFeatures;
    EXPECT_EQ(features.windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_FALSE(features.windowFeatures.isShow);
    EXPECT_EQ(features.windowFeatures.indexModel->pageIndex, 1);
    EXPECT_EQ(events, QStringList{"Open Orvina Window"});
    EXPECT_TRUE(app->isLogged->isLogged);
    EXPECT_TRUE(crashes.messages.empty());
    ASSERT_NE(view->rootApp(), nullptr);
    EXPECT_EQ(view->rootApp()->mainArea()->currentScreen(), MainAreaScreen::empty);
}

TEST_F(StartupTest, SignedOutLaunchEndsOnTheSignInWindowWithTheStartUpLimits) {
    auth.user.reset();
    auto view = launch();
    ASSERT_EQ(view->startupView()->state(), InitFutureBuilder::State::done)
        << view->startupView()->failureText().toStdString();

    EXPECT_EQ(server.requestCount(), 0u);
    // The permission checks come a second after the sign-in window.
    EXPECT_EQ(countHostCalls("/checkPermission/microphone"), 0);
    ASSERT_TRUE(waitUntil([&] { return countHostCalls("/checkPermission/accessibility") == 1; }, 5000));
    EXPECT_EQ(hostMethods(), (std::vector<QString>{"/auth/authFalse", "/auth/authFalse", "/checkPermission/microphone",
                                                   "/checkPermission/accessibility"}));
    const QStringList expected =
        QStringList{"ensureInitialized()"} + kSignedOutReady +
        QStringList{// the ready callback: on top once more
                    "setAlwaysOnTop(true)",
                    // the sign-in window
                    "setSize(760, 480)", "center(false)", "setMinimizable(true)", "setResizable(false)",
                    "setAlwaysOnTop(false)", "focus()", "setClosable(true)", "show()",
                    // the middleware: the close control does nothing
                    "setPreventClose(true)",
                    // the dark appearance of the signed-in area
                    "setBrightness(dark)"};
    EXPECT_EQ(window.log, expected);  // no later size limit: they stay 484 x 472
    EXPECT_EQ(app->windowFeatures->windowFeatures.windowType, WindowType::loginWindow);
    EXPECT_EQ(view->rootApp()->mainArea()->currentScreen(), MainAreaScreen::login);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(steps.steps(), QStringList{"unregisterAll"});
}

// A start-up whose steps all answer at once (here every service is a fake)
// still begins on the event loop: nothing is set up or shown while the host
// is loading the library, only once its loop turns.
TEST_F(StartupTest, AStartUpThatNeverWaitsStillBeginsOnTheEventLoop) {
    auth.user.reset();
    auto view = std::make_unique<RootView>(rootViewParts(*app), [this] { return init(startupParts(*app), &store); });
    EXPECT_EQ(view->startupView()->state(), InitFutureBuilder::State::running);
    EXPECT_TRUE(window.log.isEmpty()) << window.log.join(", ").toStdString();
    EXPECT_TRUE(steps.steps().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return view->startupView()->state() != InitFutureBuilder::State::running; }));
    EXPECT_EQ(view->startupView()->state(), InitFutureBuilder::State::done);
    EXPECT_TRUE(window.log.contains("show()"));
    drainEvents();
}

// The model goes to the main chat through the user controller's getter, so
// records whose model setting is named otherwise, or is not a model, start.
TEST_F(StartupTest, TheChatModelComesFromTheGetterWithItsFallback) {
    const struct {
        const char* name;
        QList<UserSetting> extra;
        AIModel model;
    } cases[] = {
        {"no model setting", {}, AIModel::claudeHaiku},
        {"a model setting under another name", {{UserSettingType::aiModel, "model", AIModel::gpt4}}, AIModel::gpt4},
        {"a text setting named aiModel", {{UserSettingType::string, "aiModel", Json("gpt4")}}, AIModel::claudeHaiku},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrviUser user = backendUser();
        user.userSettings += c.extra;
        signInAnswer = user.toJson().dump();
        app->queryChat->aiModelUpdate(AIModel::claudeOpus);
        vorn::VornImpl engine;
        EXPECT_TRUE(runTask(init(startupParts(*app), &engine)));
        EXPECT_EQ(app->queryChat->queryChatElement()->thread->threadAIModel, c.model);
    }
}

namespace {

// Holds a box's lock as another running instance would.
class HeldLock {
public:
    explicit HeldLock(const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        _fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
        _locked = _fd >= 0 && ::flock(_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() {
        if (_fd >= 0) ::close(_fd);
    }
    bool locked() const { return _locked; }

private:
    int _fd = -1;
    bool _locked = false;
};

QString closedLoopbackUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QString("http://127.0.0.1:%1/signin").arg(port);
}

}  // namespace

TEST_F(StartupTest, AStoreHeldByAnotherInstanceShowsTheErrorWithAQuitButton) {
    HeldLock other(storeDirectory() + "/applocalsettings.lock");
    ASSERT_TRUE(other.locked());
    auto view = launch();
    InitFutureBuilder* startup = view->startupView();
    ASSERT_EQ(startup->state(), InitFutureBuilder::State::failed);
    EXPECT_TRUE(startup->failureText().contains("lock", Qt::CaseInsensitive)) << startup->failureText().toStdString();
    ASSERT_EQ(crashes.messages.size(), 1u);
    EXPECT_FALSE(crashes.stacks[0].isEmpty());
    // The steps after the store did not run.
    EXPECT_FALSE(window.log.contains("ensureInitialized()"));
    EXPECT_EQ(countHostCalls("/checkPermission/microphone"), 0);
    // The window is brought up for the error, and the spinner is gone.
    EXPECT_EQ(window.log.mid(0, kSignedOutReady.size()), kSignedOutReady);
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(startup->indicator()->isVisibleTo(startup));
    EXPECT_EQ(view->rootApp(), nullptr);

    auto* quit = startup->findChild<ButtonChip*>("quitButton");
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(quit->isVisibleTo(startup));
    quit->tap();
    EXPECT_EQ(window.log.last(), "destroy()");
}

// A backend that refuses connections or goes silent gave no answer to go by:
// the kept session stays, on the screen that says the account could not be
// reached, and nothing of ours is reported. An address that is no web
// address is our fault, reported, and signs out as before.
TEST_F(StartupTest, ABackendOutOfReachKeepsTheSessionAndSaysSoWhileAnUnusableAddressSignsOut) {
    const struct {
        const char* name;
        QString url;
        bool kept;
    } cases[] = {
        {"the backend refuses connections", closedLoopbackUrl(), true},
        {"no sign-in address in the environment file", "null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestApiConstants::resetCache();
        platform::Env::loadFromMap({{"OV_AUTH_SIGNIN_API_URL", c.url}});
        auth.user = FakeAuthService::verifiedUser("A1");
        crashes.messages.clear();
        app->isLogged->updateAccountUnreachable(false);
        vorn::VornImpl engine;
        auto view = std::make_unique<RootView>(rootViewParts(*app), [&] { return init(startupParts(*app), &engine); });
        ASSERT_TRUE(waitUntil([&] { return view->startupView()->state() != InitFutureBuilder::State::running; }));
        drainEvents();
        ASSERT_EQ(view->startupView()->state(), InitFutureBuilder::State::done);
        EXPECT_EQ(crashes.messages.size(), c.kept ? 0u : 1u);
        EXPECT_EQ(auth.user.has_value(), c.kept);
        EXPECT_FALSE(app->isLogged->isLogged);
        EXPECT_EQ(view->rootApp()->mainArea()->currentScreen(),
                  c.kept ? MainAreaScreen::unreachable : MainAreaScreen::login);
        // On screen at the signed-out start-up size either way.
        EXPECT_TRUE(window.visible);
        EXPECT_FALSE(windowLogFrom("setSize(484, 472)").isEmpty());
        if (!c.kept) continue;
        auto* screen = view->rootApp()->findChild<AccountUnreachableScreen*>();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->detailText(),
                  "Orvina's account service did not answer. You are still signed in: Orvina tries again by itself.");
        // The backend is back: "Try again" signs in without the browser.
        RestApiConstants::resetCache();
        platform::Env::loadFromMap({{"OV_AUTH_SIGNIN_API_URL", server.baseUrl() + "/signin"}});
        screen->retryButton()->tap();
        ASSERT_TRUE(waitUntil([&] { return app->isLogged->isLogged; }));
        EXPECT_FALSE(app->isLogged->accountUnreachable);
        EXPECT_EQ(auth.calls.count("signInWithCustomToken") + auth.calls.count("signInWithOAuthAccessToken:google.com"),
                  0);
    }
}

// A refusal from the sign-in service is its answer: signed out, on the
// sign-in window, and no failure of ours to report.
TEST_F(StartupTest, ARefusedSignInSignsOutOnTheSignInWindow) {
    signInStatus = 401;
    auto view = launch();
    ASSERT_EQ(view->startupView()->state(), InitFutureBuilder::State::done);
    EXPECT_TRUE(crashes.messages.empty());
    EXPECT_FALSE(auth.user.has_value());
    EXPECT_FALSE(app->isLogged->isLogged);
    EXPECT_FALSE(app->isLogged->accountUnreachable);
    EXPECT_EQ(view->rootApp()->mainArea()->currentScreen(), MainAreaScreen::login);
}

// The permission checks come after the start-up, off the way to the first
// window: a bad answer is reported and the start-up is not held or undone.
TEST_F(StartupTest, APermissionAnswerThatIsMissingOrNoBooleanIsReportedAfterTheSignInWindow) {
    auth.user.reset();
    enum class Answer { notImplemented, null, text };
    for (Answer answer : {Answer::notImplemented, Answer::null, Answer::text}) {
        SCOPED_TRACE(int(answer));
        peer.clear();
        window.log.clear();
        window.visible = false;
        crashes.messages.clear();
        crashes.stacks.clear();
        const QString method = "/checkPermission/accessibility";
        if (answer == Answer::notImplemented) peer.replyNotImplemented(channels::kPermission, method);
        if (answer == Answer::null) peer.reply(channels::kPermission, method, engine::Value());
        if (answer == Answer::text) peer.reply(channels::kPermission, method, engine::Value(QString("yes")));

        vorn::VornImpl engine;
        auto view = std::make_unique<RootView>(rootViewParts(*app), [&] { return init(startupParts(*app), &engine); });
        ASSERT_TRUE(waitUntil([&] { return view->startupView()->state() != InitFutureBuilder::State::running; }));
        EXPECT_EQ(view->startupView()->state(), InitFutureBuilder::State::done)
            << view->startupView()->failureText().toStdString();
        ASSERT_NE(view->rootApp(), nullptr);
        EXPECT_EQ(view->rootApp()->mainArea()->currentScreen(), MainAreaScreen::login);
        EXPECT_TRUE(window.log.contains("show()")) << window.log.join(" | ").toStdString();
        ASSERT_TRUE(waitUntil([&] { return !crashes.messages.empty(); }));
        EXPECT_EQ(crashes.messages.size(), 1u);
        EXPECT_TRUE(crashes.messages[0].contains(method)) << crashes.messages[0].toStdString();
        // The microphone's answer came; the failed one leaves its flag off.
        EXPECT_TRUE(app->accesses->isMicrophoneGranted);
        EXPECT_FALSE(app->accesses->isAccessibilityGranted);
    }
}

TEST_F(StartupTest, TheSpinnerShowsWhileTheStartUpWaits) {
    // The sign-in service holds its answer: the start-up waits there.
    holdSignIn = true;
    auto view = std::make_unique<RootView>(rootViewParts(*app), [this] { return init(startupParts(*app), &store); });
    view->show();
    ASSERT_TRUE(waitUntil([&] { return steps.steps().contains("signin"); }));
    drainEvents();
    InitFutureBuilder* startup = view->startupView();
    EXPECT_EQ(startup->state(), InitFutureBuilder::State::running);
    EXPECT_TRUE(startup->indicator()->isVisible());
    EXPECT_EQ(startup->indicator()->radius(), 20);
    EXPECT_EQ(view->rootApp(), nullptr);
    // Answered, the start-up ends while the view is still there.
    holdSignIn = false;
    EXPECT_TRUE(waitUntil([&] { return startup->state() != InitFutureBuilder::State::running; }));
}
