// Gemini answers of 1K, 10K and 100K characters, parsed line by line as the
// chat reads them. Both sides get the same lines in the provider's layout and
// give the same text; each run times the whole answer:
//   LineByLine  the answer's parser, which keeps its place between lines and
//               decodes each element of the array once;
//   Replaying   the converter that is handed every line so far on each line
//               (it reads only the new line but compares the whole text, so
//               its cost grows with the answer; run at 1K and 10K only).
// After the runs, the per-character cost of 100K against 1K is printed for
// the line-by-line parser (flat means a ratio near 1), and the replaying
// converter's time as a multiple of the line-by-line one.

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>
#include <string>

#include "src/services/ai/stream_parsers.h"

using namespace orvina;

namespace {

// One element of the array per piece of about 60 characters, written over
// lines as the provider writes them.
QStringList geminiLines(int answerChars) {
    const QString words = QString::fromUtf8(
        "Fresh beans matter more than the machine; café owners in São Paulo and Zürich agree, "
        "一対十六 is the ratio ☕ and the grind should be even. ");
    QStringList lines;
    int written = 0;
    bool first = true;
    while (written < answerChars) {
        const QString piece = words.mid((written / 60) % 2 * 60, std::min(60, answerChars - written));
        written += static_cast<int>(piece.size());
        if (!first) lines << QStringLiteral(",");
        lines << (first ? QStringLiteral("[{") : QStringLiteral("{"));
        first = false;
        lines << QStringLiteral("  \"candidates\": [") << QStringLiteral("    {")
              << QStringLiteral("      \"content\": {") << QStringLiteral("        \"parts\": [")
              << QStringLiteral("          {") << QStringLiteral("            \"text\": \"") + piece + u'"'
              << QStringLiteral("          }") << QStringLiteral("        ],")
              << QStringLiteral("        \"role\": \"model\"") << QStringLiteral("      },")
              << QStringLiteral("      \"index\": 0,") << QStringLiteral("      \"safetyRatings\": [");
        for (const char* category : {"HARM_CATEGORY_SEXUALLY_EXPLICIT", "HARM_CATEGORY_HATE_SPEECH",
                                     "HARM_CATEGORY_HARASSMENT", "HARM_CATEGORY_DANGEROUS_CONTENT"}) {
            lines << QStringLiteral("        {")
                  << QStringLiteral("          \"category\": \"%1\",").arg(QLatin1StringView(category))
                  << QStringLiteral("          \"probability\": \"NEGLIGIBLE\"")
                  << (QLatin1StringView(category) == QLatin1StringView("HARM_CATEGORY_DANGEROUS_CONTENT")
                          ? QStringLiteral("        }")
                          : QStringLiteral("        },"));
        }
        lines << QStringLiteral("      ]") << QStringLiteral("    }") << QStringLiteral("  ]") << QStringLiteral("}");
    }
    lines << QStringLiteral("]");
    return lines;
}

const QStringList& linesFor(int chars) {
    static std::map<int, QStringList> cache;
    auto it = cache.find(chars);
    if (it == cache.end()) it = cache.emplace(chars, geminiLines(chars)).first;
    return it->second;
}

void finishRun(benchmark::State& state, const QString& answer) {
    const auto chars = static_cast<int>(state.range(0));
    if (answer.size() != chars) state.SkipWithError("the parsed answer has the wrong length");
    state.SetItemsProcessed(state.iterations() * chars);
}

void BM_GeminiLineByLine(benchmark::State& state) {
    const QStringList& lines = linesFor(static_cast<int>(state.range(0)));
    QString answer;
    for (auto _ : state) {
        AnswerStreamParser parser(AIModel::gemini);
        answer.clear();
        for (const QString& line : lines) answer += parser.addLine(line);
        parser.finish();
        benchmark::DoNotOptimize(answer);
    }
    finishRun(state, answer);
}

void BM_GeminiReplaying(benchmark::State& state) {
    const QStringList& lines = linesFor(static_cast<int>(state.range(0)));
    QString answer;
    for (auto _ : state) {
        QString accumulated;
        answer.clear();
        for (const QString& line : lines) {
            accumulated += u'\n' + line;
            answer += AIModelExtension::convertModelData(AIModel::gemini, accumulated, answer);
        }
        benchmark::DoNotOptimize(answer);
    }
    finishRun(state, answer);
}

// Keeps each run's time per iteration (ns) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                nsPerIteration[r.benchmark_name()] = r.GetAdjustedRealTime() * 1e6;  // the unit is ms
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_GeminiLineByLine)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiReplaying)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.nsPerIteration;
    const auto perChar = [&](const std::string& name, double chars) {
        auto it = t.find(name);
        return it == t.end() ? 0.0 : it->second / chars;
    };
    const double small = perChar("BM_GeminiLineByLine/1000", 1000);
    const double large = perChar("BM_GeminiLineByLine/100000", 100000);
    if (small > 0 && large > 0) {
        std::printf(
            "\nLine by line, time per character: 1K %.1f ns, 100K %.1f ns; ratio 100K / 1K = %.2f (flat: <= 2)\n",
            small, large, large / small);
    }
    for (const char* size : {"1000", "10000"}) {
        const std::string replaying = std::string("BM_GeminiReplaying/") + size;
        const std::string lineByLine = std::string("BM_GeminiLineByLine/") + size;
        if (t.count(replaying) && t.count(lineByLine))
            std::printf("Replaying every line so far at %s characters: %.1f times the line-by-line time\n", size,
                        t[replaying] / t[lineByLine]);
    }
    benchmark::Shutdown();
    return 0;
}
