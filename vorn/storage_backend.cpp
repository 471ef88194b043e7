#include "vorn/storage_backend.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtEndian>

#include <QThreadPool>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <unordered_map>

#include "vorn/binary_reader.h"
#include "vorn/binary_writer.h"
#include "vorn/crc32.h"
#include "vorn/errors.h"
#include "vorn/format.h"
#include "vorn/log.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vorn {

void UnreadableRanges::add(std::int64_t at, std::int64_t n) {
    if (n <= 0) return;
    std::int64_t from = at;
    std::int64_t to = at + n;
    // Merge with every range it touches.
    auto it = _ranges.upper_bound(from);
    if (it != _ranges.begin() && std::prev(it)->second >= from) --it;
    while (it != _ranges.end() && it->first <= to) {
        from = std::min(from, it->first);
        to = std::max(to, it->second);
        it = _ranges.erase(it);
    }
    _ranges.emplace(from, to);
}

bool UnreadableRanges::overlaps(std::int64_t at, std::int64_t n) const {
    if (_ranges.empty() || n <= 0) return false;
    auto it = _ranges.upper_bound(at);
    if (it != _ranges.begin() && std::prev(it)->second > at) return true;
    return it != _ranges.end() && it->first < at + n;
}

std::int64_t UnreadableRanges::skip(std::int64_t at) const {
    auto it = _ranges.upper_bound(at);
    if (it != _ranges.begin() && std::prev(it)->second > at) return std::prev(it)->second;
    return at;
}

std::int64_t UnreadableRanges::bytes() const {
    std::int64_t total = 0;
    for (const auto& [from, to] : _ranges) total += to - from;
    return total;
}

std::int64_t readAround(RandomAccessFile& file, char* buffer, std::int64_t at, std::int64_t n,
                        UnreadableRanges& unreadable) {
    try {
        file.setPosition(at);
        return file.readInto(buffer, n);
    } catch (const FileSystemError&) {
        // Find the sectors that fail; keep the rest.
    }
    std::int64_t done = 0;
    while (done < n) {
        const std::int64_t from = at + done;
        const std::int64_t piece = std::min(n - done, kSectorSize - from % kSectorSize);
        std::int64_t got = 0;
        try {
            file.setPosition(from);
            got = file.readInto(buffer + done, piece);
        } catch (const FileSystemError&) {
            if (!unreadable.firstError) unreadable.firstError = std::current_exception();
            std::memset(buffer + done, 0, static_cast<std::size_t>(piece));
            unreadable.add(from, piece);
            got = piece;
        }
        done += std::max<std::int64_t>(got, 0);
        if (got < piece) break;  // the end of the file
    }
    return done;
}

FileWindow::FileWindow(Read read, std::int64_t size, std::int64_t chunk)
    : _read(std::move(read)), _size(size), _chunk(chunk) {}

const char* FileWindow::bytes(std::int64_t at, std::int64_t n) {
    if (at >= _start && at + n <= _start + _valid) return _buffer.data() + (at - _start);
    if (n > _size - at) return nullptr;
    // Keep what is held from at on, then read a chunk (or the frame) more.
    const std::int64_t kept = at >= _start ? std::max<std::int64_t>(0, _start + _valid - at) : 0;
    if (kept > 0) std::memmove(_buffer.data(), _buffer.data() + (at - _start), static_cast<std::size_t>(kept));
    _start = at;
    _valid = kept;
    const std::int64_t want = std::min(std::max(n, _chunk), _size - at);
    if (static_cast<std::int64_t>(_buffer.size()) < want) _buffer.resize(static_cast<std::size_t>(want));
    while (_valid < want) {
        const std::int64_t got = _read(_buffer.data() + _valid, _start + _valid, want - _valid);
        if (got <= 0) break;
        _valid += got;
    }
    return _valid >= n ? _buffer.data() : nullptr;
}

bool FileWindow::peek(std::int64_t at, std::int64_t n, char* out) {
    if (n > _size - at) return false;
    if (at >= _start && at + n <= _start + _valid) {
        std::memcpy(out, _buffer.data() + (at - _start), static_cast<std::size_t>(n));
        return true;
    }
    for (std::int64_t got = 0; got < n;) {
        const std::int64_t r = _read(out + got, at + got, n - got);
        if (r <= 0) return false;
        got += r;
    }
    return true;
}

std::uint32_t FrameHelper::checkFrame(FileWindow& file, std::int64_t pos) {
    const std::int64_t size = file.size();
    if (size - pos < format::kMinFrameLength) return 0;
    const char* head = file.bytes(pos, format::kLengthSize);
    if (!head) return 0;
    const auto n = qFromLittleEndian<std::uint32_t>(head);
    if (n < format::kMinFrameLength || size - pos < static_cast<std::int64_t>(n)) return 0;
    const char* data = file.bytes(pos, n);
    if (!data || !file.readable(pos, n)) return 0;
    const auto stored = qFromLittleEndian<std::uint32_t>(data + n - format::kChecksumSize);
    if (Crc32::compute(data, 0, n - format::kChecksumSize) != stored) return 0;
    return n;
}

std::int64_t FrameHelper::resyncBudgetFor(std::int64_t fileSize) {
    return std::max(kResyncBudget, kResyncBytesPerFileByte * fileSize);
}

namespace {
// Whether a type id byte can start a value: the built-in types, the
// internal adapters and the application's adapters.
bool isTypeId(unsigned char id) {
    return id <= format::kVornListType || (id >= format::kDateTimeType && id <= format::kDateTimeWithTimezoneType) ||
           id >= format::kAppTypeIdBase;
}

// Enough bytes of a frame's start to see its length, its key and the type id after it.
constexpr std::int64_t kHeadBytes = format::kLengthSize + 2 + format::kMaxStringKeyBytes + format::kTypeIdSize;

// Whether the first `have` bytes of a frame (fewer than kHeadBytes only where
// the file ends) could start a frame the writer wrote: a keyed frame's
// length, a known key kind, a key that fits and a known type id after it.
// Too few bytes to tell count as a start.
bool plausibleHead(const unsigned char* head, std::int64_t have, std::uint32_t* claimed) {
    static_assert(format::kIntKey == 0 && format::kStringKey == 1);
    if (have < format::kLengthSize) return true;
    const auto n = qFromLittleEndian<std::uint32_t>(head);
    *claimed = n;
    if (n < format::kMinKeyedFrameLength) return false;
    if (have == format::kLengthSize) return true;
    const unsigned char kind = head[format::kKeyTypeOffset];
    if (kind > format::kStringKey) return false;
    std::int64_t keyEnd = format::kKeyTypeOffset + 1;
    if (kind == format::kIntKey) {
        keyEnd += format::kIntKeySize;
    } else {
        if (have < format::kKeyTypeOffset + 2) return true;
        keyEnd += 1 + head[format::kKeyTypeOffset + 1];
    }
    if (keyEnd + format::kChecksumSize > static_cast<std::int64_t>(n)) return false;
    // A removal ends with its key; anything else has a type id next.
    if (keyEnd + format::kChecksumSize == static_cast<std::int64_t>(n) || have <= keyEnd) return true;
    return isTypeId(head[keyEnd]);
}
}  // namespace

