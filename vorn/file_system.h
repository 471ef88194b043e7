#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorn {

// A file handle with a position. Writes go to the handle's position (never
// appended blindly), so a failed write can be taken back. Calls block: the
// storage backend makes them on its box's worker thread.
class RandomAccessFile {
public:
    virtual ~RandomAccessFile() = default;
    virtual std::int64_t length() = 0;
    virtual std::int64_t position() const = 0;
    virtual void setPosition(std::int64_t position) = 0;
    // Reads up to size bytes at the position into buffer; returns the count (0 at the end).
    virtual std::int64_t readInto(char* buffer, std::int64_t size) = 0;
    // Writes all of data at the position and moves past it, or fails.
    virtual void writeFrom(QByteArrayView data) = 0;
    virtual void truncate(std::int64_t length) = 0;
    // Flushes the file's data to the disk.
    virtual void sync() = 0;
    virtual void close() = 0;
};

// The file system the storage backend works on. Failures are FileSystemError;
// opening a box file that is not a regular file (a directory, a FIFO, a
// socket, a device, a symbolic link) is refused with a VornError that names
// the file and its kind, and never blocks.
class FileSystem {
public:
    enum class OpenMode {
        Read,           // existing file, reading
        Write,          // created if missing, never truncated, position at the end
        WriteTruncate,  // created or emptied
    };
    virtual ~FileSystem() = default;
    virtual bool exists(const QString& path) = 0;
    virtual void createDirectories(const QString& path) = 0;
    virtual void createEmpty(const QString& path) = 0;
    virtual void remove(const QString& path) = 0;
    virtual void rename(const QString& from, const QString& to) = 0;
    // Makes the directory's entries durable (a rename in it, say).
    virtual void syncDirectory(const QString& path) = 0;
    virtual std::unique_ptr<RandomAccessFile> open(const QString& path, OpenMode mode) = 0;
    virtual QByteArray readAll(const QString& path) = 0;
    // Opens (creating or emptying) the lock file and takes an exclusive,
    // non-blocking lock on the whole of it; fails when another holder has it.
    virtual std::unique_ptr<RandomAccessFile> openLocked(const QString& path) = 0;
    // Removes a lock file while its lock is still held.
    virtual void removeLocked(const QString& path, RandomAccessFile& lockFile) = 0;
    // Opens an existing file for reading and takes the same lock on it, for
    // a store that cannot be written (a lock file cannot be made there).
    virtual std::unique_ptr<RandomAccessFile> lockExisting(const QString& path) = 0;
    // Creates a new file (exclusively, 0600) for writing; fails if it exists.
    virtual std::unique_ptr<RandomAccessFile> createNew(const QString& path) = 0;
    struct Entry {
        QString path;
        std::int64_t size = 0;
    };
    // The regular files in directory whose names start with prefix.
    virtual std::vector<Entry> list(const QString& directory, const QString& prefix) = 0;
};

// Real files through POSIX calls: appends are single writes into the page
// cache, with no sync per batch.
class PosixFileSystem final : public FileSystem {
public:
    static std::shared_ptr<PosixFileSystem> instance();
    bool exists(const QString& path) override;
    void createDirectories(const QString& path) override;
    void createEmpty(const QString& path) override;
    void remove(const QString& path) override;
    void rename(const QString& from, const QString& to) override;
    void syncDirectory(const QString& path) override;
    std::unique_ptr<RandomAccessFile> open(const QString& path, OpenMode mode) override;
    QByteArray readAll(const QString& path) override;
    std::unique_ptr<RandomAccessFile> openLocked(const QString& path) override;
    void removeLocked(const QString& path, RandomAccessFile& lockFile) override;
    std::unique_ptr<RandomAccessFile> lockExisting(const QString& path) override;
    std::unique_ptr<RandomAccessFile> createNew(const QString& path) override;
    std::vector<Entry> list(const QString& directory, const QString& prefix) override;
};

}  // namespace vorn
