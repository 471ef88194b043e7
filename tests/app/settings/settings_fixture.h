#pragma once

// The settings and sign-in screens against the platform fakes: the host's
// channels (a recording peer), the window manager, the hotkey and sign-in
// services, launch at login and the URL opener; the backend's account
// endpoints are a real loopback server.

#include <QApplication>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "main/orvina_app.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/composed_app.h"
#include "platform/autostart/launch_at_login.h"
#include "platform/env/env_file.h"
#include "platform/hotkey_service/hotkey_service.h"
#include "platform/hotkey_service/kglobalaccel_hotkey_service.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/analytics/analytics_helper.h"
#include "src/services/relay/id_token_provider.h"
#include "src/services/rest_api_constants.h"
#include "src/base/host_channels.h"
#include "tests/support/fake_auth_service.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/kglobalaccel_stand_in.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/fakes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/run_task.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"
#include "tests/support/user_builders.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace orvina::test {

// Launch at login in memory; the log holds "enable" and "disable" in order.
class FakeLaunchAtLogin final : public platform::LaunchAtLogin {
public:
    FakeLaunchAtLogin() { platform::setLaunchAtLogin(this); }
    ~FakeLaunchAtLogin() override { platform::setLaunchAtLogin(nullptr); }
    void setup(const QString&, const QString&, const QStringList&) override {}
    bool isEnabled() override {
        if (fail) throw platform::LaunchAtLoginError("autostart folder not writable");
        return enabled;
    }
    void enable() override {
        log << "enable";
        enabled = true;
    }
    void disable() override {
        log << "disable";
        enabled = false;
    }
    bool enabled = false;
    bool fail = false;
    QStringList log;
};

// Records the addresses it is asked to open.
class RecordingUrlOpener final : public UrlOpener {
public:
    RecordingUrlOpener() { setUrlOpener(this); }
    ~RecordingUrlOpener() override { setUrlOpener(nullptr); }
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// Records hotkey-service calls; registrations succeed. The root's hotkey
// service (slot) is this one while it lives.
class RecordingHotKeys final : public platform::HotKeyService {
public:
    RecordingHotKeys(QStringList& log, HotKeyServiceSlot& slot) : _log(log), _inSlot(slot, *this) {}
    QCoro::Task<> registerHotKey(platform::HotKey, platform::HotKeyHandler, platform::HotKeyHandler,
                                 platform::HotKeyCondition) override {
        co_return;
    }
    QCoro::Task<> unregisterHotKeys(QStringList) override { co_return; }
    QCoro::Task<> unregisterAll() override {
        _log << "unregisterAll";
        co_return;
    }

private:
    QStringList& _log;
    ScopedHotKeyTarget _inSlot;
};

// KDE's shortcut service, where another program holds Ctrl+Alt+Shift+Q, as
// the root's hotkey service (slot); a user whose quick chat hotkey is that
// key and whose text action's is Ctrl+Alt+T.
struct DesktopHoldingAKey {
    explicit DesktopHoldingAKey(HotKeyServiceSlot& slot) : _slot(slot) {
        desktop.holdElsewhere((Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Q).toCombined());
        _slot.target = &kde;
    }
    ~DesktopHoldingAKey() {
        runTask(kde.unregisterAll());
        _slot.target = nullptr;
    }

