// The box store the way the chat drives it, in a box of about 50 MB (880
// threads of 200 turns), beside LevelDB, RocksDB and SQLite at the same
// durability (no side syncs a write: box: one write() per batch; LevelDB
// and RocksDB: WriteOptions.sync=false; SQLite: WAL, synchronous=NORMAL).
// Every side encodes and decodes the records with the box codec. The stores
// live in a temporary folder (see benchFolder).
//
// - Reveal: one 1,500-character answer typed into a 2 KB thread and into a
//   200-turn thread, the whole thread put once per character with one
//   event-loop turn between puts, as the typing queue does. Each side
//   prints the bytes it wrote per revealed character (from /proc/self/io,
//   background work included, the store closed at the end), the longest put,
//   the puts over 50 ms, the mean put and the event-loop CPU time per put.
// - Full rate and paced: the 200-turn thread typed into for 10 s (at most
//   30,000 characters), once with no pause between puts but the event-loop
//   turn, once with a 2 ms timer per character. Each side prints the peak
//   size of its files beside the live data, the longest put and the peak
//   memory above what the process held before.
// - Opens of the 50 MB box, each side warmed up by one untimed run first:
//   warm (file in the page cache; in this process, with its heap used
//   before), cold (its pages written back and dropped before each run), and
//   fresh-process (a new process per run, file in the page cache, timed
//   inside it). Timed: the box's full reopen (read, check, decode every
//   record into the index), its storage part (read in chunks and check every
//   frame), the peers' reopen (every record read and decoded), and the
//   floor: ::read of the file into a reused buffer plus libdeflate's CRC of
//   every frame. Also the peak memory an open takes above what the process
//   held before it.
// A table of ratios follows the run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <QProcess>

#include <leveldb/write_batch.h>
#include <rocksdb/write_batch.h>

#include <qcoro/qcorotimer.h>

#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/bench_vorn_peers.h"
#include "tests/support/run_task.h"
#include "vorn/crc32.h"
#include "vorn/storage_backend.h"
#include "vorn/vorn_impl.h"

using benchpeer::decode;
using benchpeer::encode;
using benchrec::ChatThread;

