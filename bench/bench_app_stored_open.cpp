// Event-loop time of opening what is stored, in the real main window on the
// offscreen platform, with a real store in a temporary directory:
//
// - a stored thread whose answer holds 8,000,000 characters (target: its
//   newest rows shown within 50 ms);
// - a stored thread of 20,000 messages (the same target);
// - a stored thread of 200 turns, its first showing (target: 16 ms);
// - the prompt library (page 2) of a user record with 100,000 prompts, and
//   one keystroke of its title search (ORVINA_BENCH_PROMPTS: another count).
//
// Every side is timed the same way: from the window controller's page
// change until the frame has applied it, the page is laid out, the work it
// queued has run and the window has painted once. Between two timed
// openings of a thread the window shows three small threads, more than the
// chat page keeps the rows of, so each timed opening makes the thread's rows
// anew (a thread's first showing). The small threads' switch is the like
// side each figure is set against (the same path for a two-turn thread).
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
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/screen/query/query_screens/prompt_settings/prompt_setting_screen.h"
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

const QString kUser = QStringLiteral("B1");
constexpr int kLongAnswerChars = 8'000'000;
constexpr int kManyMessages = 20'000;
constexpr int kTurns200 = 200;
// ORVINA_BENCH_PROMPTS sets another count (a build whose library takes
// minutes to open 100,000 can be timed at fewer).
const int kPrompts =
    qEnvironmentVariableIsSet("ORVINA_BENCH_PROMPTS") ? qEnvironmentVariableIntValue("ORVINA_BENCH_PROMPTS") : 100'000;

// Tabs, newest thread first.
enum Tab { bigAnswer = 1, manyMessages, turns200, small1, small2, small3 };

QString longAnswer() {
    const QString block = QStringLiteral(
        "## Resting the beans\n\nAfter roasting, the beans give off carbon dioxide for days; a shot pulled too "
        "soon tastes sour and thin, with a foam that rises and falls.\n\n- Light roasts: seven to ten days\n"
        "- Medium roasts: five to seven days\n- Dark roasts: three to five days\n\n```python\n"
        "def rest_days(roast):\n    return {\"light\": 8, \"medium\": 6, \"dark\": 4}[roast]\n```\n\n");
    QString text;
    text.reserve(kLongAnswerChars + block.size());
    while (text.size() < kLongAnswerChars) text += block;
    text.truncate(kLongAnswerChars);
    return text;
}

ThreadItemPtr turn(const QString& no, int i, const QString& answer = {}) {
    const bool isUser = i % 2 == 0;
    const QString ref = QStringLiteral("%1-%2").arg(no).arg(i);
    const auto owner = isUser ? MessageOwner::user : MessageOwner::bot;
    const QString text =
        isUser ? QStringLiteral("Question %1: how does the grind size change the extraction?").arg(i)
               : (answer.isEmpty() ? QStringLiteral("A finer grind slows the water and dissolves more; past the "
                                                    "sweet spot the bitter compounds dominate the cup.")
                                   : answer);
    return test::makeItem(ref, owner, {test::makeMessage(ref + "-m", owner, {{"messageContent", text}})});
}

ThreadPtr thread(const QString& no, int turns, qint64 time, const QString& answer = {}) {
    QList<ThreadItemPtr> items;
    items.reserve(turns);
    for (int i = 0; i < turns; ++i) items << turn(no, i, i == turns - 1 ? answer : QString());
    return test::makeThread(no, items, "Thread " + no, time);
}

QList<PromptModel> manyPrompts() {
    QList<PromptModel> prompts;
    prompts.reserve(kPrompts);
    for (int i = 0; i < kPrompts; ++i)
        prompts << PromptModel{PromptCategory::user,
                               QStringLiteral("Prompt %1").arg(i),
                               QStringLiteral("Rewrite the selected text, version %1").arg(i),
                               QString(),
                               AICreativity::medium,
                               AIModel::claudeHaiku,
                               QStringLiteral("empty"),
                               QString(),
                               QStringLiteral("id-%1").arg(i),
                               i % 1000 == 0};
    return prompts;
}