FrameScan FrameHelper::scanFrames(FileWindow& file, const OnFrame& onFrame, std::int64_t resyncBudget) {
    const std::int64_t size = file.size();
    if (resyncBudget < 0) resyncBudget = resyncBudgetFor(size);
    FrameScan scan;
    std::int64_t pos = 0;
    std::int64_t checked = 0;  // bytes checksummed while looking for a frame after damage
    // Whether the bytes from q on could begin a frame the writer wrote, as
    // far as the file goes: a length of a keyed frame, a known key kind, a
    // key that fits the length and a known type id after it. Cheap, and it
    // keeps most offsets inside a frame from costing a checksum.
    auto plausibleStart = [&](std::int64_t q, std::uint32_t* claimed) {
        const std::int64_t have = std::min<std::int64_t>(size - q, kHeadBytes);
        const auto* head = reinterpret_cast<const unsigned char*>(file.bytes(q, have));
        return head && plausibleHead(head, have, claimed);
    };
    // A candidate after damage must look like a frame, and so must what
    // follows it (or the file ends there), before its checksum is worked
    // out: inside a frame of numbers and counts, many offsets pass the first
    // test with lengths of megabytes; few land on a second frame start.
    std::vector<char> peek(static_cast<std::size_t>(kHeadBytes));
    auto resyncsAt = [&](std::int64_t q, bool lookAhead) {
        std::uint32_t n = 0;
        if (size - q < format::kMinKeyedFrameLength || !plausibleStart(q, &n)) return false;
        if (size - q < static_cast<std::int64_t>(n)) return false;
        if (lookAhead && q + n < size) {
            const std::int64_t have = std::min<std::int64_t>(size - q - n, kHeadBytes);
            std::uint32_t next = 0;
            checked += have;
            if (!file.peek(q + n, have, peek.data()) ||
                !plausibleHead(reinterpret_cast<const unsigned char*>(peek.data()), have, &next))
                return false;
        }
        checked += n;
        return checkFrame(file, q) != 0;
    };
    // The next offset after pos where a whole frame checks, or size.
    auto search = [&](std::int64_t from, bool lookAhead) {
        std::int64_t next = from;
        while (next + format::kMinFrameLength <= size && checked <= resyncBudget && !resyncsAt(next, lookAhead))
            next = file.readable(next, 1) ? next + 1 : file.skipUnreadable(next);
        return next + format::kMinFrameLength <= size ? next : size;
    };
    // The length a frame at q claims, if the file holds that much from q on.
    auto wholeLength = [&](std::int64_t q) -> std::uint32_t {
        const char* head = size - q >= format::kMinFrameLength ? file.bytes(q, format::kLengthSize) : nullptr;
        if (!head) return 0;
        const auto n = qFromLittleEndian<std::uint32_t>(head);
        return n >= format::kMinFrameLength && size - q >= static_cast<std::int64_t>(n) ? n : 0;
    };
    // Bytes from q to the end with no frame in them are a torn write only if
    // they are the start of a frame that did not reach the file whole: a
    // length past the end over a plausible start. A frame that is all there
    // but for a damaged length field (its checksum holds over the rest) and
    // garbage are damage.
    auto tornTail = [&](std::int64_t q) {
        const std::int64_t rest = size - q;
        std::uint32_t n = 0;
        if (!plausibleStart(q, &n)) return false;
        if (rest < format::kLengthSize) return true;
        if (static_cast<std::int64_t>(n) <= rest) return false;
        if (rest >= format::kMinKeyedFrameLength) {
            // Would the checksum hold with the length field saying "all the rest"?
            QByteArray whole(file.bytes(q, rest), static_cast<qsizetype>(rest - format::kChecksumSize));
            qToLittleEndian(static_cast<std::uint32_t>(rest), whole.data());
            const auto stored = qFromLittleEndian<std::uint32_t>(file.bytes(q, rest) + rest - format::kChecksumSize);
            if (Crc32::compute(whole.constData(), 0, static_cast<std::size_t>(whole.size())) == stored) return false;
        }
        return true;
    };
    // Zeros from q (or from the first sector boundary after it, with the
    // start of a frame before them) to the end, with no whole frame after
    // q: a write the disk never stored, as a crash after delayed allocation
    // leaves (the file's length reached the disk, its last blocks did not).
    std::vector<char> back(static_cast<std::size_t>(kSectorSize));
    auto zeroedTail = [&](std::int64_t q) {
        std::int64_t zeros = size;  // where the zeros at the end start
        while (zeros > q) {
            const std::int64_t n = std::min<std::int64_t>(zeros - q, kSectorSize);
            if (!file.peek(zeros - n, n, back.data())) return false;
            std::int64_t i = n;
            while (i > 0 && back[static_cast<std::size_t>(i - 1)] == 0) --i;
            zeros -= n - i;
            if (i > 0) break;
        }
        if (zeros == size || !file.readable(zeros, size - zeros)) return false;
        if (zeros > q) {
            std::uint32_t claimed = 0;
            if (zeros % kSectorSize != 0 || zeros > (q / kSectorSize + 1) * kSectorSize || !plausibleStart(q, &claimed))
                return false;
        }
        return search(q + 1, false) == size;
    };
    while (pos < size) {
        if (const std::uint32_t n = checkFrame(file, pos)) {
            QString why = onFrame ? onFrame(pos, file.bytes(pos, n), n) : QString();
            if (why.isEmpty())
                scan.frames.push_back({pos, n});
            else
                scan.skipped.push_back({pos, n, std::move(why)});
            pos += n;
            continue;
        }
        // Damage. Most often the frame's own length still holds and leads
        // to the next frame (or to the end): then the frame alone is lost.
        if (zeroedTail(pos)) {
            scan.tailAt = pos;
            break;
        }
        const std::uint32_t whole = wholeLength(pos);
        // Bytes the disk could not read are damage of their own kind.
        auto reason = [&](std::int64_t n) {
            if (!file.readable(pos, n)) return QStringLiteral("unreadable: the disk reported an error");
            return whole ? QStringLiteral("checksum mismatch") : QStringLiteral("no intact frame");
        };
        if (whole && (pos + whole == size || checkFrame(file, pos + whole))) {
            scan.skipped.push_back({pos, whole, reason(whole)});
            pos += whole;
            continue;
        }
        // Otherwise look for the next offset where a whole frame checks:
        // first one followed by a frame start, then (only if there is none,
        // as when the next frame is damaged too) any.
        std::int64_t next = search(pos + 1, true);
        if (next == size && checked <= resyncBudget) next = search(pos + 1, false);
        if (checked > resyncBudget) {
            scan.tailAt = pos;
            scan.resyncGaveUp = true;
            break;
        }
        if (next == size && !whole && file.readable(pos, size - pos) && tornTail(pos)) {
            scan.tailAt = pos;
            break;
        }
        scan.skipped.push_back({pos, next - pos, reason(next - pos)});
        pos = next;
    }
    return scan;
}

