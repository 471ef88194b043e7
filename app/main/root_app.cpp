#include "main/root_app.h"

#include <QGuiApplication>
#include <QPointer>
#include <QLocale>
#include <QWindow>

#include <chrono>
#include <QVBoxLayout>

#include "platform/core/clock.h"
#include "src/model/accesses/accesses_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "main/middle_ware.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/utils/channels/button_action_channel_method.h"
#include "src/base/host_channels.h"
#include "src/base/error_guard.h"
#include "src/utils/hotkeys/hotkey_operations.h"

namespace orvina {

namespace {

// The microphone and accessibility checks come this long after the start-up
// (the sign-in window shown, or the signed-in start's hotkeys registered):
// the host answers the microphone's by starting the sound server's client,
// which took 5–10 ms here and 125 ms on a first run, and neither the first
// window's picture nor a hotkey pressed as soon as it exists may wait behind
// it. Every feature that needs an answer asks again at its use.
constexpr std::chrono::seconds kAccessChecksAfter{1};

void checkAccessLater(platform::Clock& clock, QObject* context, std::shared_ptr<AccessesController> accesses) {
    clock.after(kAccessChecksAfter, context,
                [accesses = std::move(accesses)] { runDetached(accesses->initAllAccess()); });
}

// clock is the root's: it outlives the wait.
QCoro::Task<> registerHotkeysThenCheckAccess(platform::Clock& clock, QPointer<QObject> context,
                                             std::shared_ptr<HotkeyOperations> hotkeys,
                                             std::shared_ptr<AccessesController> accesses, OrviUserPtr user) {
    auto registering = hotkeys->registerInitialHotkeys(user->userHotkeys, user->userPrompts);
    co_await registering;
    if (context) checkAccessLater(clock, context, std::move(accesses));
}

}  // namespace

RootApp::RootApp(const RootAppParts& parts, MainArea::ScreenFactory screens, QWidget* parent)
    : QWidget(parent),
      _clock(parts.clock),
      _buttonActions(parts.buttonActions),
      _host(parts.host),
      _isLogged(parts.isLogged),
      _windowFeatures(parts.windowFeatures),
      _users(parts.users) {
    setObjectName(QStringLiteral("RootApp"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { didChangeAppLifecycleState(state); });

    if (_isLogged.isLogged) {
        const OrviUserPtr user = _users.orviUser();
        // Hides the window the start-up showed; hidden, no event is reported.
        _windowFeatures.setQueryWindow(1, false, std::nullopt, user);
        runDetached(registerHotkeysThenCheckAccess(_clock, this, parts.hotkeyOperations, parts.accesses, user));
    } else {
        _windowFeatures.setLoginWindow();
        checkAccessLater(_clock, this, parts.accesses);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _middleWare = new MiddleWare(
        parts.middleWare, [this](OrviUserPtr user) { loginCallBack(std::move(user)); }, std::move(screens));
    layout->addWidget(_middleWare);
}

void RootApp::loginCallBack(OrviUserPtr user) {
    _host.hotkeyRegisterRefreshMacSide();
    _windowFeatures.setQueryWindow(3, true, std::nullopt, user);
    _users.changeUser(user);
    _host.authTrue();
    _isLogged.updateIsLogged(true);
    _buttonActions.channelMethod();
}

MainArea* RootApp::mainArea() const { return _middleWare->mainArea(); }

void RootApp::didChangeAppLifecycleState(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) return;
    // Qt calls the application active whenever one of its windows takes the
    // focus: the host's prompt menu or a question dialog taking it is not the
    // user coming back to the program, and must not bring the main window up
    // over them.
    if (QWindow* focused = QGuiApplication::focusWindow(); focused && focused != window()->windowHandle()) return;
    if (!_isLogged.isLogged) {
        _windowFeatures.setLoginWindow();
        return;
    }
    const WindowFeatures& features = _windowFeatures.windowFeatures;
    const bool quick = isQuickWindow(features.windowType);
    if (quick && features.isShow) return;
    if (features.windowType == WindowType::listeningWindow) return;
    if ((features.windowType == WindowType::queryWindow || quick) && !features.isShow)
        _windowFeatures.setQueryWindow(std::nullopt, true, std::nullopt, _users.orviUser());
}

}  // namespace orvina
