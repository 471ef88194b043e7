#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace orvina::host {

// The program in front as AT-SPI sees it: the one with a top-level
// accessible (a frame, window or dialog) whose state is ACTIVE. Wayland programs say so too, where
// X11's active window only knows XWayland ones. Programs named in
// skippedNames (the compositor's own shell, whose panels are frames too)
// and the process skippedPid are passed over. 0 when none is active or the
// search ran out of its time limit. On the AT-SPI thread (AtspiThread).
pid_t atspiActiveFramePid(pid_t skippedPid, const QStringList& skippedNames, int timeLimitMs);

// The AT-SPI names of the compositors' own shells.
const QStringList& compositorProgramNames();

// Which process is in front. On a Wayland session X11's active window is
// the last XWayland one, stale while a Wayland window has the focus: AT-SPI's
// active frame decides. On X11 the active window decides, and AT-SPI's frame
// stands in only where X names none.
pid_t chooseFrontPid(pid_t x11ActivePid, pid_t atspiActivePid, bool waylandSession);

// The process in front for this session, given X11's view of it: this
// process and the compositor's shell are never the answer. On the AT-SPI
// thread (AtspiThread).
pid_t frontProgramPid(pid_t x11ActivePid);

// Whether the process shows a window through X11 (XWayland on a Wayland
// session): only such programs report global AT-SPI screen coordinates
// there. On the window's thread (it asks Qt's connection to X).
bool hasX11Window(pid_t pid);

// The screen rectangle (AT-SPI's pixels, not scaled to Qt's) of the
// selection of an AT-SPI text accessible (an AtspiAccessible*), or nothing
// without a selection or extents. On the AT-SPI thread (AtspiThread).
std::optional<QRect> selectionScreenExtents(void* accessible);

}  // namespace orvina::host