    KGlobalAccelStandIn desktop;
    bool started = desktop.start();
    FakeHotKeyService inApp;
    platform::KGlobalAccelHotKeyService kde{QDBusConnection::sessionBus(), inApp};
    QList<UserHotkey> hotkeys = {
        {HotkeyType::quickChat, HotkeyMacro{"keyQ", {"meta", "alt", "shift"}, "q", "system"}.toText()},
        {HotkeyType::textAction, HotkeyMacro{"keyT", {"meta", "alt"}, "t", "system"}.toText()}};

private:
    HotKeyServiceSlot& _slot;
};

inline OrviUser settingsUser() {
    return signedInUser("A1", {menuBarIconSetting(),
                               {UserSettingType::bool_, "startUp", Json(false)},
                               {UserSettingType::windowToOpen, "windowToOpen", WindowToOpen::recent}});
}

class ScreensFixture : public ::testing::Test {
protected:
    ScreensFixture() : peer(engine.hostMessenger()) {
        for (QLatin1String c : {channels::kWindowOperation, channels::kAuth, channels::kDataTransfer}) peer.listen(c);
        engine.hostLaunchFinished();
        app = std::make_unique<TestApp>(engine.appMessenger(),
                                        PlatformServices{rootClock, window, hotKeySlot, auth, tokens});
        for (const char* path : {"/settings", "/feedback", "/signin"}) {
            server.server().Put(path, [this, path](const httplib::Request&, httplib::Response& res) {
                const std::string p = path;
                res.status = p == "/feedback" ? feedbackStatus : p == "/signin" ? signInStatus : 200;
                res.set_content(p == "/signin" ? signInAnswer : std::string("{}"), "application/json");
            });
        }
        server.start();
        RestApiConstants::resetCache();
        platform::Env::loadFromMap({{"OV_AUTH_SIGNIN_API_URL", server.baseUrl() + "/signin"},
                                    {"OV_AUTH_SETTING_CONFIGURATION_API_URL", server.baseUrl() + "/settings"},
                                    {"OV_AUTH_SEND_FEEDBACK_API_URL", server.baseUrl() + "/feedback"},
                                    {"OV_SYSTEM_UPDATE_API_URL", server.baseUrl() + "/update"},
                                    {"OV_SIGNIN_WEB_URL", server.baseUrl()}});
        setIdTokenProvider(&tokens);
        auth.user = FakeAuthService::verifiedUser("A1");
        previousReporter = AnalyticsHelper::setReporter(
            [this](AnalyticsEvent event, const OrviUserPtr&) { events << eventName(event); });
    }
    ~ScreensFixture() override {
        AnalyticsHelper::setReporter(previousReporter);
        setIdTokenProvider(nullptr);
        RestApiConstants::resetCache();
        platform::Env::unload();
        app.reset();
    }

    void installUser(OrviUser user = settingsUser()) {
        users().changeUser(std::make_shared<OrviUser>(std::move(user)));
        drainEvents();
        peer.clear();
    }
    OrviUserController& users() { return *app->users; }
    WindowFeaturesController& windows() { return *app->windowFeatures; }
    IsLoggedController& isLogged() { return *app->isLogged; }

    // The backend requests to a path, in order.
    std::vector<LoopbackServer::Request> requestsTo(const std::string& path) const {
        std::vector<LoopbackServer::Request> out;
        for (const auto& r : server.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    // The host calls made, without the selection-bar closes every window
    // change sends.
    std::vector<QString> hostMethods() {
        drainEvents();
        std::vector<QString> out;
        for (const auto& m : peer.methods())
            if (m != "closeSelectionButton") out.push_back(m);
        return out;
    }

    // The root's clock: the system's, or a test's virtual one (VirtualTimeOn).
    SwitchableClock& rootClock = programRootClock();
    FakeWindowManager window;
    // The root's hotkey service: none unless a test puts one in.
    HotKeyServiceSlot hotKeySlot;
    FakeAuthService auth;
    AuthServiceIdTokenProvider tokens{auth};
    engine::Engine engine;
    RecordingPeer peer;
    std::unique_ptr<TestApp> app;
    FakeCrashReporter crashes;
    FakeLaunchAtLogin launcher;
    RecordingUrlOpener opener;
    LoopbackServer server;
    QStringList events;
    AnalyticsHelper::Reporter previousReporter;
    int feedbackStatus = 200;
    int signInStatus = 200;
    std::string signInAnswer = settingsUser().toJson().dump();
};

}  // namespace orvina::test
