// The text capture against another program with hostile accessibles, on a
// real X display and accessibility bus (run it as the AT-SPI tests run:
// under Xvfb and dbus-run-session with at-spi-bus-launcher).
//
// Field: a Qt program holds 50 MB of text in its focused field with five
// characters selected. "Bounded" is the capture as the selection bar runs it
// (AtspiTextCapture: the focus search, the field's length, its selection and
// a window of at most 1 MiB around it, then the selection). "WholeText" is
// what the capture did before: the same focus search by the AT-SPI library's
// own walk, then the field's whole text and the selection. Both find the
// same field and give the same selection; the peak resident memory each side
// adds is reported too.
//
// Tree: the focused field comes after 5,000 shown widgets. "BusSearch" is
// the capture's search (children in one call, states 64 at a time), here
// without its time limit; "LibraryWalk" is the AT-SPI library's walk, one
// waited-for call per child and per state, as before. Both search the whole
// way to the field. Each iteration is one complete search. Both sides run
// their calls on the AT-SPI thread, the one thread of the process that uses
// the library, and are waited for from the window's thread.
//
// Hostile programs: the capture the selection bar waits for
// (captureSelectionForBar), with a 5 ms timer on the window's thread taking
// the longest time that thread went without a turn. "SlowPeer/5000" and
// "SlowPeer/30000": the field's program turns slow after its field was
// found, its window thread answering only every 5 s (30 s). "SilentClipboard":
// xterm in front, the primary selection held by a program that never
// answers. Each reports the capture's time (the bar comes right after it)
// and held_ms, the window thread's longest hold.
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <map>

#include "host_state.h"
#include "os/atspi_text_capture.h"
#include "os/atspi_thread.h"
#include "os/g_owned.h"
#include "platform/core/clock.h"
#include "text_capture.h"

// After our headers: Xlib defines Bool, None and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using orvina::host::AtspiTextCapture;
using orvina::host::AtspiThread;
using orvina::host::GMallocOwned;
using orvina::host::GOwned;
using orvina::host::gOwned;
using orvina::host::gRef;

