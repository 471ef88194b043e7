// The box store beside SQLite (WAL, synchronous=NORMAL) and LevelDB, on the
// same 10,000 chat-sized records: single puts, batched puts, gets, reopening
// a ~20 MB box, and compaction. The peers store the records' encoded bytes.
// After the run a table gives each of our timings as a ratio to the peers'.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>

#include "bench/bench_vorn_records.h"
#include "tests/vorn/wait_task.h"
#include "vorn/crc32.h"
#include "vorn/vorn_impl.h"

namespace {

constexpr int kRecords = 10000;
constexpr int kBatch = 100;

struct Data {
    std::vector<std::shared_ptr<benchrec::ChatThread>> threads;
    std::vector<QString> keys;
    std::vector<std::string> encoded;  // what the peers store
    Data() {
        vorn::TypeRegistryImpl reg;
        benchrec::registerChatAdapters(reg);
        for (int i = 0; i < kRecords; ++i) {
            threads.push_back(benchrec::makeThread(i, 6, 700));
            keys.push_back(QStringLiteral("query_threads/%1").arg(threads.back()->no));
            vorn::BinaryWriterImpl w(&reg);
            w.write(vorn::Value::record(threads.back()));
            encoded.emplace_back(w.toBytes().data(), w.toBytes().size());
        }
    }
};

Data& data() {
    static Data d;
    return d;
}

QTemporaryDir& tmp() {
    static QTemporaryDir d;
    return d;
}

QString freshDir(const char* name) {
    const QString path = tmp().path() + "/" + name;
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
        return vorn::test::waitTask(engine.openBox<benchrec::ChatThread>("threads"));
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
        vorn::test::waitTask(putAllBatched(box));
        vorn::test::waitTask(box->close());
        return h;
    }();
    return home;
}

// ---- SQLite -----------------------------------------------------------------
struct Sqlite {
    sqlite3* db = nullptr;
    sqlite3_stmt* put = nullptr;
    sqlite3_stmt* get = nullptr;
    explicit Sqlite(const QString& dir) {
        sqlite3_open((dir + "/store.db").toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                         "CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY, v BLOB);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(k, v) VALUES(?, ?)", -1, &put, nullptr);
        sqlite3_prepare_v2(db, "SELECT v FROM kv WHERE k = ?", -1, &get, nullptr);
    }
    ~Sqlite() {
        sqlite3_finalize(put);
        sqlite3_finalize(get);
        sqlite3_close(db);
    }
    void insert(int i) {
        const QByteArray k = data().keys[i].toUtf8();
        sqlite3_bind_text(put, 1, k.constData(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(put, 2, data().encoded[i].data(), static_cast<int>(data().encoded[i].size()), SQLITE_STATIC);
        sqlite3_step(put);
        sqlite3_reset(put);
    }
};

// ---- LevelDB ----------------------------------------------------------------
std::unique_ptr<leveldb::DB> openLevel(const QString& dir) {
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* db = nullptr;
    leveldb::DB::Open(options, (dir + "/level").toStdString(), &db);
    return std::unique_ptr<leveldb::DB>(db);
}

void report(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kRecords); }

}  // namespace

// ---- puts one at a time ----
static void BM_Vorn_PutSingle(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Engine e(freshDir("vorn-single"));
        auto box = e.open();
        state.ResumeTiming();
        vorn::test::waitTask(putAllSingly(box));
        state.PauseTiming();
        vorn::test::waitTask(box->close());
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
    }
    report(state);
}
static void BM_LevelDB_PutSingle(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = openLevel(freshDir("level-single"));
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i)
            db->Put(leveldb::WriteOptions(), data().keys[i].toStdString(), data().encoded[i]);
    }
    report(state);
}

// ---- puts in batches of 100 ----
static void BM_Vorn_PutBatch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Engine e(freshDir("vorn-batch"));
        auto box = e.open();
        state.ResumeTiming();
        vorn::test::waitTask(putAllBatched(box));
        state.PauseTiming();
        vorn::test::waitTask(box->close());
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
            for (int j = i; j < i + kBatch; ++j) batch.Put(data().keys[j].toStdString(), data().encoded[j]);
            db->Write(leveldb::WriteOptions(), &batch);
        }
    }
    report(state);
}

