// CPU a streaming answer takes of a core in the main window (targets: 15 %
// for prose, 25 % for a table), each character handed to the message on its
// own against the characters of a frame handed on together; then the idle
// CPU and the resident memory once a long answer has been shown and the
// thread switched away (targets: under 0.2 %, within 20 MB of before).
//
// Both sides run the same path in real time: the real main window (its chat
// page, rows and Markdown bubbles) shows a thread of one question and an
// empty answer; the real typing loop of a main-chat answer (AnswerStream::type
// into a MainChatAnswer, which saves the answer as pieces into the real store
// in a temporary directory) reveals what a feeder adds to the chat's pending
// text, 10 characters every 25 ms (400 a second), of gpt35 (the shortest
// wait per character, so the most characters a frame); the stream ends when
// the whole answer has arrived and the loop reveals the rest. The figure is
// the process's CPU time (every thread, user and system) from the first
// character fed to the last revealed, over the same wall time; the window's
// thread's share is printed beside it. "each character" hands every revealed
// character to the message, which updates and repaints at once; "per frame"
// is what the program does. Beside them, QTextDocument::setMarkdown of the
// text that has arrived, once a frame, in a QTextBrowser as wide as the
// bubble (the same feed, no typing pace).
//
// The window is on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise (scripts/test-env gives an X display: QT_QPA_PLATFORM=xcb paints
// into it as the program does). ORVINA_BENCH_STREAM_CHARS shortens the
// answer (40000 unless given) for a quick look.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <cstdio>
#include <map>

#include <time.h>

#include "engine/engine.h"
#include "main/orvina_app.h"
#include "main/window_parts_made.h"
#include "src/base/error_guard.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/components/buttons/button_chip.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"
#include "src/screen/query/query_window.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/vorn_helper.h"
#include "src/utils/chat_actions/answer_stream.h"
#include "src/utils/chat_actions/main_chat_answer.h"
#include "bench/app_bench_stage.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/long_answers.h"
#include "tests/support/qt_wait.h"
#include "vorn/vorn_impl.h"

using namespace orvina;

namespace {

const QString kUser = QStringLiteral("B1");
constexpr int kPieceChars = 10;
constexpr int kPieceEveryMs = 25;

double cpuMs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double residentMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}

int answerLength() {
    bool ok = false;
    const int fromEnv = qEnvironmentVariableIntValue("ORVINA_BENCH_STREAM_CHARS", &ok);
    return ok && fromEnv > 0 ? fromEnv : 40000;
}

enum Shape { kProse, kTable };

QString answerText(int length, int shape) {
    return test::longAnswer(length, shape == kProse ? test::AnswerShape::prose : test::AnswerShape::table);
}

// The library's controllers, a store in a temporary directory and the main window.
struct Stage : test::AppBenchStage {
    Stage() : AppBenchStage(kUser) {
        controllers->windowFeatures->setQueryWindow(1, true, 1);
        window = std::make_unique<QueryWindow>(mainWindowParts(*controllers));
        window->resize(760, 640);
        window->show();
        test::drainEvents();
    }
    QueryChatElementController& chat() const { return *controllers->queryChat; }

