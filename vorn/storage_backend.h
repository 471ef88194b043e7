#pragma once

#include <QByteArray>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "vorn/binary_writer.h"
#include "vorn/damage_reporter.h"
#include "vorn/errors.h"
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

// Bytes of a box file that hold no frame the box can use.
struct DamagedRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    QString reason{};  // why (not compared)
    bool operator==(const DamagedRange& o) const { return offset == o.offset && length == o.length; }
};

// What a box file holds, read without decoding any value.
struct FrameScan {
    std::vector<FrameSpan> frames;      // every intact, usable frame, in file order
    std::vector<DamagedRange> skipped;  // damage: skipped bytes, whole frames that cannot be decoded included
    std::int64_t tailAt = -1;           // start of a torn tail (no whole frame after it), or -1
    bool resyncGaveUp = false;          // the tail is where the search for a frame ran out of budget
};

// The byte ranges of a file that could not be read (the disk reported an
// error): they read as zeros and hold no frame.
class UnreadableRanges {
public:
    void add(std::int64_t at, std::int64_t n);
    // Whether any byte of [at, at + n) could not be read.
    bool overlaps(std::int64_t at, std::int64_t n) const;
    std::int64_t bytes() const;
    bool empty() const { return _ranges.empty(); }
    // The end of the unreadable range that holds at, or at if it is readable.
    std::int64_t skip(std::int64_t at) const;
    // The first read error met, for when nothing could be read at all.
    std::exception_ptr firstError;

private:
    std::map<std::int64_t, std::int64_t> _ranges;  // start -> end, merged
};

// Reads n bytes at `at` (fewer only where the file ends). Where a read
// fails, the bytes are read again a sector at a time: a sector that still
// fails reads as zeros and goes into unreadable, the rest is kept.
std::int64_t readAround(RandomAccessFile& file, char* buffer, std::int64_t at, std::int64_t n,
                        UnreadableRanges& unreadable);
inline constexpr std::int64_t kSectorSize = 4096;

// A window that moves forward over a file read in chunks into one reused
// buffer: it holds the bytes from the last offset asked for on, and grows
// only for a frame larger than a chunk.
class FileWindow {
public:
    // Reads up to n bytes at a file offset into buffer; returns the count.
    using Read = std::function<std::int64_t(char* buffer, std::int64_t at, std::int64_t n)>;
    static constexpr std::int64_t kChunk = std::int64_t(1) << 20;
    FileWindow(Read read, std::int64_t size, std::int64_t chunk = kChunk);
    std::int64_t size() const { return _size; }
    // Bytes [at, at + n) of the file (at + n <= size), or nullptr if the
    // file ended sooner. Going back below an earlier call's at reads again.
    // Valid until the next call.
    const char* bytes(std::int64_t at, std::int64_t n);
    std::int64_t capacity() const { return static_cast<std::int64_t>(_buffer.size()); }
    // Copies bytes [at, at + n) to out without moving the window; false if
    // the file ended sooner.
    bool peek(std::int64_t at, std::int64_t n, char* out);
    // Where the reads found bytes they could not read (none by default).
    void setUnreadable(const UnreadableRanges* unreadable) { _unreadable = unreadable; }
    bool readable(std::int64_t at, std::int64_t n) const { return !_unreadable || !_unreadable->overlaps(at, n); }
    std::int64_t skipUnreadable(std::int64_t at) const { return _unreadable ? _unreadable->skip(at) : at; }

private:
    Read _read;
    const UnreadableRanges* _unreadable = nullptr;
    std::int64_t _size;
    std::int64_t _chunk;
    std::vector<char> _buffer;
    std::int64_t _start = 0;  // file offset of _buffer[0]
    std::int64_t _valid = 0;
};

