#pragma once

// What the box-store benchmarks share: the codec every side encodes chat
// records with (the box's own), SQLite, LevelDB and RocksDB opened at the
// box's durability (no sync per write), the process's write counters and
// memory figures, a temporary folder for the stores, and a way to drop a
// store's files from the page cache for cold opens.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMetaObject>
#include <QtEndian>

#include <QTemporaryDir>

#include <leveldb/db.h>
#include <rocksdb/db.h>
#include <sqlite3.h>

#include <coroutine>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <time.h>
#include <unistd.h>

#include <qcoro/qcorotask.h>

#include "bench/bench_vorn_records.h"
#include "vorn/crc32.h"
#include "vorn/storage_backend.h"

namespace benchpeer {

// The codec the peers encode and decode with: the box's own.
inline vorn::TypeRegistryImpl& codec() {
    static vorn::TypeRegistryImpl reg = [] {
        vorn::TypeRegistryImpl r;
        benchrec::registerChatAdapters(r);
        return r;
    }();
    return reg;
}

inline std::string encode(const std::shared_ptr<benchrec::ChatThread>& thread) {
    vorn::BinaryWriterImpl w(&codec());
    w.write(vorn::Value::record(thread));
    return std::string(w.toBytes().data(), static_cast<std::size_t>(w.toBytes().size()));
}

inline std::shared_ptr<benchrec::ChatThread> decode(const char* bytes, std::size_t size) {
    const QByteArray view = QByteArray::fromRawData(bytes, static_cast<qsizetype>(size));
    vorn::BinaryReaderImpl r(view, &codec());
    return r.read().record<benchrec::ChatThread>();
}

// SQLite in WAL mode with synchronous=NORMAL: a commit is a write() into
// the WAL, synced only at checkpoints.
struct Sqlite {
    sqlite3* db = nullptr;
    sqlite3_stmt* put = nullptr;
    sqlite3_stmt* get = nullptr;
    explicit Sqlite(const QString& dir) {
        sqlite3_open((dir + "/store.db").toUtf8().constData(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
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
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;
    void insert(const std::string& k, const std::string& v) {
        sqlite3_bind_text(put, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        sqlite3_bind_blob(put, 2, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        sqlite3_step(put);
        sqlite3_reset(put);
    }
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

// LevelDB with WriteOptions() (sync=false): one write() per batch into its log.
inline std::unique_ptr<leveldb::DB> openLevel(const QString& dir) {
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* db = nullptr;
    leveldb::DB::Open(options, (dir + "/level").toStdString(), &db);
    return std::unique_ptr<leveldb::DB>(db);
}

// RocksDB with its default options and WriteOptions() (sync=false): one
// write() per batch into its log, as LevelDB.
inline std::unique_ptr<rocksdb::DB> openRocks(const QString& dir) {
    rocksdb::Options options;
    options.create_if_missing = true;
    rocksdb::DB* db = nullptr;
    rocksdb::DB::Open(options, (dir + "/rocks").toStdString(), &db);
    return std::unique_ptr<rocksdb::DB>(db);
}

// The folder every store of a run lives in, removed at the end: under
// $ORVINA_BENCH_DIR, else ~/.cache (a real disk where /tmp is a tmpfs),
// else the system's temporary folder; never the root folder.
inline QString benchFolder() {
    static QTemporaryDir dir = [] {
        QString base = qEnvironmentVariable("ORVINA_BENCH_DIR");
        if (base.isEmpty()) {
            const QString home = QDir::homePath();
            base = home.isEmpty() || home == "/" ? QDir::tempPath() : home + "/.cache";
        }
        if (!QDir().mkpath(base)) base = QDir::tempPath();
        return QTemporaryDir(base + "/orvina-bench-XXXXXX");
    }();
    if (!dir.isValid() || dir.path().isEmpty() || dir.path() == "/") {
        std::fprintf(stderr, "No temporary folder for the stores: %s\n", qPrintable(dir.errorString()));
        std::abort();
    }
    return dir.path();
}

// Resident memory now and the peak since resetPeakMemory(), in KB.
inline long long memoryKB(const char* key) {
    long long kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atoll(line + std::strlen(key));
        std::fclose(f);
    }
    return kb;
}
inline void resetPeakMemory() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {  // the peak becomes what is held now
        std::fputs("5", f);
        std::fclose(f);
    }
}

// The bytes of every file under dir.
inline long long folderBytes(const QString& dir) {
    long long n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        n += it.fileInfo().size();
    }
    return n;
}

// The process's write counters (every thread's): bytes handed to write()
// and bytes of pages it dirtied for the storage layer.
struct IoCounters {
    long long wchar = 0;
    long long writeBytes = 0;
};
inline IoCounters readIo() {
    IoCounters c;
    if (FILE* f = std::fopen("/proc/self/io", "r")) {
        char key[64];
        long long value = 0;
        while (std::fscanf(f, "%63s %lld", key, &value) == 2) {
            if (std::string(key) == "wchar:") c.wchar = value;
            if (std::string(key) == "write_bytes:") c.writeBytes = value;
        }
        std::fclose(f);
    }
    return c;
}

// Writes back and drops every file under dir from the page cache, so the
// next open reads from the disk.
inline void dropPages(const QString& dir) {
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The floor of an open: ::read of the file into a reused buffer, then
// libdeflate's CRC-32 (the box's checksum) of every frame.
inline std::uint32_t readAndChecksum(const QString& path, std::vector<char>& buffer) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    buffer.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::uint32_t sum = 0;
    for (std::size_t pos = 0; pos + 8 <= got;) {
        const auto n = qFromLittleEndian<std::uint32_t>(buffer.data() + pos);
        sum ^= vorn::Crc32::compute(buffer.data(), pos, n - 4);
        pos += n;
    }
    return sum;
}

// The storage part of a box open: the file read in chunks, every frame found and checked.
inline vorn::FrameScan scanFile(const QString& path) {
    auto file = vorn::PosixFileSystem::instance()->open(path, vorn::FileSystem::OpenMode::Read);
    vorn::FileWindow window(
        [&file](char* buffer, std::int64_t at, std::int64_t n) {
            file->setPosition(at);
            return file->readInto(buffer, n);
        },
        file->length());
    return vorn::FrameHelper::scanFrames(window);
}

// A peer's reopen: every record read and decoded, held as the box's index holds them.
inline std::vector<std::shared_ptr<benchrec::ChatThread>> readAllLevel(const QString& dir) {
    auto db = openLevel(dir);
    std::vector<std::shared_ptr<benchrec::ChatThread>> held;
    std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
    for (it->SeekToFirst(); it->Valid(); it->Next()) held.push_back(decode(it->value().data(), it->value().size()));
    it.reset();
    db.reset();
    return held;
}

inline std::vector<std::shared_ptr<benchrec::ChatThread>> readAllRocks(const QString& dir) {
    auto db = openRocks(dir);
    std::vector<std::shared_ptr<benchrec::ChatThread>> held;
    std::unique_ptr<rocksdb::Iterator> it(db->NewIterator(rocksdb::ReadOptions()));
    for (it->SeekToFirst(); it->Valid(); it->Next()) held.push_back(decode(it->value().data(), it->value().size()));
    it.reset();
    db.reset();
    return held;
}

inline std::vector<std::shared_ptr<benchrec::ChatThread>> readAllSqlite(const QString& dir) {
    Sqlite db(dir);
    sqlite3_stmt* all = nullptr;
    sqlite3_prepare_v2(db.db, "SELECT k, v FROM kv", -1, &all, nullptr);
    std::vector<std::shared_ptr<benchrec::ChatThread>> held;
    while (sqlite3_step(all) == SQLITE_ROW)
        held.push_back(decode(static_cast<const char*>(sqlite3_column_blob(all, 1)),
                              static_cast<std::size_t>(sqlite3_column_bytes(all, 1))));
    sqlite3_finalize(all);
    return held;
}

// Lets the event loop run once, as the typing queue's timer does between characters.
inline QCoro::Task<> nextLoopTurn() {
    struct Yield {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
        void await_resume() const noexcept {}
    };
    co_await Yield{};
}

}  // namespace benchpeer
