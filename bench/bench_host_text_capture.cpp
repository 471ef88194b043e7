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
#undef signals
#include <atspi/atspi.h>
#define signals Q_SIGNALS

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <map>

#include "host_state.h"
#include "os/atspi_text_capture.h"
#include "os/atspi_thread.h"
#include "os/g_owned.h"

using orvina::host::AtspiTextCapture;
using orvina::host::AtspiThread;
using orvina::host::GMallocOwned;
using orvina::host::GOwned;
using orvina::host::gOwned;
using orvina::host::gRef;

namespace {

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
        AtspiTextCapture capture(20000);
        benchmark::DoNotOptimize(QCoro::waitFor(capture.readFocusedFieldText()));
        if (!QCoro::waitFor(capture.readSelectedText())) state.SkipWithError("no selection found");
    }
}

void BM_Field_WholeText(benchmark::State& state) {
    Side side(state, "Field/WholeText", "huge");
    for (auto _ : state) {
        const bool found = AtspiThread::shared().runAndWait([] {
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
        AtspiTextCapture capture(20000);
        if (!QCoro::waitFor(capture.readFocusedFieldText())) state.SkipWithError("no field found");
    }
}

void BM_Tree_LibraryWalk(benchmark::State& state) {
    Side side(state, "Tree/LibraryWalk", "tree");
    for (auto _ : state) {
        if (!AtspiThread::shared().runAndWait([] { return libraryFocus() != nullptr; }))
            state.SkipWithError("no field found");
    }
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
    return 0;
}