QString FrameHelper::decodeFrame(const char* bytes, std::uint32_t length, const TypeRegistry* registry, FramePtr& out) {
    try {
        BinaryReaderImpl reader(QByteArray::fromRawData(bytes, static_cast<qsizetype>(length)), registry);
        out = reader.decodeCheckedFrame(0, length);
        return QString();
    } catch (const std::exception& e) {
        // Its checksum holds, so the bytes are as written, but this build
        // cannot read them: damage, never a reason to fail the open.
        const QString what = QString::fromUtf8(e.what());
        const QLatin1String prefix("VornError: ");
        return QStringLiteral("cannot be decoded: %1").arg(what.startsWith(prefix) ? what.mid(prefix.size()) : what);
    }
}

FrameScan FrameHelper::scanFrames(const char* data, std::int64_t size, const OnFrame& onFrame,
                                  std::int64_t resyncBudget) {
    FileWindow window(
        [data, size](char* buffer, std::int64_t at, std::int64_t n) {
            const std::int64_t count = std::min(n, size - at);
            std::memcpy(buffer, data + at, static_cast<std::size_t>(count));
            return count;
        },
        size);
    return scanFrames(window, onFrame, resyncBudget);
}

// ---------------------------------------------------------------------------

BufferedFileReader::BufferedFileReader(RandomAccessFile& file, std::int64_t bufferSize)
    : _file(file), _buffer(static_cast<qsizetype>(bufferSize), Qt::Uninitialized) {}

std::int64_t BufferedFileReader::loadBytes(std::int64_t n) {
    const std::int64_t unread = remainingInBuffer();
    if (unread >= n) return unread;
    if (unread > 0) std::memmove(_buffer.data(), _buffer.constData() + _index, static_cast<size_t>(unread));
    if (_buffer.size() < n) {
        // The buffer only grows, and only for a frame larger than it.
        QByteArray bigger(static_cast<qsizetype>(n), Qt::Uninitialized);
        std::memcpy(bigger.data(), _buffer.constData(), static_cast<size_t>(unread));
        _buffer = std::move(bigger);
    }
    _valid = unread;
    _index = 0;
    const std::int64_t got = _file.readInto(_buffer.data() + unread, _buffer.size() - unread);
    _valid += got;
    _totalRead += got;
    return _valid;
}

const char* BufferedFileReader::viewBytes(std::int64_t n) {
    const char* p = _buffer.constData() + _index;
    _index += n;
    return p;
}

void BufferedFileWriter::write(QByteArrayView bytes) {
    _collected.append(bytes);
    if (_collected.size() >= kFlushThreshold) flush();
}

void BufferedFileWriter::flush() {
    if (_collected.isEmpty()) return;
    _file.writeFrom(QByteArrayView(_collected));
    _collected.clear();
}

// ---------------------------------------------------------------------------

StorageBackendVm::StorageBackendVm(std::shared_ptr<FileSystem> fs, QString home, QString name)
    : _fs(std::move(fs)),
      _home(std::move(home)),
      _name(std::move(name)),
      _dataPath(_home + QStringLiteral("/") + _name + QLatin1String(format::kDataSuffix)),
      _lockPath(_home + QStringLiteral("/") + _name + QLatin1String(format::kLockSuffix)) {}

StorageBackendVm::~StorageBackendVm() = default;

namespace {
// Errors that say the store may be read but not written.
bool isReadOnlyError(const std::exception& e) {
    const auto* fsError = dynamic_cast<const FileSystemError*>(&e);
    if (!fsError) return false;
    const int err = fsError->code().value();
    return err == EROFS || err == EACCES || err == EPERM;
}
}  // namespace

void StorageBackendVm::openHandles() {
    if (_readOnly) {
        // Nothing is written: no write handle, and no file made.
        _readRaf = _fs->exists(_dataPath) ? _fs->open(_dataPath, FileSystem::OpenMode::Read) : nullptr;
        _appendOffset = _readRaf ? _readRaf->length() : 0;
        return;
    }
    _readRaf = _fs->open(_dataPath, FileSystem::OpenMode::Read);
    _writeRaf = _fs->open(_dataPath, FileSystem::OpenMode::Write);
    _appendOffset = _writeRaf->length();
    _writeRaf->setPosition(_appendOffset);
}

FileSystemError StorageBackendVm::readOnlyError() const {
    return FileSystemError(_readOnlyErrno, QStringLiteral("Cannot write"), _dataPath);
}

void StorageBackendVm::openReadOnly(int err) {
    _readOnly = true;
    _readOnlyErrno = err;
    _readRaf.reset();
    _writeRaf.reset();
    // The data file as it is: a compaction file only if it is all there is.
    const QString compacted = _home + QStringLiteral("/") + _name + QLatin1String(format::kCompactionSuffix);
    if (!_fs->exists(_dataPath) && _fs->exists(compacted)) _dataPath = compacted;
    // The lock on what is there (the lock file, else the data file), taken
    // without writing or creating anything; none if neither exists.
    if (!_lockRaf) {
        if (_fs->exists(_lockPath))
            _lockRaf = _fs->lockExisting(_lockPath);
        else if (_fs->exists(_dataPath))
            _lockRaf = _fs->lockExisting(_dataPath);
    }
    openHandles();
}

void StorageBackendVm::closeFiles() {
    std::exception_ptr error;
    auto keep = [&] {
        if (!error) error = std::current_exception();
    };
    try {
        if (_readRaf) _readRaf->close();
    } catch (...) {
        keep();
    }
    try {
        if (_writeRaf) _writeRaf->close();
    } catch (...) {
        keep();
    }
    try {
        // Only the holder of the lock deletes the lock file.
        if (_lockRaf && _locked)
            _fs->removeLocked(_lockPath, *_lockRaf);
        else if (_lockRaf)
            _lockRaf->close();
    } catch (...) {
        keep();
    }
    _locked = false;
    if (error) std::rethrow_exception(error);
}

QCoro::Task<> StorageBackendVm::open() {
    auto io = _worker.run([this] {
        try {
            bool restored = false;
            try {
                _fs->createDirectories(_home);
                // The lock comes first: a second process must not clean up,
                // measure or read the files of a box another process holds.
                _lockRaf = _fs->openLocked(_lockPath);
                _locked = true;
                BackendManager::findVornFileAndCleanUp(*_fs, _name, _home, &restored);
                openHandles();
            } catch (const std::exception& e) {
                // Nothing may be made or changed here: the box is read as it is.
                if (!isReadOnlyError(e)) throw;
                openReadOnly(dynamic_cast<const FileSystemError&>(e).code().value());
            }
            return restored;
        } catch (...) {
            try {
                closeFiles();
            } catch (...) {}
            throw;
        }
    });
    const bool restored = co_await io;
    if (restored) log(QStringLiteral("Restoring compacted file."));
    if (_readOnly)
        log(QStringLiteral("Box %1 is read-only (%2): it opens to be read, and changes will not be kept.")
                .arg(_name, QString::fromLocal8Bit(readOnlyError().what())));
}

