#include <benchmark/benchmark.h>

#include <QString>

#include <cstring>
#include <QStringList>

#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "src/services/ai/stream_parsers.h"

using namespace orvina;

namespace {

// A long OpenAI-style answer: one chunk per word, as the provider streams it.
struct RecordedStream {
    QStringList lines;              // what the chat hands to the parser
    std::vector<std::string> json;  // the same chunks' JSON, for the bare parse
    int64_t bytes = 0;
};

const RecordedStream& recordedStream() {
    static const RecordedStream stream = [] {
        RecordedStream s;
        const QStringList words =
            QString::fromUtf8(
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

// The parser the answer's reader runs on each line (AnswerStreamParser, as
// the chat, the quick window and vision all read a streamed answer): prefix
// check, UTF-8 encode, bounded JSON decode, the chunk record, the content.
static void BM_AnswerStreamParserPerLine(benchmark::State& state) {
    const RecordedStream& s = recordedStream();
    for (auto _ : state) {
        AnswerStreamParser parser(AIModel::gpt4);
        QString answer;
        for (const QString& line : s.lines) answer += parser.addLine(line);
        parser.finish();
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_AnswerStreamParserPerLine)->Unit(benchmark::kMillisecond);

// The floor: only splitting the same body into lines with memchr, as any
// reader must before it looks at a line.
static void BM_LineSplitMemchrFloor(benchmark::State& state) {
    const RecordedStream& s = recordedStream();
    std::string body;
    for (const std::string& chunk : s.json) body += "data: " + chunk + "\n\n";
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* at = body.data();
        const char* end = at + body.size();
        while (at < end) {
            const void* nl = std::memchr(at, '\n', std::size_t(end - at));
            if (!nl) break;
            lines += static_cast<const char*>(nl) > at;
            at = static_cast<const char*>(nl) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_LineSplitMemchrFloor)->Unit(benchmark::kMillisecond);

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

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    class RatioReporter : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& r : runs) {
                if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
            }
            ConsoleReporter::ReportRuns(runs);
        }
        std::map<std::string, double> times;
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double parser = reporter.times["BM_AnswerStreamParserPerLine"];
    const double floor = reporter.times["BM_LineSplitMemchrFloor"];
    const double nlohmann = reporter.times["BM_NlohmannOrderedParse"];
    if (parser > 0 && floor > 0)
        std::printf(
            "20,000 chunk lines: answer parser %.2f ms, JSON decode alone %.2f ms (%.1fx of it), line split %.3f ms "
            "(parser / split = %.0fx)\n",
            parser, nlohmann, nlohmann > 0 ? parser / nlohmann : 0, floor, parser / floor);
    return 0;
}
