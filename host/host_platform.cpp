#include "host_platform.h"

#include <QSystemTrayIcon>

#include "after_first_window.h"
#include "os/atspi_accessibility_trust.h"
#include "os/atspi_text_capture.h"
#include "os/audio_input_microphone_access.h"
#include "os/desktop_settings_pane_opener.h"
#include "os/http_platform_list_fetcher.h"
#include "os/process_relauncher.h"
#include "os/system_tray_presenter.h"
#include "os/x11_activation.h"
#include "os/xi2_mouse_monitor.h"

namespace orvina::host {

HostPlatform HostPlatform::desktop(platform::Clock& clock) {
    HostPlatform p;
    p.accessibility = std::make_unique<AtspiAccessibilityTrust>();
    p.microphone = std::make_unique<AudioInputMicrophoneAccess>();
    p.settingsPanes = std::make_unique<DesktopSettingsPaneOpener>();
    p.relauncher = std::make_unique<ProcessRelauncher>();
    p.makeActivation = [](QWidget* w) { return std::make_unique<X11Activation>(w); };
    p.makeTray = [] { return std::make_unique<SystemTrayPresenter>(); };
    p.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    p.mouseMonitor = std::make_unique<Xi2MouseMonitor>();
    p.platformList = std::make_unique<HttpPlatformListFetcher>(clock);
    p.makeTextCapture = [](HostState& state, platform::Clock& clock, AtspiThread& atspi) {
        return std::make_unique<AtspiTextCapture>(state, clock, atspi);
    };
    p.afterFirstWindow = [](QObject* context, std::function<void()> work) {
        runAfterFirstWindow(context, std::move(work));
    };
    return p;
}

}  // namespace orvina::host