namespace {
// What loading a box file found: the live frames (each key's last frame,
// kept as the file is read, so superseded values are let go at once) and
// the counts the index keeps.
struct Loaded {
    FrameScan scan;
    std::vector<FramePtr> live;
    std::size_t deletedEntries = 0;
    std::uint64_t supersededBytes = 0;
    std::int64_t largestIntKey = -1;
    std::int64_t size = 0;
};

// Frames checked in file order and copied out of the read window, decoded
// on a pool thread while the file is read on.
struct DecodeBatch {
    QByteArray bytes;
    std::vector<FrameSpan> spans;
    std::vector<FramePtr> frames;  // by span; null where it cannot be decoded
    std::vector<QString> why;      // by span; why it cannot be decoded
    std::promise<void> done;
    std::future<void> ready = done.get_future();
};

void decodeBatch(DecodeBatch& batch, const TypeRegistry* registry) {
    batch.frames.resize(batch.spans.size());
    batch.why.resize(batch.spans.size());
    qsizetype at = 0;
    for (std::size_t i = 0; i < batch.spans.size(); ++i) {
        const std::uint32_t length = batch.spans[i].length;
        try {
            batch.why[i] = FrameHelper::decodeFrame(batch.bytes.constData() + at, length, registry, batch.frames[i]);
        } catch (...) {
            batch.why[i] = QStringLiteral("cannot be decoded");
        }
        if (!batch.why[i].isEmpty()) batch.frames[i].reset();
        at += length;
    }
}

// While a large box loads, the C library's heaps grow in large steps. Each
// decoding thread fills an arena of its own, whose heap grows by mprotect()
// calls that hold the address space's lock against every page fault of the
// process: in steps of 128 KiB (the default padding) the decoders of a
// 500 MB box spent most of their time waiting on each other there; with
// 64 MiB a new heap is usable whole at once. The padding reserves address
// space only; pages count once touched. Set for the loads in progress, then
// back to the default.
class HeapGrowthForLoad {
public:
    explicit HeapGrowthForLoad(std::int64_t fileSize) : _on(fileSize >= kFrom) {
#ifdef __GLIBC__
        if (_on && loads().fetch_add(1) == 0) mallopt(M_TOP_PAD, kPad);
#endif
    }
    ~HeapGrowthForLoad() {
#ifdef __GLIBC__
        if (_on && loads().fetch_sub(1) == 1) mallopt(M_TOP_PAD, kDefaultPad);
#endif
    }
    HeapGrowthForLoad(const HeapGrowthForLoad&) = delete;
    HeapGrowthForLoad& operator=(const HeapGrowthForLoad&) = delete;

private:
    static constexpr std::int64_t kFrom = std::int64_t(8) << 20;
    static constexpr int kPad = 64 << 20;
    static constexpr int kDefaultPad = 128 << 10;
    static std::atomic<int>& loads() {
        static std::atomic<int> count{0};
        return count;
    }
    bool _on;
};

Loaded loadFile(RandomAccessFile& file, const TypeRegistry* registry, QThreadPool* pool) {
    Loaded l;
    l.size = file.length();
    // A read error costs the frames in the sectors it covers, as damage.
    UnreadableRanges unreadable;
    FileWindow window([&file, &unreadable](char* buffer, std::int64_t at,
                                           std::int64_t n) { return readAround(file, buffer, at, n, unreadable); },
                      l.size);
    window.setUnreadable(&unreadable);
    std::unordered_map<Key, FramePtr> live;
    std::vector<DamagedRange> undecodable;
    HeapGrowthForLoad growth(l.size);
    // Applies one batch's frames in file order: each key's last frame stays.
    auto apply = [&](DecodeBatch& batch) {
        batch.ready.wait();
        for (std::size_t i = 0; i < batch.spans.size(); ++i) {
            const auto [offset, length] = batch.spans[i];
            if (!batch.frames[i]) {
                undecodable.push_back({offset, length, std::move(batch.why[i])});
                continue;
            }
            FramePtr f = std::move(batch.frames[i]);
            f->offset = offset;
            if (f->deleted) {
                l.supersededBytes += length;
                if (auto it = live.find(f->key); it != live.end()) {
                    ++l.deletedEntries;
                    l.supersededBytes += *it->second->length;
                    live.erase(it);
                }
            } else {
                if (f->key.isInt()) l.largestIntKey = std::max(l.largestIntKey, f->key.toInt());
                auto [it, added] = live.try_emplace(f->key, f);
                if (!added) {
                    ++l.deletedEntries;
                    l.supersededBytes += *it->second->length;
                    it->second = std::move(f);
                }
            }
        }
    };
    // Decoding costs far more than reading and checking, and frames do not
    // depend on each other: batches of about a chunk are decoded on the
    // box's pool, a bounded number at a time, and applied in file order.
    constexpr std::int64_t kDecodeBatch = FileWindow::kChunk;
    const std::size_t maxInFlight = static_cast<std::size_t>(std::max(2, 2 * pool->maxThreadCount()));
    std::deque<std::unique_ptr<DecodeBatch>> inFlight;
    std::unique_ptr<DecodeBatch> filling;
    // The bytes of applied batches, kept for the next ones: a fresh buffer of
    // a chunk per batch is mapped and unmapped by the C library each time,
    // and every unmap stalls the decoders' page faults.
    std::vector<QByteArray> spare;
    auto retire = [&](std::unique_ptr<DecodeBatch> batch) {
        batch->bytes.resize(0);
        spare.push_back(std::move(batch->bytes));
    };
    auto submit = [&] {
        if (!filling) return;
        DecodeBatch* batch = filling.get();
        inFlight.push_back(std::move(filling));
        pool->start([batch, registry] {
            decodeBatch(*batch, registry);
            batch->done.set_value();
        });
        while (inFlight.size() > maxInFlight) {
            apply(*inFlight.front());
            retire(std::move(inFlight.front()));
            inFlight.pop_front();
        }
    };
    try {
        l.scan = FrameHelper::scanFrames(window, [&](std::int64_t offset, const char* bytes, std::uint32_t length) {
            if (!filling) {
                filling = std::make_unique<DecodeBatch>();
                if (!spare.empty()) {
                    filling->bytes = std::move(spare.back());
                    spare.pop_back();
                }
                filling->bytes.reserve(static_cast<qsizetype>(std::max<std::int64_t>(kDecodeBatch, length)));
            }
            filling->bytes.append(bytes, static_cast<qsizetype>(length));
            filling->spans.push_back({offset, length});
            if (filling->bytes.size() >= kDecodeBatch) submit();
            return QString();
        });
        submit();
    } catch (...) {
        for (auto& b : inFlight) b->ready.wait();  // the pool still uses them
        throw;
    }
    for (auto& b : inFlight) apply(*b);
    inFlight.clear();
    // Not a sector of it could be read: the disk (or its connection) is
    // gone, not a part of it. The open fails and the file is left alone, so
    // the box is all there once the disk is back.
    if (unreadable.firstError && unreadable.bytes() >= l.size) std::rethrow_exception(unreadable.firstError);
    if (!undecodable.empty()) {
        // Frames that checked but cannot be decoded are damage, in file order with the rest.
        auto isUndecodable = [&](const FrameSpan& f) {
            return std::binary_search(undecodable.begin(), undecodable.end(), DamagedRange{f.offset, 0, {}},
                                      [](const DamagedRange& a, const DamagedRange& b) { return a.offset < b.offset; });
        };
        std::erase_if(l.scan.frames, isUndecodable);
        l.scan.skipped.insert(l.scan.skipped.end(), undecodable.begin(), undecodable.end());
        std::stable_sort(l.scan.skipped.begin(), l.scan.skipped.end(),
                         [](const DamagedRange& a, const DamagedRange& b) { return a.offset < b.offset; });
    }
    l.live.reserve(live.size());
    for (auto& [key, frame] : live) l.live.push_back(std::move(frame));
    return l;
}
}  // namespace