// Finds the frames of a box file.
class FrameHelper {
public:
    // The length of the frame at pos if it is whole and its checksum holds, else 0.
    static std::uint32_t checkFrame(FileWindow& file, std::int64_t pos);
    // Called for each intact frame with its bytes; returns why the frame
    // cannot be used (it cannot be decoded), or an empty text.
    using OnFrame = std::function<QString(std::int64_t offset, const char* bytes, std::uint32_t length)>;
    // Walks the file frame by frame. After damage it first tries the bad
    // frame's own length (a flipped bit inside a frame leaves it right), then
    // resyncs at the next offset where a whole frame checks. A whole-length
    // frame whose checksum fails is damage even with nothing intact after
    // it, and so are bytes at the end that cannot be the start of a frame;
    // only a short frame with nothing intact after it is a torn tail. The
    // search checksums at most resyncBudget bytes in all (random bytes make
    // it quadratic; -1: resyncBudgetFor the file's size); past that the rest
    // counts as a tail.
    static constexpr std::int64_t kResyncBudget = std::int64_t(512) << 20;
    static constexpr std::int64_t kResyncBytesPerFileByte = 64;
    static std::int64_t resyncBudgetFor(std::int64_t fileSize);
    static FrameScan scanFrames(FileWindow& file, const OnFrame& onFrame = {}, std::int64_t resyncBudget = -1);
    // Decodes the frame whose checksum holds at bytes into out; returns why
    // it cannot be decoded, or an empty text.
    static QString decodeFrame(const char* bytes, std::uint32_t length, const TypeRegistry* registry, FramePtr& out);
    // The same over bytes in memory.
    static FrameScan scanFrames(const char* data, std::int64_t size, const OnFrame& onFrame = {},
                                std::int64_t resyncBudget = -1);
};

// A growing buffer over a file, 64000 bytes to start.
class BufferedFileReader {
public:
    static constexpr std::int64_t kDefaultBufferSize = 64000;
    // file must outlive this reader.
    explicit BufferedFileReader(RandomAccessFile& file, std::int64_t bufferSize = kDefaultBufferSize);
    BufferedFileReader(const BufferedFileReader&) = delete;
    BufferedFileReader& operator=(const BufferedFileReader&) = delete;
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

// Collects bytes and writes them 64000 or more at a time.
class BufferedFileWriter {
public:
    static constexpr std::int64_t kFlushThreshold = 64000;
    // file must outlive this writer.
    explicit BufferedFileWriter(RandomAccessFile& file) : _file(file) {}
    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;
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
    StorageBackendVm(const StorageBackendVm&) = delete;
    StorageBackendVm& operator=(const StorageBackendVm&) = delete;

    const QString& path() const { return _dataPath; }
    const QString& name() const { return _name; }
    std::int64_t appendOffset() const { return _appendOffset; }

    // Takes the box's lock, then finds, restores or creates the data file
    // and opens its read and write handles. Nothing of the box is read,
    // cleaned up or measured before the lock is held.
    QCoro::Task<> open();
    // Loads the data file into the keystore. A damaged tail is cut off;
    // damage followed by intact frames is skipped: the original file is
    // copied aside, each damage reported, and the box rewritten by
    // compaction. Called once. registry is kept for every later write and
    // must outlive this backend; keystore must outlive the returned task.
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
    // compaction's turn comes in the box's queue. Their bytes (each read by
    // its place, in bounded pieces) are copied on a thread of their own while
    // later writes go on, paced if they run far ahead; only the switch to the
    // new file (the frames appended meanwhile that are still live, the
    // rename) takes a turn in the queue again. Does nothing while a
    // compaction is already pending. A failed one leaves the data file as it
    // was and no compaction file, and a later request tries again.
    QCoro::Task<> compact(std::function<std::vector<FramePtr>()> frames);
    QCoro::Task<> clear();
    // Completes once every task queued so far has ended.
    QCoro::Task<> settled();
    // Completes once the compaction requested or running now (if any) has
    // ended, well or not.
    QCoro::Task<> compactionEnded();
    // Closes the handles; deletes the lock file only if this backend holds the lock.
    QCoro::Task<> close();

