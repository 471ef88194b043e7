#include <benchmark/benchmark.h>

#include "src/services/history_builder.h"
#include "tests/support/chat_fixtures.h"

using namespace orvina;

namespace {

// A 1,000-turn thread of alternating questions and answers of about 30 words,
// ending as a main-window request does: the new question and an empty answer.
QList<ThreadItemPtr> longThread() {
    const QString question = QStringLiteral(
        "Could you explain once more how the grind size changes the extraction time of an espresso shot, and why "
        "a finer grind tastes more bitter?");
    const QString answer = QStringLiteral(
        "A finer grind exposes more surface to the water and slows its flow, so more compounds dissolve; past the "
        "sweet spot the late, bitter ones dominate the cup. Café owners in Zürich agree ☕.");
    QList<ThreadItemPtr> items;
    for (int i = 0; i < 1000; ++i) {
        const bool isUser = i % 2 == 0;
        const QString ref = QStringLiteral("ref-%1").arg(i);
        const auto owner = isUser ? MessageOwner::user : MessageOwner::bot;
        const QString text = i == 999 ? QString() : (isUser ? question : answer);
        items.append(test::makeItem(ref, owner, {test::makeMessage(ref + "-m", owner, {{"messageContent", text}})}));
    }
    return items;
}

void run(benchmark::State& state, AIModel model) {
    const auto items = longThread();
    for (auto _ : state) {
        auto result = answersToChatItems(items, model);
        benchmark::DoNotOptimize(result);
    }
}

// claudeHaiku's budget of 40000 takes about 600 turns; Gemini's 80000 takes all.
void BM_History1000Turns_OpenAiLayout(benchmark::State& state) { run(state, AIModel::claudeHaiku); }
void BM_History1000Turns_GeminiLayout(benchmark::State& state) { run(state, AIModel::gemini); }

// Building the history and the JSON text the form carries.
void BM_History1000Turns_WithJsonText(benchmark::State& state) {
    const auto items = longThread();
    for (auto _ : state) {
        const auto result = answersToChatItems(items, AIModel::gemini);
        auto text = compactJsonText(jsonArrayOf(*result.geminiChatItems));
        benchmark::DoNotOptimize(text);
    }
}

}  // namespace

BENCHMARK(BM_History1000Turns_OpenAiLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_History1000Turns_GeminiLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_History1000Turns_WithJsonText)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