QCoro::Task<> StorageBackendVm::initialize(const TypeRegistry* registry, Keystore* keystore) {
    if (_initialized) throw VornError(QStringLiteral("The storage backend of this box is already initialized."));
    _initialized = true;
    _registry = registry;
    // The file is read in chunks into one buffer and checked on the worker,
    // its frames decoded on the shared thread pool; only each key's last
    // frame is kept. The index is filled here.
    auto io = _worker.run([this, registry] { return _readRaf ? loadFile(*_readRaf, registry, &_decoders) : Loaded{}; });
    Loaded loaded = co_await io;
    for (const FramePtr& f : loaded.live) keystore->insert(f, false);
    keystore->addLoadCounts(loaded.deletedEntries, loaded.supersededBytes, loaded.largestIntKey);
    if (loaded.scan.resyncGaveUp) {
        // Too much damage to search through: the rest is cut as a tail, but
        // only once the original is set aside and the loss reported.
        const std::int64_t at = loaded.scan.tailAt;
        loaded.scan.skipped.push_back({at, loaded.size - at, QStringLiteral("no intact frame")});
    }
    if (!loaded.scan.skipped.empty()) {
        co_await repairSkippedDamage(loaded.scan, keystore);
        co_return;
    }
    if (loaded.scan.tailAt != -1 && !_readOnly) {
        log(QStringLiteral("Recovering corrupted box."));
        const std::int64_t at = loaded.scan.tailAt;
        auto io = _worker.run([this, at] {
            _writeRaf->truncate(at);
            _writeRaf->setPosition(at);
        });
        co_await io;
        _appendOffset = at;
    }
}

QString StorageBackendVm::damagedCopyPath(const QString& dataPath, std::int64_t epochMs) {
    return dataPath + QLatin1String(format::kDamagedCopySuffix) + QString::number(epochMs);
}

std::int64_t StorageBackendVm::copyAside() {
    // A fresh name: an existing copy is never replaced.
    std::int64_t ms = QDateTime::currentMSecsSinceEpoch();
    while (_fs->exists(damagedCopyPath(_dataPath, ms))) ++ms;
    const QString path = damagedCopyPath(_dataPath, ms);
    std::unique_ptr<RandomAccessFile> copy = _fs->createNew(path);
    std::int64_t size = 0;
    try {
        // What can be read: a sector the disk cannot read is copied as zeros.
        std::unique_ptr<RandomAccessFile> source = _fs->open(_dataPath, FileSystem::OpenMode::Read);
        size = source->length();
        UnreadableRanges unreadable;
        std::vector<char> buffer(static_cast<std::size_t>(std::min(kCopyChunk, std::max<std::int64_t>(size, 1))));
        for (std::int64_t at = 0; at < size;) {
            const std::int64_t n = readAround(*source, buffer.data(), at, std::min(size - at, kCopyChunk), unreadable);
            if (n <= 0) break;
            copy->writeFrom(QByteArrayView(buffer.data(), static_cast<qsizetype>(n)));
            at += n;
        }
        source->close();
        copy->sync();
        copy->close();
    } catch (...) {
        copy.reset();
        try {
            _fs->remove(path);
        } catch (...) {}
        throw;
    }
    dropOldCopies(path, size);
    return ms;
}

void StorageBackendVm::dropOldCopies(const QString& kept, std::int64_t boxSize) {
    // The newest copies of this box, at most kMaxDamagedCopies of them and
    // together no larger than the box file they were made of; the newest
    // one always stays.
    const QString prefix = QFileInfo(_dataPath).fileName() + QLatin1String(format::kDamagedCopySuffix);
    struct Copy {
        std::int64_t ms;
        FileSystem::Entry entry;
    };
    std::vector<Copy> copies;
    try {
        for (FileSystem::Entry& e : _fs->list(_home, prefix)) {
            bool number = false;
            const std::int64_t ms = QFileInfo(e.path).fileName().mid(prefix.size()).toLongLong(&number);
            if (number) copies.push_back({ms, std::move(e)});
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Could not list the copies of box %1: %2").arg(_name, QString::fromLocal8Bit(e.what())));
        return;
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.ms > b.ms; });
    std::int64_t total = 0;
    std::size_t count = 0;
    bool dropping = false;  // from the first copy that does not fit on, all older ones go
    for (const Copy& c : copies) {
        total += c.entry.size;
        ++count;
        dropping = dropping || (c.entry.path != kept && (count > kMaxDamagedCopies || total > boxSize));
        if (!dropping) continue;
        try {
            _fs->remove(c.entry.path);
            log(QStringLiteral("Removed the older copy %1 of box %2").arg(c.entry.path, _name));
        } catch (const std::exception& e) {
            log(QStringLiteral("Could not remove %1: %2").arg(c.entry.path, QString::fromLocal8Bit(e.what())));
        }
    }
}

