// AT-SPI's headers pull in GLib, whose names clash with Qt's keywords.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include "os/atspi_front_program.h"

#include <QDeadlineTimer>
#include <QGuiApplication>

#include <unistd.h>

#include "os/atspi_thread.h"
#include "os/g_owned.h"
#include "platform/screen_capture/portal_screenshot.h"

// After our headers: Xlib defines Bool, None and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "os/native_owned.h"

namespace orvina::host {

namespace {

// How long the search for the active frame may take.
constexpr int kActiveFrameSearchMs = 150;

// A program's top-level accessible: a frame, window or dialog, or whatever
// role its toolkit gives a plain top-level widget (Qt: a filler).
bool isActiveTopLevel(AtspiAccessible* window) {
    const GOwned<AtspiStateSet> states = gOwned(atspi_accessible_get_state_set(window));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE);
}

}  // namespace

const QStringList& compositorProgramNames() {
    static const QStringList names{QStringLiteral("gnome-shell"), QStringLiteral("kwin_wayland"),
                                   QStringLiteral("kwin_x11"), QStringLiteral("mutter")};
    return names;
}

pid_t atspiActiveFramePid(pid_t skippedPid, const QStringList& skippedNames, int timeLimitMs) {
    const GOwned<AtspiAccessible> desktop = gOwned(atspi_get_desktop(0));
    if (!desktop) return 0;
    const QDeadlineTimer deadline(timeLimitMs);
    const int apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < apps && !deadline.hasExpired(); ++i) {
        const GOwned<AtspiAccessible> app = gOwned(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!app) continue;
        // Its windows are asked over its own connection, where it has one.
        AtspiThread::keepProgramConnectionsHere();
        const pid_t pid = static_cast<pid_t>(atspi_accessible_get_process_id(app.get(), nullptr));
        if (pid <= 0 || pid == skippedPid) continue;
        const GMallocOwned<gchar> name(atspi_accessible_get_name(app.get(), nullptr));
        if (name && skippedNames.contains(QString::fromUtf8(name.get()))) continue;
        const int windows = atspi_accessible_get_child_count(app.get(), nullptr);
        for (int w = 0; w < windows && !deadline.hasExpired(); ++w) {
            const GOwned<AtspiAccessible> window = gOwned(atspi_accessible_get_child_at_index(app.get(), w, nullptr));
            if (window && isActiveTopLevel(window.get())) return pid;
        }
    }
    return 0;
}

pid_t chooseFrontPid(pid_t x11ActivePid, pid_t atspiActivePid, bool waylandSession) {
    if (waylandSession) return atspiActivePid;
    return x11ActivePid ? x11ActivePid : atspiActivePid;
}

pid_t frontProgramPid(pid_t x11ActivePid) {
    const bool wayland = platform::isWaylandSession();
    // On X11 the active window is enough when it names a process.
    if (!wayland && x11ActivePid) return x11ActivePid;
    return chooseFrontPid(x11ActivePid, atspiActiveFramePid(getpid(), compositorProgramNames(), kActiveFrameSearchMs),
                          wayland);
}

bool hasX11Window(pid_t pid) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* dpy = x11 ? x11->display() : nullptr;
    if (!dpy || pid <= 0) return false;
    const Atom list = XInternAtom(dpy, "_NET_CLIENT_LIST", True);
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (list == None || pidAtom == None) return false;
    auto property = [dpy](Window w, Atom a, Atom type, long length, unsigned long& n) {
        Atom actual;
        int format;
        unsigned long after;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(dpy, w, a, 0, length, False, type, &actual, &format, &n, &after, &data);
        XOwned<unsigned char> owned(data);
        if (status != Success) owned.reset();
        return owned;
    };
    unsigned long count = 0;
    const XOwned<unsigned char> windows = property(DefaultRootWindow(dpy), list, XA_WINDOW, 4096, count);
    for (unsigned long i = 0; windows && i < count; ++i) {
        unsigned long n = 0;
        const XOwned<unsigned char> p =
            property(reinterpret_cast<Window*>(windows.get())[i], pidAtom, XA_CARDINAL, 1, n);
        if (p && n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(p.get())) == pid) return true;
    }
    return false;
}

std::optional<QRect> selectionScreenExtents(void* accessible) {
    auto* a = static_cast<AtspiAccessible*>(accessible);
    if (!a) return std::nullopt;
    const GOwned<AtspiText> text = gOwned(atspi_accessible_get_text_iface(a));
    if (!text) return std::nullopt;
    GErrorOwned error;
    const GMallocOwned<AtspiRange> range(atspi_text_get_selection(text.get(), 0, errorOut(error)));
    if (error || !range) return std::nullopt;
    const int start = range->start_offset;
    const int end = range->end_offset;
    if (start < 0 || end <= start) return std::nullopt;
    const GMallocOwned<AtspiRect> r(
        atspi_text_get_range_extents(text.get(), start, end, ATSPI_COORD_TYPE_SCREEN, errorOut(error)));
    if (error || !r) return std::nullopt;
    const QRect out(r->x, r->y, r->width, r->height);
    if (out.width() <= 0 || out.height() <= 0) return std::nullopt;
    return out;
}

}  // namespace orvina::host