namespace {

// Where the captures store the selection.
orvina::host::HostState gState;
// What the captures time the copy key's portal on.
orvina::platform::SystemClock gClock;
// The benchmark's AT-SPI thread, one for the process as in the program; made
// at its first use, so it stops before the Qt and D-Bus globals made before it.
AtspiThread& atspi() {
    static AtspiThread thread;
    return thread;
}

QProcess* gPeer = nullptr;
std::map<std::string, double> gSeconds;
std::map<std::string, double> gPeakMb;

void stopPeer() {
    if (!gPeer) return;
    gPeer->kill();
    gPeer->waitForFinished(5000);
    delete gPeer;
    gPeer = nullptr;
}

// Starts the peer showing kind, unless it already does.
void startPeer(const char* kind) {
    static std::string shown;
    if (gPeer && shown == kind) return;
    shown = kind;
    stopPeer();
    gPeer = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    gPeer->setProcessEnvironment(env);
    gPeer->start(QStringLiteral(TEXT_FIELD_PEER), {QString::fromLatin1(kind), QStringLiteral("after the crowd")});
    gPeer->waitForReadyRead(60000);
    // Its window is shown and its accessibles registered.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

double peakMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Sets the peak back to what is resident now.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

bool hasState(AtspiAccessible* a, AtspiStateType s) {
    const GOwned<AtspiStateSet> set = gOwned(atspi_accessible_get_state_set(a));
    return set && atspi_state_set_contains(set.get(), s);
}

// The walk the capture used before: depth first, child by child.
GOwned<AtspiAccessible> libraryWalk(AtspiAccessible* a) {
    if (hasState(a, ATSPI_STATE_FOCUSED)) return gRef(a);
    const int n = atspi_accessible_get_child_count(a, nullptr);
    for (int i = 0; i < n; ++i) {
        const GOwned<AtspiAccessible> child = gOwned(atspi_accessible_get_child_at_index(a, i, nullptr));
        if (!child || !hasState(child.get(), ATSPI_STATE_SHOWING)) continue;
        if (GOwned<AtspiAccessible> found = libraryWalk(child.get())) return found;
    }
    return nullptr;
}

GOwned<AtspiAccessible> libraryFocus() {
    const GOwned<AtspiAccessible> desktop = gOwned(atspi_get_desktop(0));
    GOwned<AtspiAccessible> found;
    const int apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < apps && !found; ++i) {
        const GOwned<AtspiAccessible> app = gOwned(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!app) continue;
        if (atspi_accessible_get_process_id(app.get(), nullptr) == static_cast<guint>(gPeer->processId()))
            found = libraryWalk(app.get());
    }
    return found;
}

// One side's run: its peer shown, then its time per iteration and the peak
// memory it added, kept for the summary.
class Side {
public:
    Side(benchmark::State& state, const char* name, const char* peer) : _state(state), _name(name) {
        startPeer(peer);
        resetPeak();
        _base = peakMb();
        _timer.start();
    }
    ~Side() {
        gSeconds[_name] = _timer.nsecsElapsed() / 1e9 / static_cast<double>(std::max<qint64>(_state.iterations(), 1));
        gPeakMb[_name] = peakMb() - _base;
        _state.counters["peak_added_MB"] = gPeakMb[_name];
    }

private:
    benchmark::State& _state;
    std::string _name;
    double _base = 0;
    QElapsedTimer _timer;
};

void BM_Field_Bounded(benchmark::State& state) {
    Side side(state, "Field/Bounded", "huge");
    for (auto _ : state) {
        AtspiTextCapture capture(gState, gClock, atspi(), 20000);
        benchmark::DoNotOptimize(QCoro::waitFor(capture.readFocusedFieldText()));
        if (!QCoro::waitFor(capture.readSelectedText())) state.SkipWithError("no selection found");
    }
}

void BM_Field_WholeText(benchmark::State& state) {
    Side side(state, "Field/WholeText", "huge");
    for (auto _ : state) {
        const bool found = atspi().runAndWait([] {
            const GOwned<AtspiAccessible> field = libraryFocus();
            const GOwned<AtspiText> text = gOwned(field ? atspi_accessible_get_text_iface(field.get()) : nullptr);
            if (!text) return false;
            QString whole =
                QString::fromUtf8(GMallocOwned<gchar>(atspi_text_get_text(text.get(), 0, -1, nullptr)).get());
            const GMallocOwned<AtspiRange> range(atspi_text_get_selection(text.get(), 0, nullptr));
            const GMallocOwned<gchar> selected(
                atspi_text_get_text(text.get(), range->start_offset, range->end_offset, nullptr));
            benchmark::DoNotOptimize(whole);
            return true;
        });
        if (!found) {
            state.SkipWithError("no field found");
            break;
        }
    }
}

void BM_Tree_BusSearch(benchmark::State& state) {
    Side side(state, "Tree/BusSearch", "tree");
    for (auto _ : state) {
        AtspiTextCapture capture(gState, gClock, atspi(), 20000);
        if (!QCoro::waitFor(capture.readFocusedFieldText())) state.SkipWithError("no field found");
    }
}

void BM_Tree_LibraryWalk(benchmark::State& state) {
    Side side(state, "Tree/LibraryWalk", "tree");
    for (auto _ : state) {
        if (!atspi().runAndWait([] { return libraryFocus() != nullptr; }))
            state.SkipWithError("no field found");
    }
}

// The longest time the window's thread went without a turn of its event
// loop while the watch lived, in ms.
struct LoopWatch {
    QTimer tick;
    QElapsedTimer since;
    qint64 longest = 0;
    LoopWatch() {
        since.start();
        QObject::connect(&tick, &QTimer::timeout, [this] { longest = std::max(longest, since.restart()); });
        tick.start(5);
    }
    qint64 longestMs() { return std::max(longest, since.elapsed()); }
};

std::map<std::string, double> gHeldMs;

// The bar's capture, timed, with the window thread's longest hold.
void timeBarCapture(benchmark::State& state, const std::string& name) {
    AtspiTextCapture capture(gState, gClock, atspi());
    // Unbound: what the capture would send the library is not timed.
    orvina::host::WindowOperationChannelSingleton library;
    QElapsedTimer took;
    took.start();
    LoopWatch watch;
    QCoro::waitFor(orvina::host::captureSelectionForBar(capture, library));
    state.SetIterationTime(static_cast<double>(took.nsecsElapsed()) / 1e9);
    gSeconds[name] = static_cast<double>(took.nsecsElapsed()) / 1e9;
    gHeldMs[name] = static_cast<double>(watch.longestMs());
    state.counters["held_ms"] = gHeldMs[name];
}

void BM_SlowPeer(benchmark::State& state) {
    const int stallMs = static_cast<int>(state.range(0));
    const std::string name = "SlowPeer/" + std::to_string(stallMs);
    for (auto _ : state) {
        stopPeer();
        startPeer("lines");
        // The field is found while its program answers, then it turns slow.
        AtspiTextCapture finder(gState, gClock, atspi());
        if (!QCoro::waitFor(finder.readFocusedFieldText())) state.SkipWithError("no field found");
        gPeer->readAll();
        gPeer->write(QByteArray("stall ") + QByteArray::number(stallMs) + "\n");
        QElapsedTimer wait;
        wait.start();
        while (!gPeer->readAll().contains("stalling") && wait.elapsed() < 10000) gPeer->waitForReadyRead(100);
        timeBarCapture(state, name);
    }
    stopPeer();
}

// The top-level window of the process, or None.
Window windowOf(Display* dpy, qint64 pid) {
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(dpy), r, parent;
    Window* children = nullptr;
    unsigned int n = 0;
    XQueryTree(dpy, root, &r, &parent, &children, &n);
    Window found = None;
    for (unsigned int i = 0; i < n && found == None; ++i) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable) continue;
        if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (count && static_cast<qint64>(*reinterpret_cast<unsigned long*>(data)) == pid) found = children[i];
            XFree(data);
        }
    }
    if (children) XFree(children);
    return found;
}

