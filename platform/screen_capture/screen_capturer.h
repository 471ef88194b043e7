#pragma once

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/screen_capture/portal_screenshot.h"

namespace orvina::platform {

// Takes a picture of a region of the screen that the user selects.
class ScreenCapturer {
public:
    virtual ~ScreenCapturer() = default;
    // Whether this session lets the program read the screen (an X11
    // session, or a Wayland one whose desktop has a screenshot portal).
    virtual QCoro::Task<bool> hasScreenAccess() = 0;
    // Lets the user drag a region on any screen and writes that region
    // silently as a PNG file at path, creating missing folders; nothing goes
    // on the clipboard. Gives path once the file is written, nothing when the
    // user cancels (Escape), the screen cannot be read, the keyboard cannot
    // be taken (so Escape could not end it), the file cannot be written, or
    // another capture is already running. A picture of the screen that came
    // back empty or all black is never offered: the user is told instead.
    virtual QCoro::Task<std::optional<QString>> captureRegion(QString path) = 0;

    // Where the sentences that tell the user why a capture gave nothing go;
    // without a sink they are shown in a message box. Returns the old sink.
    using ErrorSink = std::function<void(const QString& sentence)>;
    static ErrorSink setErrorSink(ErrorSink sink);
};

// Tells the user why a capture gave no picture (and prints it).
void reportCaptureError(const QString& sentence);

// The X11 capturer: a frozen picture of every screen (QScreen::grabWindow on
// the root window) shown full-screen in an overlay above all windows, with
// the keyboard grabbed; the region dragged out with the left button is cut
// from that picture, so nothing of the overlay is ever in the image.
class X11ScreenCapturer final : public ScreenCapturer {
public:
    QCoro::Task<bool> hasScreenAccess() override;
    QCoro::Task<std::optional<QString>> captureRegion(QString path) override;
};

// The Wayland capturer: a picture of the whole screen from the desktop's
// Screenshot portal, without the portal's own dialog, shown in the same
// overlay as on X11. On GNOME, until the desktop has stored its answer, a
// focused Orvina window says what the desktop's question is for while it is
// asked (the answer may take firstAskLimitMs); the picture of that first
// answer shows the window, so a second one is taken once it is allowed.
class PortalScreenCapturer final : public ScreenCapturer {
public:
    // The portal's time limits are measured on clock, which must outlive it.
    explicit PortalScreenCapturer(Clock& clock, WaylandDesktop desktop, int timeLimitMs = 10000,
                                  int firstAskLimitMs = 120000);
    QCoro::Task<bool> hasScreenAccess() override;
    QCoro::Task<std::optional<QString>> captureRegion(QString path) override;

private:
    Clock& _clock;
    WaylandDesktop _desktop;
    int _timeLimitMs;
    int _firstAskLimitMs;
};

// The capturer in use: the portal one (on the system's clock) on a Wayland
// session, the X11 one elsewhere, unless a test installed another.
ScreenCapturer& screenCapturer();
// Installs a capturer (not owned); nullptr restores the X11 one.
void setScreenCapturer(ScreenCapturer* capturer);

// Where a capture taken at epochMs goes inside the cache directory:
// <cacheDirectory>/screen-captures/Screenshots/Screenshot-<epochMs>.png.
QString screenCapturePath(const QString& cacheDirectory, qint64 epochMs);

// The capture of the screen-capture hotkey: the access check (its answer is
// not used: a session without access gives no image), then a region
// captured into the application's cache directory, named by clock's current
// time. Gives the image's path, or nothing when no image resulted.
QCoro::Task<std::optional<QString>> captureScreenRegionToCache(Clock& clock);

}  // namespace orvina::platform