namespace {

constexpr int kThreads = 880;
constexpr int kRevealChars = 1500;
// The long reveals: at most this many characters, for at most this long.
constexpr int kLongRevealChars = 30000;
constexpr double kLongRevealSeconds = 10;
constexpr int kPacedMs = 2;
const QString kSmallKey = QStringLiteral("query_threads/small");
const QString kLongKey = QStringLiteral("query_threads/long");

QString freshDir(const QString& name) {
    const QString path = benchpeer::benchFolder() + "/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// The 50 MB box's threads, keys first, made once; the two targets at the end.
struct History {
    std::vector<QString> keys;
    std::vector<std::string> keyBytes;
    std::vector<std::shared_ptr<ChatThread>> threads;
    std::vector<std::string> encoded;
    History() {
        for (int i = 0; i < kThreads; ++i)
            add(QStringLiteral("query_threads/%1").arg(i), benchrec::makeThread(i, 200, 200));
        add(kSmallKey, target(false));
        add(kLongKey, target(true));
    }
    void add(const QString& key, std::shared_ptr<ChatThread> t) {
        keys.push_back(key);
        keyBytes.push_back(key.toStdString());
        encoded.push_back(encode(t));
        threads.push_back(std::move(t));
    }
    // A fresh copy of a target thread: 2 KB or 200 turns, ending in an empty answer.
    static std::shared_ptr<ChatThread> target(bool longThread) {
        auto t = longThread ? benchrec::makeThread(90001, 200, 200) : benchrec::makeThread(90000, 4, 700);
        t->turns.back()->messages.back()->contents.insert(QStringLiteral("messageContent"), QString());
        return t;
    }
    long long bytes() const {
        long long n = 0;
        for (const std::string& e : encoded) n += static_cast<long long>(e.size());
        return n;
    }
};

History& history() {
    static History h;
    return h;
}

// One side of the comparison: puts a whole thread and waits for it.
struct Side {
    virtual ~Side() = default;
    virtual QCoro::Task<> put(const QString& key, const std::shared_ptr<ChatThread>& thread) = 0;
    // Ends the side's work (background work included) and closes it.
    virtual void close() = 0;
    // The bytes of the side's files now.
    virtual long long storeBytes() const = 0;
    // The bytes of its data file now (all its files, for a store of many).
    virtual long long fileBytes() const { return storeBytes(); }
};

struct VornSide final : Side {
    vorn::VornImpl engine;
    std::shared_ptr<vorn::Box<ChatThread>> box;
    QString dir;
    explicit VornSide(const QString& d) : dir(d) {
        benchrec::registerChatAdapters(engine);
        engine.init(dir);
        box = orvina::test::runTask(engine.openBox<ChatThread>("threads"));
    }
    void fill() {
        History& h = history();
        for (std::size_t i = 0; i < h.threads.size(); i += 100) {
            std::vector<std::pair<vorn::Key, std::shared_ptr<ChatThread>>> batch;
            for (std::size_t j = i; j < std::min(i + 100, h.threads.size()); ++j)
                batch.emplace_back(h.keys[j], h.threads[j]);
            orvina::test::runTask(box->putAll(std::move(batch)));
        }
        orvina::test::runTask(box->settled());
    }
    QCoro::Task<> put(const QString& key, const std::shared_ptr<ChatThread>& thread) override {
        return box->put(key, thread);
    }
    // The box object (its index and the records in it) is let go with the
    // side, so that an open's timing leaves out freeing the records, as the
    // peers' does.
    void close() override {
        if (!box) return;
        orvina::test::runTask(box->settled());
        orvina::test::runTask(box->close());
    }
    long long fileBytes() const override {
        struct stat st {};
        return ::stat(QFile::encodeName(dir + "/threads.vorn").constData(), &st) == 0 ? st.st_size : 0;
    }
    // The data file and, while a compaction runs, its new file.
    long long storeBytes() const override {
        struct stat st {};
        long long n = 0;
        for (const char* suffix : {"/threads.vorn", "/threads.vornc"})
            if (::stat(QFile::encodeName(dir + suffix).constData(), &st) == 0) n += st.st_size;
        return n;
    }
};

struct LevelSide final : Side {
    std::unique_ptr<leveldb::DB> db;
    QString dir;
    explicit LevelSide(const QString& d) : db(benchpeer::openLevel(d)), dir(d) {}
    void fill() {
        History& h = history();
        for (std::size_t i = 0; i < h.threads.size(); i += 100) {
            leveldb::WriteBatch batch;
            for (std::size_t j = i; j < std::min(i + 100, h.threads.size()); ++j)
                batch.Put(h.keyBytes[j], h.encoded[j]);
            db->Write(leveldb::WriteOptions(), &batch);
        }
        db->CompactRange(nullptr, nullptr);  // the fill's background work done before anything is measured
    }
    QCoro::Task<> put(const QString& key, const std::shared_ptr<ChatThread>& thread) override {
        db->Put(leveldb::WriteOptions(), key.toStdString(), encode(thread));
        co_return;
    }
    void close() override { db.reset(); }
    long long storeBytes() const override { return benchpeer::folderBytes(dir); }
};

struct RocksSide final : Side {
    std::unique_ptr<rocksdb::DB> db;
    QString dir;
    explicit RocksSide(const QString& d) : db(benchpeer::openRocks(d)), dir(d) {}
    void fill() {
        History& h = history();
        for (std::size_t i = 0; i < h.threads.size(); i += 100) {
            rocksdb::WriteBatch batch;
            for (std::size_t j = i; j < std::min(i + 100, h.threads.size()); ++j)
                batch.Put(h.keyBytes[j], h.encoded[j]);
            db->Write(rocksdb::WriteOptions(), &batch);
        }
        db->CompactRange(rocksdb::CompactRangeOptions(), nullptr, nullptr);
    }
    QCoro::Task<> put(const QString& key, const std::shared_ptr<ChatThread>& thread) override {
        db->Put(rocksdb::WriteOptions(), key.toStdString(), encode(thread));
        co_return;
    }
    void close() override {
        if (db) db->Close();
        db.reset();
    }
    long long storeBytes() const override { return benchpeer::folderBytes(dir); }
};

struct SqliteSide final : Side {
    std::unique_ptr<benchpeer::Sqlite> db;
    QString dir;
    explicit SqliteSide(const QString& d) : db(std::make_unique<benchpeer::Sqlite>(d)), dir(d) {}
    void fill() {
        History& h = history();
        db->exec("BEGIN");
        for (std::size_t i = 0; i < h.threads.size(); ++i) db->insert(h.keyBytes[i], h.encoded[i]);
        db->exec("COMMIT");
        db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    QCoro::Task<> put(const QString& key, const std::shared_ptr<ChatThread>& thread) override {
        db->insert(key.toStdString(), encode(thread));
        co_return;
    }
    void close() override { db.reset(); }
    long long storeBytes() const override { return benchpeer::folderBytes(dir); }
};

struct RevealFigures {
    double longestMs = 0, totalMs = 0, loopMs = 0;
    int over50 = 0;
    int chars = 0;
    long long peakStoreBytes = 0;
    long long peakFileBytes = 0;
};

// How a reveal types: how many characters, for how long at most, and the
// pause before each (0: one event-loop turn, as fast as the loop goes).
struct RevealPlan {
    int chars = kRevealChars;
    double maxSeconds = 0;  // 0: no limit
    int pauseMs = 0;
    bool sampleStore = false;
};

const QString& answerText() {
    static const QString answer = [] {
        QString a;
        while (a.size() < kLongRevealChars)
            a += QStringLiteral("Take the early train to Lyon, then walk to the old town. ");
        return a.left(kLongRevealChars);
    }();
    return answer;
}

// Types one answer into the thread, one character more per put.
QCoro::Task<> reveal(Side& side, QString key, std::shared_ptr<ChatThread> thread, RevealPlan plan, RevealFigures* out) {
    const QString& answer = answerText();
    benchrec::Message& m = *thread->turns.back()->messages.back();
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= plan.chars; ++i) {
        if (plan.maxSeconds > 0 && double(clock.nsecsElapsed()) / 1e9 >= plan.maxSeconds) break;
        if (plan.pauseMs > 0) {
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(plan.pauseMs));
            co_await pause;
        } else {
            QCoro::Task<> turn = benchpeer::nextLoopTurn();
            co_await turn;
        }
        m.contents.insert(QStringLiteral("messageContent"), answer.left(i));
        const qint64 start = clock.nsecsElapsed();
        const double cpu = benchpeer::threadCpuMs();
        QCoro::Task<> put = side.put(key, thread);
        co_await put;
        out->loopMs += benchpeer::threadCpuMs() - cpu;
        const double ms = double(clock.nsecsElapsed() - start) / 1e6;
        out->totalMs += ms;
        out->longestMs = std::max(out->longestMs, ms);
        if (ms > 50) ++out->over50;
        out->chars = i;
        if (plan.sampleStore) {
            out->peakStoreBytes = std::max(out->peakStoreBytes, side.storeBytes());
            out->peakFileBytes = std::max(out->peakFileBytes, side.fileBytes());
        }
    }
}

template <class S>
void runReveal(benchmark::State& state, const char* dirName) {
    const bool longThread = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto side = std::make_unique<S>(freshDir(dirName));
        side->fill();
        auto thread = History::target(longThread);
        const benchpeer::IoCounters before = benchpeer::readIo();
        RevealFigures f;
        state.ResumeTiming();
        orvina::test::runTask(reveal(*side, longThread ? kLongKey : kSmallKey, thread, RevealPlan{}, &f));
        side->close();
        state.PauseTiming();
        const benchpeer::IoCounters after = benchpeer::readIo();
        const double threadBytes = double(encode(thread).size());
        state.counters["thread_KB"] = threadBytes / 1e3;
        state.counters["written_KB_per_char"] = double(after.wchar - before.wchar) / kRevealChars / 1e3;
        state.counters["dirtied_KB_per_char"] = double(after.writeBytes - before.writeBytes) / kRevealChars / 1e3;
        state.counters["per_char_to_thread"] = double(after.wchar - before.wchar) / kRevealChars / threadBytes;
        state.counters["longest_put_ms"] = f.longestMs;
        state.counters["puts_over_50ms"] = f.over50;
        state.counters["mean_put_us"] = f.totalMs * 1e3 / kRevealChars;
        state.counters["loop_us_per_put"] = f.loopMs * 1e3 / kRevealChars;
        side.reset();
        state.ResumeTiming();
    }
}

