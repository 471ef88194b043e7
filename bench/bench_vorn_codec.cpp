// Encoding and decoding a batch of chat-sized frames, beside the CRC-32 of
// the same bytes alone. The counters give bytes per second for each.
#include <benchmark/benchmark.h>

#include "bench/bench_vorn_records.h"
#include "vorn/builtin_adapters.h"
#include "vorn/crc32.h"

namespace {

constexpr int kBatch = 64;

struct Fixture {
    vorn::TypeRegistryImpl registry;
    std::vector<vorn::FramePtr> frames;
    QByteArray encoded;
    Fixture() {
        vorn::registerBuiltinAdapters(registry);
        benchrec::registerChatAdapters(registry);
        for (int i = 0; i < kBatch; ++i)
            frames.push_back(vorn::Frame::make(QStringLiteral("query_threads/%1").arg(i),
                                               vorn::Value::record(benchrec::makeThread(i))));
        vorn::BinaryWriterImpl w(&registry);
        for (const auto& f : frames) w.writeFrame(*f);
        encoded = w.toBytes().toByteArray();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

}  // namespace

static void BM_EncodeChatBatch(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) {
        vorn::BinaryWriterImpl w(&fx.registry);
        for (const auto& f : fx.frames) w.writeFrame(*f);
        benchmark::DoNotOptimize(w.toBytes().data());
    }
    state.SetBytesProcessed(state.iterations() * fx.encoded.size());
    state.counters["frame_bytes"] = static_cast<double>(fx.encoded.size()) / kBatch;
}
BENCHMARK(BM_EncodeChatBatch);

static void BM_DecodeChatBatch(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) {
        vorn::BinaryReaderImpl r(fx.encoded, &fx.registry);
        int n = 0;
        while (vorn::FramePtr f = r.readFrame(r.position())) ++n;
        if (n != kBatch) state.SkipWithError("decode lost frames");
    }
    state.SetBytesProcessed(state.iterations() * fx.encoded.size());
}
BENCHMARK(BM_DecodeChatBatch);

static void BM_Crc32Alone(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(vorn::Crc32::compute(fx.encoded.constData(), 0, fx.encoded.size()));
    state.SetBytesProcessed(state.iterations() * fx.encoded.size());
}
BENCHMARK(BM_Crc32Alone);

BENCHMARK_MAIN();
