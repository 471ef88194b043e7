// A start with a session kept from an earlier run, over the real sign-in
// client and token store (a scripted keyring below it, the kept file in a
// temporary directory, loopback sign-in servers): whatever stops the restore,
// a kept session is never shown as signed out, and it signs in by itself once
// what stood in the way is back.

#include <QDBusConnection>
#include <QTcpServer>
#include <QTemporaryDir>

#include <thread>

#include "main/init_future_builder.h"
#include "main/init_sequence.h"
#include "main/root_app.h"
#include "main/root_view.h"
#include "main/window_parts_made.h"
#include "platform/auth/rest_auth_service.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "src/screen/auth/account_unreachable_screen.h"
#include "tests/app/startup/startup_fixture.h"
#include "tests/support/fake_token_store.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace orvina::test;
using Status = platform::Keyring::Status;

namespace {

const QString kKey = QStringLiteral("refresh-token.test");
const QString kLocked =
    QStringLiteral("Your desktop's keyring stayed locked. You are still signed in: choose Try again to unlock it.");
const QString kKeyringAway =
    QStringLiteral("Your desktop's keyring did not answer. You are still signed in: Orvina tries again by itself.");
const QString kServiceAway = QStringLiteral(
    "Orvina could not reach its account service. You are still signed in: Orvina tries again by itself.");

// A port on 127.0.0.1 nobody listens on (until a test starts a server there).
int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// The sign-in service's token exchange and account lookup, on a port given
// beforehand so it can be down first and come up later on the same address.
class SignInService {
public:
    explicit SignInService(int port) : _port(port) {}
    ~SignInService() { stop(); }
    void start() {
        if (_thread.joinable()) return;
        _server = std::make_unique<httplib::Server>();
        _server->Post("/st/token", [this](const httplib::Request&, httplib::Response& res) {
            res.status = tokenStatus;
            res.set_content(tokenStatus == 200
                                ? R"({"id_token":"id-1","expires_in":"3600"})"
                                : R"({"error":"INVALID_REFRESH_TOKEN"})",
                            "application/json");
        });
        _server->Post("/id/accounts:lookup", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"users":[{"localId":"A1","email":"a1@example.org","emailVerified":true}]})",
                            "application/json");
        });
        if (!_server->bind_to_port("127.0.0.1", _port)) return;
        _thread = std::thread([this] { _server->listen_after_bind(); });
        // Running before anything may stop it: a stop that came first would
        // leave the thread listening for ever.
        while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        if (!_thread.joinable()) return;
        _server->stop();
        _thread.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

    std::atomic<int> tokenStatus = 200;

private:
    int _port;
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
};

class KeptSessionTest : public LaunchFixture {
protected:
    KeptSessionTest() : service(freePort()) { auth.user.reset(); }
    ~KeptSessionTest() override {
        view.reset();
        engine.reset();
        signIn.target = &auth;
    }

    // The program's client over the scripted keyring and the kept file.
    void makeClient() {
        platform::AuthOptions options;
        options.apiKey = "k";
        options.projectId = "p";
        options.secureTokenUrl = QUrl(service.base() + "/st");
        options.identityToolkitUrl = QUrl(service.base() + "/id");
        rest = std::make_unique<platform::RestAuthService>(
            rootClock, options,
            std::make_unique<platform::KeyringTokenStore>(std::make_unique<FakeKeyring>(keyring), kKey, filePath()));
        signIn.target = rest.get();
    }
    QString filePath() const { return data.filePath("session-test"); }
    void keepInFile(const QByteArray& token) {
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(token + "\n");
    }
    // Kept in the keyring by an earlier run (which leaves its marker).
    void keepInKeyring(const QString& token) {
        keyring->entries[kKey] = token;
        QFile marker(filePath() + ".in-keyring");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }

    // The library's start-up: the restore, then the start-up sequence.
    void launch() {
        makeClient();
        view.reset();
        engine = std::make_unique<vorn::VornImpl>();
        view = std::make_unique<RootView>(rootViewParts(*app), [this]() -> QCoro::Task<bool> {
            auto restoring = rest->restoreSession();
            co_await restoring;
            auto initializing = init(startupParts(*app), engine.get());
            co_return co_await initializing;
        });
        ASSERT_TRUE(waitUntil([&] { return view->startupView()->state() != InitFutureBuilder::State::running; }));
        drainEvents();
        ASSERT_EQ(view->startupView()->state(), InitFutureBuilder::State::done)
            << view->startupView()->failureText().toStdString();
    }
    MainAreaScreen screen() const { return view->rootApp()->mainArea()->currentScreen(); }
    AccountUnreachableScreen* unreachable() const {
        return view->rootApp()->findChild<AccountUnreachableScreen*>();
    }

    QTemporaryDir data;
    std::shared_ptr<FakeKeyring::State> keyring = std::make_shared<FakeKeyring::State>();
    SignInService service;
    std::unique_ptr<platform::RestAuthService> rest;
    std::unique_ptr<vorn::VornImpl> engine;
    std::unique_ptr<RootView> view;
};

}  // namespace

