#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "vorn/file_system.h"
#include "vorn/frame.h"
#include "vorn/keystore.h"
#include "vorn/read_write_sync.h"
#include "vorn/type_registry.h"

namespace vorn {

// Decodes frames from a whole box file into a key index.
class FrameHelper {
public:
    // -1 when every byte belongs to good frames, else the offset of the first
    // bad one. Errors inside a frame with a right checksum are thrown.
    static std::int64_t framesFromBytes(const QByteArray& bytes, Keystore& keystore, const TypeRegistry* registry);
};

// Compaction's reader: a growing buffer over a file, 64000 bytes to start.
class BufferedFileReader {
public:
    static constexpr std::int64_t kDefaultBufferSize = 64000;
    explicit BufferedFileReader(RandomAccessFile& file, std::int64_t bufferSize = kDefaultBufferSize);
    // Makes sure n bytes are unread if the file has them; returns the unread count.
    QCoro::Task<std::int64_t> loadBytes(std::int64_t n);
    std::int64_t remainingInBuffer() const { return _valid - _index; }
    void skip(std::int64_t n) { _index += n; }
    // n unread bytes, then moves past them.
    const char* viewBytes(std::int64_t n);
    // The file position of the next unread byte.
    std::int64_t position() const { return _totalRead - remainingInBuffer(); }

private:
    RandomAccessFile& _file;
    QByteArray _buffer;
    std::int64_t _valid = 0;
    std::int64_t _index = 0;
    std::int64_t _totalRead = 0;
};

// Compaction's writer: collects bytes and writes them 64000 or more at a time.
class BufferedFileWriter {
public:
    static constexpr std::int64_t kFlushThreshold = 64000;
    explicit BufferedFileWriter(RandomAccessFile& file) : _file(file) {}
    QCoro::Task<> write(QByteArrayView bytes);
    QCoro::Task<> flush();

private:
    RandomAccessFile& _file;
    QByteArray _collected;
};

// The files of one open box: the data file (name.vorn), the compaction file
// (name.vornc) and the lock file (name.lock). All disk work of the box goes
// through its ReadWriteSync, one task at a time.
class StorageBackendVm {
public:
    StorageBackendVm(std::shared_ptr<FileSystem> fs, QString dataPath, QString lockPath);
    ~StorageBackendVm();

    const QString& path() const { return _dataPath; }
    bool supportsCompaction() const { return true; }
    std::int64_t appendOffset() const { return _appendOffset; }

    // Opens the read and write handles of the data file.
    QCoro::Task<> open();
    // Takes the lock and loads the data file into the keystore, cutting off a
    // damaged tail. Called once.
    QCoro::Task<> initialize(const TypeRegistry* registry, Keystore* keystore);

    // Called inside the write task once the batch's outcome is known, before
    // the box's next disk task can start.
    using Resolve = std::function<void(bool written)>;
    // Appends one batch in one write. On failure the file is cut back to the
    // end of the last good frame and the error passed on.
    QCoro::Task<> writeFrames(std::vector<FramePtr> frames, Resolve resolve = {});
    // Rewrites the data file with the frames that `frames()` gives when the
    // task starts. Does nothing while a compaction is already pending.
    QCoro::Task<> compact(std::function<std::vector<FramePtr>()> frames);
    QCoro::Task<> clear();
    // Closes the handles; deletes the lock file only if this backend holds the lock.
    QCoro::Task<> close();

    bool compactionPending() const { return _compactionPending; }

private:
    QCoro::Task<> writeFramesTask(std::vector<FramePtr> frames, Resolve resolve);
    QCoro::Task<> compactTask(std::function<std::vector<FramePtr>()> frames);
    QCoro::Task<> copyFrames(std::vector<FramePtr> sorted, std::unique_ptr<RandomAccessFile>* target);
    QCoro::Task<> clearTask();
    QCoro::Task<> closeTask();

    std::shared_ptr<FileSystem> _fs;
    QString _dataPath;
    QString _lockPath;
    std::unique_ptr<RandomAccessFile> _readRaf;
    std::unique_ptr<RandomAccessFile> _writeRaf;
    std::unique_ptr<RandomAccessFile> _lockRaf;
    bool _locked = false;
    bool _initialized = false;
    bool _closed = false;
    bool _tailNeedsCut = false;  // a failed write left bytes past the append offset
    std::int64_t _appendOffset = 0;
    const TypeRegistry* _registry = nullptr;
    ReadWriteSync _sync;
    bool _compactionPending = false;
};

// Finds or restores a box's files in its home directory and opens a backend.
class BackendManager {
public:
    explicit BackendManager(std::shared_ptr<FileSystem> fs = PosixFileSystem::instance());
    static std::shared_ptr<BackendManager> select(std::shared_ptr<FileSystem> fs = PosixFileSystem::instance());
    QString separator() const { return QStringLiteral("/"); }

    // name is the lower-cased box name; home a directory (one trailing "/" is dropped).
    QCoro::Task<std::shared_ptr<StorageBackendVm>> open(QString name, QString home);
    // The data file: name.vorn, restored from name.vornc, or created empty.
    QCoro::Task<QString> findVornFileAndCleanUp(QString name, QString home);

    const std::shared_ptr<FileSystem>& fileSystem() const { return _fs; }

private:
    std::shared_ptr<FileSystem> _fs;
};

}  // namespace vorn
