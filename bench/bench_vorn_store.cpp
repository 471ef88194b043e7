// The box store beside SQLite and LevelDB on the same 10,000 chat-sized
// records: single puts, batched puts, gets, reopening a ~36 MB store, and
// compaction; the storage part of a reopen beside reading and checksumming
// the file; and the typing pattern (one 30 KB thread rewritten 600 times) with
// the longest event-loop stall it causes.
//
// Every side does the same work: the peers encode each record with the box
// codec before they store it and decode every value they read, and every
// side's close is timed. Durability, the same for all: no side syncs a write
// to the disk; each write is in the operating system's page cache when it
// is acknowledged (box: one write() per batch; LevelDB: sync=false, one
// write() per batch into its log; SQLite: WAL with synchronous=NORMAL).
// After the run a table gives each of our timings as a ratio to the peers'.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>

#include "bench/bench_vorn_peers.h"
#include "bench/bench_vorn_records.h"
#include "tests/support/run_task.h"
#include "vorn/crc32.h"
#include "vorn/storage_backend.h"
#include "vorn/vorn_impl.h"

namespace {

constexpr int kRecords = 10000;
constexpr int kBatch = 100;

using benchpeer::decode;
using benchpeer::encode;
using benchpeer::openLevel;

struct Data {
    std::vector<std::shared_ptr<benchrec::ChatThread>> threads;
    std::vector<QString> keys;
    std::vector<std::string> keyBytes;
    Data() {
        for (int i = 0; i < kRecords; ++i) {
            threads.push_back(benchrec::makeThread(i, 6, 700));
            keys.push_back(QStringLiteral("query_threads/%1").arg(threads.back()->no));
            keyBytes.push_back(keys.back().toStdString());
        }
    }
};

Data& data() {
    static Data d;
    return d;
}

QString freshDir(const char* name) {
    const QString path = benchpeer::benchFolder() + "/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

struct Engine {
    vorn::VornImpl engine;
    explicit Engine(const QString& home) {
        benchrec::registerChatAdapters(engine);
        engine.init(home);
    }
    std::shared_ptr<vorn::Box<benchrec::ChatThread>> open() {
        return orvina::test::runTask(engine.openBox<benchrec::ChatThread>("threads"));
    }
};

QCoro::Task<> putAllSingly(std::shared_ptr<vorn::Box<benchrec::ChatThread>> box) {
    Data& d = data();
    for (int i = 0; i < kRecords; ++i) {
        QCoro::Task<> t = box->put(d.keys[i], d.threads[i]);
        co_await t;
    }
}

QCoro::Task<> putAllBatched(std::shared_ptr<vorn::Box<benchrec::ChatThread>> box) {
    Data& d = data();
    for (int i = 0; i < kRecords; i += kBatch) {
        std::vector<std::pair<vorn::Key, std::shared_ptr<benchrec::ChatThread>>> batch;
        for (int j = i; j < i + kBatch; ++j) batch.emplace_back(d.keys[j], d.threads[j]);
        QCoro::Task<> t = box->putAll(std::move(batch));
        co_await t;
    }
}

// A filled box directory, made once.
QString filledVornHome() {
    static const QString home = [] {
        const QString h = freshDir("vorn-filled");
        Engine e(h);
        auto box = e.open();
        orvina::test::runTask(putAllBatched(box));
        orvina::test::runTask(box->close());
        return h;
    }();
    return home;
}

// Encodes record i and stores it.
struct Sqlite : benchpeer::Sqlite {
    using benchpeer::Sqlite::Sqlite;
    void insert(int i) { benchpeer::Sqlite::insert(data().keyBytes[i], encode(data().threads[i])); }
};

void report(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kRecords); }

}  // namespace

// ---- puts one at a time ----
static void BM_Vorn_PutSingle(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto e = std::make_unique<Engine>(freshDir("vorn-single"));
        auto box = e->open();
        state.ResumeTiming();
        orvina::test::runTask(putAllSingly(box));
        orvina::test::runTask(box->close());
        state.PauseTiming();
        box.reset();
        e.reset();
        state.ResumeTiming();
    }
    report(state);
}
static void BM_Sqlite_PutSingle(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<Sqlite>(freshDir("sqlite-single"));
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i) db->insert(i);
        db.reset();
    }
    report(state);
}
static void BM_LevelDB_PutSingle(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = openLevel(freshDir("level-single"));
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i)
            db->Put(leveldb::WriteOptions(), data().keyBytes[i], encode(data().threads[i]));
        db.reset();
    }
    report(state);
}