// Each row: where the session is kept, what the keyring does (a dismissed
// or refused prompt answers "refused", a prompt never answered ends as "no
// keyring" at its limit), whether the sign-in service takes connections,
// and what the window shows afterwards.
TEST_F(KeptSessionTest, WhateverStopsTheRestoreAKeptSessionIsNeverShownAsSignedOut) {
    enum class Kept { nothing, keyring, file };
    const struct {
        const char* name;
        Kept kept;
        Status keyringMode;
        bool serviceUp;
        int tokenStatus;
        MainAreaScreen shows;
        QString detail;  // on the account-unreachable screen
        bool signedIn;
        bool stillKept;
    } cases[] = {
        {"keyring prompt cancelled, session in the keyring", Kept::keyring, Status::Refused, true, 200,
         MainAreaScreen::unreachable, kLocked, false, true},
        {"keyring prompt refused, session in the file", Kept::file, Status::Refused, true, 200, MainAreaScreen::empty,
         {}, true, true},
        {"keyring prompt never answered, session in the keyring", Kept::keyring, Status::Unavailable, true, 200,
         MainAreaScreen::unreachable, kKeyringAway, false, true},
        {"keyring prompt never answered, session in the file", Kept::file, Status::Unavailable, true, 200,
         MainAreaScreen::empty, {}, true, true},
        {"sign-in service refuses connections", Kept::keyring, Status::Ok, false, 200, MainAreaScreen::unreachable,
         kServiceAway, false, true},
        {"the service refuses the kept session", Kept::keyring, Status::Ok, true, 400, MainAreaScreen::login, {},
         false, false},
        {"nothing kept", Kept::nothing, Status::Ok, true, 200, MainAreaScreen::login, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        QFile::remove(filePath());
        QFile::remove(filePath() + ".in-keyring");
        keyring->entries.clear();
        keyring->mode = Status::Ok;
        app->isLogged->updateAccountUnreachable(false);
        app->isLogged->updateIsLogged(false);
        if (c.kept == Kept::keyring) keepInKeyring("refresh-0");
        if (c.kept == Kept::file) keepInFile("refresh-0");
        keyring->mode = c.keyringMode;
        service.tokenStatus = c.tokenStatus;
        if (c.serviceUp) service.start();

        launch();
        EXPECT_EQ(screen(), c.shows);
        EXPECT_EQ(app->isLogged->isLogged, c.signedIn);
        EXPECT_EQ(app->isLogged->accountUnreachable, c.shows == MainAreaScreen::unreachable);
        if (c.shows == MainAreaScreen::unreachable) {
            ASSERT_NE(unreachable(), nullptr);
            EXPECT_EQ(unreachable()->detailText(), c.detail);
            EXPECT_EQ(unreachable()->titleText(), c.detail == kServiceAway ? "Your account could not be reached"
                                                                           : "Your sign-in could not be read");
            // Shown, not hidden behind a signed-in start's empty window.
            EXPECT_TRUE(window.visible);
        }
        // The session is still there for the next start (a second run over
        // the same keyring and file).
        keyring->mode = Status::Ok;
        auto next = platform::KeyringTokenStore(std::make_unique<FakeKeyring>(keyring), kKey, filePath());
        const std::optional<QString> kept = runTask(next.load());
        EXPECT_EQ(kept.has_value(), c.stillKept);
        service.stop();
    }
}

// Once what stood in the way is back, the kept session signs in by itself
// on the back-off's first retry: no browser, no sign-in window on the way.
TEST_F(KeptSessionTest, AKeptSessionSignsInByItselfOnceTheServiceOrTheKeyringIsBack) {
    VirtualTimeOn vc{rootClock};
    const struct {
        const char* name;
        Status keyringMode;
        bool serviceUp;
        bool keyringOnTheBus;  // the keyring's name appears on the session bus: tried at once
    } cases[] = {
        {"the sign-in service comes back", Status::Ok, false, false},
        {"the keyring comes back", Status::Unavailable, true, false},
        {"the keyring appears on the session bus", Status::Unavailable, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        app->isLogged->updateAccountUnreachable(false);
        app->isLogged->updateIsLogged(false);
        keyring->mode = Status::Ok;
        keyring->entries.clear();
        keepInKeyring("refresh-0");
        keyring->mode = c.keyringMode;
        if (c.serviceUp) service.start();
        launch();
        ASSERT_EQ(screen(), MainAreaScreen::unreachable);

        keyring->mode = Status::Ok;
        service.start();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (c.keyringOnTheBus)
            ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
        else
            vc.clock.advance(AccountUnreachableScreen::kFirstRetry);
        ASSERT_TRUE(waitUntil([&] { return app->isLogged->isLogged; }));
        if (c.keyringOnTheBus) bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        EXPECT_FALSE(app->isLogged->accountUnreachable);
        EXPECT_EQ(rest->currentUser()->uid, "A1");
        EXPECT_NE(screen(), MainAreaScreen::login);
        EXPECT_NE(screen(), MainAreaScreen::unreachable);
        EXPECT_EQ(keyring->entries[kKey], "refresh-0");  // still kept for the next start
        service.stop();
    }
}