// ---- gets ----
static void BM_Vorn_Get(benchmark::State& state) {
    Engine e(filledVornHome());
    auto box = e.open();
    for (auto _ : state)
        for (int i = 0; i < kRecords; ++i) benchmark::DoNotOptimize(box->get(data().keys[i]));
    vorn::test::waitTask(box->close());
    report(state);
}
static void BM_Sqlite_Get(benchmark::State& state) {
    Sqlite db(freshDir("sqlite-get"));
    sqlite3_exec(db.db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRecords; ++i) db.insert(i);
    sqlite3_exec(db.db, "COMMIT", nullptr, nullptr, nullptr);
    for (auto _ : state)
        for (int i = 0; i < kRecords; ++i) {
            const QByteArray k = data().keys[i].toUtf8();
            sqlite3_bind_text(db.get, 1, k.constData(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(db.get) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_blob(db.get, 0));
            sqlite3_reset(db.get);
        }
    report(state);
}
static void BM_LevelDB_Get(benchmark::State& state) {
    auto db = openLevel(freshDir("level-get"));
    for (int i = 0; i < kRecords; ++i) db->Put(leveldb::WriteOptions(), data().keys[i].toStdString(), data().encoded[i]);
    std::string v;
    for (auto _ : state)
        for (int i = 0; i < kRecords; ++i) db->Get(leveldb::ReadOptions(), data().keys[i].toStdString(), &v);
    report(state);
}

// ---- reopening the ~20 MB box, beside reading and checksumming its file ----
static void BM_Vorn_Reopen(benchmark::State& state) {
    const QString home = filledVornHome();
    state.counters["file_MB"] = QFileInfo(home + "/threads.vorn").size() / 1e6;
    for (auto _ : state) {
        Engine e(home);
        auto box = e.open();
        if (box->length() != kRecords) state.SkipWithError("lost records");
        state.PauseTiming();
        vorn::test::waitTask(box->close());
        state.ResumeTiming();
    }
}
static void BM_ReadAndChecksumFile(benchmark::State& state) {
    const QString path = filledVornHome() + "/threads.vorn";
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        // The checksum of every frame, as the loader checks them.
        qsizetype pos = 0;
        std::uint32_t sum = 0;
        while (pos + 8 <= bytes.size()) {
            const auto n = qFromLittleEndian<std::uint32_t>(bytes.constData() + pos);
            sum ^= vorn::Crc32::compute(bytes.constData(), pos, n - 4);
            pos += n;
        }
        benchmark::DoNotOptimize(sum);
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
    for (auto _ : state) {
        // Open and read every record, as the box does when it opens.
        Sqlite db(dir);
        sqlite3_stmt* all = nullptr;
        sqlite3_prepare_v2(db.db, "SELECT k, v FROM kv", -1, &all, nullptr);
        while (sqlite3_step(all) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_blob(all, 1));
        sqlite3_finalize(all);
    }
}
static void BM_LevelDB_Reopen(benchmark::State& state) {
    const QString dir = freshDir("level-reopen");
    {
        auto db = openLevel(dir);
        for (int i = 0; i < kRecords; ++i) db->Put(leveldb::WriteOptions(), data().keys[i].toStdString(), data().encoded[i]);
    }
    for (auto _ : state) {
        auto db = openLevel(dir);
        std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
        for (it->SeekToFirst(); it->Valid(); it->Next()) benchmark::DoNotOptimize(it->value().data());
    }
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
        vorn::test::waitTask(box->compact());
        state.PauseTiming();
        vorn::test::waitTask(box->close());
        state.ResumeTiming();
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
                db->Put(leveldb::WriteOptions(), data().keys[i].toStdString(), data().encoded[i]);
        state.ResumeTiming();
        db->CompactRange(nullptr, nullptr);
    }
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
STORE_BENCH(BM_ReadAndChecksumFile);
STORE_BENCH(BM_Sqlite_Reopen);
STORE_BENCH(BM_LevelDB_Reopen);
STORE_BENCH(BM_Vorn_Compact);
STORE_BENCH(BM_Sqlite_Vacuum);
STORE_BENCH(BM_LevelDB_CompactRange);

namespace {
// Keeps each benchmark's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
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
    std::printf("\nTime as a ratio to the peer (below 1 is faster):\n");
    for (const char* op : {"PutSingle", "PutBatch", "Get", "Reopen"}) {
        printRatio(reporter, std::string("BM_Vorn_") + op + "/iterations:5", std::string("BM_Sqlite_") + op + "/iterations:5");
        printRatio(reporter, std::string("BM_Vorn_") + op + "/iterations:5", std::string("BM_LevelDB_") + op + "/iterations:5");
    }
    printRatio(reporter, "BM_Vorn_Reopen/iterations:5", "BM_ReadAndChecksumFile/iterations:5");
    printRatio(reporter, "BM_Vorn_Compact/iterations:5", "BM_Sqlite_Vacuum/iterations:5");
    printRatio(reporter, "BM_Vorn_Compact/iterations:5", "BM_LevelDB_CompactRange/iterations:5");
    benchmark::Shutdown();
    return 0;
}
