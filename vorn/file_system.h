#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vorn {

// A file handle with a position. Writes go to the handle's position (never
// appended blindly), so a failed write can be taken back.
class RandomAccessFile {
public:
    virtual ~RandomAccessFile() = default;
    virtual QCoro::Task<std::int64_t> length() = 0;
    virtual std::int64_t position() const = 0;
    virtual QCoro::Task<> setPosition(std::int64_t position) = 0;
    // Reads up to size bytes at the position into buffer; returns the count (0 at the end).
    virtual QCoro::Task<std::int64_t> readInto(char* buffer, std::int64_t size) = 0;
    // Writes all of data at the position and moves past it, or fails.
    virtual QCoro::Task<> writeFrom(QByteArrayView data) = 0;
    virtual QCoro::Task<> truncate(std::int64_t length) = 0;
    // Flushes the file's data to the disk.
    virtual QCoro::Task<> sync() = 0;
    virtual QCoro::Task<> close() = 0;
};

// The file system the storage backend works on. Failures are FileSystemError.
class FileSystem {
public:
    enum class OpenMode {
        Read,            // existing file, reading
        Write,           // created if missing, never truncated, position at the end
        WriteTruncate,   // created or emptied
    };
    virtual ~FileSystem() = default;
    virtual bool exists(const QString& path) = 0;
    virtual QCoro::Task<> createDirectories(const QString& path) = 0;
    virtual QCoro::Task<> createEmpty(const QString& path) = 0;
    virtual QCoro::Task<> remove(const QString& path) = 0;
    virtual QCoro::Task<> rename(const QString& from, const QString& to) = 0;
    virtual QCoro::Task<std::unique_ptr<RandomAccessFile>> open(const QString& path, OpenMode mode) = 0;
    virtual QCoro::Task<QByteArray> readAll(const QString& path) = 0;
    // Opens (creating or emptying) the lock file and takes an exclusive,
    // non-blocking lock on the whole of it; fails when another holder has it.
    virtual QCoro::Task<std::unique_ptr<RandomAccessFile>> openLocked(const QString& path) = 0;
    // Removes a lock file while its lock is still held.
    virtual QCoro::Task<> removeLocked(const QString& path, RandomAccessFile& lockFile) = 0;
};

// Real files through POSIX calls. The calls finish before the task returns:
// appends are single writes into the page cache, with no sync per batch.
class PosixFileSystem final : public FileSystem {
public:
    static std::shared_ptr<PosixFileSystem> instance();
    bool exists(const QString& path) override;
    QCoro::Task<> createDirectories(const QString& path) override;
    QCoro::Task<> createEmpty(const QString& path) override;
    QCoro::Task<> remove(const QString& path) override;
    QCoro::Task<> rename(const QString& from, const QString& to) override;
    QCoro::Task<std::unique_ptr<RandomAccessFile>> open(const QString& path, OpenMode mode) override;
    QCoro::Task<QByteArray> readAll(const QString& path) override;
    QCoro::Task<std::unique_ptr<RandomAccessFile>> openLocked(const QString& path) override;
    QCoro::Task<> removeLocked(const QString& path, RandomAccessFile& lockFile) override;
};

}  // namespace vorn
