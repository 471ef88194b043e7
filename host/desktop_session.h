#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/screen_capture/desktop_features.h"

class QWidget;

namespace orvina::host {

// The Qt platform the program runs on, chosen before the application object
// exists. Orvina needs X11: its hotkeys, the selection bar's placement and the
// window hints work through it. An empty choice runs on xcb; a request that
// starts with Wayland (QT_QPA_PLATFORM=wayland, "wayland-egl", "wayland;xcb")
// is turned into xcb, which on a Wayland session is XWayland, and `notice`
// says so. Anything else (xcb, "xcb;wayland", offscreen) is kept.
struct PlatformChoice {
    QByteArray platform;
    QString notice;  // one console line, or empty
};
PlatformChoice choosePlatform(const QByteArray& requested, const QByteArray& display);

// Whether the desktop session is a Wayland one (WAYLAND_DISPLAY set, or
// XDG_SESSION_TYPE=wayland), whatever platform the program itself runs on.
bool isWaylandSession(const QByteArray& waylandDisplay, const QByteArray& sessionType);
bool isWaylandSession();

// The once-shown notice on a Wayland session: the state of each feature that
// reaches into other programs, as Settings shows it. A dialog with "Do not show this again"; ticking it
// leaves a marker in the user's configuration folder and the dialog stays
// away from then on. Returns the dialog when it is shown, null otherwise.
class WaylandNotice {
public:
    static const char* const kTitle;
    static QString text(const QList<platform::DesktopFeature>& features);
    // The marker file that records "do not show again".
    static QString dismissedMarkerPath();
    static QWidget* showUnlessDismissed(const QList<platform::DesktopFeature>& features);
    // The same, once the program's first window is up.
    static void showAfterFirstWindow();
};

}  // namespace orvina::host
