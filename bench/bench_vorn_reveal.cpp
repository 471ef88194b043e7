// The box store the way the chat drives it, in a box of about 50 MB (1,100
// threads of 200 turns), beside LevelDB and SQLite at the same durability
// (no side syncs a write: box: one write() per batch; LevelDB:
// WriteOptions.sync=false; SQLite: WAL, synchronous=NORMAL). Every side
// encodes and decodes the records with the box codec.
//
// - Reveal: one 1,500-character answer typed into a 2 KB thread and into a
//   200-turn thread, the whole thread put once per character with one
//   event-loop turn between puts, as the typing queue does. Each side
//   prints the bytes it wrote per revealed character (from /proc/self/io,
//   background work included, the store closed at the end), the longest put,
//   the puts over 50 ms, the mean put and the event-loop CPU time per put.
// - Opens of the 50 MB box, warm (file in the page cache) and cold (its
//   pages written back and dropped before each run): the box's full reopen
//   (read, check, decode every record into the index, close), its storage
//   part (read in chunks and check every frame), the peers' reopen (every
//   record read and decoded), and the floor: ::read of the file into a
//   reused buffer plus libdeflate's CRC of every frame. Also the peak memory
//   an open of the box takes above what the process held before it.
// A table of ratios follows the run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <leveldb/write_batch.h>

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
const QString kSmallKey = QStringLiteral("query_threads/small");
const QString kLongKey = QStringLiteral("query_threads/long");

QTemporaryDir& tmp() {
    static QTemporaryDir d(QDir::homePath() + "/.cache/orvina-bench-XXXXXX");  // on a real disk, not a tmpfs
    return d;
}

QString freshDir(const QString& name) {
    const QString path = tmp().path() + "/" + name;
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
};

struct VornSide final : Side {
    vorn::VornImpl engine;
    std::shared_ptr<vorn::Box<ChatThread>> box;
    explicit VornSide(const QString& dir) {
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
};

struct LevelSide final : Side {
    std::unique_ptr<leveldb::DB> db;
    explicit LevelSide(const QString& dir) : db(benchpeer::openLevel(dir)) {}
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
};

struct SqliteSide final : Side {
    std::unique_ptr<benchpeer::Sqlite> db;
    explicit SqliteSide(const QString& dir) : db(std::make_unique<benchpeer::Sqlite>(dir)) {}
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
};

struct RevealFigures {
    double longestMs = 0, totalMs = 0, loopMs = 0;
    int over50 = 0;
};

// Types one answer into the thread, one character more per event-loop turn.
QCoro::Task<> reveal(Side& side, QString key, std::shared_ptr<ChatThread> thread, RevealFigures* out) {
    static const QString answer = [] {
        QString a;
        while (a.size() < kRevealChars)
            a += QStringLiteral("Take the early train to Lyon, then walk to the old town. ");
        return a.left(kRevealChars);
    }();
    benchrec::Message& m = *thread->turns.back()->messages.back();
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= kRevealChars; ++i) {
        QCoro::Task<> turn = benchpeer::nextLoopTurn();
        co_await turn;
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
        orvina::test::runTask(reveal(*side, longThread ? kLongKey : kSmallKey, thread, &f));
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
void BM_Reveal_Sqlite(benchmark::State& s) { runReveal<SqliteSide>(s, "reveal-sqlite"); }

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
    } else {
        SqliteSide side(dir);
        side.fill();
    }
    return homes[name] = dir;
}

// Runs body once per iteration; a cold run drops the store's pages first.
template <class Body>
void opens(benchmark::State& state, const QString& dir, Body body) {
    const bool cold = state.range(0) == 1;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            benchpeer::dropPages(dir);
            state.ResumeTiming();
        }
        body();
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
    opens(state, dir, [&] { benchmark::DoNotOptimize(benchpeer::readAndChecksum(dir + "/threads.vorn", buffer)); });
    state.counters["file_MB"] = double(QFileInfo(dir + "/threads.vorn").size()) / 1e6;
}

void BM_Open_VornStorage(benchmark::State& state) {
    const QString dir = filled("vorn");
    opens(state, dir, [&] {
        if (benchpeer::scanFile(dir + "/threads.vorn").frames.size() != history().threads.size())
            state.SkipWithError("lost frames");
    });
}

long long peakAboveNowKB(const std::function<void()>& fn) {
    auto status = [](const char* key) {
        long long kb = 0;
        if (FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atoll(line + std::strlen(key));
            std::fclose(f);
        }
        return kb;
    };
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {  // resets the peak to what is held now
        std::fputs("5", f);
        std::fclose(f);
    }
    const long long before = status("VmRSS:");
    fn();
    return status("VmHWM:") - before;
}

