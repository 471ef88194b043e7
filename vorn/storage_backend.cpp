#include "vorn/storage_backend.h"

#include <QDateTime>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include "vorn/binary_reader.h"
#include "vorn/binary_writer.h"
#include "vorn/crc32.h"
#include "vorn/errors.h"
#include "vorn/log.h"

namespace vorn {

std::uint32_t FrameHelper::checkFrame(const char* data, std::int64_t size, std::int64_t pos) {
    if (size - pos < 8) return 0;
    const auto n = qFromLittleEndian<std::uint32_t>(data + pos);
    if (n < 8 || size - pos < static_cast<std::int64_t>(n)) return 0;
    const auto stored = qFromLittleEndian<std::uint32_t>(data + pos + n - 4);
    if (Crc32::compute(data, static_cast<std::size_t>(pos), n - 4) != stored) return 0;
    return n;
}

FrameScan FrameHelper::scanFrames(const char* data, std::int64_t size, std::int64_t resyncBudget) {
    FrameScan scan;
    std::int64_t pos = 0;
    std::int64_t checked = 0;  // bytes checksummed while looking for a frame after damage
    // A candidate after damage must look like a frame before its checksum is
    // worked out: a length that fits and a key type byte of 0 or 1.
    auto resyncsAt = [&](std::int64_t q) {
        if (size - q < 9 || static_cast<unsigned char>(data[q + 4]) > 1) return false;
        const auto n = qFromLittleEndian<std::uint32_t>(data + q);
        if (n < 9 || size - q < static_cast<std::int64_t>(n)) return false;
        checked += n;
        return checkFrame(data, size, q) != 0;
    };
    while (pos < size) {
        if (const std::uint32_t n = checkFrame(data, size, pos)) {
            scan.frames.push_back({pos, n});
            pos += n;
            continue;
        }
        // Damage: look for the next offset where a whole frame checks.
        std::int64_t next = pos + 1;
        while (next + 8 <= size && checked <= resyncBudget && !resyncsAt(next)) ++next;
        if (checked > resyncBudget) {
            scan.tailAt = pos;
            scan.resyncGaveUp = true;
            break;
        }
        if (next + 8 > size) {
            scan.tailAt = pos;
            break;
        }
        scan.skipped.push_back({pos, next - pos});
        pos = next;
    }
    return scan;
}

std::vector<FramePtr> FrameHelper::decodeFrames(const QByteArray& bytes, const FrameScan& scan,
                                                const TypeRegistry* registry) {
    BinaryReaderImpl reader(bytes, registry);
    std::vector<FramePtr> frames;
    frames.reserve(scan.frames.size());
    for (const FrameSpan& span : scan.frames) frames.push_back(reader.decodeCheckedFrame(span.offset, span.length));
    return frames;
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
      _dataPath(_home + QStringLiteral("/") + _name + QStringLiteral(".vorn")),
      _lockPath(_home + QStringLiteral("/") + _name + QStringLiteral(".lock")) {}

StorageBackendVm::~StorageBackendVm() = default;

void StorageBackendVm::openHandles() {
    _readRaf = _fs->open(_dataPath, FileSystem::OpenMode::Read);
    _writeRaf = _fs->open(_dataPath, FileSystem::OpenMode::Write);
    _appendOffset = _writeRaf->length();
    _writeRaf->setPosition(_appendOffset);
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
        if (_lockRaf && _locked) _fs->removeLocked(_lockPath, *_lockRaf);
        else if (_lockRaf) _lockRaf->close();
    } catch (...) {
        keep();
    }
    _locked = false;
    if (error) std::rethrow_exception(error);
}

QCoro::Task<> StorageBackendVm::open() {
    auto io = _worker.run([this] {
        _fs->createDirectories(_home);
        // The lock comes first: a second process must not clean up, measure
        // or read the files of a box another process holds.
        _lockRaf = _fs->openLocked(_lockPath);
        _locked = true;
        try {
            bool restored = false;
            BackendManager::findVornFileAndCleanUp(*_fs, _name, _home, &restored);
            openHandles();
            return restored;
        } catch (...) {
            try {
                closeFiles();
            } catch (...) {
            }
            throw;
        }
    });
    const bool restored = co_await io;
    if (restored) log(QStringLiteral("Restoring compacted file."));
}

namespace {
struct Loaded {
    FrameScan scan;
    std::vector<FramePtr> frames;
    qsizetype size = 0;
};
}  // namespace

QCoro::Task<> StorageBackendVm::initialize(const TypeRegistry* registry, Keystore* keystore) {
    if (_initialized) throw VornError(QStringLiteral("The storage backend of this box is already initialized."));
    _initialized = true;
    _registry = registry;
    // Reading, checking and decoding run on the worker; the index is filled here.
    auto io = _worker.run([this, registry] {
        const QByteArray bytes = _fs->readAll(_dataPath);
        Loaded l;
        l.scan = FrameHelper::scanFrames(bytes.constData(), bytes.size());
        l.frames = FrameHelper::decodeFrames(bytes, l.scan, registry);
        l.size = bytes.size();
        return l;
    });
    Loaded loaded = co_await io;
    for (const FramePtr& f : loaded.frames) keystore->insert(f, false);
    if (loaded.scan.resyncGaveUp) {
        // Too much damage to search through: the rest is cut as a tail, but
        // only once the original is set aside and the loss reported.
        const std::int64_t at = loaded.scan.tailAt;
        loaded.scan.skipped.push_back({at, static_cast<std::int64_t>(loaded.size) - at});
    }
    if (!loaded.scan.skipped.empty()) {
        co_await repairSkippedDamage(loaded.scan, keystore);
        co_return;
    }
    if (loaded.scan.tailAt != -1) {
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
    return dataPath + QStringLiteral(".damaged-") + QString::number(epochMs);
}

std::int64_t StorageBackendVm::copyAside() {
    // A fresh name: an existing copy is never replaced.
    std::int64_t ms = QDateTime::currentMSecsSinceEpoch();
    while (_fs->exists(damagedCopyPath(_dataPath, ms))) ++ms;
    _fs->copyFile(_dataPath, damagedCopyPath(_dataPath, ms));
    return ms;
}

QCoro::Task<> StorageBackendVm::repairSkippedDamage(const FrameScan& scan, Keystore* keystore) {
    log(QStringLiteral("Recovering corrupted box."));
    QString copy;
    std::exception_ptr error;
    try {
        auto io = _worker.run([this] { return copyAside(); });
        const std::int64_t ms = co_await io;
        copy = damagedCopyPath(_dataPath, ms);
    } catch (...) {
        error = std::current_exception();
    }
    for (const DamagedRange& d : scan.skipped) {
        log(QStringLiteral("Skipped %1 damaged bytes at offset %2 of box %3; the original file is kept as %4.")
                .arg(d.length)
                .arg(d.offset)
                .arg(_name, copy.isEmpty() ? QStringLiteral("(no copy)") : copy));
        if (_reporter) _reporter->boxDamaged(DamageReport{_name, _dataPath, d.offset, d.length, copy});
    }
    if (error) {
        // Without a copy the file is left exactly as it was; the damage is
        // skipped again on the next open.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            log(QStringLiteral("Could not copy the damaged box %1 aside: %2").arg(_name, QString::fromLocal8Bit(e.what())));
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
                } catch (...) {
                }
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
    }
    settle(true);
}

QCoro::Task<> StorageBackendVm::compact(std::function<std::vector<FramePtr>()> frames) {
    if (_compactionPending) co_return;
    _compactionPending = true;
    QCoro::Task<> queued = _sync.syncReadWrite([this, frames = std::move(frames)]() { return compactTask(frames); });
    co_await queued;
}

QCoro::Task<> StorageBackendVm::compactTask(std::function<std::vector<FramePtr>()> frames) {
    // Only the walk of the index happens here. Sorting by place reads the
    // frames' offsets and lengths, which no one changes while this task
    // runs (the next write task sets them only after it), so the worker does it.
    auto io = _worker.run([this, sorted = frames()]() mutable {
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const FramePtr& a, const FramePtr& b) { return a->offset < b->offset; });
        std::vector<FrameSpan> spans;
        spans.reserve(sorted.size());
        for (const FramePtr& f : sorted)
            if (f->offset != -1 && f->length) spans.push_back({f->offset, *f->length});
        const QString targetPath = _dataPath.chopped(5) + QStringLiteral(".vornc");
        std::unique_ptr<RandomAccessFile> target = _fs->open(targetPath, FileSystem::OpenMode::WriteTruncate);
        try {
            _readRaf->setPosition(0);
            BufferedFileReader reader(*_readRaf);
            BufferedFileWriter writer(*target);
            const auto eof = [] { return VornError(QStringLiteral("Could not compact box: Unexpected EOF.")); };
            for (const FrameSpan& f : spans) {
                const std::int64_t length = f.length;
                if (f.offset != reader.position()) {
                    const std::int64_t skip = f.offset - reader.position();
                    if (skip < 0) throw eof();
                    if (reader.remainingInBuffer() < skip && reader.loadBytes(skip) < skip) throw eof();
                    reader.skip(skip);
                }
                if (reader.remainingInBuffer() < length && reader.loadBytes(length) < length) throw eof();
                // The frame's bytes as they are: never decoded or encoded again.
                writer.write(QByteArrayView(reader.viewBytes(length), static_cast<qsizetype>(length)));
            }
            writer.flush();
            // The new file replaces the old one by a rename; make its bytes durable first.
            target->sync();
        } catch (...) {
            try {
                target->close();
            } catch (...) {
            }
            throw;  // the pending flag stays set until the box is opened again
        }
        target->close();
        _readRaf->close();
        _writeRaf->close();
        try {
            _fs->rename(targetPath, _dataPath);
        } catch (...) {
            openHandles();  // keep the box working on its old file
            throw;
        }
        openHandles();
        return std::move(sorted);
    });
    const std::vector<FramePtr> sorted = co_await io;

    std::int64_t total = 0;
    for (const FramePtr& f : sorted) {
        if (f->offset == -1 || !f->length) continue;
        f->offset = total;
        total += *f->length;
    }
    _compactionPending = false;
}

QCoro::Task<> StorageBackendVm::clear() {
    QCoro::Task<> queued = _sync.syncReadWrite([this]() { return clearTask(); });
    co_await queued;
}

QCoro::Task<> StorageBackendVm::clearTask() {
    auto io = _worker.run([this] {
        _writeRaf->truncate(0);
        _writeRaf->setPosition(0);
        _tailNeedsCut = false;
    });
    co_await io;
    _appendOffset = 0;
}

QCoro::Task<> StorageBackendVm::close() {
    if (_closed) co_return;
    _closed = true;
    QCoro::Task<> queued = _sync.syncReadWrite([this]() { return closeTask(); });
    co_await queued;
}

QCoro::Task<> StorageBackendVm::closeTask() {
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
    const QString data = home + QStringLiteral("/") + name + QStringLiteral(".vorn");
    const QString compacted = home + QStringLiteral("/") + name + QStringLiteral(".vornc");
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
