// The prompt menu with 100,000 prompts, on the offscreen platform: opening
// it (the panel made, shown, laid out and painted) and one keystroke of its
// search (the text changed, the rows filtered, laid out and painted; target
// 16 ms), the first one 200 ms after the menu showed, as a user's comes; the
// worst keystroke is printed too. The same two are timed for 100 prompts, the like side each figure
// is set against: every side runs the same path, timed the same way.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <vector>

#include "prompt_menu/prompt_menu_panel.h"

using namespace orvina::host;

namespace {

std::vector<PromptModel> prompts(int count) {
    std::vector<PromptModel> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        PromptModel p;
        p.promptTitle = QStringLiteral("Prompt %1").arg(i);
        p.promptText = QStringLiteral("Rewrite the selected text, version %1").arg(i);
        p.promptHotkey = i % 100 == 0 ? QStringLiteral(R"({"keyCode":"keyK","modifiers":["meta","shift"]})")
                                      : QStringLiteral("empty");
        p.promptId = QStringLiteral("id-%1").arg(i);
        out.push_back(std::move(p));
    }
    return out;
}

void settle(QWidget* panel) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    panel->repaint();
}

double g_openMs[2] = {};
double g_keyMs[2] = {};
double g_keyMaxMs[2] = {};
// Unbound: the menus send nothing.
orvina::host::ButtonActionChannelSingleton gButtonAction;
const orvina::host::HostState gState;

void BM_OpenPromptMenu(benchmark::State& state) {
    const int slot = int(state.range(0) > 100);
    const std::vector<PromptModel> list = prompts(int(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto panel = std::make_unique<PromptMenuPanel>(list, gButtonAction, gState, [] {});
        panel->show();
        settle(panel.get());
        const double s = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        total += s;
        state.PauseTiming();
        panel.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    g_openMs[slot] = total * 1000 / double(state.iterations());
}

// "Prompt 4" growing to "Prompt 4242" and back, one character a keystroke.
void BM_PromptMenuFilterKeystroke(benchmark::State& state) {
    const int slot = int(state.range(0) > 100);
    const std::vector<PromptModel> list = prompts(int(state.range(0)));
    PromptMenuPanel panel(list, gButtonAction, gState, [] {});
    panel.show();
    settle(&panel);
    // The first key comes a moment after the menu shows, as a user's does.
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QString full = QStringLiteral("Prompt 4242");
    int length = 0;
    int step = 1;
    double total = 0;
    double worst = 0;
    for (auto _ : state) {
        length += step;
        if (length == full.size() || length == 0) step = -step;
        QElapsedTimer timer;
        timer.start();
        panel.searchField()->setText(full.left(length));
        settle(&panel);
        const double s = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        total += s;
        worst = std::max(worst, s);
    }
    g_keyMs[slot] = total * 1000 / double(state.iterations());
    g_keyMaxMs[slot] = worst * 1000;
}

}  // namespace

BENCHMARK(BM_OpenPromptMenu)->Arg(100)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_PromptMenuFilterKeystroke)
    ->Arg(100)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf("prompt menu, 100,000 prompts against 100: open %.2f ms against %.2f ms (%.1fx); "
                "filter keystroke %.2f ms (worst %.2f ms, target 16 ms) against %.2f ms (%.1fx)\n",
                g_openMs[1], g_openMs[0], ratio(g_openMs[1], g_openMs[0]), g_keyMs[1], g_keyMaxMs[1], g_keyMs[0],
                ratio(g_keyMs[1], g_keyMs[0]));
    benchmark::Shutdown();
    return 0;
}