void BM_Reveal_Vorn(benchmark::State& s) { runReveal<VornSide>(s, "reveal-vorn"); }
void BM_Reveal_LevelDB(benchmark::State& s) { runReveal<LevelSide>(s, "reveal-level"); }
void BM_Reveal_RocksDB(benchmark::State& s) { runReveal<RocksSide>(s, "reveal-rocks"); }
void BM_Reveal_Sqlite(benchmark::State& s) { runReveal<SqliteSide>(s, "reveal-sqlite"); }

// The 200-turn thread typed into for 10 s; arg 0: full rate, 1: paced.
template <class S>
void runLongReveal(benchmark::State& state, const char* dirName) {
    const bool paced = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto side = std::make_unique<S>(freshDir(dirName));
        side->fill();
        auto thread = History::target(true);
        RevealFigures f;
        benchpeer::resetPeakMemory();
        const long long rssBefore = benchpeer::memoryKB("VmRSS:");
        state.ResumeTiming();
        const RevealPlan plan{kLongRevealChars, kLongRevealSeconds, paced ? kPacedMs : 0, true};
        orvina::test::runTask(reveal(*side, kLongKey, thread, plan, &f));
        side->close();
        state.PauseTiming();
        const long long peakKB = benchpeer::memoryKB("VmHWM:") - rssBefore;
        const double live = double(history().bytes() - static_cast<long long>(history().encoded.back().size()) +
                                   static_cast<long long>(encode(thread).size()));
        state.counters["chars"] = f.chars;
        state.counters["live_MB"] = live / 1e6;
        state.counters["peak_store_MB"] = double(f.peakStoreBytes) / 1e6;
        state.counters["peak_store_to_live"] = double(f.peakStoreBytes) / live;
        state.counters["peak_file_MB"] = double(f.peakFileBytes) / 1e6;
        state.counters["peak_file_to_live"] = double(f.peakFileBytes) / live;
        state.counters["longest_put_ms"] = f.longestMs;
        state.counters["puts_over_50ms"] = f.over50;
        state.counters["mean_put_us"] = f.chars ? f.totalMs * 1e3 / f.chars : 0;
        state.counters["peak_memory_MB"] = double(peakKB) / 1e3;
        state.counters["peak_memory_to_live"] = double(peakKB) * 1e3 / live;
        side.reset();
        state.ResumeTiming();
    }
}

