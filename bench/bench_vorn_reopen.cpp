// Reopen of a chat box of about 50 MB and about 500 MB (threads of 200 turns,
// about 57 KB each) beside its floor and LevelDB, each timed inside a fresh
// process (the file in the page cache), five runs after one untimed warm-up
// run, medians printed side by side:
// - floor: ::read of the whole file into one buffer, then libdeflate's CRC-32
//   (the box's checksum) of every frame;
// - box: the engine opens the box: reads the file in chunks, checks every
//   frame and decodes every record into the index;
// - LevelDB: opens a database of the same records and reads and decodes
//   every one, holding them as the box's index does.
// Also the peak resident memory each side's process reached.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <leveldb/write_batch.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "bench/bench_vorn_peers.h"
#include "tests/support/run_task.h"
#include "vorn/vorn_impl.h"

using benchrec::ChatThread;

namespace {

constexpr int kThreadsPer50MB = 880;
constexpr int kRuns = 5;

// The stores' folder: the run's own, or one given with --fill to keep them
// for a profiler (--fill MB FOLDER, then --fresh-open vorn FOLDER/vorn-MB MB).
QString& storeBase() {
    static QString base;
    return base;
}

QString storeDir(const char* side, int mb) {
    if (storeBase().isEmpty()) storeBase() = benchpeer::benchFolder();
    return storeBase() + QStringLiteral("/%1-%2").arg(QLatin1String(side)).arg(mb);
}

int threadsFor(int mb) { return kThreadsPer50MB * mb / 50; }

// Fills both stores with the same records, 100 threads a batch, made as they go.
void fill(int mb) {
    const QString vornDir = storeDir("vorn", mb), levelDir = storeDir("level", mb);
    if (QFileInfo::exists(vornDir + "/threads.vorn")) return;
    QDir().mkpath(vornDir);
    QDir().mkpath(levelDir);
    vorn::VornImpl engine;
    benchrec::registerChatAdapters(engine);
    engine.init(vornDir);
    auto box = orvina::test::runTask(engine.openBox<ChatThread>("threads"));
    auto db = benchpeer::openLevel(levelDir);
    const int threads = threadsFor(mb);
    for (int i = 0; i < threads; i += 100) {
        std::vector<std::pair<vorn::Key, std::shared_ptr<ChatThread>>> batch;
        leveldb::WriteBatch levelBatch;
        for (int j = i; j < std::min(i + 100, threads); ++j) {
            const QString key = QStringLiteral("query_threads/%1").arg(j);
            auto t = benchrec::makeThread(j, 200, 200);
            levelBatch.Put(key.toStdString(), benchpeer::encode(t));
            batch.emplace_back(vorn::Key(key), std::move(t));
        }
        orvina::test::runTask(box->putAll(std::move(batch)));
        db->Write(leveldb::WriteOptions(), &levelBatch);
    }
    orvina::test::runTask(box->close());
    db->CompactRange(nullptr, nullptr);  // its background work done before anything is timed
}

long long peakKB() { return benchpeer::memoryKB("VmHWM:"); }

// One open in this process: prints the milliseconds, the records and the
// peak memory, then ends without freeing anything (not part of an open).
int freshOpen(const QString& side, const QString& dir, int mb) {
    QElapsedTimer clock;
    clock.start();
    std::size_t records = 0;
    if (side == "floor") {
        std::vector<char> buffer;
        benchmark::DoNotOptimize(benchpeer::readAndChecksum(dir + "/threads.vorn", buffer));
        records = static_cast<std::size_t>(threadsFor(mb));
    } else if (side == "vorn") {
        auto* engine = new vorn::VornImpl;  // never freed: the process ends
        benchrec::registerChatAdapters(*engine);
        engine->init(dir);
        records = orvina::test::runTask(engine->openBox<ChatThread>("threads"))->length();
    } else {
        auto* held = new std::vector<std::shared_ptr<ChatThread>>(benchpeer::readAllLevel(dir));
        records = held->size();
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%f %zu %lld\n", ms, records, peakKB());
    std::fflush(stdout);
    std::_Exit(0);
}

struct Runs {
    std::vector<double> ms;
    long long peakKB = 0;
    double median() const {
        if (ms.empty()) return 0;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};
std::map<std::pair<std::string, int>, Runs>& results() {
    static std::map<std::pair<std::string, int>, Runs> r;
    return r;
}

void reopen(benchmark::State& state, const char* side) {
    const int mb = static_cast<int>(state.range(0));
    fill(mb);
    auto run = [&](Runs* into) -> bool {
        QProcess p;
        const QString dir = storeDir(std::strcmp(side, "level") == 0 ? "level" : "vorn", mb);
        p.start(QCoreApplication::applicationFilePath(), {"--fresh-open", side, dir, QString::number(mb)});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) return false;
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 3 || out[1].toInt() != threadsFor(mb)) return false;
        if (into) {
            into->ms.push_back(out[0].toDouble());
            into->peakKB = std::max(into->peakKB, out[2].toLongLong());
        }
        return true;
    };
    if (!run(nullptr)) state.SkipWithError("the fresh open failed");
    Runs& r = results()[{side, mb}];
    for (auto _ : state) {
        if (!run(&r)) {
            state.SkipWithError("the fresh open failed");
            break;
        }
        state.SetIterationTime(r.ms.back() / 1e3);
    }
    state.counters["median_ms"] = r.median();
    state.counters["peak_MB"] = double(r.peakKB) / 1e3;
}

void BM_Reopen_Floor(benchmark::State& s) { reopen(s, "floor"); }
void BM_Reopen_Vorn(benchmark::State& s) { reopen(s, "vorn"); }
void BM_Reopen_LevelDB(benchmark::State& s) { reopen(s, "level"); }

}  // namespace

// Arg: the box's size in MB. Each size runs floor, box and LevelDB in turn.
BENCHMARK(BM_Reopen_Floor)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_Reopen_Vorn)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_Reopen_LevelDB)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_Reopen_Floor)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_Reopen_Vorn)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_Reopen_LevelDB)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--fresh-open") == 0)
        return freshOpen(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "--fill") == 0) {
        storeBase() = QString::fromLocal8Bit(argv[3]);
        fill(std::atoi(argv[2]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nReopen, medians of %d fresh processes (ms; file in the page cache):\n", kRuns);
    for (const int mb : {50, 500}) {
        const double floor = results()[{"floor", mb}].median(), box = results()[{"vorn", mb}].median(),
                     level = results()[{"level", mb}].median();
        if (floor == 0 || box == 0) continue;
        std::printf("  %3d MB: floor %.1f | box %.1f (%.2fx floor, target <= 2.0) | LevelDB %.1f (box %.2fx LevelDB, "
                    "target <= 1.0) | peak memory box %.0f MB, LevelDB %.0f MB, floor %.0f MB\n",
                    mb, floor, box, box / floor, level, level > 0 ? box / level : 0,
                    double(results()[{"vorn", mb}].peakKB) / 1e3, double(results()[{"level", mb}].peakKB) / 1e3,
                    double(results()[{"floor", mb}].peakKB) / 1e3);
    }
    return 0;
}
