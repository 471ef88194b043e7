#pragma once

#include <functional>
#include <memory>

#include "os/accessibility_trust.h"
#include "os/activation.h"
#include "os/global_mouse_monitor.h"
#include "os/microphone_access.h"
#include "os/platform_list_fetcher.h"
#include "os/relauncher.h"
#include "os/settings_pane_opener.h"
#include "os/tray_presenter.h"
#include "text_capture.h"

class QObject;
class QWidget;

namespace orvina::platform {
class Clock;
}

namespace orvina::host {

class AtspiThread;

// The desktop facilities the host works through.
struct HostPlatform {
    std::unique_ptr<AccessibilityTrust> accessibility;
    std::unique_ptr<MicrophoneAccess> microphone;
    std::unique_ptr<SettingsPaneOpener> settingsPanes;
    std::unique_ptr<Relauncher> relauncher;
    std::function<std::unique_ptr<Activation>(QWidget* mainWindow)> makeActivation;
    std::function<std::unique_ptr<TrayPresenter>()> makeTray;
    // Whether the desktop has a system tray to show the item in now.
    std::function<bool()> trayAvailable;
    std::unique_ptr<GlobalMouseMonitor> mouseMonitor;
    std::unique_ptr<PlatformListFetcher> platformList;
    // Makes the text capture for the state it stores the selection in, on
    // the root's clock and AT-SPI thread; the delegate makes it (nothing
    // captured when unset) and keeps it in textCapture.
    std::function<std::unique_ptr<TextCapture>(HostState& state, platform::Clock& clock, AtspiThread& atspi)>
        makeTextCapture;
    std::unique_ptr<TextCapture> textCapture;
    // Runs work for context once the program's first window is on screen;
    // unset, the work runs at once.
    std::function<void(QObject* context, std::function<void()> work)> afterFirstWindow;

    // The desktop's own layers: AT-SPI, audio inputs, X11 and the tray; their
    // timers run on `clock`, which must outlive them.
    static HostPlatform desktop(platform::Clock& clock);
};

}  // namespace orvina::host