void BM_LongReveal_Vorn(benchmark::State& s) { runLongReveal<VornSide>(s, "long-vorn"); }
void BM_LongReveal_LevelDB(benchmark::State& s) { runLongReveal<LevelSide>(s, "long-level"); }
void BM_LongReveal_RocksDB(benchmark::State& s) { runLongReveal<RocksSide>(s, "long-rocks"); }

// ---- opens of the 50 MB box ----
QString filled(const QString& name) {
    static std::map<QString, QString> homes;
    auto it = homes.find(name);
    if (it != homes.end()) return it->second;
    const QString dir = freshDir("open-" + name);
    if (name == "vorn") {
        VornSide side(dir);
        side.fill();
        side.close();
    } else if (name == "level") {
        LevelSide side(dir);
        side.fill();
    } else if (name == "rocks") {
        RocksSide side(dir);
        side.fill();
    } else {
        SqliteSide side(dir);
        side.fill();
    }
    return homes[name] = dir;
}

// Runs body once untimed (the warm-up every side gets: buffers allocated,
// code and files paged in), then once per iteration, and after each run the
// untimed cleanup. A cold run drops the store's pages first.
template <class Body, class After>
void opens(benchmark::State& state, const QString& dir, Body body, After after) {
    const bool cold = state.range(0) == 1;
    if (cold) benchpeer::dropPages(dir);
    body();
    after();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            benchpeer::dropPages(dir);
            state.ResumeTiming();
        }
        body();
        state.PauseTiming();
        after();
        state.ResumeTiming();
    }
}

// Finishes the freeing of the last run's records before the next run: the
// allocator defers merging freed chunks until a later large allocation,
// which would bill one run's freeing to the next (on the box's worker
// threads, whose heaps the records came from, more than on the peers' main
// thread). Every side starts from a settled heap, as a fresh process does.
void settleHeap() { malloc_trim(0); }

