#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QTimer;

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
    // The screenshot service has given a picture this run (until then
    // capture only tries it: a portal may answer every request without one).
    bool screenshotPictureHad = false;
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

// Tells when the facts may have changed: the portal or
// a desktop service it rests on came onto the session bus or left it, or the
// screenshot service gave its first picture. One changed() for a burst, once
// 200 ms have passed without another.
class DesktopFactsWatcher final : public QObject {
    Q_OBJECT
public:
    static DesktopFactsWatcher& instance();
    // The screenshot service gave a picture.
    void pictureTaken();
    bool pictureHad() const { return _pictureHad; }

signals:
    void changed();

private:
    DesktopFactsWatcher();
    QTimer* _soon;
    bool _pictureHad = false;
};

// Whether the keystroke copy may send keys through the desktop's
// RemoteDesktop portal on a Wayland session: the user's choice in Settings,
// kept in this computer's configuration (off until turned on).
bool keystrokeCopyOnWayland();
void setKeystrokeCopyOnWayland(bool on);

}  // namespace orvina::platform
