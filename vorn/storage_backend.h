#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "vorn/binary_writer.h"
#include "vorn/damage_reporter.h"
#include "vorn/file_system.h"
#include "vorn/io_worker.h"
#include "vorn/frame.h"
#include "vorn/keystore.h"
#include "vorn/read_write_sync.h"
#include "vorn/type_registry.h"

namespace vorn {

// A whole frame in a box file whose checksum holds.
struct FrameSpan {
    std::int64_t offset = 0;
    std::uint32_t length = 0;
};

// Bytes of a box file that hold no frame whose checksum holds.
struct DamagedRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    bool operator==(const DamagedRange&) const = default;
};

// What a box file holds, read without decoding any value.
struct FrameScan {
    std::vector<FrameSpan> frames;      // every intact frame, in file order
    std::vector<DamagedRange> skipped;  // damage with an intact frame after it
    std::int64_t tailAt = -1;           // start of a damaged tail (no intact frame after it), or -1
    bool resyncGaveUp = false;          // the tail is where the search for a frame ran out of budget
};

// Finds and decodes the frames of a whole box file.
class FrameHelper {
public:
    // The length of the frame at pos if it is whole and its checksum holds, else 0.
    static std::uint32_t checkFrame(const char* data, std::int64_t size, std::int64_t pos);
    // Walks the file frame by frame. After damage it resyncs at the next
    // offset where a whole frame checks; damage with no such frame after it
    // is the tail. The search checksums at most resyncBudget bytes in all
    // (random bytes make it quadratic); past that the rest counts as a tail.
    static constexpr std::int64_t kResyncBudget = std::int64_t(512) << 20;
    static FrameScan scanFrames(const char* data, std::int64_t size, std::int64_t resyncBudget = kResyncBudget);
    // Decodes the scanned frames. Errors inside a frame whose checksum holds
    // are thrown.
    static std::vector<FramePtr> decodeFrames(const QByteArray& bytes, const FrameScan& scan,
                                              const TypeRegistry* registry);
};

// Compaction's reader: a growing buffer over a file, 64000 bytes to start.
class BufferedFileReader {
public:
    static constexpr std::int64_t kDefaultBufferSize = 64000;
    explicit BufferedFileReader(RandomAccessFile& file, std::int64_t bufferSize = kDefaultBufferSize);
    // Makes sure n bytes are unread if the file has them; returns the unread count.
    std::int64_t loadBytes(std::int64_t n);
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
    void write(QByteArrayView bytes);
    void flush();

private:
    RandomAccessFile& _file;
    QByteArray _collected;
};

// The files of one open box: the data file (name.vorn), the compaction file
// (name.vornc) and the lock file (name.lock). All disk work of the box goes
// through its ReadWriteSync, one task at a time, and every file call of a
// task runs on the box's own worker thread; the frames and the index are
// only touched on the event loop, between those calls.
class StorageBackendVm {
public:
    StorageBackendVm(std::shared_ptr<FileSystem> fs, QString home, QString name);
    ~StorageBackendVm();

    const QString& path() const { return _dataPath; }
    const QString& name() const { return _name; }
    bool supportsCompaction() const { return true; }
    std::int64_t appendOffset() const { return _appendOffset; }

    // Takes the box's lock, then finds, restores or creates the data file
    // and opens its read and write handles. Nothing of the box is read,
    // cleaned up or measured before the lock is held.
    QCoro::Task<> open();
    // Loads the data file into the keystore. A damaged tail is cut off;
    // damage followed by intact frames is skipped: the original file is
    // copied aside, each damage reported, and the box rewritten by
    // compaction. Called once.
    QCoro::Task<> initialize(const TypeRegistry* registry, Keystore* keystore);
    // Told of skipped damage during initialize.
    void setDamageReporter(std::shared_ptr<DamageReporter> reporter) { _reporter = std::move(reporter); }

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

    // The name of the copy of a damaged box file made at epoch ms.
    static QString damagedCopyPath(const QString& dataPath, std::int64_t epochMs);

private:
    // Run on the worker thread.
    void openHandles();
    void closeFiles();
    std::int64_t copyAside();

    QCoro::Task<> writeFramesTask(std::vector<FramePtr> frames, Resolve resolve);
    QCoro::Task<> compactTask(std::function<std::vector<FramePtr>()> frames);
    QCoro::Task<> clearTask();
    QCoro::Task<> closeTask();
    QCoro::Task<> repairSkippedDamage(const FrameScan& scan, Keystore* keystore);

    std::shared_ptr<FileSystem> _fs;
    QString _home;
    QString _name;
    QString _dataPath;
    QString _lockPath;
    std::unique_ptr<RandomAccessFile> _readRaf;
    std::unique_ptr<RandomAccessFile> _writeRaf;
    std::unique_ptr<RandomAccessFile> _lockRaf;
    bool _locked = false;
    bool _initialized = false;
    bool _closed = false;
    bool _tailNeedsCut = false;  // a failed write left bytes past the append offset (worker only)
    std::int64_t _appendOffset = 0;
    const TypeRegistry* _registry = nullptr;
    std::shared_ptr<DamageReporter> _reporter;
    ReadWriteSync _sync;
    bool _compactionPending = false;
    static constexpr std::size_t kKeptWriterBuffer = std::size_t(1) << 20;
    std::unique_ptr<BinaryWriterImpl> _writer;  // reused by every batch of the box
    IoWorker _worker;  // last: its thread ends before the handles go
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
    // Blocking; called with the box's lock held. *restored tells whether the
    // compaction file became the data file (the caller prints "Restoring
    // compacted file.").
    static QString findVornFileAndCleanUp(FileSystem& fs, const QString& name, const QString& home,
                                          bool* restored = nullptr);

    const std::shared_ptr<FileSystem>& fileSystem() const { return _fs; }

private:
    std::shared_ptr<FileSystem> _fs;
};

}  // namespace vorn