// ---- puts in batches of 100 ----
static void BM_Vorn_PutBatch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto e = std::make_unique<Engine>(freshDir("vorn-batch"));
        auto box = e->open();
        state.ResumeTiming();
        orvina::test::runTask(putAllBatched(box));
        orvina::test::runTask(box->close());
        state.PauseTiming();
        box.reset();
        e.reset();
        state.ResumeTiming();
    }
    report(state);
}
static void BM_Sqlite_PutBatch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<Sqlite>(freshDir("sqlite-batch"));
        state.ResumeTiming();
        for (int i = 0; i < kRecords; i += kBatch) {
            sqlite3_exec(db->db, "BEGIN", nullptr, nullptr, nullptr);
            for (int j = i; j < i + kBatch; ++j) db->insert(j);
            sqlite3_exec(db->db, "COMMIT", nullptr, nullptr, nullptr);
        }
        db.reset();
    }
    report(state);
}
static void BM_LevelDB_PutBatch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = openLevel(freshDir("level-batch"));
        state.ResumeTiming();
        for (int i = 0; i < kRecords; i += kBatch) {
            leveldb::WriteBatch batch;
            for (int j = i; j < i + kBatch; ++j) batch.Put(data().keyBytes[j], encode(data().threads[j]));
            db->Write(leveldb::WriteOptions(), &batch);
        }
        db.reset();
    }
    report(state);
}

// ---- gets ----
static void BM_Vorn_Get(benchmark::State& state) {
    Engine e(filledVornHome());
    auto box = e.open();
    for (auto _ : state)
        for (int i = 0; i < kRecords; ++i) benchmark::DoNotOptimize(box->get(data().keys[i]));
    orvina::test::runTask(box->close());
    report(state);
}
static void BM_Sqlite_Get(benchmark::State& state) {
    Sqlite db(freshDir("sqlite-get"));
    sqlite3_exec(db.db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRecords; ++i) db.insert(i);
    sqlite3_exec(db.db, "COMMIT", nullptr, nullptr, nullptr);
    for (auto _ : state)
        for (int i = 0; i < kRecords; ++i) {
            const std::string& k = data().keyBytes[i];
            sqlite3_bind_text(db.get, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
            if (sqlite3_step(db.get) == SQLITE_ROW)
                benchmark::DoNotOptimize(decode(static_cast<const char*>(sqlite3_column_blob(db.get, 0)),
                                                static_cast<std::size_t>(sqlite3_column_bytes(db.get, 0))));
            sqlite3_reset(db.get);
        }
    report(state);
}
static void BM_LevelDB_Get(benchmark::State& state) {
    auto db = openLevel(freshDir("level-get"));
    for (int i = 0; i < kRecords; ++i) db->Put(leveldb::WriteOptions(), data().keyBytes[i], encode(data().threads[i]));
    std::string v;
    for (auto _ : state)
        for (int i = 0; i < kRecords; ++i) {
            db->Get(leveldb::ReadOptions(), data().keyBytes[i], &v);
            benchmark::DoNotOptimize(decode(v.data(), v.size()));
        }
    report(state);
}

// ---- reopening the ~36 MB store: open, read and decode every value, close ----
static void BM_Vorn_Reopen(benchmark::State& state) {
    const QString home = filledVornHome();
    state.counters["file_MB"] = QFileInfo(home + "/threads.vorn").size() / 1e6;
    for (auto _ : state) {
        auto e = std::make_unique<Engine>(home);
        auto box = e->open();  // reads the file, checks every frame, decodes every value into the index
        if (box->length() != kRecords) state.SkipWithError("lost records");
        orvina::test::runTask(box->close());
        // Freeing the records held in memory is left out, as for the peers.
        state.PauseTiming();
        box.reset();
        e.reset();
        state.ResumeTiming();
    }
}
// The storage part of the reopen: read the file in chunks and find and
// check every frame (resync and all), before any value is decoded.
static void BM_Vorn_ReopenStorage(benchmark::State& state) {
    const QString path = filledVornHome() + "/threads.vorn";
    for (auto _ : state)
        if (benchpeer::scanFile(path).frames.size() != static_cast<std::size_t>(kRecords))
            state.SkipWithError("lost frames");
}
// The floor: ::read the file into a reused buffer and checksum every frame
// with the same CRC-32 (libdeflate's).
static void BM_ReadAndChecksumFile(benchmark::State& state) {
    const QString path = filledVornHome() + "/threads.vorn";
    std::vector<char> buffer;
    benchmark::DoNotOptimize(benchpeer::readAndChecksum(path, buffer));  // warm-up: the buffer is allocated untimed
    for (auto _ : state) benchmark::DoNotOptimize(benchpeer::readAndChecksum(path, buffer));
}
template <class ReadAll>
static void peerReopen(benchmark::State& state, const QString& dir, ReadAll readAll) {
    for (auto _ : state) {
        std::vector<std::shared_ptr<benchrec::ChatThread>> held = readAll(dir);
        if (held.size() != static_cast<std::size_t>(kRecords)) state.SkipWithError("lost records");
        state.PauseTiming();
        held.clear();
        state.ResumeTiming();
    }
}
static void BM_Sqlite_Reopen(benchmark::State& state) {
    const QString dir = freshDir("sqlite-reopen");
    {
        Sqlite db(dir);
        sqlite3_exec(db.db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRecords; ++i) db.insert(i);
        sqlite3_exec(db.db, "COMMIT", nullptr, nullptr, nullptr);
    }
    peerReopen(state, dir, benchpeer::readAllSqlite);
}
static void BM_LevelDB_Reopen(benchmark::State& state) {
    const QString dir = freshDir("level-reopen");
    {
        auto db = openLevel(dir);
        for (int i = 0; i < kRecords; ++i)
            db->Put(leveldb::WriteOptions(), data().keyBytes[i], encode(data().threads[i]));
    }
    peerReopen(state, dir, benchpeer::readAllLevel);
}

// ---- compaction of a store where every record was written twice ----
static void BM_Vorn_Compact(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString home = freshDir("vorn-compact");
        {
            // Every record twice: half of the file is superseded frames.
            QFile in(filledVornHome() + "/threads.vorn");
            in.open(QIODevice::ReadOnly);
            const QByteArray bytes = in.readAll();
            QFile out(home + "/threads.vorn");
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            out.write(bytes);
        }
        Engine e(home);
        auto box = e.open();
        state.ResumeTiming();
        orvina::test::runTask(box->compact());
        orvina::test::runTask(box->close());
    }
}
static void BM_Sqlite_Vacuum(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Sqlite db(freshDir("sqlite-vacuum"));
        for (int round = 0; round < 2; ++round) {
            sqlite3_exec(db.db, "BEGIN", nullptr, nullptr, nullptr);
            for (int i = 0; i < kRecords; ++i) db.insert(i);
            sqlite3_exec(db.db, "COMMIT", nullptr, nullptr, nullptr);
        }
        state.ResumeTiming();
        sqlite3_exec(db.db, "VACUUM", nullptr, nullptr, nullptr);
    }
}
static void BM_LevelDB_CompactRange(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = openLevel(freshDir("level-compact"));
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < kRecords; ++i)
                db->Put(leveldb::WriteOptions(), data().keyBytes[i], encode(data().threads[i]));
        state.ResumeTiming();
        db->CompactRange(nullptr, nullptr);
    }
}

