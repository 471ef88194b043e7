#include "main/root_app.h"

#include <QGuiApplication>
#include <QLocale>
#include <QWindow>
#include <QVBoxLayout>

#include "src/model/accesses/accesses_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "main/middle_ware.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/utils/channels/button_action_channel_method.h"
#include "src/base/host_channels.h"
#include "src/base/error_guard.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "src/base/app_controllers.h"

namespace orvina {

namespace {

// The signed-in start's hotkeys, then the microphone and accessibility
// checks: the host's microphone check starts its audio layer, which is not
// needed before the first hotkey can be answered.
QCoro::Task<> registerHotkeysThenCheckAccess(std::shared_ptr<HotkeyOperations> hotkeys,
                                            std::shared_ptr<AccessesController> accesses, OrviUserPtr user) {
    auto registering = hotkeys->registerInitialHotkeys(user->userHotkeys, user->userPrompts);
    co_await registering;
    auto checking = accesses->initAllAccess();
    co_await checking;
}

}  // namespace

RootApp::RootApp(const AppControllers& controllers, MainArea::ScreenFactory screens, QWidget* parent)
    : QWidget(parent),
      _controllers(controllers),
      _host(*controllers.host),
      _isLogged(*controllers.isLogged),
      _windowFeatures(*controllers.windowFeatures),
      _users(*controllers.users) {
    setObjectName(QStringLiteral("RootApp"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { didChangeAppLifecycleState(state); });

    if (_isLogged.isLogged) {
        const OrviUserPtr user = _users.orviUser();
        // Hides the window the start-up showed; hidden, no event is reported.
        _windowFeatures.setQueryWindow(1, false, std::nullopt, user);
        runDetached(registerHotkeysThenCheckAccess(controllers.hotkeyOperations, controllers.accesses, user));
    } else {
        _windowFeatures.setLoginWindow();
        // After the sign-in window, which needs neither.
        runDetached(controllers.accesses->initAllAccess());
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _middleWare = new MiddleWare(
        controllers, [this](OrviUserPtr user) { loginCallBack(std::move(user)); }, std::move(screens));
    layout->addWidget(_middleWare);
}

void RootApp::loginCallBack(OrviUserPtr user) {
    _host.hotkeyRegisterRefreshMacSide();
    _windowFeatures.setQueryWindow(3, true, std::nullopt, user);
    _users.changeUser(user);
    _host.authTrue();
    _isLogged.updateIsLogged(true);
    ButtonActionChannelMethod::channelMethod(_controllers);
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
