#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "action_handlers.h"
#include "engine/channel_protocol.h"
#include "engine/app_loader.h"
#include "engine/engine.h"
#include "host_platform.h"
#include "host_services.h"
#include "main_host_window.h"
#include "platform_list.h"
#include "status_bar_extra_controller.h"

namespace orvina::host {

// Owns the host's long-lived objects: the main window with the engine that
// runs the library, the channel handlers, the tray item and the panels. The
// clock, the AT-SPI thread, the channel holders, the state and the prompt
// list it is made with are the root's (HostRoot) and must outlive it; the
// clock and the thread are handed on to the panels it makes.
// Launching binds the channel holders, creates the handlers, creates the
// tray item whenever the desktop has a system tray (at once, or as soon as
// one appears), starts fetching the platform list in the background,
// installs the handlers and the mouse monitor. The engine holds the
// library's calls until then; nothing in launching waits for the network.
class AppDelegate final : public HostServices {
    Q_OBJECT
public:
    AppDelegate(HostPlatform platform, platform::Clock& clock, AtspiThread& atspi, HostChannels& channels,
                HostState& state, PromptListSingleton& prompts);
    ~AppDelegate() override;

    // Closing or hiding the main window never ends the program.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // Loads the library into the main window, then finishes launching on
    // the event loop. False (with a line on standard error) when the library
    // cannot be started.
    bool start();
    // Ends at once: nothing in it waits.
    void applicationDidFinishLaunching();
    bool isLaunched() const { return _launched; }

    void restartApplication() override;
    // Makes the tray item if there is none yet and the desktop has a tray now.
    void showTrayIfAvailable();
    void hidePanelsOnMouseEvent(GlobalMouseEvent event);
    void closeSelectionPanels() override;
    // "textActionsPromptMenu"; the text-action panels call it.
    void openPromptMenu() override;

    MainHostWindow& window() override { return *_window; }
    engine::Engine& engine() { return *_engine; }
    // What the library is started with (its messenger, view and window once
    // started; the tray icon's area at once).
    const engine::EngineContext& engineContext() const { return _context; }
    // Where the tray item is on the desktop; empty while there is none. The
    // library's windows at a screen's edge keep clear of it.
    QRect trayIconArea() const;
    HostPlatform& platform() override { return _platform; }
    Activation& activation() override { return *_activation; }

    StatusBarExtraController* statusBarExtra() const override { return _statusBarExtra.get(); }
    QWidget* customPanel() const override { return _customPanel.get(); }
    void setCustomPanel(std::unique_ptr<QWidget> panel) override { _customPanel = std::move(panel); }
    QWidget* textActionPromptPanel() const override { return _textActionPromptPanel.get(); }
    void setTextActionPromptPanel(std::unique_ptr<QWidget> panel) override {
        _textActionPromptPanel = std::move(panel);
    }
    // The selection bar and its prompt menu, made at their first use: their
    // widgets are not needed before the first window.
    TextActionPanels* textActionPanels() override;
    void setTextActionPanels(std::unique_ptr<TextActionPanels> panels) { _textActionPanels = std::move(panels); }
    bool hasMouseEventMonitor() const { return _mouseEventMonitor; }
    // The platform list's body as fetched at launch; nothing until it has
    // arrived, and for good when the fetch failed.
    const std::optional<QByteArray>& platformListData() const { return _platformListData; }
    // The list decoded from it; nothing until then, or when the fetch or the
    // decoding failed.
    const std::optional<PlatformList>& platformList() const override { return _platformList; }

    const QString windowOperationChannel = channels::kWindowOperation;
    const QString buttonActionChannel = channels::kButtonAction;
    const QString AuthChannel = channels::kAuth;
    const QString permissionChannel = channels::kPermission;
    const QString dataTransferChannel = channels::kDataTransfer;

signals:
    void launched();

private:
    // The tray item, the platform list's fetch and the mouse monitor.
    void launchDesktopSide();
    QCoro::Task<> fetchPlatformList();
    void installHandler(const QString& channel, std::unique_ptr<ActionHandler> AppDelegate::*field);

    HostPlatform _platform;
    platform::Clock& _clock;
    AtspiThread& _atspi;
    std::unique_ptr<MainHostWindow> _window;
    std::unique_ptr<Activation> _activation;
    std::unique_ptr<engine::Engine> _engine;
    engine::EngineContext _context;
    engine::AppLoader _loader;

    std::unique_ptr<StatusBarExtraController> _statusBarExtra;
    std::unique_ptr<QWidget> _customPanel;
    std::unique_ptr<QWidget> _textActionPromptPanel;
    std::unique_ptr<TextActionPanels> _textActionPanels;
    bool _mouseEventMonitor = false;
    std::unique_ptr<ActionHandler> _buttonActionHandler;
    std::unique_ptr<ActionHandler> _permissionActionHandler;
    std::unique_ptr<ActionHandler> _authActionHandler;
    std::unique_ptr<ActionHandler> _dataTransferActionHandler;
    std::unique_ptr<ActionHandler> _windowOperationActionHandler;

    std::optional<QByteArray> _platformListData;
    std::optional<PlatformList> _platformList;
    QTimer* _trayWatch = nullptr;
    bool _launched = false;
};

}  // namespace orvina::host