    bool compactionPending() const { return _compactionPending; }
    // The store could not be written when the box opened (a read-only disk
    // or folder): the box is read as it is, and every write, clear and
    // compaction fails or is left out.
    bool readOnly() const { return _readOnly; }
    // What a write of a read-only box fails with.
    FileSystemError readOnlyError() const;
    // Appends so far that waited for a compaction's copy (the file had run
    // too far ahead of it).
    std::uint64_t pacedAppends() const { return _pacedAppends; }
    // Bytes the last compaction's switch left out of the new file: frames
    // appended while it copied that were no longer live by then.
    std::uint64_t droppedMeanwhileBytes() const { return _droppedMeanwhile; }

    // A compaction reads and writes at most this many bytes at a time.
    static constexpr std::int64_t kCopyChunk = std::int64_t(1) << 20;
    // While a compaction copies, appends past kPaceShare times the live
    // bytes it copies (and past kPaceFloor) wait for the copy, each at most
    // kMaxPace. It starts at about twice the live bytes, so the data file
    // stays near three times them; with the compaction file beside it (the
    // live bytes, and the live frames appended meanwhile) the two together
    // stay within about four times them.
    static constexpr double kPaceShare = 2.5;
    static constexpr std::int64_t kPaceFloor = std::int64_t(4) << 20;
    static constexpr std::chrono::milliseconds kMaxPace{15};

    // The name of the copy of a damaged box file made at epoch ms.
    static QString damagedCopyPath(const QString& dataPath, std::int64_t epochMs);
    // Copies of damaged box files kept per box: at most this many, and
    // together no larger than the box file the newest was made of (the
    // newest always stays).
    static constexpr std::size_t kMaxDamagedCopies = 3;

private:
    // Run on the worker thread.
    void openHandles();
    void openReadOnly(int err);
    void closeFiles();
    std::int64_t copyAside();
    void dropOldCopies(const QString& kept, std::int64_t boxSize);

    QCoro::Task<> writeFramesTask(std::vector<FramePtr> frames, Resolve resolve);
    struct CompactionSnapshot;
    QCoro::Task<> takeSnapshot(CompactionSnapshot* snapshot);
    QCoro::Task<> switchFiles(CompactionSnapshot* snapshot);
    QCoro::Task<> paceBehindCompaction();
    QCoro::Task<> waitForCopy();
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
    bool _closing = false;
    bool _closed = false;
    bool _readOnly = false;
    int _readOnlyErrno = 0;
    bool _tailNeedsCut = false;  // a failed write left bytes past the append offset (worker only)
    std::int64_t _appendOffset = 0;
    const TypeRegistry* _registry = nullptr;
    std::shared_ptr<DamageReporter> _reporter;
    ReadWriteSync _sync;
    bool _compactionPending = false;
    std::uint64_t _clears = 0;                // clears so far: a compaction copied before one is dropped
    std::shared_ptr<Completion> _copying;     // set while a compaction copies beside the writes
    std::shared_ptr<Completion> _compaction;  // set from a compaction's request to its end
    std::int64_t _paceAbove = 0;              // appends past this wait for a running copy
    bool _switched = false;                   // a compaction's switch renamed the file
    std::uint64_t _droppedMeanwhile = 0;
    std::uint64_t _pacedAppends = 0;
    std::vector<FrameSpan> _removalsMeanwhile;  // removal frames appended since a compaction's snapshot
    static constexpr std::size_t kKeptWriterBuffer = std::size_t(1) << 20;
    std::unique_ptr<BinaryWriterImpl> _writer;  // reused by every batch of the box
    // Decodes an open's batches. The box's own, not the application's: an
    // open still running when the QCoreApplication goes (a quit during the
    // start-up) would use the global pool after it was deleted.
    QThreadPool _decoders;
    IoWorker _worker;     // last: its thread ends before the handles go
    IoWorker _compactor;  // copies a compaction's frames beside the writes
};

// Finds or restores a box's files in its home directory and opens a backend.
class BackendManager {
public:
    explicit BackendManager(std::shared_ptr<FileSystem> fs = PosixFileSystem::instance());
    static std::shared_ptr<BackendManager> select(std::shared_ptr<FileSystem> fs = PosixFileSystem::instance());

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