struct Stage : test::AppBenchStage {
    Stage() : AppBenchStage(kUser, [](OrviUser& user) { user.userPrompts = manyPrompts(); }) {
        const auto save = [](const ThreadPtr& t) {
            test::runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, kUser));
        };
        save(thread("big", 2, 6000, longAnswer()));
        save(thread("many", kManyMessages, 5000));
        save(thread("t200", kTurns200, 4000));
        save(thread("s1", 2, 3000));
        save(thread("s2", 2, 2000));
        save(thread("s3", 2, 1000));
        features().setQueryWindow(1, true, small1);
        window = std::make_unique<QueryWindow>(mainWindowParts(*controllers));
        window->resize(760, 480);
        window->show();
        open(1, small1);
    }
    WindowFeaturesController& features() const { return *controllers->windowFeatures; }

    // One page change, run until it is applied, laid out and painted; its time in seconds.
    double open(int page, int sub) {
        QueryWindowBuilder* frame = window->builder();
        const int before = frame->appliedBuilds();
        QElapsedTimer timer;
        timer.start();
        features().changePageIndex(page, sub);
        while (frame->appliedBuilds() == before) QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        window->repaint();
        const qint64 ns = timer.nsecsElapsed();
        test::drainEvents();
        return double(ns) / 1e9;
    }
    // The three small threads in turn, so the next opening makes its rows
    // anew; the last one's time in seconds.
    double showSmallThreads() {
        double s = 0;
        for (int sub : {small1, small2, small3}) s = open(1, sub);
        return s;
    }
    QString shownTitle() const {
        ChatScreen* page = window->builder()->chatScreen();
        return page ? page->titleText() : QString();
    }
};

Stage* g_stage = nullptr;
double g_ms[8] = {};
double g_smallSeconds = 0;
int g_smallCount = 0;

void openThread(benchmark::State& state, Tab tab, const char* title, int slot) {
    double total = 0;
    for (auto _ : state) {
        g_smallSeconds += g_stage->showSmallThreads();
        ++g_smallCount;
        const double s = g_stage->open(1, tab);
        state.SetIterationTime(s);
        total += s;
    }
    if (g_stage->shownTitle() != QLatin1String(title)) state.SkipWithError("another thread was shown");
    g_ms[slot] = total * 1000 / double(state.iterations());
}

void BM_OpenStoredThreadWithAn8MCharacterAnswer(benchmark::State& state) {
    openThread(state, bigAnswer, "Thread big", 0);
}
void BM_OpenStoredThreadOf20000Messages(benchmark::State& state) { openThread(state, manyMessages, "Thread many", 1); }
void BM_OpenStored200TurnThreadFirstShowing(benchmark::State& state) { openThread(state, turns200, "Thread t200", 2); }

void BM_OpenPromptLibraryOf100000Prompts(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        g_stage->open(1, small1);
        const double s = g_stage->open(2, 0);
        state.SetIterationTime(s);
        total += s;
    }
    g_ms[3] = total * 1000 / double(state.iterations());
}

// One keystroke of the library's title search: "Prompt 4" growing to
// "Prompt 4242" and back, each change laid out and painted.
void BM_PromptLibrarySearchKeystroke(benchmark::State& state) {
    g_stage->open(2, 0);
    auto* page = qobject_cast<PromptSettingScreen*>(g_stage->window->builder()->currentPage());
    if (!page) {
        state.SkipWithError("no prompt library");
        return;
    }
    const QString full = QStringLiteral("Prompt 4242");
    int length = 6;
    int step = 1;
    double total = 0;
    for (auto _ : state) {
        length += step;
        if (length == full.size() || length == 7) step = -step;
        QElapsedTimer timer;
        timer.start();
        page->listPanel()->searchPrompts(full.left(length));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        g_stage->window->repaint();
        const double s = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        total += s;
    }
    g_ms[4] = total * 1000 / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_OpenStoredThreadWithAn8MCharacterAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OpenStoredThreadOf20000Messages)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_OpenStored200TurnThreadFirstShowing)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_OpenPromptLibraryOf100000Prompts)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PromptLibrarySearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::runBenchmarksOnStage(&argc, argv, g_stage);
    const double small = g_smallCount ? g_smallSeconds * 1000 / g_smallCount : 0;
    std::printf("stored opening (to laid out and painted), against a two-turn thread's %.2f ms:\n", small);
    const auto line = [small](const char* what, double ms, const char* target) {
        if (ms > 0)
            std::printf("  %-44s %9.2f ms  %7.1fx  (target %s)\n", what, ms, small > 0 ? ms / small : 0, target);
    };
    line("thread with an 8,000,000-character answer", g_ms[0], "50 ms");
    line("thread of 20,000 messages", g_ms[1], "50 ms");
    line("200-turn thread, first showing", g_ms[2], "16 ms");
    const QByteArray library = QStringLiteral("prompt library of %L1 prompts").arg(kPrompts).toUtf8();
    line(library.constData(), g_ms[3], "one frame");
    line("prompt library search keystroke", g_ms[4], "16 ms");
    benchmark::Shutdown();
    return 0;
}