void BM_SilentClipboard(benchmark::State& state) {
    const QString xterm = QStandardPaths::findExecutable(QStringLiteral("xterm"));
    if (xterm.isEmpty()) {
        state.SkipWithError("xterm is not installed");
        return;
    }
    stopPeer();
    QProcess owner;
    owner.start(QStringLiteral(SILENT_CLIPBOARD_OWNER), QStringList{});
    owner.waitForReadyRead(5000);
    QProcess term;
    term.start(xterm, {"-geometry", "40x5+0+0", "-e", "sh", "-c", "sleep 600"});
    term.waitForStarted(5000);
    Display* dpy = XOpenDisplay(nullptr);
    Window w = None;
    QElapsedTimer wait;
    wait.start();
    while (dpy && (w = windowOf(dpy, term.processId())) == None && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (w != None) {
        XRaiseWindow(dpy, w);
        XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
        XSync(dpy, False);
    }
    wait.restart();
    while (wait.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (w == None) state.SkipWithError("xterm's window did not show");
    for (auto _ : state) timeBarCapture(state, "SilentClipboard");
    if (dpy) XCloseDisplay(dpy);
    term.kill();
    term.waitForFinished(3000);
    owner.kill();
    owner.waitForFinished(3000);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_host_text_capture: needs an X display and an accessibility bus; skipped\n");
        return 0;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    benchmark::RegisterBenchmark("Field/Bounded", BM_Field_Bounded)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Field/WholeText", BM_Field_WholeText)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Tree/BusSearch", BM_Tree_BusSearch)->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Tree/LibraryWalk", BM_Tree_LibraryWalk)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SlowPeer", BM_SlowPeer)
        ->Arg(5000)
        ->Arg(30000)
        ->Iterations(2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SilentClipboard", BM_SilentClipboard)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopPeer();

    auto ratio = [](const char* slow, const char* fast) {
        return gSeconds[fast] > 0 ? gSeconds[slow] / gSeconds[fast] : 0.0;
    };
    std::printf(
        "\n50 MB field, 5 characters selected: bounded capture %.0f ms and +%.0f MB peak, whole text %.0f ms "
        "and +%.0f MB peak: %.1fx faster\n",
        gSeconds["Field/Bounded"] * 1e3, gPeakMb["Field/Bounded"], gSeconds["Field/WholeText"] * 1e3,
        gPeakMb["Field/WholeText"], ratio("Field/WholeText", "Field/Bounded"));
    std::printf("Focus after 5,000 widgets: bus search %.0f ms, library walk %.0f ms: %.1fx faster\n",
                gSeconds["Tree/BusSearch"] * 1e3, gSeconds["Tree/LibraryWalk"] * 1e3,
                ratio("Tree/LibraryWalk", "Tree/BusSearch"));
    for (const char* name : {"SlowPeer/5000", "SlowPeer/30000", "SilentClipboard"})
        std::printf("%s: the bar's capture took %.0f ms, the window's thread held %.0f ms at most\n", name,
                    gSeconds[name] * 1e3, gHeldMs[name]);
    return 0;
}
