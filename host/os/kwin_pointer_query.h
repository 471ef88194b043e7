#pragma once

#include <QDBusContext>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <sys/types.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace orvina::platform {
class Clock;
}

namespace orvina::host {

// Where KWin has the pointer, and the active window's frame, in the
// desktop's coordinates (those of XWayland).
struct KWinPointer {
    QPoint cursor;
    QRect activeWindow;
    pid_t activePid = 0;
};

// Asks KWin on a Wayland session, where X11 sees the pointer only over X11
// windows: a small KWin script (loaded through org.kde.KWin's Scripting
// interface, run once and unloaded) reads the pointer and the active window
// and calls back on the session bus. Nothing when KWin is not there or has
// not answered within limitMs (on `clock`, which must outlive the query); a
// call back from anyone but KWin is ignored.
QCoro::Task<std::optional<KWinPointer>> queryKWinPointer(platform::Clock& clock, int limitMs);

// The object the script calls back (defined where it is used).
class KWinPointerReceiver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.orvina.KWinPointer")
public:
    explicit KWinPointerReceiver(QString kwinOwner) : _kwinOwner(std::move(kwinOwner)) {}
    const std::optional<KWinPointer>& answer() const { return _answer; }

public slots:
    Q_SCRIPTABLE void place(int x, int y, int windowX, int windowY, int windowWidth, int windowHeight, int pid);

signals:
    void answered();

private:
    QString _kwinOwner;
    std::optional<KWinPointer> _answer;
};

}  // namespace orvina::host