    // Shows a new thread of `turns` questions and answers, then a question
    // and its empty answer; returns where the answer goes.
    MessagePlace showThread(const QString& no, int turns = 0) {
        QList<ThreadItemPtr> items;
        for (int i = 0; i < turns; ++i) {
            const QString ref = QStringLiteral("%1-%2").arg(no).arg(i);
            const auto owner = i % 2 == 0 ? MessageOwner::user : MessageOwner::bot;
            items << test::makeItem(ref, owner,
                                    {test::makeMessage(ref + "-m", owner,
                                                       {{"messageContent", i % 2 == 0 ? QStringLiteral("Why so?")
                                                                                      : QStringLiteral("Because.")}})});
        }
        items << test::makeItem("q", MessageOwner::user,
                                {test::makeMessage("qm", MessageOwner::user, {{"messageContent", "Tell me all."}})});
        items << test::makeItem("a", MessageOwner::bot,
                                {test::makeMessage("am", MessageOwner::bot, {{"messageContent", ""}})});
        const ThreadPtr thread = test::makeThread(no, items);
        thread->threadAIModel = AIModel::gpt35;
        test::runTask(VornHelper().saveThread(thread, VornHelper::kQueryThreads, kUser));
        // From within a running event loop, as a click or a key does: what
        // the switch deletes later goes at the loop's next pass.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            chat().changeQueryThreadElement(thread);
            loop.quit();
        });
        loop.exec();
        test::drainEvents();
        return MessagePlace{ThreadNo(no), ItemRefNo("a"), MessageRefNo("am")};
    }

    struct Typed {
        double processCpuMs = 0;
        double windowThreadCpuMs = 0;
        double wallMs = 0;
    };

    // Streams text into the shown answer at 400 characters a second (or all
    // at once with rateLimited false) and waits until it is revealed whole.
    Typed type(const MessagePlace& place, const QString& text, std::chrono::milliseconds frame,
               bool rateLimited = true) {
        auto target =
            std::make_shared<MainChatAnswer>(controllers->platform.clock, controllers->queryChat, controllers->users,
                                             controllers->queryThreads, place, AIModel::gpt35);
        chat().streamingStart();
        auto stream =
            AnswerStream::claim(controllers->platform.clock, *controllers->newestAnswers, AnswerStream::Chat::main,
                                std::move(target), AIModel::gpt35, AnswerStream::WhenSuperseded::revealsRest);
        stream->setFrame(frame);
        QEventLoop loop;
        bool done = false;
        const double cpu0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const double thread0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer wall;
        wall.start();
        runDetached([](QCoro::Task<> typing, bool& flag, QEventLoop& loop) -> QCoro::Task<> {
            co_await std::move(typing);
            flag = true;
            loop.quit();
        }(AnswerStream::type(std::move(stream)), done, loop));
        qsizetype fed = 0;
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        const auto feed = [&] {
            const qsizetype piece = rateLimited ? kPieceChars : text.size();
            chat().addMessageToFlow(text.mid(fed, piece));
            fed += piece;
            if (fed >= text.size()) {
                feeder.stop();
                chat().streamingComplete();
            }
        };
        QObject::connect(&feeder, &QTimer::timeout, feed);
        feed();
        if (fed < text.size()) feeder.start(kPieceEveryMs);
        if (!done) loop.exec();
        // The last update painted.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        Typed typed{cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0, cpuMs(CLOCK_THREAD_CPUTIME_ID) - thread0,
                    double(wall.nsecsElapsed()) / 1e6};
        return typed;
    }

    // A long answer that arrived in one step is shown cut: "Show all" shows
    // it whole, a part a turn of the loop, until all of text is shown.
    void showWhole(const QString& text) {
        for (BotMessagesBubble* bubble : window->findChildren<BotMessagesBubble*>()) {
            if (!bubble->showAllChip()) continue;
            static_cast<ButtonChip*>(bubble->showAllChip())->tap();
            while (bubble->shownMarkdown() != text) QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        test::drainEvents();
    }

    // CPU of the process over `ms` of the event loop left alone, in % of a
    // core, after 5 s for what the last step left to do (the store's writes,
    // a layout finished in parts).
    static double idlePercent(int ms) {
        test::drainEvents();
        {
            QEventLoop settling;
            QTimer::singleShot(5000, &settling, &QEventLoop::quit);
            settling.exec();
        }
        const double cpu0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return 100.0 * (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / double(wall.elapsed());
    }
};

Stage* g_stage = nullptr;
int g_run = 0;
// Percent of a core by shape and side (0: each character, 1: per frame, 2: the peer).
std::map<std::pair<int, int>, double> g_percent;

void BM_StreamingAnswer(benchmark::State& state) {
    const int shape = int(state.range(0));
    const bool perFrame = state.range(1) == 1;
    const QString text = answerText(answerLength(), shape);
    state.SetLabel(QStringLiteral("%1, %2")
                       .arg(shape == kProse ? "prose" : "table", perFrame ? "per frame" : "each character")
                       .toStdString());
    Stage::Typed typed;
    for (auto _ : state) {
        const MessagePlace place = g_stage->showThread(QStringLiteral("stream-%1").arg(g_run++));
        typed = g_stage->type(place, text, perFrame ? AnswerStream::kFrame : std::chrono::milliseconds(0));
        state.SetIterationTime(typed.wallMs / 1000);
    }
    const double percent = 100.0 * typed.processCpuMs / typed.wallMs;
    g_percent[{shape, perFrame ? 1 : 0}] = percent;
    state.counters["cpu_percent_of_a_core"] = percent;
    state.counters["window_thread_percent"] = 100.0 * typed.windowThreadCpuMs / typed.wallMs;
    state.counters["chars_per_s"] = 1000.0 * double(text.size()) / typed.wallMs;
}

// The peer: QTextDocument::setMarkdown of the text that has arrived, once a
// frame when it changed, in a QTextBrowser as wide as the answer's bubble
// and as high as the window, kept at its end; the same feed.
void BM_QTextDocumentPeer(benchmark::State& state) {
    const int shape = int(state.range(0));
    const QString text = answerText(answerLength(), shape);
    state.SetLabel(shape == kProse ? "prose, QTextDocument" : "table, QTextDocument");
    double percent = 0;
    for (auto _ : state) {
        QTextBrowser browser;
        browser.resize(456, 640);
        browser.show();
        test::drainEvents();
        QString arrived;
        QString shown;
        QEventLoop loop;
        QTimer feeder;
        QTimer frame;
        feeder.setTimerType(Qt::PreciseTimer);
        frame.setTimerType(Qt::PreciseTimer);
        QElapsedTimer wall;
        // By the clock, not by the feeder's ticks: a busy loop takes its
        // timers late, and the provider does not wait for it.
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            const qint64 due = std::min<qint64>(text.size(), wall.elapsed() * kPieceChars / kPieceEveryMs);
            arrived = text.left(due);
            if (arrived.size() >= text.size()) feeder.stop();
        });
        QObject::connect(&frame, &QTimer::timeout, [&] {
            if (arrived != shown) {
                shown = arrived;
                browser.setMarkdown(shown);
                browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum());
            } else if (shown.size() >= text.size()) {
                loop.quit();
            }
            // A peer that falls behind is timed to the feed's end and 10 s on.
            if (wall.elapsed() > text.size() * kPieceEveryMs / kPieceChars + 10000) loop.quit();
        });
        const double cpu0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        wall.start();
        feeder.start(kPieceEveryMs);
        frame.start(16);
        loop.exec();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double wallMs = double(wall.nsecsElapsed()) / 1e6;
        percent = 100.0 * (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / wallMs;
        state.SetIterationTime(wallMs / 1000);
        state.counters["chars_per_s"] = 1000.0 * double(shown.size()) / wallMs;
        state.counters["shown_of_all"] = double(shown.size()) / double(text.size());
    }
    g_percent[{shape, 2}] = percent;
    state.counters["cpu_percent_of_a_core"] = percent;
}