void BM_Open_Vorn(benchmark::State& state) {
    const QString dir = filled("vorn");
    long long peakKB = 0;
    opens(state, dir, [&] {
        std::unique_ptr<VornSide> side;
        peakKB = std::max(peakKB, peakAboveNowKB([&] { side = std::make_unique<VornSide>(dir); }));
        if (side->box->length() != history().threads.size()) state.SkipWithError("lost records");
        side->close();
        state.PauseTiming();
        side.reset();  // freeing the records is left out, as for the peers
        settleHeap();
        state.ResumeTiming();
    });
    state.counters["open_peak_MB"] = double(peakKB) / 1e3;
    state.counters["live_MB"] = double(history().bytes()) / 1e6;
}

template <class ReadAll>
void peerOpens(benchmark::State& state, const QString& dir, ReadAll readAll) {
    long long peakKB = 0;
    opens(state, dir, [&] {
        std::vector<std::shared_ptr<ChatThread>> held;
        peakKB = std::max(peakKB, peakAboveNowKB([&] { held = readAll(dir); }));
        if (held.size() != history().threads.size()) state.SkipWithError("lost records");
        state.PauseTiming();
        held.clear();  // freeing the records is left out, as for the box
        settleHeap();
        state.ResumeTiming();
    });
    state.counters["open_peak_MB"] = double(peakKB) / 1e3;
}

void BM_Open_LevelDB(benchmark::State& state) { peerOpens(state, filled("level"), benchpeer::readAllLevel); }
void BM_Open_Sqlite(benchmark::State& state) { peerOpens(state, filled("sqlite"), benchpeer::readAllSqlite); }

}  // namespace

// Arg 0: the 2 KB thread; 1: the 200-turn thread.
BENCHMARK(BM_Reveal_Vorn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Reveal_LevelDB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Reveal_Sqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
// Arg 0: warm; 1: cold.
BENCHMARK(BM_Open_Floor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_VornStorage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_Vorn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_LevelDB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_Sqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    benchmark::Initialize(&argc, argv);
    Keeper k;
    benchmark::RunSpecifiedBenchmarks(&k);
    std::printf("\nThe 50 MB box: %d threads, %.1f MB of records. Durability of every side: no sync per write.\n",
                kThreads + 2, double(history().bytes()) / 1e6);
    for (const char* arg : {"0", "1"}) {
        const std::string v = std::string("BM_Reveal_Vorn/") + arg, l = std::string("BM_Reveal_LevelDB/") + arg,
                          q = std::string("BM_Reveal_Sqlite/") + arg;
        std::printf("\nReveal of %d characters into the %s thread (%.1f KB when done):\n", kRevealChars,
                    arg[0] == '0' ? "2 KB" : "200-turn", k.counter(v, "thread_KB"));
        std::printf("  %-8s %12s %12s %12s %10s %10s %12s\n", "side", "KB/char", "x thread", "longest ms", ">50ms",
                    "mean us", "loop us/put");
        for (const auto& [label, name] : {std::pair{"box", v}, {"LevelDB", l}, {"SQLite", q}})
            std::printf("  %-8s %12.1f %12.2f %12.2f %10.0f %10.1f %12.1f\n", label,
                        k.counter(name, "written_KB_per_char"), k.counter(name, "per_char_to_thread"),
                        k.counter(name, "longest_put_ms"), k.counter(name, "puts_over_50ms"),
                        k.counter(name, "mean_put_us"), k.counter(name, "loop_us_per_put"));
        const double levelLongest = k.counter(l, "longest_put_ms"), levelMean = k.counter(l, "mean_put_us");
        if (levelLongest > 0 && levelMean > 0)
            std::printf("  box / LevelDB: longest put %.2fx, mean put %.2fx, box loop time / LevelDB put %.2fx\n",
                        k.counter(v, "longest_put_ms") / levelLongest, k.counter(v, "mean_put_us") / levelMean,
                        k.counter(v, "loop_us_per_put") / levelMean);
    }
    std::printf(
        "\nOpens of the 50 MB box (ms; the floor is ::read into a reused buffer + libdeflate CRC of every frame):\n");
    for (const char* arg : {"0", "1"}) {
        const double floor = k.times[std::string("BM_Open_Floor/") + arg];
        std::printf("  %s: floor %.1f", arg[0] == '0' ? "warm" : "cold", floor);
        for (const char* n : {"VornStorage", "Vorn", "LevelDB", "Sqlite"}) {
            const double t = k.times[std::string("BM_Open_") + n + "/" + arg];
            std::printf(" | %s %.1f (%.2fx floor)", n, t, floor > 0 ? t / floor : 0);
        }
        std::printf("\n");
    }
    std::printf(
        "  peak memory of an open above what the process held (the records decoded and held included): box %.1f MB,"
        " LevelDB %.1f MB, SQLite %.1f MB (records %.1f MB encoded, box file %.1f MB)\n",
        k.counter("BM_Open_Vorn/0", "open_peak_MB"), k.counter("BM_Open_LevelDB/0", "open_peak_MB"),
        k.counter("BM_Open_Sqlite/0", "open_peak_MB"), k.counter("BM_Open_Vorn/0", "live_MB"),
        k.counter("BM_Open_Floor/0", "file_MB"));
    benchmark::Shutdown();
    return 0;
}