// ---- the typing pattern: one 30 KB thread rewritten 600 times ----
// As the typing queue does: one character more per event-loop turn, the
// whole thread put and waited for each time, in a box of N threads of
// about 30 KB. A zero-interval heartbeat on the same event loop measures
// the longest stretch the loop could not run (compactions included).
namespace {
constexpr int kRewrites = 600;

using benchpeer::nextLoopTurn;

// One character more in the thread's last message per event-loop turn, then
// store(): the whole thread put and waited for, or (for the baseline) only
// encoded.
QCoro::Task<> typeInto(std::shared_ptr<benchrec::ChatThread> thread, std::function<QCoro::Task<>()> store) {
    benchrec::Message& m = *thread->turns.back()->messages.back();
    QString text = m.contents.find(vorn::Value(QStringLiteral("messageContent")))->toString();
    for (int i = 0; i < kRewrites; ++i) {
        QCoro::Task<> turn = nextLoopTurn();
        co_await turn;
        text += QLatin1Char('a' + i % 26);
        m.contents.insert(QStringLiteral("messageContent"), text);
        QCoro::Task<> stored = store();
        co_await stored;
    }
}

QCoro::Task<> rewrite(std::shared_ptr<vorn::Box<benchrec::ChatThread>> box, QString key,
                      std::shared_ptr<benchrec::ChatThread> thread) {
    return typeInto(thread, [box, key, thread] { return box->put(key, thread); });
}

// The same loop without the store: what the machine itself lets the event loop do.
QCoro::Task<> encodeOnly(std::shared_ptr<benchrec::ChatThread> thread) {
    return typeInto(thread, [thread]() -> QCoro::Task<> {
        benchmark::DoNotOptimize(encode(thread));
        co_return;
    });
}

// Runs task on the event loop beside a zero-interval heartbeat; returns the
// longest gap between two beats, in ms.
double longestStall(QCoro::Task<> task) {
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    clock.start();
    heartbeat.start();
    orvina::test::runTask(std::move(task));
    heartbeat.stop();
    worst = std::max(worst, clock.nsecsElapsed() - last);
    return worst / 1e6;
}
}  // namespace

static void BM_TypingWithoutStore(benchmark::State& state) {
    double worstStallMs = 0;
    auto thread = benchrec::makeThread(1, 10, 5000);
    // As long as a store run lasts (about a dozen times longer), so that it
    // sees the machine's preemptions as often.
    for (auto _ : state)
        for (int round = 0; round < 12; ++round)
            worstStallMs = std::max(worstStallMs, longestStall(encodeOnly(thread)));
    state.counters["max_stall_ms"] = worstStallMs;
}