double g_idleBefore = 0, g_idleShown = 0, g_idleAway = 0;
double g_mbBefore = 0, g_mbShown = 0, g_mbAway = 0;

// 50 questions and answers, then a 200,000-character answer (prose and a
// table) revealed at once and shown whole ("Show all"); then the thread is
// switched away. Idle CPU over 10 s (after 5 s of settling) before, with
// the answer shown, and after the switch; resident memory at each point.
void BM_RestAfterALongAnswer(benchmark::State& state) {
    for (auto _ : state) {
        g_stage->showThread(QStringLiteral("rest-before"), 100);
        g_idleBefore = Stage::idlePercent(10000);
        g_mbBefore = residentMb();
        const MessagePlace place = g_stage->showThread(QStringLiteral("rest-long"), 100);
        const QString text = answerText(100000, kProse) + QStringLiteral("\n\n") + answerText(100000, kTable);
        g_stage->type(place, text, AnswerStream::kFrame, false);
        g_stage->showWhole(text);
        g_idleShown = Stage::idlePercent(10000);
        g_mbShown = residentMb();
        g_stage->showThread(QStringLiteral("rest-after"), 100);
        g_idleAway = Stage::idlePercent(10000);
        g_mbAway = residentMb();
        state.SetIterationTime(45);
    }
    state.counters["idle_percent_before"] = g_idleBefore;
    state.counters["idle_percent_shown"] = g_idleShown;
    state.counters["idle_percent_switched_away"] = g_idleAway;
    state.counters["rss_mb_before"] = g_mbBefore;
    state.counters["rss_mb_shown"] = g_mbShown;
    state.counters["rss_mb_switched_away"] = g_mbAway;
}

}  // namespace

BENCHMARK(BM_StreamingAnswer)
    ->ArgsProduct({{kProse, kTable}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_QTextDocumentPeer)->Arg(kProse)->Arg(kTable)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RestAfterALongAnswer)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::runBenchmarksOnStage(&argc, argv, g_stage);
    for (const int shape : {kProse, kTable}) {
        const auto each = g_percent.find({shape, 0});
        const auto frame = g_percent.find({shape, 1});
        if (each == g_percent.end() || frame == g_percent.end()) continue;
        const auto peer = g_percent.find({shape, 2});
        std::printf(
            "%s, %d characters at 400 a second: %.1f %% of a core per frame (target %d %%), %.1f %% each "
            "character; %.1fx less; QTextDocument::setMarkdown once a frame: %.1f %%\n",
            shape == kProse ? "prose" : "table", answerLength(), frame->second, shape == kProse ? 15 : 25, each->second,
            each->second / frame->second, peer == g_percent.end() ? -1.0 : peer->second);
    }
    if (g_mbBefore > 0)
        std::printf(
            "at rest: idle CPU %.3f %% before, %.3f %% with the 200,000-character answer shown, %.3f %% "
            "switched away (target under 0.2 %%); resident %.0f MB before, %.0f MB shown, %.0f MB switched "
            "away (%+.0f MB, target within 20)\n",
            g_idleBefore, g_idleShown, g_idleAway, g_mbBefore, g_mbShown, g_mbAway, g_mbAway - g_mbBefore);
    benchmark::Shutdown();
    return 0;
}
