#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "vorn/errors.h"
#include "vorn/file_system.h"

namespace vorn::test {

// Real files with faults on demand: writes that wait until released, a
// write that stores only part of its bytes and then fails, compaction
// writes failing as on a full disk, failing renames and copies. The file calls come from the boxes' worker threads.
class FaultFileSystem final : public FileSystem {
public:
    // Writes to data files (or to compaction files) wait from now until release().
    void holdWrites() { setHeld(&_holdData, true); }
    void holdCompactionWrites() { setHeld(&_holdCompaction, true); }
    void release() {
        setHeld(&_holdData, false);
        setHeld(&_holdCompaction, false);
    }
    // Runs the event loop until a held write is waiting (so a test knows the
    // task reached the file; the task may need the loop to get there).
    void waitUntilWriteIsHeld() {
        for (;;) {
            {
                std::unique_lock lock(_mutex);
                if (_changed.wait_for(lock, std::chrono::milliseconds(1), [this] { return _waiting > 0; })) return;
            }
            QCoreApplication::processEvents();
        }
    }
    // The next write to a data file stores `partial` bytes, then fails.
    void failNextWrite(qsizetype partial = 0) {
        std::lock_guard lock(_mutex);
        _failWrite = true;
        _partial = partial;
    }
    // Persistent faults: no space left for any write (or only for the
    // compaction file's), for a data or compaction file's sync, and reads of
    // data files that fail.
    void fillDisk(bool full) { _full = full; }
    // Every write to a data file fails with EIO (a disk error, not space).
    void failWrites(bool fail) { _failWrites = fail; }
    void fillCompactionWrites(bool full) { _compactionFull = full; }
    void failSyncs(bool fail) { _failSync = fail; }
    void failReads(bool fail) { _failRead = fail; }
    void failRenames(bool fail) { _failRename = fail; }
    // Writes to compaction files fail as on a full disk until turned off.
    void failCompactionWrites(bool fail) { _failCompactionWrites = fail; }
    void failCopies(bool fail) { _failCopy = fail; }
    // Reads of data files that touch [from, from + length) fail as on a bad sector.
    void makeUnreadable(std::int64_t from, std::int64_t length) {
        _unreadableFrom = from;
        _unreadableTo = from + length;
    }
    // Nothing may be written, created, renamed or removed, as on a read-only mount.
    void makeReadOnly(bool readOnly) { _readOnly = readOnly; }
    // A disk of this many bytes for the files of the folder a data or
    // compaction file is written in (-1: no limit). A write that does not
    // fit stores what does, then fails with ENOSPC, as on a real disk.
    void limitSpace(std::int64_t bytes) { _space = bytes; }
    static std::int64_t usedSpace(const QString& folder) {
        std::int64_t used = 0;
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) used += f.size();
        return used;
    }
    std::atomic<int> writes = 0;
    std::atomic<int> directorySyncs = 0;

    bool exists(const QString& path) override { return _real->exists(path); }
    void createDirectories(const QString& path) override {
        if (_readOnly && !_real->exists(path)) refuseWrite(path);
        _real->createDirectories(path);
    }
    void createEmpty(const QString& path) override {
        if (_readOnly) refuseWrite(path);
        _real->createEmpty(path);
    }
    void remove(const QString& path) override {
        if (_readOnly) refuseWrite(path);
        _real->remove(path);
    }
    void rename(const QString& from, const QString& to) override {
        if (_readOnly) refuseWrite(from);
        if (_failRename) throw FileSystemError(EIO, QStringLiteral("Cannot rename"), from);
        _real->rename(from, to);
    }
    void syncDirectory(const QString& path) override {
        ++directorySyncs;
        _real->syncDirectory(path);
    }
    std::unique_ptr<RandomAccessFile> open(const QString& path, OpenMode mode) override {
        if (_readOnly && mode != OpenMode::Read) refuseWrite(path);
        return std::make_unique<FaultFile>(this, _real->open(path, mode), path);
    }
    QByteArray readAll(const QString& path) override {
        if (_failRead) throw FileSystemError(EIO, QStringLiteral("Cannot read"), path);
        return _real->readAll(path);
    }
    std::unique_ptr<RandomAccessFile> openLocked(const QString& path) override {
        if (_readOnly) refuseWrite(path);
        return _real->openLocked(path);
    }
    void removeLocked(const QString& path, RandomAccessFile& lockFile) override {
        if (_readOnly) refuseWrite(path);
        _real->removeLocked(path, lockFile);
    }
    std::unique_ptr<RandomAccessFile> lockExisting(const QString& path) override { return _real->lockExisting(path); }
    std::unique_ptr<RandomAccessFile> createNew(const QString& path) override {
        if (_readOnly) refuseWrite(path);
        if (_failCopy || _full) throw FileSystemError(ENOSPC, QStringLiteral("Cannot write"), path);
        return std::make_unique<FaultFile>(this, _real->createNew(path), path);
    }
    std::vector<Entry> list(const QString& directory, const QString& prefix) override {
        return _real->list(directory, prefix);
    }

private:
    [[noreturn]] static void refuseWrite(const QString& path) {
        throw FileSystemError(EROFS, QStringLiteral("Cannot open"), path);
    }
    void setHeld(bool* flag, bool held) {
        {
            std::lock_guard lock(_mutex);
            *flag = held;
        }
        _changed.notify_all();
    }

