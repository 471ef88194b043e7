// Event-loop time of one keystroke in the thread search field over 1,000
// stored threads of 20 turns each (target: under 16 ms, one frame).
//
// Both sides run on the offscreen platform with a real store in a temporary
// directory and the main window on its search page with the list panel
// shown. "Filter" types or erases one letter of "tamper" in turn, so every
// keystroke changes the search text and the rows shown (a tenth of the
// threads mention the word); "Unchanged" types a space after the text and
// erases it again, which leaves the trimmed search text and the rows as
// they are. Each iteration is timed from the key event until the panel is
// laid out, all of it on the event loop, so the ratio is the cost of the
// filtering itself.
#include <stdexcept>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cstdio>

#include "engine/engine.h"
#include "main/orvina_app.h"
#include "main/window_parts_made.h"
#include "src/components/boxes/type_box.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/search/search_screen.h"
#include "src/screen/query/query_window.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/vorn_helper.h"
#include "bench/app_bench_stage.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/qt_wait.h"
#include "vorn/vorn_impl.h"

using namespace orvina;

namespace {

constexpr int kThreads = 1000;
constexpr int kTurns = 20;
const QString kUser = QStringLiteral("B1");
const QString kWord = QStringLiteral("tamper");

ThreadPtr storedThread(int n) {
    QList<ThreadItemPtr> items;
    for (int i = 0; i < kTurns; ++i) {
        const bool isUser = i % 2 == 0;
        const QString ref = QStringLiteral("%1-%2").arg(n).arg(i);
        const auto owner = isUser ? MessageOwner::user : MessageOwner::bot;
        QString text =
            isUser ? QStringLiteral("How does the grind size change the extraction of espresso number %1?").arg(n)
                   : QStringLiteral(
                         "A finer grind slows the water and dissolves more; past the sweet spot "
                         "the bitter compounds dominate the cup.");
        if (n % 10 == 0 && i == kTurns - 1) text += QStringLiteral(" Level the Tamper evenly.");
        items << test::makeItem(ref, owner, {test::makeMessage(ref + "-m", owner, {{"messageContent", text}})});
    }
    auto thread = test::makeThread(QStringLiteral("t%1").arg(n), items, QStringLiteral("Coffee %1").arg(n), 1000 + n);
    thread->threadEmoji = QStringLiteral("☕");
    return thread;
}

struct Stage : test::AppBenchStage {
    Stage() : AppBenchStage(kUser) {
        for (int n = 0; n < kThreads; ++n)
            test::runTask(VornHelper().saveThread(storedThread(n), VornHelper::kQueryThreads, kUser));
        auto& features = *controllers->windowFeatures;
        features.setQueryWindow(1, true, 0);
        window = std::make_unique<QueryWindow>(mainWindowParts(*controllers));
        window->resize(760, 480);
        window->show();
        features.changePageIndex(0);  // the side bar's search button
        if (!test::waitUntil([&] { return panel() && panel()->shownThreads().size() == kThreads; }))
            throw std::runtime_error("the search page did not list the threads");
        test::drainEvents();
    }
    SearchDropMenu* panel() const {
        auto* page = qobject_cast<SearchScreen*>(window->builder()->currentPage());
        return page ? page->panel() : nullptr;
    }

    // One key event into the search field, run until the panel is laid out; its time in seconds.
    double key(int code, const QString& text) {
        QWidget* editor = panel()->searchField()->editor();
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(editor, &press);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return double(timer.nsecsElapsed()) / 1e9;
    }
    double typeOrErase(int step) {
        // Steps 0..5 type "tamper", 6..11 erase it again.
        const int s = step % (2 * kWord.size());
        if (s < kWord.size()) return key(0, kWord.mid(s, 1));
        return key(Qt::Key_Backspace, {});
    }

    test::FakeHotKeyService hotKeys;
};

Stage* g_stage = nullptr;
double g_filterMs = 0;
double g_unchangedMs = 0;
double g_worstMs = 0;

void BM_KeystrokeFilters1000Threads(benchmark::State& state) {
    int step = 0;
    double total = 0;
    for (auto _ : state) {
        const double s = g_stage->typeOrErase(step++);
        state.SetIterationTime(s);
        total += s;
        g_worstMs = std::max(g_worstMs, s * 1000);
    }
    g_filterMs = total * 1000 / double(state.iterations());
}

void BM_KeystrokeLeavesSearchUnchanged(benchmark::State& state) {
    // The text "tam" stays typed; a space after it does not change the search.
    g_stage->key(0, QStringLiteral("tam"));
    bool typed = false;
    double total = 0;
    for (auto _ : state) {
        const double s = typed ? g_stage->key(Qt::Key_Backspace, {}) : g_stage->key(Qt::Key_Space, QStringLiteral(" "));
        typed = !typed;
        state.SetIterationTime(s);
        total += s;
    }
    g_unchangedMs = total * 1000 / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_KeystrokeFilters1000Threads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_KeystrokeLeavesSearchUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::runBenchmarksOnStage(&argc, argv, g_stage);
    if (g_unchangedMs > 0)
        std::printf(
            "search keystroke over %d threads of %d turns: %.2f ms mean, %.2f ms worst (target under 16 ms); "
            "unchanged search: %.2f ms; ratio %.1fx\n",
            kThreads, kTurns, g_filterMs, g_worstMs, g_unchangedMs, g_filterMs / g_unchangedMs);
    benchmark::Shutdown();
    return 0;
}