QCoro::Task<> StorageBackendVm::repairSkippedDamage(const FrameScan& scan, Keystore* keystore) {
    log(QStringLiteral("Recovering corrupted box."));
    QString copy;
    std::exception_ptr error;
    if (_readOnly) {
        // Nothing can be copied or rewritten: the damage is skipped in memory.
        error = std::make_exception_ptr(readOnlyError());
    } else {
        try {
            auto io = _worker.run([this] { return copyAside(); });
            const std::int64_t ms = co_await io;
            copy = damagedCopyPath(_dataPath, ms);
        } catch (...) {
            error = std::current_exception();
        }
    }
    for (const DamagedRange& d : scan.skipped) {
        log(QStringLiteral("Skipped %1 damaged bytes at offset %2 of box %3 (%4); the original file is kept as %5.")
                .arg(d.length)
                .arg(d.offset)
                .arg(_name, d.reason, copy.isEmpty() ? QStringLiteral("(no copy)") : copy));
        if (_reporter) _reporter->boxDamaged(DamageReport{_name, _dataPath, d.offset, d.length, copy, d.reason});
    }
    if (error) {
        // Without a copy the file is left exactly as it was; the damage is
        // skipped again on the next open.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            log(QStringLiteral("Could not copy the damaged box %1 aside: %2")
                    .arg(_name, QString::fromLocal8Bit(e.what())));
        }
        co_return;
    }
    if (scan.tailAt != -1) {
        const std::int64_t at = scan.tailAt;
        auto io = _worker.run([this, at] {
            _writeRaf->truncate(at);
            _writeRaf->setPosition(at);
        });
        co_await io;
        _appendOffset = at;
    }
    // The rewrite keeps the intact frames only. If it fails, the box still
    // works on the old file, whose damage is skipped again next time.
    try {
        co_await compact([keystore] { return keystore->committedFrames(); });
        keystore->resetDeletedEntries();
    } catch (const std::exception& e) {
        log(QStringLiteral("Could not rewrite the damaged box %1: %2").arg(_name, QString::fromLocal8Bit(e.what())));
    }
}

QCoro::Task<> StorageBackendVm::writeFrames(std::vector<FramePtr> frames, Resolve resolve) {
    QCoro::Task<> queued = _sync.syncWrite([this, frames = std::move(frames), resolve = std::move(resolve)]() {
        return writeFramesTask(frames, resolve);
    });
    co_await queued;
}

QCoro::Task<> StorageBackendVm::writeFramesTask(std::vector<FramePtr> frames, Resolve resolve) {
    QCoro::Task<> pace = paceBehindCompaction();
    co_await pace;
    auto settle = [&](bool written) {
        // A large batch's buffer is let go on the worker: freeing tens of
        // megabytes (an unmap) would hold up the event loop.
        if (_writer && _writer->capacity() > kKeptWriterBuffer) {
            BinaryWriterImpl* large = _writer.release();
            _worker.post([large] { delete large; });
        }
        if (resolve) resolve(written);
    };
    // Encoded here, on the event loop, where the records live, into the
    // backend's one writer: the tasks of a box run one at a time, and reusing
    // its buffer spares a fresh allocation (and its page faults) per batch.
    if (!_writer) _writer = std::make_unique<BinaryWriterImpl>(_registry);
    BinaryWriterImpl& writer = *_writer;
    writer.reset(kKeptWriterBuffer);
    std::exception_ptr error;
    try {
        for (const FramePtr& f : frames) f->length = writer.writeFrame(*f);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        settle(false);  // nothing reached the file
        std::rethrow_exception(error);
    }
    const QByteArrayView bytes = writer.toBytes();
    const std::int64_t at = _appendOffset;
    if (_readOnly) {
        settle(false);
        throw readOnlyError();
    }
    try {
        auto io = _worker.run([this, bytes, at] {
            if (_tailNeedsCut) {
                _writeRaf->truncate(at);
                _tailNeedsCut = false;
            }
            try {
                _writeRaf->writeFrom(bytes);
            } catch (...) {
                // Cut off whatever part of the batch reached the file, so a
                // batch reported as failed can never come back on the next open.
                try {
                    _writeRaf->truncate(at);
                } catch (...) {
                    _tailNeedsCut = true;
                }
                try {
                    _writeRaf->setPosition(at);
                } catch (...) {}
                throw;
            }
        });
        co_await io;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        settle(false);
        std::rethrow_exception(error);
    }
    for (const FramePtr& f : frames) {
        f->offset = _appendOffset;
        _appendOffset += *f->length;
        // A removal written while a compaction copies must reach the new
        // file too, or the copied frame of its key would come back.
        if (f->deleted && _compaction) _removalsMeanwhile.push_back({f->offset, *f->length});
    }
    settle(true);
}

// What a compaction copies: the frames on disk when its turn came, by
// place, and where the file ended then.
struct StorageBackendVm::CompactionSnapshot {
    std::function<std::vector<FramePtr>()> frames;
    std::vector<FramePtr> sorted;
    std::vector<FrameSpan> spans;
    std::int64_t end = 0;
    std::int64_t copied = 0;   // bytes of the spans, written to the target
    std::uint64_t clears = 0;  // the backend's clear count when the frames were taken
    QString targetPath;
    std::unique_ptr<RandomAccessFile> target;
    // What was appended while the frames were copied, still live then,
    // copied and synced beside the writes too: up to preEnd.
    std::int64_t preEnd = 0;
    std::vector<FramePtr> preFrames;
    std::vector<FrameSpan> preSpans;
    std::unique_ptr<RandomAccessFile> retired;  // the replaced data file, still open after the switch
};

namespace {
VornError unexpectedEof() { return VornError(QStringLiteral("Could not compact box: Unexpected EOF.")); }

// Copies the spans (sorted by offset) from source to target as they are,
// never decoded or encoded again. Each run of adjacent spans is read by
// place, in pieces of at most one buffer, so neither the bytes between live
// frames nor more than a buffer's worth are ever read or held.
void copySpans(RandomAccessFile& source, RandomAccessFile& target, const std::vector<FrameSpan>& spans,
               std::vector<char>& buffer) {
    std::int64_t filled = 0;
    const auto capacity = static_cast<std::int64_t>(buffer.size());
    std::int64_t previousEnd = 0;
    for (std::size_t i = 0; i < spans.size();) {
        const std::int64_t start = spans[i].offset;
        if (start < previousEnd) throw unexpectedEof();  // overlapping spans: not frames of this file
        std::int64_t end = start + spans[i].length;
        for (++i; i < spans.size() && spans[i].offset == end; ++i) end += spans[i].length;
        previousEnd = end;
        for (std::int64_t at = start; at < end;) {
            const std::int64_t n = std::min(end - at, capacity - filled);
            source.setPosition(at);
            for (std::int64_t got = 0; got < n;) {
                const std::int64_t r = source.readInto(buffer.data() + filled + got, n - got);
                if (r <= 0) throw unexpectedEof();
                got += r;
            }
            filled += n;
            at += n;
            if (filled == capacity) {
                target.writeFrom(QByteArrayView(buffer.data(), static_cast<qsizetype>(filled)));
                filled = 0;
            }
        }
    }
    if (filled > 0) target.writeFrom(QByteArrayView(buffer.data(), static_cast<qsizetype>(filled)));
}

// The live frames among `all` at [from, to) of the file, by place, and the
// spans to copy for them, with the removals written there in file order.
std::int64_t collectTail(std::vector<FramePtr> all, const std::vector<FrameSpan>& removals, std::int64_t from,
                         std::int64_t to, std::vector<FramePtr>& frames, std::vector<FrameSpan>& spans) {
    for (FramePtr& f : all)
        if (f->length && f->offset >= from && f->offset < to) frames.push_back(std::move(f));
    std::sort(frames.begin(), frames.end(), [](const FramePtr& a, const FramePtr& b) { return a->offset < b->offset; });
    for (const FramePtr& f : frames) spans.push_back({f->offset, *f->length});
    for (const FrameSpan& r : removals)
        if (r.offset >= from && r.offset < to) spans.push_back(r);
    std::sort(spans.begin(), spans.end(), [](const FrameSpan& a, const FrameSpan& b) { return a.offset < b.offset; });
    std::int64_t bytes = 0;
    for (const FrameSpan& f : spans) bytes += f.length;
    return bytes;
}

// Gives the frames (in spans' order among the spans) new places from *total on.
void renumber(const std::vector<FramePtr>& frames, const std::vector<FrameSpan>& spans, std::int64_t* total) {
    std::size_t next = 0;
    for (const FrameSpan& span : spans) {
        if (next < frames.size() && frames[next]->offset == span.offset) frames[next++]->offset = *total;
        *total += span.length;
    }
}

// Drops a failed compaction's file; the data file stays in use.
void dropTarget(FileSystem& fs, std::unique_ptr<RandomAccessFile>& target, const QString& path) {
    try {
        if (target) target->close();
    } catch (...) {}
    target.reset();
    try {
        if (fs.exists(path)) fs.remove(path);
    } catch (const std::exception& e) {
        log(QStringLiteral("Could not remove %1: %2").arg(path, QString::fromLocal8Bit(e.what())));
    }
}
}  // namespace

