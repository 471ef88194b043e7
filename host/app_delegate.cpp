#include "app_delegate.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

#include "prompt_menu/prompt_menu_opening.h"
#include "selection_bar.h"
#include "platform/core/error_guard.h"

namespace orvina::host {

namespace {

// How often a desktop without a tray is looked at again.
constexpr int kTrayWatchIntervalMs = 5000;

}  // namespace

AppDelegate::AppDelegate(HostPlatform platform, platform::Clock& clock, AtspiThread& atspi, HostChannels& channels,
                         HostState& state, PromptListSingleton& prompts)
    : HostServices(channels, state, prompts), _platform(std::move(platform)), _clock(clock), _atspi(atspi) {
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    _window = std::make_unique<MainHostWindow>();
    _activation = _platform.makeActivation(_window.get());
    _engine = std::make_unique<engine::Engine>();
    if (!_platform.textCapture && _platform.makeTextCapture)
        _platform.textCapture = _platform.makeTextCapture(state, clock, atspi);
    if (!_platform.textCapture) _platform.textCapture = std::make_unique<NoTextCapture>(state);
    // Asked by the library's window layer, which goes with the main window,
    // before the delegate.
    _context.trayIconArea = [self = QPointer<AppDelegate>(this)] { return self ? self->trayIconArea() : QRect(); };
}

QRect AppDelegate::trayIconArea() const { return _statusBarExtra ? _statusBarExtra->statusItem().iconArea() : QRect(); }

AppDelegate::~AppDelegate() {
    // The holders outlive the delegate but must not outlive the messenger
    // they were bound to.
    channels().unbindAll();
    // The library's views may still talk to the engine while they go.
    _window.reset();
}

bool AppDelegate::start() {
    _context.messenger = &_engine->appMessenger();
    _context.view = _window->contentView();
    _context.hostWindow = static_cast<quintptr>(_window->winId());
    const engine::AppLoadResult loaded = _loader.load(_context);
    if (!loaded.ok) {
        std::fprintf(stderr, "Orvina: %s\n", loaded.error.toLocal8Bit().constData());
        return false;
    }
    QTimer::singleShot(0, this, &AppDelegate::applicationDidFinishLaunching);
    return true;
}

void AppDelegate::applicationDidFinishLaunching() {
    engine::BinaryMessenger& messenger = _engine->hostMessenger();
    HostChannels& holders = channels();
    holders.buttonAction.bind(messenger, buttonActionChannel);
    holders.permission.bind(messenger, permissionChannel);
    holders.windowOperation.bind(messenger, windowOperationChannel);
    holders.auth.bind(messenger, AuthChannel);
    holders.dataTransfer.bind(messenger, dataTransferChannel);

    _buttonActionHandler = std::make_unique<ButtonActionHandler>(*this);
    _permissionActionHandler = std::make_unique<PermissionActionHandler>(*this);
    _authActionHandler = std::make_unique<AuthActionHandler>(*this);
    _dataTransferActionHandler = std::make_unique<DataTransferActionHandler>(*this);
    _windowOperationActionHandler = std::make_unique<WindowOperationActionHandler>(*this);

    installHandler(windowOperationChannel, &AppDelegate::_windowOperationActionHandler);
    installHandler(dataTransferChannel, &AppDelegate::_dataTransferActionHandler);
    installHandler(buttonActionChannel, &AppDelegate::_buttonActionHandler);
    installHandler(permissionChannel, &AppDelegate::_permissionActionHandler);
    installHandler(AuthChannel, &AppDelegate::_authActionHandler);

    // The tray item, the platform list and the mouse monitor come after the
    // first window: none of them is needed to show it, and together they
    // took several milliseconds (a tray question on the session bus, the
    // first network request, an X connection of its own) before it.
    if (_platform.afterFirstWindow)
        _platform.afterFirstWindow(this, [this] { launchDesktopSide(); });
    else
        launchDesktopSide();

    _launched = true;
    // Calls the library made while launching are delivered from here on, in order.
    _engine->hostLaunchFinished();
    emit launched();
}

void AppDelegate::launchDesktopSide() {
    // The item is the way to the program: it does not wait for the
    // permissions (those gate only the features that need them). A desktop
    // whose tray starts after us gets the item when its tray appears.
    showTrayIfAvailable();
    if (!_statusBarExtra) {
        _trayWatch = new QTimer(this);
        _trayWatch->setInterval(kTrayWatchIntervalMs);
        connect(_trayWatch, &QTimer::timeout, this, &AppDelegate::showTrayIfAvailable);
        _trayWatch->start();
    }

    // Not waited for: the selection bar keeps its default buttons until the
    // list arrives.
    platform::runDetached(fetchPlatformList());

    QPointer<AppDelegate> self(this);
    _mouseEventMonitor = _platform.mouseMonitor->install([self](GlobalMouseEvent event) {
        if (self) self->hidePanelsOnMouseEvent(event);
    });
}

QCoro::Task<> AppDelegate::fetchPlatformList() {
    QPointer<AppDelegate> self(this);
    QCoro::Task<std::optional<QByteArray>> fetching = _platform.platformList->fetch();
    std::optional<QByteArray> body = co_await std::move(fetching);
    if (!self) co_return;
    _platformListData = std::move(body);
    if (_platformListData) _platformList = decodePlatformList(*_platformListData);
}

void AppDelegate::installHandler(const QString& channel, std::unique_ptr<ActionHandler> AppDelegate::*field) {
    QPointer<AppDelegate> self(this);
    engine::MethodChannel(_engine->hostMessenger(), channel)
        .setMethodCallHandler([self, field](const engine::MethodCall& call, engine::MethodResult result) {
            // Without the delegate or its handler the call gets no reply.
            if (!self || !((*self).*field)) return;
            ((*self).*field)->handleChannelCall(call, std::move(result));
        });
}

TextActionPanels* AppDelegate::textActionPanels() {
    if (!_textActionPanels) _textActionPanels = std::make_unique<SelectionBarPanels>(*this, _clock, _atspi);
    return _textActionPanels.get();
}

void AppDelegate::closeSelectionPanels() {
    if (_customPanel) _customPanel->hide();
    if (_textActionPromptPanel) _textActionPromptPanel->hide();
}

void AppDelegate::openPromptMenu() { openPromptMenuPanel(*this); }

void AppDelegate::hidePanelsOnMouseEvent(GlobalMouseEvent) {
    // Only while the selection bar is up: a prompt menu on its own stays.
    if (_customPanel && _customPanel->isVisible()) closeSelectionPanels();
}

void AppDelegate::showTrayIfAvailable() {
    if (_statusBarExtra || !_platform.makeTray) return;
    if (_platform.trayAvailable && !_platform.trayAvailable()) return;
    _statusBarExtra = std::make_unique<StatusBarExtraController>(_platform.makeTray(), state(),
                                                                 channels().windowOperation);
    if (_trayWatch) _trayWatch->stop();
}

void AppDelegate::restartApplication() { _platform.relauncher->relaunch(); }

}  // namespace orvina::host