void BM_Open_Floor(benchmark::State& state) {
    const QString dir = filled("vorn");
    std::vector<char> buffer;
    opens(
        state, dir, [&] { benchmark::DoNotOptimize(benchpeer::readAndChecksum(dir + "/threads.vorn", buffer)); },
        [] {});
    state.counters["file_MB"] = double(QFileInfo(dir + "/threads.vorn").size()) / 1e6;
}

void BM_Open_VornStorage(benchmark::State& state) {
    const QString dir = filled("vorn");
    opens(
        state, dir,
        [&] {
            if (benchpeer::scanFile(dir + "/threads.vorn").frames.size() != history().threads.size())
                state.SkipWithError("lost frames");
        },
        [] {});
}

long long peakAboveNowKB(const std::function<void()>& fn) {
    benchpeer::resetPeakMemory();
    const long long before = benchpeer::memoryKB("VmRSS:");
    fn();
    return benchpeer::memoryKB("VmHWM:") - before;
}

void BM_Open_Vorn(benchmark::State& state) {
    const QString dir = filled("vorn");
    long long peakKB = 0;
    std::unique_ptr<VornSide> side;
    opens(
        state, dir,
        [&] {
            peakKB = std::max(peakKB, peakAboveNowKB([&] { side = std::make_unique<VornSide>(dir); }));
            if (side->box->length() != history().threads.size()) state.SkipWithError("lost records");
        },
        [&] {
            side->close();
            side.reset();  // freeing the records is left out, as for the peers
            settleHeap();
        });
    state.counters["open_peak_MB"] = double(peakKB) / 1e3;
    state.counters["live_MB"] = double(history().bytes()) / 1e6;
}

template <class ReadAll>
void peerOpens(benchmark::State& state, const QString& dir, ReadAll readAll) {
    long long peakKB = 0;
    std::vector<std::shared_ptr<ChatThread>> held;
    opens(
        state, dir,
        [&] {
            peakKB = std::max(peakKB, peakAboveNowKB([&] { held = readAll(dir); }));
            if (held.size() != history().threads.size()) state.SkipWithError("lost records");
        },
        [&] {
            held.clear();  // freeing the records is left out, as for the box
            settleHeap();
        });
    state.counters["open_peak_MB"] = double(peakKB) / 1e3;
}

void BM_Open_LevelDB(benchmark::State& state) { peerOpens(state, filled("level"), benchpeer::readAllLevel); }
void BM_Open_RocksDB(benchmark::State& state) { peerOpens(state, filled("rocks"), benchpeer::readAllRocks); }
void BM_Open_Sqlite(benchmark::State& state) { peerOpens(state, filled("sqlite"), benchpeer::readAllSqlite); }

// One open in this process, a fresh one: prints the milliseconds it took
// and the records it read. The store is closed untimed.
int freshOpen(const QString& side, const QString& dir) {
    QElapsedTimer clock;
    clock.start();
    std::size_t records = 0;
    double ms = 0;
    if (side == "vorn") {
        VornSide s(dir);
        ms = double(clock.nsecsElapsed()) / 1e6;
        records = s.box->length();
        s.close();
    } else {
        const auto held = side == "level" ? benchpeer::readAllLevel(dir) : benchpeer::readAllRocks(dir);
        ms = double(clock.nsecsElapsed()) / 1e6;
        records = held.size();
    }
    std::printf("%f %zu\n", ms, records);
    std::fflush(stdout);
    std::_Exit(0);  // the records are not freed: not part of an open
}

// A new process per run, warmed up by one untimed run; the open is timed inside it.
void freshOpens(benchmark::State& state, const char* side) {
    const QString dir = filled(side);
    auto run = [&]() -> double {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {"--fresh-open", side, dir});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) return -1;
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 2 || out[1].toULongLong() != history().threads.size()) return -1;
        return out[0].toDouble();
    };
    if (run() < 0) state.SkipWithError("the fresh open failed");
    for (auto _ : state) {
        const double ms = run();
        if (ms < 0) {
            state.SkipWithError("the fresh open failed");
            break;
        }
        state.SetIterationTime(ms / 1e3);
    }
}

void BM_OpenFresh_Vorn(benchmark::State& state) { freshOpens(state, "vorn"); }
void BM_OpenFresh_LevelDB(benchmark::State& state) { freshOpens(state, "level"); }
void BM_OpenFresh_RocksDB(benchmark::State& state) { freshOpens(state, "rocks"); }

}  // namespace