QCoro::Task<> StorageBackendVm::compact(std::function<std::vector<FramePtr>()> frames) {
    if (_compactionPending || _readOnly) co_return;
    _compactionPending = true;
    auto whole = std::make_shared<Completion>();
    _compaction = whole;
    struct Done {
        StorageBackendVm* backend;
        std::shared_ptr<Completion> whole;
        ~Done() {
            // Ended, well or not: a later request may compact again.
            backend->_compactionPending = false;
            if (backend->_compaction == whole) backend->_compaction.reset();
            whole->complete();
        }
    } done{this, whole};
    CompactionSnapshot snapshot;
    snapshot.targetPath = _dataPath.chopped(sizeof(format::kDataSuffix) - 1) + QLatin1String(format::kCompactionSuffix);
    // 1. In the box's queue: the frames as they stand on disk, and the file's end.
    snapshot.frames = std::move(frames);
    QCoro::Task<> take = _sync.syncReadWrite([this, &snapshot]() { return takeSnapshot(&snapshot); });
    co_await take;

    // 2. Beside the writes: copy those frames into the compaction file and
    // make it durable. Appends only go past snapshot.end, and a clear or a
    // close waits for this copy, so the bytes copied cannot change under it.
    // Writes that run ahead of the copy are paced from here on.
    _paceAbove = std::max(kPaceFloor, static_cast<std::int64_t>(kPaceShare * static_cast<double>(snapshot.copied)));
    auto copying = std::make_shared<Completion>();
    _copying = copying;
    std::exception_ptr error;
    try {
        auto io = _compactor.run([this, &snapshot] {
            try {
                snapshot.target = _fs->open(snapshot.targetPath, FileSystem::OpenMode::WriteTruncate);
                std::unique_ptr<RandomAccessFile> source = _fs->open(_dataPath, FileSystem::OpenMode::Read);
                std::vector<char> buffer(static_cast<std::size_t>(kCopyChunk));
                copySpans(*source, *snapshot.target, snapshot.spans, buffer);
                source->close();
            } catch (...) {
                dropTarget(*_fs, snapshot.target, snapshot.targetPath);
                throw;
            }
        });
        co_await io;
    } catch (...) {
        error = std::current_exception();
    }
    // 2b. Still beside the writes: the live frames appended so far (and
    // the removals), made durable with the rest, so that the switch has
    // only the last few to copy and no sync to wait for.
    if (!error && !_closed && snapshot.clears == _clears) {
        snapshot.preEnd = _appendOffset;
        const std::int64_t bytes = collectTail(snapshot.frames(), _removalsMeanwhile, snapshot.end, snapshot.preEnd,
                                               snapshot.preFrames, snapshot.preSpans);
        try {
            auto io = _compactor.run([this, &snapshot, bytes] {
                try {
                    if (!snapshot.preSpans.empty()) {
                        std::unique_ptr<RandomAccessFile> source = _fs->open(_dataPath, FileSystem::OpenMode::Read);
                        std::vector<char> buffer(static_cast<std::size_t>(std::min(kCopyChunk, bytes)));
                        copySpans(*source, *snapshot.target, snapshot.preSpans, buffer);
                        source->close();
                    }
                    // The new file replaces the old one by a rename; make its bytes durable first.
                    snapshot.target->sync();
                } catch (...) {
                    dropTarget(*_fs, snapshot.target, snapshot.targetPath);
                    throw;
                }
            });
            co_await io;
        } catch (...) {
            error = std::current_exception();
        }
    }
    _copying.reset();
    copying->complete();
    if (error) std::rethrow_exception(error);

    // 3. In the box's queue again: the live frames appended since, then the switch.
    QCoro::Task<> finish = _sync.syncReadWrite([this, &snapshot]() { return switchFiles(&snapshot); });
    co_await finish;

    // 4. Beside the writes: the rename itself must survive a power cut, or
    // the next open finds the old file in the directory; so must the few
    // frames the switch copied. Until then those are as durable as any
    // unsynced append. Then the replaced file is let go (and its blocks
    // freed) here too, not in the queue.
    if (!_switched) co_return;
    _switched = false;
    auto sync = _compactor.run([this, &snapshot]() -> QString {
        QString warning;
        try {
            std::unique_ptr<RandomAccessFile> data = _fs->open(_dataPath, FileSystem::OpenMode::Write);
            data->sync();
            data->close();
            _fs->syncDirectory(_home);
        } catch (const std::exception& e) {
            warning = QString::fromLocal8Bit(e.what());
        }
        try {
            if (snapshot.retired) snapshot.retired->close();
        } catch (...) {}
        snapshot.retired.reset();
        return warning;
    });
    const QString warning = co_await sync;
    if (!warning.isEmpty())
        log(QStringLiteral("Compacted box %1, but its directory was not synced: %2").arg(_name, warning));
}

QCoro::Task<> StorageBackendVm::takeSnapshot(CompactionSnapshot* snapshot) {
    _droppedMeanwhile = 0;
    _removalsMeanwhile.clear();
    snapshot->sorted = snapshot->frames();
    snapshot->end = _appendOffset;
    snapshot->clears = _clears;
    // Sorting by place reads the frames' offsets and lengths, which only the
    // box's tasks change: the worker does it while none runs.
    auto io = _worker.run([snapshot] {
        std::stable_sort(snapshot->sorted.begin(), snapshot->sorted.end(),
                         [](const FramePtr& a, const FramePtr& b) { return a->offset < b->offset; });
        snapshot->spans.reserve(snapshot->sorted.size());
        for (const FramePtr& f : snapshot->sorted)
            if (f->offset != -1 && f->length) {
                snapshot->spans.push_back({f->offset, *f->length});
                snapshot->copied += *f->length;
            }
    });
    co_await io;
}

