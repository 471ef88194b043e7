// How the main window answers while a file dropped as an image is judged
// and the question is sent, in the real chat page on the offscreen
// platform, with a real store and the tests' loopback relay and provider.
//
// Each iteration drops one file onto the chat page (a real drop event),
// waits until the page has judged it (attached or refused with a notice),
// then sends "What is it?" and waits until the answer is in the thread. A
// refused file makes it a text question; an attached one a vision
// question carrying the image. All the while a 1 ms timer on the window's
// thread counts its turns: the round trips of the event loop and the
// longest gap between two of them are what the user feels as a frozen
// window. Every side is the same drop and send, timed the same way; the
// small PNG is the like side the others are set against. The process's
// peak resident size is noted after each side (sides run in the order
// listed; the peak only grows).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>

#include "bench/app_bench_stage.h"
#include "main/window_parts_made.h"
#include "src/base/error_guard.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/relay_stand_in.h"

using namespace orvina;

namespace {

qint64 g_largeBytes = 0;

enum Kind { smallPng, pipe, sparse600MB, devZeroLink, largestPng, kinds };
const char* const kNames[kinds] = {"small.png", "pipe.png", "big.png", "zero.png", "large.png"};
const char* const kWhat[kinds] = {"a 64x48 PNG (attached, sent)", "a named pipe (refused)",
                                  "a 600 MB sparse file (refused)", "/dev/zero behind zero.png (refused)",
                                  "a noise PNG near 20 MB (attached, sent)"};

struct Stage : test::AppBenchStage {
    Stage() : AppBenchStage(QStringLiteral("B1")) {
        relay.attempts = {test::RelayStandIn::Attempt{.lines = test::RelayStandIn::gptStream({"A picture."})}};
        const QString d = dir.path();
        QImage(64, 48, QImage::Format_RGB32).save(d + "/small.png", "png");
        ::mkfifo(QFile::encodeName(d + "/pipe.png").constData(), 0600);
        QFile big(d + "/big.png");
        if (big.open(QIODevice::WriteOnly)) big.resize(600LL * 1000 * 1000);
        big.close();
        QFile::link(QStringLiteral("/dev/zero"), d + "/zero.png");
        // Noise does not compress: 2400 x 2000 pixels make some 14 MB of PNG.
        QImage noise(2400, 2000, QImage::Format_RGB32);
        auto* random = QRandomGenerator::global();
        for (int y = 0; y < noise.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x) line[x] = random->generate() | 0xFF000000u;
        }
        noise.save(d + "/large.png", "png", 0);
        g_largeBytes = QFile(d + "/large.png").size();

        features().setQueryWindow(1, true, 0);
        window = std::make_unique<QueryWindow>(mainWindowParts(*controllers));
        window->resize(760, 480);
        window->show();
        test::drainEvents(20);
    }
    WindowFeaturesController& features() const { return *controllers->windowFeatures; }
    ChatScreen* page() const { return window->builder()->chatScreen(); }

    test::RelayStandIn relay;
    test::FakeIdTokenProvider tokens{QStringLiteral("tok")};
    test::UsingIdTokens usingTokens{desktop.idTokens, tokens};
};

Stage* g_stage = nullptr;

struct Figures {
    double ms = 0;
    double roundTrips = 0;
    double maxGapMs = 0;
    double attached = 0;
    double visionSent = 0;
    int runs = 0;
    long peakRssKb = 0;  // the process's high-water mark after this side's runs
} g_figures[kinds];

// The text of the thread's last turn.
QString lastAnswer(const ThreadPtr& thread) {
    if (!thread || thread->threadItems.isEmpty()) return {};
    const ThreadItemPtr& item = thread->threadItems.last();
    if (item->selectedMessageIndex < 0 || item->selectedMessageIndex >= item->messages.size()) return {};
    return item->messages[item->selectedMessageIndex]->messageContents.value(QStringLiteral("messageContent"));
}