// Arg 0: the 2 KB thread; 1: the 200-turn thread.
BENCHMARK(BM_Reveal_Vorn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Reveal_LevelDB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Reveal_RocksDB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Reveal_Sqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
// Arg 0: full rate; 1: paced.
BENCHMARK(BM_LongReveal_Vorn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LongReveal_LevelDB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LongReveal_RocksDB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
// Arg 0: warm; 1: cold.
BENCHMARK(BM_Open_Floor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_VornStorage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_Vorn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_LevelDB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_RocksDB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_Sqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenFresh_Vorn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenFresh_LevelDB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenFresh_RocksDB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

namespace {
class Keeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                std::string name = r.benchmark_name();
                name = name.substr(0, name.find("/iterations"));
                times[name] = r.GetAdjustedRealTime();
                for (const auto& [k, c] : r.counters) counters[name][k] = c.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    double counter(const std::string& name, const std::string& key) const {
        auto it = counters.find(name);
        if (it == counters.end()) return 0;
        auto c = it->second.find(key);
        return c == it->second.end() ? 0 : c->second;
    }
    std::map<std::string, double> times;
    std::map<std::string, std::map<std::string, double>> counters;
};
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--fresh-open") == 0)
        return freshOpen(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    Keeper k;
    benchmark::RunSpecifiedBenchmarks(&k);
    std::printf("\nThe 50 MB box: %d threads, %.1f MB of records. Durability of every side: no sync per write.\n",
                kThreads + 2, double(history().bytes()) / 1e6);
    for (const char* arg : {"0", "1"}) {
        auto name = [&](const char* side) { return std::string("BM_Reveal_") + side + "/" + arg; };
        const std::string v = name("Vorn"), l = name("LevelDB"), r = name("RocksDB"), q = name("Sqlite");
        std::printf("\nReveal of %d characters into the %s thread (%.1f KB when done), one event-loop turn per put:\n",
                    kRevealChars, arg[0] == '0' ? "2 KB" : "200-turn", k.counter(v, "thread_KB"));
        std::printf("  %-8s %12s %12s %12s %10s %10s %12s\n", "side", "KB/char", "x thread", "longest ms", ">50ms",
                    "mean us", "loop us/put");
        for (const auto& [label, n] : {std::pair{"box", v}, {"LevelDB", l}, {"RocksDB", r}, {"SQLite", q}})
            std::printf("  %-8s %12.1f %12.2f %12.2f %10.0f %10.1f %12.1f\n", label,
                        k.counter(n, "written_KB_per_char"), k.counter(n, "per_char_to_thread"),
                        k.counter(n, "longest_put_ms"), k.counter(n, "puts_over_50ms"), k.counter(n, "mean_put_us"),
                        k.counter(n, "loop_us_per_put"));
        for (const auto& [label, n] : {std::pair{"LevelDB", l}, {"RocksDB", r}}) {
            const double longest = k.counter(n, "longest_put_ms"), mean = k.counter(n, "mean_put_us");
            if (longest > 0 && mean > 0)
                std::printf("  box / %s: longest put %.2fx, mean (awaited) put %.2fx, box loop time / %s put %.2fx\n",
                            label, k.counter(v, "longest_put_ms") / longest, k.counter(v, "mean_put_us") / mean, label,
                            k.counter(v, "loop_us_per_put") / mean);
        }
    }
    std::printf(
        "\nThe 200-turn thread typed into for up to %.0f s / %d characters (full rate: one event-loop turn"
        " per put; paced: %d ms per character):\n",
        kLongRevealSeconds, kLongRevealChars, kPacedMs);
    std::printf("  %-8s %-6s %7s %8s %8s %7s %9s %7s %11s %6s %9s %10s %7s\n", "side", "rate", "chars", "live MB",
                "file MB", "x live", "files MB", "x live", "longest ms", ">50ms", "mean us", "memory MB", "x live");
    for (const char* arg : {"0", "1"})
        for (const auto& [label, side] : {std::pair{"box", "Vorn"}, {"LevelDB", "LevelDB"}, {"RocksDB", "RocksDB"}}) {
            const std::string n = std::string("BM_LongReveal_") + side + "/" + arg;
            std::printf("  %-8s %-6s %7.0f %8.1f %8.1f %7.2f %9.1f %7.2f %11.2f %6.0f %9.1f %10.1f %7.2f\n", label,
                        arg[0] == '0' ? "full" : "paced", k.counter(n, "chars"), k.counter(n, "live_MB"),
                        k.counter(n, "peak_file_MB"), k.counter(n, "peak_file_to_live"), k.counter(n, "peak_store_MB"),
                        k.counter(n, "peak_store_to_live"), k.counter(n, "longest_put_ms"),
                        k.counter(n, "puts_over_50ms"), k.counter(n, "mean_put_us"), k.counter(n, "peak_memory_MB"),
                        k.counter(n, "peak_memory_to_live"));
        }
    std::printf(
        "  (file: the box's data file at its largest, a peer's files; files: with a compaction's new file; memory: the"
        " peak above what the process held before)\n");
    {
        const std::string n = "BM_LongReveal_Vorn/0";
        auto verdict = [](bool ok) { return ok ? "met" : "NOT met"; };
        std::printf(
            "  box at full rate: file <= 3x live %s (%.2fx), longest put <= 50 ms %s (%.1f ms, LevelDB %.1f ms),"
            " memory <= 2x live %s (%.2fx)\n",
            verdict(k.counter(n, "peak_file_to_live") <= 3), k.counter(n, "peak_file_to_live"),
            verdict(k.counter(n, "longest_put_ms") <= 50), k.counter(n, "longest_put_ms"),
            k.counter("BM_LongReveal_LevelDB/0", "longest_put_ms"), verdict(k.counter(n, "peak_memory_to_live") <= 2),
            k.counter(n, "peak_memory_to_live"));
    }

    std::printf(
        "\nOpens of the 50 MB box (ms; every side warmed up first; the floor is ::read into a reused buffer +"
        " libdeflate CRC of every frame):\n");
    for (const char* arg : {"0", "1"}) {
        const double floor = k.times[std::string("BM_Open_Floor/") + arg];
        std::printf("  %s: floor %.1f", arg[0] == '0' ? "warm" : "cold", floor);
        for (const char* n : {"VornStorage", "Vorn", "LevelDB", "RocksDB", "Sqlite"}) {
            const double t = k.times[std::string("BM_Open_") + n + "/" + arg];
            std::printf(" | %s %.1f (%.2fx floor)", n, t, floor > 0 ? t / floor : 0);
        }
        const double box = k.times[std::string("BM_Open_Vorn/") + arg];
        const double level = k.times[std::string("BM_Open_LevelDB/") + arg];
        const double rocks = k.times[std::string("BM_Open_RocksDB/") + arg];
        std::printf("\n        box / LevelDB %.2fx, box / RocksDB %.2fx\n", level > 0 ? box / level : 0,
                    rocks > 0 ? box / rocks : 0);
    }
    {
        const double box = k.times["BM_OpenFresh_Vorn"], level = k.times["BM_OpenFresh_LevelDB"],
                     rocks = k.times["BM_OpenFresh_RocksDB"], floor = k.times["BM_Open_Floor/0"];
        std::printf(
            "  fresh process (file in the page cache, timed inside the new process): box %.1f (%.2fx warm floor) |"
            " LevelDB %.1f | RocksDB %.1f\n        box / LevelDB %.2fx, box / RocksDB %.2fx\n",
            box, floor > 0 ? box / floor : 0, level, rocks, level > 0 ? box / level : 0, rocks > 0 ? box / rocks : 0);
    }
    std::printf(
        "  peak memory of an open above what the process held (the records decoded and held included): box %.1f MB,"
        " LevelDB %.1f MB, RocksDB %.1f MB, SQLite %.1f MB (records %.1f MB encoded, box file %.1f MB)\n",
        k.counter("BM_Open_Vorn/0", "open_peak_MB"), k.counter("BM_Open_LevelDB/0", "open_peak_MB"),
        k.counter("BM_Open_RocksDB/0", "open_peak_MB"), k.counter("BM_Open_Sqlite/0", "open_peak_MB"),
        k.counter("BM_Open_Vorn/0", "live_MB"), k.counter("BM_Open_Floor/0", "file_MB"));
    benchmark::Shutdown();
    return 0;
}
