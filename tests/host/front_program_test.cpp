// The program in front from AT-SPI's active frame, against a real Qt
// program on the test display and the session's accessibility bus.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include "os/atspi_front_program.h"
#include "atspi_test_thread.h"
#include "os/atspi_thread.h"
#include "os/g_owned.h"
#include "tests/support/qt_wait.h"

// After our headers: Xlib defines Bool, None and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace orvina;

namespace {

bool busUp() {
    return test::atspiThread().runAndWait([] {
        const host::GOwned<AtspiAccessible> desktop = host::gOwned(atspi_get_desktop(0));
        return desktop && atspi_accessible_get_child_count(desktop.get(), nullptr) >= 0;
    });
}

// The program in front by its frame, asked on the AT-SPI thread.
pid_t activeFramePid(pid_t skippedPid, const QStringList& skippedNames) {
    return test::atspiThread().runAndWait(
        [=] { return host::atspiActiveFramePid(skippedPid, skippedNames, 1000); });
}

// The peer program under the given name (its AT-SPI name is its file's).
struct Peer {
    QTemporaryDir dir;
    QProcess process;
    explicit Peer(const QString& name) {
        const QString path = dir.path() + "/" + name;
        QFile::link(QStringLiteral(TEXT_FIELD_PEER), path);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(env);
        process.start(path, {"line", "front"});
        process.waitForStarted(5000);
        process.waitForReadyRead(15000);
    }
    ~Peer() {
        process.kill();
        process.waitForFinished(3000);
    }
    pid_t pid() const { return static_cast<pid_t>(process.processId()); }
};

// Gives the peer's window the input focus (no window manager runs here).
void focusWindowOf(pid_t pid) {
    Display* d = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(d), r, parent;
    Window* children = nullptr;
    unsigned int n = 0;
    XQueryTree(d, root, &r, &parent, &children, &n);
    for (unsigned int i = 0; i < n; ++i) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (count && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
                XSetInputFocus(d, children[i], RevertToParent, CurrentTime);
            XFree(data);
        }
    }
    if (children) XFree(children);
    XSync(d, False);
}

TEST(FrontProgram, TheActiveFrameNamesItUnlessItIsTheCompositorsShell) {
    if (!busUp()) GTEST_SKIP() << "no accessibility bus";
    const QStringList shells = host::compositorProgramNames();
    struct Case {
        const char* name;
        bool isFront;
    };
    for (const Case c : {Case{"mousepad-like", true}, Case{"gnome-shell", false}, Case{"kwin_wayland", false}}) {
        SCOPED_TRACE(c.name);
        Peer peer(QString::fromLatin1(c.name));
        ASSERT_GT(peer.pid(), 0);
        focusWindowOf(peer.pid());
        // The peer's frame turns ACTIVE once its window has the focus.
        const bool found = test::waitUntil([&] { return activeFramePid(getpid(), {}) == peer.pid(); }, 10000);
        ASSERT_TRUE(found);
        EXPECT_EQ(activeFramePid(getpid(), shells) == peer.pid(), c.isFront);
        // This process is never the front program.
        EXPECT_EQ(activeFramePid(peer.pid(), {}), 0);
    }
}

}  // namespace

TEST(FrontProgram, WaylandTakesAtspisAnswerAndX11ItsActiveWindow) {
    struct Case {
        const char* name;
        pid_t x11, atspi;
        bool wayland;
        pid_t front;
    };
    const Case cases[] = {
        // X11's active window is the last XWayland one, stale over a Wayland window.
        {"Wayland window in front", 100, 200, true, 200}, {"Wayland, AT-SPI knows none", 100, 0, true, 0},
        {"X11, both agree", 100, 100, false, 100},        {"X11 names it", 100, 200, false, 100},
        {"X11 names none", 0, 200, false, 200},
    };
    for (const Case& c : cases) EXPECT_EQ(host::chooseFrontPid(c.x11, c.atspi, c.wayland), c.front) << c.name;
}
