#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "src/services/ai/stream_parsers.h"

using namespace orvina;

namespace {

// A long OpenAI-style answer: one chunk per word, as the provider streams it.
struct RecordedStream {
    QStringList lines;           // what the chat hands to the parser
    std::vector<std::string> json;  // the same chunks' JSON, for the bare parse
    int64_t bytes = 0;
};

const RecordedStream& recordedStream() {
    static const RecordedStream stream = [] {
        RecordedStream s;
        const QStringList words = QString::fromUtf8(
                                      "Fresh beans matter more than the machine; café owners in São Paulo and "
                                      "Zürich say so, 一対十六 is the ratio ☕🙂 and\\n\\nthe grind should be even.")
                                      .split(u' ');
        for (int i = 0; i < 20000; ++i) {
            const QString word = (i ? QStringLiteral(" ") : QString()) + words[i % words.size()];
            const std::string chunk =
                R"({"id":"chatcmpl-9Yx3Lq2nRk8TtWb4","object":"chat.completion.chunk","created":1718000000,)"
                R"("model":"gpt-4o-2024-05-13","system_fingerprint":"fp_319be4768e","choices":[{"index":0,)"
                R"("delta":{"content":")" +
                word.toStdString() + R"("},"logprobs":null,"finish_reason":null}]})";
            s.json.push_back(chunk);
            s.lines << QStringLiteral("data: ") + QString::fromStdString(chunk);
            s.bytes += static_cast<int64_t>(chunk.size()) + 6;
        }
        return s;
    }();
    return stream;
}

}  // namespace

// The parser the chat runs on each line: prefix check, UTF-8 encode, JSON
// decode, the chunk record and the content text.
static void BM_ConvertGptDataPerLine(benchmark::State& state) {
    const RecordedStream& s = recordedStream();
    for (auto _ : state) {
        QString emitted;
        for (const QString& line : s.lines) emitted += AIModelExtension::convertModelData(AIModel::gpt4, line, emitted);
        benchmark::DoNotOptimize(emitted);
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_ConvertGptDataPerLine)->Unit(benchmark::kMillisecond);

// nlohmann's own decode of the same chunks, into the ordered JSON type the parser uses.
static void BM_NlohmannOrderedParse(benchmark::State& state) {
    const RecordedStream& s = recordedStream();
    for (auto _ : state) {
        for (const std::string& chunk : s.json) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(chunk));
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_NlohmannOrderedParse)->Unit(benchmark::kMillisecond);

// The same with nlohmann's default (unordered) JSON type, for reference.
static void BM_NlohmannParse(benchmark::State& state) {
    const RecordedStream& s = recordedStream();
    for (auto _ : state) {
        for (const std::string& chunk : s.json) benchmark::DoNotOptimize(nlohmann::json::parse(chunk));
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
