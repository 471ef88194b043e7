#include "main/middle_ware.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

#include "src/model/clipboard/clipboard_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "platform/window_manager/window_manager.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/store/vorn_helper.h"
#include "src/utils/channels/button_action_channel_method.h"
#include "src/base/host_channels.h"
#include "src/utils/channels/window_operation_channel_method.h"
#include "src/base/error_guard.h"

namespace orvina {

MiddleWare::MiddleWare(const MiddleWareParts& parts, MainArea::LoginCallBack loginCallBack,
                       MainArea::ScreenFactory screens, vorn::VornImpl* storeEngine, QWidget* parent)
    : QWidget(parent),
      _vornHelper(std::make_unique<VornHelper>(parts.streamingStopper, storeEngine)),
      _windowManager(parts.windowManager),
      _host(parts.host),
      _isLoggedController(parts.isLogged),
      _clipboardController(parts.clipboard),
      _windowFeaturesController(parts.windowFeatures),
      _queryChatElementController(parts.queryChat),
      _windowOperationChannelMethod(std::make_unique<WindowOperationChannelMethod>(
          parts.host, parts.isLogged, parts.windowFeatures, parts.users, parts.inlineWriter, parts.hotkeyActions,
          parts.hotkeyOperations)) {
    setObjectName(QStringLiteral("MiddleWare"));
    // A user who signs in later gets the button handler from the sign-in.
    if (_isLoggedController.isLogged) parts.buttonActions.channelMethod();

    platform::WindowManager& window = _windowManager;
    // Queued: a window command sequence (size, position, then the window
    // type) moves and resizes the window before the new type is set, and Qt
    // reports those changes at once; read on the spot, the quick window's
    // place and size would be saved as the main window's.
    connect(
        &window, &platform::WindowManager::moved, this, [this] { runDetached(onWindowMoved()); }, Qt::QueuedConnection);
    connect(
        &window, &platform::WindowManager::resized, this, [this] { runDetached(onWindowResized()); },
        Qt::QueuedConnection);
    connect(&window, &platform::WindowManager::blurred, this, [this] { runGuarded([this] { onWindowBlur(); }); });
    connect(&window, &platform::WindowManager::focused, this, [this] { runGuarded([this] { onWindowFocus(); }); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { runGuarded([this] { onClipboardChanged(); }); });

    _windowOperationChannelMethod->channelMethod(window);
    // No close handler: the window's close control does nothing.
    runGuarded([&window] { window.setPreventClose(true); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _mainArea = new MainArea(parts.mainArea, std::move(loginCallBack), std::move(screens));
    layout->addWidget(_mainArea);
}

MiddleWare::~MiddleWare() = default;

QCoro::Task<> MiddleWare::onWindowMoved() {
    const WindowFeatures& features = _windowFeaturesController.windowFeatures;
    if (features.isShow && features.windowType == WindowType::queryWindow) {
        _windowFeaturesController.updateQuerySavedPosition(_windowManager.position());
    } else if (features.isShow && isQuickWindow(features.windowType)) {
        _windowFeaturesController.updateQuickSavedPosition(_windowManager.position());
    }
    co_await persistGeometry();
}

QCoro::Task<> MiddleWare::onWindowResized() {
    // Only the main window's own size is the main window's saved size: a
    // quick or listening window's fixed size must not replace it.
    const WindowFeatures& features = _windowFeaturesController.windowFeatures;
    if (!features.isShow || features.windowType != WindowType::queryWindow) co_return;
    _windowFeaturesController.updateWindowSize(_windowManager.size());
    co_await persistGeometry();
}

QCoro::Task<> MiddleWare::persistGeometry() {
    auto geometry = std::make_shared<LocalSizePositionSettings>(_windowFeaturesController.localSizePositionSettings);
    auto writing = _vornHelper->setLocalSizePositionSettings(std::move(geometry));
    co_await writing;
}

void MiddleWare::onWindowBlur() {
    const WindowFeatures& features = _windowFeaturesController.windowFeatures;
    if (features.windowType == WindowType::queryWindow && features.isShow) {
        _windowFeaturesController.updateFocus(false);
    } else if (isQuickWindow(features.windowType) && !features.isShow) {
        // The quick window was just dismissed: the host hides the
        // application and the previous one gets the focus back.
        _host.hideWindow();
    }
}

void MiddleWare::onWindowFocus() {
    const WindowFeatures& features = _windowFeaturesController.windowFeatures;
    if (features.windowType == WindowType::queryWindow && features.isShow) _windowFeaturesController.updateFocus(true);
}

std::optional<QString> MiddleWare::getClipboardData() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return QString();
    return clipboard->text(QClipboard::Clipboard);
}

void MiddleWare::onClipboardChanged() {
    const std::optional<QString> text = getClipboardData();
    const WindowFeatures& features = _windowFeaturesController.windowFeatures;
    if (features.windowType == WindowType::queryWindow && features.isShow && text)
        _clipboardController.updateClipboard(*text);
}

}  // namespace orvina
