#include "src/utils/hotkeys/hotkey_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QWidget>

#include "main/controllers/accesses_controller.h"
#include "platform/window_manager/window_manager.h"
#include "src/components/overlay/popup_service.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/utils/channels/host_channels.h"
#include "src/utils/error_guard.h"
#include "src/utils/registry.h"

namespace orvina {

namespace {

// Closes the topmost pop-up of the library's window, if one is open.
void closeTopmostPopup() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QWidget* root = top->findChild<QWidget*>(QStringLiteral("RootView"));
        if (root && PopupService::closeTopmost(root)) return;
    }
}

}  // namespace

HotkeyActions::HotkeyActions()
    : _accesses(Registry::instance().find<AccessesController>()),
      _users(Registry::instance().find<OrviUserController>()),
      _windowFeatures(Registry::instance().find<WindowFeaturesController>()) {}

std::function<QCoro::Task<>()> HotkeyActions::keyDownFunction(HotkeyType type) {
    switch (type) {
    case HotkeyType::ovWindowOpen:
        return [] { return HotkeyActions().ovWindowOpenKeyDownFunction(); };
    case HotkeyType::quickChat:
        return [] { return HotkeyActions().quickChatKeyDownFunction(); };
    case HotkeyType::quickVoiceChat:
        return [] { return HotkeyActions().quickVoiceChatKeyDownFunction(); };
    default:
        return {};
    }
}

QCoro::Task<> HotkeyActions::ovWindowOpenKeyDownFunction() {
    const WindowType type = _windowFeatures.windowFeatures.windowType;
    if (type == WindowType::listeningWindow) co_return;
    auto& window = platform::windowManager();
    // The window's own state, not the controller's shown flag.
    const bool visible = window.isVisible();
    if (visible) closeTopmostPopup();
    const bool focused = window.isFocused();
    const bool query = type == WindowType::queryWindow;
    if (!query || (!visible && !focused)) {
        const OrviUserPtr user = _users.orviUser();
        if (_users.getWindowToOpen() == WindowToOpen::recent) {
            _windowFeatures.setQueryWindow(std::nullopt, true, std::nullopt, user);
        } else {
            _windowFeatures.setQueryWindow(1, true, 0, user);
        }
    } else if (visible && focused) {
        _windowFeatures.setQueryWindow(std::nullopt, false);
        Registry::instance().find<HostChannels>().hideWindow();
    } else if (visible) {
        window.focus();
    }
    co_return;
}

QCoro::Task<> HotkeyActions::quickChatKeyDownFunction() {
    if (_windowFeatures.windowFeatures.windowType == WindowType::listeningWindow) co_return;
    _windowFeatures.setQuickWindow(true, WindowType::quickWindowShort, _users.orviUser());
    co_return;
}

QCoro::Task<> HotkeyActions::quickVoiceChatKeyDownFunction() {
    // Not waited for: a first press before the answer only asks.
    runDetached(_accesses.sendMicrophonePermission());
    if (!_accesses.isMicrophoneGranted) co_return;
    if (_windowFeatures.windowFeatures.windowType == WindowType::listeningWindow) co_return;
    closeTopmostPopup();
    QApplication::clipboard()->setText(QString());
    _windowFeatures.setListeningWindow(_users.orviUser(), ListeningScreenCreator::direct);
}

}  // namespace orvina
