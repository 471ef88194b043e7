// Event-loop time of switching the main window between two stored threads
// of 200 turns each (target: under 16 ms, one frame), against the same
// frame build with the tab unchanged.
//
// Both sides run the same path on the offscreen platform with a real store
// in a temporary directory: the window controller announces a page change,
// the frame reads the stored threads (from memory), and the chat page
// updates and lays out. "Switch" changes the tab, so the chat controller
// takes the other thread and the page makes its 200 rows; "Same tab"
// selects the tab already shown, so every row is reused; "rows made anew"
// cycles through four threads, more than the page keeps the rows of, so
// each switch makes 200 rows (a thread's first showing). Each iteration is
// timed from the announcement until the page is laid out, all of it on the
// event loop.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

#include "engine/engine.h"
#include "main/orvina_app.h"
#include "main/window_parts_made.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_window.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/vorn_helper.h"
#include "bench/app_bench_stage.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/qt_wait.h"
#include "vorn/vorn_impl.h"

using namespace orvina;

namespace {

constexpr int kTurns = 200;
const QString kUser = QStringLiteral("B1");

ThreadPtr longThread(const QString& no, qint64 time) {
    QList<ThreadItemPtr> items;
    for (int i = 0; i < kTurns; ++i) {
        const bool isUser = i % 2 == 0;
        const QString ref = QStringLiteral("%1-%2").arg(no).arg(i);
        const auto owner = isUser ? MessageOwner::user : MessageOwner::bot;
        const QString text = isUser
                                 ? QStringLiteral("How does the grind size change the extraction of an espresso shot?")
                                 : QStringLiteral(
                                       "A finer grind slows the water and dissolves more; past the sweet spot "
                                       "the bitter compounds dominate the cup.");
        items << test::makeItem(ref, owner, {test::makeMessage(ref + "-m", owner, {{"messageContent", text}})});
    }
    auto thread = test::makeThread(no, items, "Thread " + no, time);
    thread->threadEmoji = QStringLiteral("☕");
    return thread;
}

// The library's controllers, a store with two long threads and the main window's frame.
struct Stage : test::AppBenchStage {
    Stage() : AppBenchStage(kUser) {
        test::runTask(VornHelper().saveThread(longThread("a", 2000), VornHelper::kQueryThreads, kUser));
        test::runTask(VornHelper().saveThread(longThread("b", 1000), VornHelper::kQueryThreads, kUser));
        test::runTask(VornHelper().saveThread(longThread("c", 900), VornHelper::kQueryThreads, kUser));
        test::runTask(VornHelper().saveThread(longThread("d", 800), VornHelper::kQueryThreads, kUser));
        features().setQueryWindow(1, true, 1);
        window = std::make_unique<QueryWindow>(mainWindowParts(*controllers));
        window->resize(760, 480);
        window->show();
        switchTo(1);
    }
    WindowFeaturesController& features() const { return *controllers->windowFeatures; }

    // One page change, run until the frame has applied it and the page is laid out; its time in seconds.
    double switchTo(int sub) {
        QueryWindowBuilder* frame = window->builder();
        const int before = frame->appliedBuilds();
        QElapsedTimer timer;
        timer.start();
        features().changePageIndex(1, sub);
        while (frame->appliedBuilds() == before) QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 ns = timer.nsecsElapsed();
        test::drainEvents();
        return double(ns) / 1e9;
    }
};

Stage* g_stage = nullptr;
double g_switchMs = 0;
double g_sameMs = 0;
double g_freshMs = 0;

void BM_SwitchBetweenTwo200TurnThreads(benchmark::State& state) {
    int sub = 1;
    double total = 0;
    for (auto _ : state) {
        sub = sub == 1 ? 2 : 1;
        const double s = g_stage->switchTo(sub);
        state.SetIterationTime(s);
        total += s;
    }
    g_switchMs = total * 1000 / double(state.iterations());
}

// Four threads in turn: the page keeps the rows of three, so every switch
// makes a thread's 200 rows anew (the cost of a thread's first showing).
void BM_SwitchAmongFourThreadsRowsMadeAnew(benchmark::State& state) {
    int sub = 0;
    double total = 0;
    for (auto _ : state) {
        sub = sub % 4 + 1;
        const double s = g_stage->switchTo(sub);
        state.SetIterationTime(s);
        total += s;
    }
    g_freshMs = total * 1000 / double(state.iterations());
}

void BM_SameTabRebuild(benchmark::State& state) {
    g_stage->switchTo(1);
    double total = 0;
    for (auto _ : state) {
        const double s = g_stage->switchTo(1);
        state.SetIterationTime(s);
        total += s;
    }
    g_sameMs = total * 1000 / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_SwitchBetweenTwo200TurnThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_SwitchAmongFourThreadsRowsMadeAnew)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_SameTabRebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::runBenchmarksOnStage(&argc, argv, g_stage);
    if (g_sameMs > 0)
        std::printf(
            "thread switch between two threads: %.2f ms per switch (target under 16 ms); "
            "with the rows made anew: %.2f ms; same-tab build: %.2f ms; ratios %.1fx and %.1fx\n",
            g_switchMs, g_freshMs, g_sameMs, g_switchMs / g_sameMs, g_freshMs / g_sameMs);
    benchmark::Shutdown();
    return 0;
}
