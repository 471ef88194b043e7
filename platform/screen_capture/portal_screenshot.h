#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

namespace orvina::platform {

// The desktop a Wayland session runs, as far as capture and placement care.
enum class WaylandDesktop { none, kde, gnome, other };

// Whether the desktop session is a Wayland one (WAYLAND_DISPLAY set, or
// XDG_SESSION_TYPE=wayland), whatever platform the program itself runs on.
bool isWaylandSession(const QByteArray& waylandDisplay, const QByteArray& sessionType);
bool isWaylandSession();
// Which Wayland desktop runs (none on an X11 session), from
// XDG_CURRENT_DESKTOP ("KDE", "GNOME", "ubuntu:GNOME", ...).
WaylandDesktop waylandDesktop(bool waylandSession, const QByteArray& currentDesktop);
WaylandDesktop waylandDesktop();
// Whether an X grab of ours gets no key while a Wayland program has the
// focus: a Wayland session on any desktop but KDE (GNOME, sway), where a
// window of ours that reads keys must take the focus to get them.
bool keyGrabsMissWaylandPrograms();

// Whether a picture of the screen is unusable: null, of no size, or black in
// every pixel (what an X11 grab gives under a Wayland compositor).
bool isBlankPicture(const QImage& image);

// Whether the session bus offers the desktop portal's Screenshot interface.
QCoro::Task<bool> screenshotPortalAvailable();

// The desktop's stored answer to "may this program take screenshots"
// (GNOME asks once and keeps it in the portal's permission store).
enum class ScreenshotPermission { notAsked, allowed, refused };
QCoro::Task<ScreenshotPermission> storedScreenshotPermission();

// A picture of the whole screen from the portal, or the sentence that tells
// the user why there is none.
struct PortalPicture {
    QImage image;
    QString error;
};

// Asks the Screenshot portal for a picture of the whole screen without its
// own selection dialog. parentWindow is the portal's window handle
// ("x11:<hex id>", or empty). An answer that does not come within
// timeLimitMs (on clock) ends the request. A picture that is blank is an
// error too.
QCoro::Task<PortalPicture> takePortalScreenshot(Clock& clock, QString parentWindow, int timeLimitMs);

}  // namespace orvina::platform
