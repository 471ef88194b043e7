#include <benchmark/benchmark.h>

#include "engine/standard_codec.h"

using namespace orvina::engine;

namespace {
Value prompts(int n) {
    ValueList list;
    for (int i = 0; i < n; ++i)
        list.push_back(ValueMap{{"promptTitle", QStringLiteral("Prompt %1").arg(i)},
                                {"prompt", QString(200, QLatin1Char('x'))},
                                {"pinned", i % 2 == 0},
                                {"creativity", 0.7}});
    return Value(list);
}
}  // namespace

static void BM_EncodeDecode(benchmark::State& state) {
    const Value v = prompts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QByteArray bytes = StandardMessageCodec::encode(v);
        benchmark::DoNotOptimize(StandardMessageCodec::decode(bytes));
    }
}
BENCHMARK(BM_EncodeDecode)->Arg(10)->Arg(1000);

BENCHMARK_MAIN();