static void BM_Vorn_TypingRewrite(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    double worstStallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString home = freshDir("vorn-typing");
        Engine e(home);
        auto box = e.open();
        std::vector<std::pair<vorn::Key, std::shared_ptr<benchrec::ChatThread>>> all;
        std::shared_ptr<benchrec::ChatThread> target;
        for (int i = 0; i < threads; ++i) {
            auto t = benchrec::makeThread(i, 10, 5000);  // about 30 KB encoded
            if (i == threads / 2) target = t;
            all.emplace_back(QStringLiteral("query_threads/%1").arg(t->no), t);
        }
        const QString key = all[static_cast<std::size_t>(threads / 2)].first.toString();
        orvina::test::runTask(box->putAll(std::move(all)));
        state.counters["record_KB"] = encode(target).size() / 1e3;

        state.ResumeTiming();
        const double stall = longestStall(rewrite(box, key, target));
        state.PauseTiming();
        worstStallMs = std::max(worstStallMs, stall);
        orvina::test::runTask(box->close());
        state.ResumeTiming();
    }
    state.counters["max_stall_ms"] = worstStallMs;
}

#define STORE_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(5)
STORE_BENCH(BM_Vorn_PutSingle);
STORE_BENCH(BM_Sqlite_PutSingle);
STORE_BENCH(BM_LevelDB_PutSingle);
STORE_BENCH(BM_Vorn_PutBatch);
STORE_BENCH(BM_Sqlite_PutBatch);
STORE_BENCH(BM_LevelDB_PutBatch);
STORE_BENCH(BM_Vorn_Get);
STORE_BENCH(BM_Sqlite_Get);
STORE_BENCH(BM_LevelDB_Get);
STORE_BENCH(BM_Vorn_Reopen);
STORE_BENCH(BM_Vorn_ReopenStorage);
STORE_BENCH(BM_ReadAndChecksumFile);
STORE_BENCH(BM_Sqlite_Reopen);
STORE_BENCH(BM_LevelDB_Reopen);
STORE_BENCH(BM_Vorn_Compact);
STORE_BENCH(BM_Sqlite_Vacuum);
STORE_BENCH(BM_LevelDB_CompactRange);
BENCHMARK(BM_Vorn_TypingRewrite)->Arg(400)->Arg(1200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TypingWithoutStore)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {
// Keeps each benchmark's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
                for (const auto& [name, counter] : r.counters) counters[r.benchmark_name()][name] = counter.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, std::map<std::string, double>> counters;
};

void printRatio(const RatioReporter& r, const std::string& ours, const std::string& peer) {
    auto a = r.times.find(ours), b = r.times.find(peer);
    if (a == r.times.end() || b == r.times.end()) return;
    std::printf("  %-28s / %-28s = %.2fx\n", ours.c_str(), peer.c_str(), a->second / b->second);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string it = "/iterations:5";
    std::printf(
        "\nDurability of every side: acknowledged once in the page cache, never synced per write\n"
        "  (box: one write() per batch; LevelDB: WriteOptions.sync=false; SQLite: WAL, synchronous=NORMAL).\n"
        "The peers encode and decode every record with the box codec; every side's close is timed.\n");
    std::printf("\nTime as a ratio to the peer (below 1 is faster):\n");
    for (const char* op : {"PutSingle", "PutBatch", "Get", "Reopen"}) {
        printRatio(reporter, std::string("BM_Vorn_") + op + it, std::string("BM_Sqlite_") + op + it);
        printRatio(reporter, std::string("BM_Vorn_") + op + it, std::string("BM_LevelDB_") + op + it);
    }
    printRatio(reporter, "BM_Vorn_ReopenStorage" + it, "BM_ReadAndChecksumFile" + it);
    printRatio(reporter, "BM_Vorn_Compact" + it, "BM_Sqlite_Vacuum" + it);
    printRatio(reporter, "BM_Vorn_Compact" + it, "BM_LevelDB_CompactRange" + it);
    for (const char* n : {"400", "1200"}) {
        const std::string name = std::string("BM_Vorn_TypingRewrite/") + n + "/iterations:3";
        auto c = reporter.counters.find(name);
        if (c == reporter.counters.end()) continue;
        std::printf("  typing pattern, %4s threads of %.0f KB: longest event-loop stall %.2f ms\n", n,
                    c->second["record_KB"], c->second["max_stall_ms"]);
    }
    auto base = reporter.counters.find("BM_TypingWithoutStore/iterations:3");
    if (base != reporter.counters.end())
        std::printf("  the same loop without the store (the machine's own noise): %.2f ms\n",
                    base->second["max_stall_ms"]);
    benchmark::Shutdown();
    return 0;
}