    // Waits while writes of that kind are held; returns the injected failure, if any.
    bool passGate(bool data, qsizetype* partial) {
        std::unique_lock lock(_mutex);
        bool* held = data ? &_holdData : &_holdCompaction;
        if (*held) {
            ++_waiting;
            _changed.notify_all();
            _changed.wait(lock, [held] { return !*held; });
            --_waiting;
        }
        if (!data && _failCompactionWrites) return true;
        if (!data || !_failWrite) return false;
        _failWrite = false;
        *partial = _partial;
        return true;
    }

    class FaultFile final : public RandomAccessFile {
    public:
        FaultFile(FaultFileSystem* fs, std::unique_ptr<RandomAccessFile> real, const QString& path)
            : _fs(fs),
              _real(std::move(real)),
              _path(path),
              _isData(path.endsWith(QLatin1String(".vorn"))),
              _isCompaction(path.endsWith(QLatin1String(".vornc"))) {}
        std::int64_t length() override { return _real->length(); }
        std::int64_t position() const override { return _real->position(); }
        void setPosition(std::int64_t p) override { _real->setPosition(p); }
        std::int64_t readInto(char* b, std::int64_t n) override {
            if (_isData && _fs->_failRead) throw FileSystemError(EIO, QStringLiteral("Cannot read"), _path);
            const std::int64_t at = _real->position();
            if (_isData && at < _fs->_unreadableTo && at + n > _fs->_unreadableFrom)
                throw FileSystemError(EIO, QStringLiteral("Cannot read"), _path);
            return _real->readInto(b, n);
        }
        void writeFrom(QByteArrayView data) override {
            if (_isData || _isCompaction) {
                qsizetype partial = 0;
                const bool fail = _fs->passGate(_isData, &partial);
                if (_isData) ++_fs->writes;
                if (fail && _isCompaction)
                    throw FileSystemError(ENOSPC, QStringLiteral("Cannot write"), QStringLiteral("(injected)"));
                if (_isData && _fs->_failWrites)
                    throw FileSystemError(EIO, QStringLiteral("Cannot write"), _path);
                if (_fs->_full || (_isCompaction && _fs->_compactionFull))
                    throw FileSystemError(ENOSPC, QStringLiteral("Cannot write"), _path);
                if (const std::int64_t space = _fs->_space; space >= 0) {
                    const std::int64_t grows = std::max<std::int64_t>(
                        0, _real->position() + data.size() - std::max(_real->length(), _real->position()));
                    const std::int64_t room = space - usedSpace(QFileInfo(_path).path());
                    if (grows > room) {
                        const std::int64_t fits = std::max<std::int64_t>(0, data.size() - grows + room);
                        _real->writeFrom(data.first(static_cast<qsizetype>(fits)));
                        throw FileSystemError(ENOSPC, QStringLiteral("Cannot write"), _path);
                    }
                }
                if (fail) {
                    _real->writeFrom(data.first(std::min(partial, data.size())));
                    throw FileSystemError(EIO, QStringLiteral("Cannot write"), QStringLiteral("(injected)"));
                }
            }
            _real->writeFrom(data);
        }
        void truncate(std::int64_t n) override { _real->truncate(n); }
        void sync() override {
            if ((_isData || _isCompaction) && _fs->_failSync)
                throw FileSystemError(ENOSPC, QStringLiteral("Cannot sync"), _path);
            _real->sync();
        }
        void close() override { _real->close(); }

    private:
        FaultFileSystem* _fs;
        std::unique_ptr<RandomAccessFile> _real;
        QString _path;
        bool _isData;
        bool _isCompaction;
    };

    std::shared_ptr<FileSystem> _real = PosixFileSystem::instance();
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _holdData = false;
    bool _holdCompaction = false;
    int _waiting = 0;
    bool _failWrite = false;
    qsizetype _partial = 0;
    std::atomic<bool> _full = false;
    std::atomic<bool> _compactionFull = false;
    std::atomic<bool> _failSync = false;
    std::atomic<bool> _failRead = false;
    std::atomic<bool> _failRename = false;
    std::atomic<bool> _failCopy = false;
    std::atomic<bool> _failCompactionWrites = false;
    std::atomic<bool> _readOnly = false;
    std::atomic<std::int64_t> _unreadableFrom = 0;
    std::atomic<std::int64_t> _unreadableTo = 0;
    std::atomic<bool> _failWrites = false;
    std::atomic<std::int64_t> _space = -1;
};

}  // namespace vorn::test