QCoro::Task<> StorageBackendVm::paceBehindCompaction() {
    // While a compaction copies, the old file keeps growing with every
    // append. Past a few times the live bytes the writer waits for the copy,
    // for a bounded time: it is slowed, never stopped.
    const std::shared_ptr<Completion> copying = _copying;
    if (!copying || _appendOffset <= _paceAbove) co_return;
    ++_pacedAppends;
    const auto until = std::chrono::steady_clock::now() + kMaxPace;
    while (_copying == copying && std::chrono::steady_clock::now() < until) {
        QCoro::Task<> wait = QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await wait;
    }
}

QCoro::Task<> StorageBackendVm::switchFiles(CompactionSnapshot* snapshot) {
    if (_closed || snapshot->clears != _clears) {
        // The box was emptied or closed while the copy ran: the copy is out of date.
        auto io = _worker.run([this, snapshot] { dropTarget(*_fs, snapshot->target, snapshot->targetPath); });
        co_await io;
        co_return;
    }
    // The frames appended since the copy's last part that are still live,
    // and the removals written since, in file order.
    std::vector<FramePtr> appendedMeanwhile;
    std::vector<FrameSpan> tail;
    const std::int64_t tailLive =
        collectTail(snapshot->frames(), _removalsMeanwhile, snapshot->preEnd, _appendOffset, appendedMeanwhile, tail);
    _removalsMeanwhile.clear();
    std::int64_t preBytes = 0;
    for (const FrameSpan& f : snapshot->preSpans) preBytes += f.length;
    // The rest of what was appended meanwhile was superseded by now.
    _droppedMeanwhile =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, _appendOffset - snapshot->end - preBytes - tailLive));
    auto io = _worker.run([this, snapshot, &tail, tailLive] {
        try {
            if (!tail.empty()) {
                std::vector<char> buffer(static_cast<std::size_t>(std::min(kCopyChunk, tailLive)));
                copySpans(*_readRaf, *snapshot->target, tail, buffer);
            }
            snapshot->target->close();
        } catch (...) {
            dropTarget(*_fs, snapshot->target, snapshot->targetPath);
            throw;
        }
        snapshot->target.reset();
        // The old file stays open across the rename: its last link goes
        // with the rename, and freeing its blocks (tens of milliseconds for
        // a file of a hundred megabytes) would hold up the next put. It is
        // closed, and freed, beside the writes once the switch is durable.
        snapshot->retired = std::move(_readRaf);
        _writeRaf->close();
        try {
            _fs->rename(snapshot->targetPath, _dataPath);
        } catch (...) {
            snapshot->retired.reset();  // still linked: closing it frees nothing
            openHandles();              // keep the box working on its old file
            dropTarget(*_fs, snapshot->target, snapshot->targetPath);
            throw;
        }
        openHandles();
        _tailNeedsCut = false;  // the new file ends at its last frame
    });
    co_await io;
    _switched = true;

    // Renumber: the copied frames from 0 on, then those appended meanwhile.
    std::int64_t total = 0;
    for (const FramePtr& f : snapshot->sorted) {
        if (f->offset == -1 || !f->length || f->offset >= snapshot->end) continue;
        f->offset = total;
        total += *f->length;
    }
    // The frames appended meanwhile follow in file order, removals among them.
    renumber(snapshot->preFrames, snapshot->preSpans, &total);
    renumber(appendedMeanwhile, tail, &total);
}

QCoro::Task<> StorageBackendVm::clear() {
    QCoro::Task<> queued = _sync.syncReadWrite([this]() { return clearTask(); });
    co_await queued;
}

QCoro::Task<> StorageBackendVm::settled() {
    // A compaction's switch is queued only once its copy ends: wait for the
    // compaction, then for the queue as it stands.
    while (std::shared_ptr<Completion> compaction = _compaction) {
        Completion& done = *compaction;
        co_await done;
    }
    QCoro::Task<> queued = _sync.syncReadWrite([]() -> QCoro::Task<> { co_return; });
    co_await queued;
}

QCoro::Task<> StorageBackendVm::compactionEnded() {
    if (std::shared_ptr<Completion> compaction = _compaction) {
        Completion& done = *compaction;
        co_await done;
    }
}

QCoro::Task<> StorageBackendVm::waitForCopy() {
    // A clear or a close must not change the bytes a compaction is copying.
    if (std::shared_ptr<Completion> copying = _copying) {
        Completion& done = *copying;
        co_await done;
    }
}

QCoro::Task<> StorageBackendVm::clearTask() {
    QCoro::Task<> copy = waitForCopy();
    co_await copy;
    if (_readOnly) throw readOnlyError();
    auto io = _worker.run([this] {
        _writeRaf->truncate(0);
        _writeRaf->setPosition(0);
        _tailNeedsCut = false;
    });
    ++_clears;
    co_await io;
    _appendOffset = 0;
}

QCoro::Task<> StorageBackendVm::close() {
    if (_closing) co_return;
    _closing = true;
    // A compaction in flight ends first (its switch is queued only once its
    // copy is done, so it would come after the close): the lock is held
    // until then, and no later opening meets its files.
    while (std::shared_ptr<Completion> compaction = _compaction) {
        Completion& done = *compaction;
        co_await done;
    }
    _closed = true;
    QCoro::Task<> queued = _sync.syncReadWrite([this]() { return closeTask(); });
    co_await queued;
}

QCoro::Task<> StorageBackendVm::closeTask() {
    QCoro::Task<> copy = waitForCopy();
    co_await copy;
    auto io = _worker.run([this] { closeFiles(); });
    co_await io;
}

// ---------------------------------------------------------------------------

BackendManager::BackendManager(std::shared_ptr<FileSystem> fs) : _fs(std::move(fs)) {}

std::shared_ptr<BackendManager> BackendManager::select(std::shared_ptr<FileSystem> fs) {
    return std::make_shared<BackendManager>(std::move(fs));
}

QCoro::Task<std::shared_ptr<StorageBackendVm>> BackendManager::open(QString name, QString home) {
    if (home.isEmpty())
        throw VornError(QStringLiteral("You need to initialize Vorn or provide a path to store the box."));
    if (home.endsWith(QLatin1Char('/')) && home.size() > 1) home.chop(1);
    auto backend = std::make_shared<StorageBackendVm>(_fs, home, name);
    co_await backend->open();
    co_return backend;
}

QString BackendManager::findVornFileAndCleanUp(FileSystem& fs, const QString& name, const QString& home,
                                               bool* restored) {
    const QString data = home + QStringLiteral("/") + name + QLatin1String(format::kDataSuffix);
    const QString compacted = home + QStringLiteral("/") + name + QLatin1String(format::kCompactionSuffix);
    if (fs.exists(data)) {
        if (fs.exists(compacted)) fs.remove(compacted);
    } else if (fs.exists(compacted)) {
        fs.rename(compacted, data);
        if (restored) *restored = true;
    } else {
        fs.createEmpty(data);
    }
    return data;
}

}  // namespace vorn