// Runs the event loop until done holds (at most 60 s).
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void dropAndSend(benchmark::State& state, Kind kind) {
    Stage& stage = *g_stage;
    QueryChatElementController& chat = *stage.controllers->queryChat;
    const QString path = stage.dir.path() + "/" + kNames[kind];
    Figures& f = g_figures[kind];
    for (auto _ : state) {
        chat.setNewChat();
        test::drainEvents();
        ChatScreen* page = stage.page();
        if (!page) {
            state.SkipWithError("no chat page");
            return;
        }
        // Counted outside the timed part: the stand-in hands out copies of
        // what it received, the images included.
        const std::size_t visionBefore = stage.relay.count("/vision");

        int turns = 0;
        qint64 lastTurnNs = 0, maxGapNs = 0;
        QElapsedTimer clock;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            maxGapNs = std::max(maxGapNs, now - lastTurnNs);
            lastTurnNs = now;
            ++turns;
        });
        clock.start();
        ticker.start(1);

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &enter);
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &drop);
        const bool judged = runUntil([&] { return page->pendingDrops() == 0; });
        const bool attached = !stage.controllers->swipable->getSwipableItemsByThreadNo().isEmpty();
        chat.chatTextController().setText(QStringLiteral("What is it?"));
        runDetached(stage.controllers->queryChatActions->sendFromChatField());
        const bool answered = runUntil([&] {
            const auto element = chat.queryChatElement();
            return element && !element->isStreaming && element->thread->threadItems.size() >= 2 &&
                   lastAnswer(element->thread) == QStringLiteral("A picture.");
        });
        const qint64 ns = clock.nsecsElapsed();
        maxGapNs = std::max(maxGapNs, ns - lastTurnNs);
        ticker.stop();
        if (!judged || !answered) {
            const auto e = chat.queryChatElement();
            std::fprintf(stderr, "judged %d, answer \"%s\"\n", judged, qPrintable(lastAnswer(e ? e->thread : nullptr)));
            state.SkipWithError("the drop or the answer did not end");
            return;
        }
        state.SetIterationTime(double(ns) / 1e9);
        f.ms += double(ns) / 1e6;
        f.roundTrips += turns;
        f.maxGapMs = std::max(f.maxGapMs, double(maxGapNs) / 1e6);
        f.attached += attached ? 1 : 0;
        f.visionSent += double(stage.relay.count("/vision") - visionBefore);
        ++f.runs;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    f.peakRssKb = usage.ru_maxrss;
    state.counters["round_trips"] = f.runs ? f.roundTrips / f.runs : 0;
    state.counters["max_gap_ms"] = f.maxGapMs;
}

void BM_DropAndSendSmallPng(benchmark::State& state) { dropAndSend(state, smallPng); }
void BM_DropAndSendNamedPipe(benchmark::State& state) { dropAndSend(state, pipe); }
void BM_DropAndSend600MBSparseFile(benchmark::State& state) { dropAndSend(state, sparse600MB); }
void BM_DropAndSendDevZeroLink(benchmark::State& state) { dropAndSend(state, devZeroLink); }
void BM_DropAndSendLargestPng(benchmark::State& state) { dropAndSend(state, largestPng); }

}  // namespace

BENCHMARK(BM_DropAndSendSmallPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DropAndSendNamedPipe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DropAndSend600MBSparseFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DropAndSendDevZeroLink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DropAndSendLargestPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::runBenchmarksOnStage(&argc, argv, g_stage);
    const Figures& base = g_figures[smallPng];
    std::printf("drop and send, the window's event loop meanwhile (1 ms timer), per run; large.png is %.1f MB:\n",
                double(g_largeBytes) / 1e6);
    std::printf("  %-42s %9s %11s %11s %8s %7s %9s %12s\n", "file", "ms", "round trips", "max gap ms", "x gap",
                "attach", "to vision", "peak RSS MB");
    for (int k = 0; k < kinds; ++k) {
        const Figures& f = g_figures[k];
        if (!f.runs) continue;
        std::printf("  %-42s %9.1f %11.0f %11.2f %8.2f %7.0f %9.0f %12.0f\n", kWhat[k], f.ms / f.runs,
                    f.roundTrips / f.runs, f.maxGapMs, base.maxGapMs > 0 ? f.maxGapMs / base.maxGapMs : 0,
                    f.attached / f.runs, f.visionSent / f.runs, double(f.peakRssKb) / 1024);
    }
    benchmark::Shutdown();
    return 0;
}
