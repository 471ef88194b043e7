// The system clock's waits below and around one millisecond, on a running
// event loop: each run awaits one sleepFor of the given length and reports the
// time it really took. Both kinds of wait are timed the same way; a 100 µs
// and a 500 µs wait must stay below 1 ms (a timerfd serves them), whole
// milliseconds go to a precise QTimer. The ratio printed is the real wait
// over the asked one.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

namespace {

QCoro::Task<> oneWait(orvina::platform::Clock& clock, std::chrono::microseconds delay) {
    auto sleeping = clock.sleepFor(delay);
    co_await sleeping;
}

void BM_SleepFor(benchmark::State& state) {
    orvina::platform::SystemClock clock;
    const std::chrono::microseconds delay(state.range(0));
    for (auto _ : state) QCoro::waitFor(oneWait(clock, delay));
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::int64_t, double> usPerWait;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                const std::string name = r.benchmark_name();
                usPerWait[std::stoll(name.substr(name.find('/') + 1))] = r.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_SleepFor)->Arg(100)->Arg(500)->Arg(1000)->Arg(1100)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nReal wait / asked wait:\n");
    for (const auto& [asked, real] : reporter.usPerWait)
        std::printf("  %5lld µs asked: %7.1f µs real, ratio %.2f\n", static_cast<long long>(asked), real,
                    real / static_cast<double>(asked));
    benchmark::Shutdown();
    return 0;
}
