// The whole sign-in road on a real display against the development backend:
// the sign-in screen, a press, the web sign-in page, the link delivered by a
// second launch through the single-instance socket, the main window signed
// in, the session kept for the next start, and log-out back to the sign-in
// screen with the kept session gone. The desktop keyring is the one fake:
// it does not answer, so the session lives in its private file.

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "main/window_parts_made.h"
#include "../settings/settings_fixture.h"
#include "main/root_app.h"
#include "platform/auth/auth_options.h"
#include "platform/auth/rest_auth_service.h"
#include "platform/deep_links/deep_links.h"
#include "platform/http/http_client.h"
#include "platform/single_instance/single_instance.h"
#include "src/components/buttons/button_chip.h"
#include "src/screen/auth/login_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/account/account_screen.h"
#include "tests/support/composed_app.h"
#include "tests/support/dev_backend_process.h"
#include "tests/support/fake_token_store.h"

using namespace orvina;
using namespace orvina::test;

namespace {

// The wall clock of the requests' time limits.
platform::SystemClock wallClock;

class SignInEndToEnd : public ::testing::Test {
protected:
    SignInEndToEnd() : peer(engine.hostMessenger()) {
        for (QLatin1String c : {channels::kWindowOperation, channels::kAuth, channels::kDataTransfer,
                                channels::kButtonAction, channels::kPermission})
            peer.listen(c);
        engine.hostLaunchFinished();
        app = std::make_unique<TestApp>(engine.appMessenger(),
                                        PlatformServices{clock, window, hotKeySlot, signIn, tokens});
        keyring->mode = platform::Keyring::Status::Unavailable;
    }
    ~SignInEndToEnd() override {
        RestApiConstants::resetCache();
        platform::Env::unload();
        app.reset();
    }
    std::unique_ptr<platform::RestAuthService> makeAuth() {
        platform::AuthOptions options = platform::AuthOptions::fromEnv();
        auto store = std::make_unique<platform::KeyringTokenStore>(std::make_unique<FakeKeyring>(keyring),
                                                                   QStringLiteral("refresh-token"), sessionFile());
        return std::make_unique<platform::RestAuthService>(clock, std::move(options), std::move(store));
    }
    QString sessionFile() const { return dir.filePath(QStringLiteral("session")); }

    platform::SystemClock clock;  // the root's
    QTemporaryDir dir;
    DevBackendProcess backend;
    QStringList hotkeyLog;
    HotKeyServiceSlot hotKeySlot;
    RecordingHotKeys hotkeys{hotkeyLog, hotKeySlot};
    FakeWindowManager window;
    RecordingUrlOpener opener;
    // The root's sign-in service: signed out until the test puts the
    // program's client behind it.
    FakeAuthService signedOut;
    AuthServiceSlot signIn{signedOut};
    AuthServiceIdTokenProvider tokens{signIn};
    engine::Engine engine;
    RecordingPeer peer;
    std::unique_ptr<TestApp> app;
    std::shared_ptr<FakeKeyring::State> keyring = std::make_shared<FakeKeyring::State>();
};

}  // namespace

TEST_F(SignInEndToEnd, PressLinkFromASecondLaunchSignedInKeptAndLoggedOut) {
    ASSERT_TRUE(backend.isRunning());
    platform::Env::load(backend.envFile());
    RestApiConstants::resetCache();
    auto auth = makeAuth();
    signIn.target = auth.get();
    // Gone before the client, whatever way the test ends.
    struct SignedOutAgain {
        AuthServiceSlot& slot;
        platform::AuthService& signedOut;
        ~SignedOutAgain() { slot.target = &signedOut; }
    } signedOutAgain{signIn, signedOut};

    // The running program's instance socket, feeding the deep-link stream,
    // where a launch with this runtime folder looks for it.
    QTemporaryDir runtime;
    platform::SingleInstance instance(runtime.filePath(QStringLiteral("orvina.instance")));
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &platform::SingleInstance::activated,
                     [](const QStringList& args) { platform::DeepLinks::instance().deliverArguments(args); });

    RootApp root{rootAppParts(*app)};
    root.resize(800, 600);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    auto* login = root.findChild<LoginScreen*>();
    ASSERT_NE(login, nullptr);
    ASSERT_EQ(login->view(), LoginScreen::View::options);

    // The press opens the web sign-in page, which offers the link back.
    QTest::mouseClick(login->googleButton(), Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].path(), "/ovAuth");
    const auto page = runTask(platform::http::get(wallClock, opener.opened[0]));
    ASSERT_EQ(page.status, 200);
    const auto match =
        QRegularExpression(R"re(href="(orvina://auth/callback\?accessToken=[^"]+)")re").match(page.text());
    ASSERT_TRUE(match.hasMatch());
    // The page carries back the state the press sent it.
    const QString link = match.captured(1).replace("&amp;", "&");
    EXPECT_EQ(QUrlQuery(QUrl(link)).queryItemValue("state"), QUrlQuery(opener.opened[0]).queryItemValue("state"));

    // The desktop starts the program again with the link; it hands it over and ends.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Orvina"), {link});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // Signed in: 4 s later the backend's record arrives and the main window shows.
    auto& isLogged = *app->isLogged;
    ASSERT_TRUE(waitUntil([&] { return isLogged.isLogged; }, 20000));
    EXPECT_EQ(root.mainArea()->currentScreen(), MainAreaScreen::query);
    EXPECT_EQ(app->users->getOrviUserNo().isEmpty(), false);
    EXPECT_TRUE(QFile::exists(sessionFile()));

    // The next start finds the session.
    {
        auto next = makeAuth();
        EXPECT_TRUE(runTask(next->restoreSession()));
        ASSERT_TRUE(next->currentUser().has_value());
        EXPECT_EQ(next->currentUser()->uid, auth->currentUser()->uid);
    }

    // Log-out: back to the sign-in screen, the kept session gone.
    AccountScreen account(mainWindowParts(*app));
    QTest::mouseClick(account.logOutChip(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !isLogged.isLogged; }));
    ASSERT_TRUE(waitUntil([&] { return root.mainArea()->currentScreen() == MainAreaScreen::login; }));
    EXPECT_TRUE(hotkeyLog.contains("unregisterAll"));
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_FALSE(QFile::exists(sessionFile()));
    auto after = makeAuth();
    EXPECT_FALSE(runTask(after->restoreSession()));
}
