#pragma once

// One launch of the library against test doubles at the platform layers:
// the host's channels (a recording peer), the window manager, the hotkey
// service and the sign-in service are fakes; the backend is a loopback
// server and the store a real box engine in a temporary directory.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "main/orvina_app.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/composed_app.h"
#include "platform/env/env_file.h"
#include "platform/hotkey_service/hotkey_service.h"
#include "src/model/orvi_user/orvi_user.h"
#include "src/services/analytics/analytics_helper.h"
#include "src/services/relay/id_token_provider.h"
#include "src/services/rest_api_constants.h"
#include "src/services/store/vorn_helper.h"
#include "src/base/host_channels.h"
#include "tests/support/fake_auth_service.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/fakes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"
#include "tests/support/user_builders.h"
#include "vorn/vorn_impl.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace orvina::test {

// A log the start-up's steps write into from several places (the backend
// runs on its own thread).
class StepLog {
public:
    void add(const QString& step) {
        std::lock_guard lock(_mutex);
        _steps << step;
    }
    QStringList steps() const {
        std::lock_guard lock(_mutex);
        return _steps;
    }

private:
    mutable std::mutex _mutex;
    QStringList _steps;
};

// A hotkey service that writes its calls into the step log; refuses the
// key codes listed.
class LoggingHotKeys final : public platform::HotKeyService {
public:
    explicit LoggingHotKeys(StepLog& log) : _log(log) {}
    QCoro::Task<> registerHotKey(platform::HotKey hotKey, platform::HotKeyHandler, platform::HotKeyHandler,
                                 platform::HotKeyCondition) override {
        QStringList keys = hotKey.modifiers;
        keys << hotKey.keyCode;
        const QString text = QStringLiteral("register ") + keys.join('+') +
                             (hotKey.scope == platform::HotKeyScope::system ? " system" : " inapp");
        _log.add(text);
        if (refused.contains(hotKey.keyCode)) throw platform::HotKeyError("held by another program");
        registered << text;
        co_return;
    }
    QCoro::Task<> unregisterHotKeys(QStringList) override { co_return; }
    QCoro::Task<> unregisterAll() override {
        _log.add("unregisterAll");
        registered.clear();
        co_return;
    }
    QStringList refused;
    QStringList registered;

private:
    StepLog& _log;
};

inline QString hotkeyText(const QString& key, const QStringList& modifiers) {
    return HotkeyMacro{key, modifiers, "id-" + key, "system"}.toText();
}

// A signed-in user as the backend sends it.
inline OrviUser backendUser() {
    OrviUser u = signedInUser();
    u.userHotkeys = {{HotkeyType::quickChat, hotkeyText("keyQ", {"meta"})},
                     {HotkeyType::ovWindowOpen, "not a hotkey"},
                     {HotkeyType::textAction, hotkeyText("keyT", {"alt"})}};
    u.userPrompts = {makePrompt("p0", "Fix"), makePrompt("p1", "Tone", hotkeyText("keyP", {"alt", "shift"}))};
    u.userPrompts[0].promptText = "fix it";
    u.userPrompts[1].promptText = "tone";
    return u;
}

class LaunchFixture : public ::testing::Test {
protected:
    LaunchFixture() : previousCacheHome(qgetenv("XDG_CACHE_HOME")), peer(engine.hostMessenger()) {
        qputenv("XDG_CACHE_HOME", cacheDir.path().toUtf8());
        for (QLatin1String c : {channels::kWindowOperation, channels::kButtonAction, channels::kDataTransfer,
                                channels::kPermission, channels::kAuth})
            peer.listen(c);
        peer.reply(channels::kPermission, "/checkPermission/microphone", engine::Value(true));
        peer.reply(channels::kPermission, "/checkPermission/accessibility", engine::Value(false));
        engine.hostLaunchFinished();
        hotKeySlot.target = &hotkeys;
        app = std::make_unique<TestApp>(engine.appMessenger(),
                                        PlatformServices{rootClock, window, hotKeySlot, signIn, tokens});

        server.server().Put("/signin", [this](const httplib::Request&, httplib::Response& res) {
            steps.add("signin");
            while (holdSignIn) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.status = signInStatus;
            res.set_content(signInAnswer, "application/json");
        });
        server.start();
        RestApiConstants::resetCache();
        platform::Env::loadFromMap({{"OV_AUTH_SIGNIN_API_URL", server.baseUrl() + "/signin"}});
        setIdTokenProvider(&tokens);
        auth.user = FakeAuthService::verifiedUser("A1");
        previousReporter = AnalyticsHelper::setReporter(
            [this](AnalyticsEvent event, const OrviUserPtr&) { events << eventName(event); });
    }
    ~LaunchFixture() override {
        holdSignIn = false;
        AnalyticsHelper::setReporter(previousReporter);
        setIdTokenProvider(nullptr);
        RestApiConstants::resetCache();
        platform::Env::unload();
        app.reset();
        qputenv("XDG_CACHE_HOME", previousCacheHome);
    }

    // The root's clock: the system's, or a test's virtual one (VirtualTimeOn).
    SwitchableClock& rootClock = programRootClock();
    const QByteArray previousCacheHome;

    // Where the start-up opens the store (inside the temporary cache directory).
    QString storeDirectory() const { return VornHelper(nullptr, nullptr).getDirectory(); }

    std::string signInAnswer = backendUser().toJson().dump();
    int signInStatus = 200;
    // While set, the sign-in service holds its answer.
    std::atomic<bool> holdSignIn = false;

    QTemporaryDir cacheDir;
    engine::Engine engine;
    RecordingPeer peer;
    std::unique_ptr<TestApp> app;
    StepLog steps;
    LoggingHotKeys hotkeys{steps};
    // The root's hotkey service: the logging one unless a test puts another in.
    HotKeyServiceSlot hotKeySlot;
    FakeWindowManager window;
    FakeAuthService auth;
    // What the root's sign-in service is: the fake unless a test points it
    // at a real client.
    AuthServiceSlot signIn{auth};
    AuthServiceIdTokenProvider tokens{signIn};
    FakeCrashReporter crashes;
    LoopbackServer server;
    vorn::VornImpl store;
    QStringList events;
    AnalyticsHelper::Reporter previousReporter;
};

}  // namespace orvina::test
