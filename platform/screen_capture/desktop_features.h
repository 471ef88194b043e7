#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "platform/screen_capture/portal_screenshot.h"

namespace orvina::platform {

// What this desktop offers the features that reach into other programs.
struct DesktopFacts {
    WaylandDesktop desktop = WaylandDesktop::none;
    bool screenshotPortal = false;
    ScreenshotPermission screenshotPermission = ScreenshotPermission::notAsked;
    bool remoteDesktopPortal = false;
    bool keystrokeCopyOn = false;  // the user's choice; only read on Wayland
};

// One feature and its state in plain words, as Settings shows it:
// {"Screen capture", "your desktop asked once and allowed it"}.
struct DesktopFeature {
    QString name;
    QString state;
    QString line() const { return name + QStringLiteral(": ") + state; }
};

// Each feature's state for these facts, in a fixed order: screen capture,
// selection bar, keystroke copy (at kKeystrokeCopyFeature).
QList<DesktopFeature> desktopFeatureStates(const DesktopFacts& facts);
inline constexpr qsizetype kKeystrokeCopyFeature = 2;

// The facts of the running session (asks the session bus).
QCoro::Task<DesktopFacts> currentDesktopFacts();

// Whether the keystroke copy may send keys through the desktop's
// RemoteDesktop portal on a Wayland session: the user's choice in Settings,
// kept in this computer's configuration (off until turned on).
bool keystrokeCopyOnWayland();
void setKeystrokeCopyOnWayland(bool on);

}  // namespace orvina::platform
