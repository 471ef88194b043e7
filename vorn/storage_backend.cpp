#include "vorn/storage_backend.h"

#include <algorithm>
#include <cstring>

#include "vorn/binary_reader.h"
#include "vorn/binary_writer.h"
#include "vorn/errors.h"
#include "vorn/log.h"

namespace vorn {

std::int64_t FrameHelper::framesFromBytes(const QByteArray& bytes, Keystore& keystore, const TypeRegistry* registry) {
    BinaryReaderImpl reader(bytes, registry);
    while (reader.availableBytes() > 0) {
        const qsizetype at = reader.position();
        FramePtr frame = reader.readFrame(at);
        if (!frame) return at;
        keystore.insert(frame, false);
    }
    return -1;
}

// ---------------------------------------------------------------------------

BufferedFileReader::BufferedFileReader(RandomAccessFile& file, std::int64_t bufferSize)
    : _file(file), _buffer(static_cast<qsizetype>(bufferSize), Qt::Uninitialized) {}

QCoro::Task<std::int64_t> BufferedFileReader::loadBytes(std::int64_t n) {
    const std::int64_t unread = remainingInBuffer();
    if (unread >= n) co_return unread;
    if (unread > 0) std::memmove(_buffer.data(), _buffer.constData() + _index, static_cast<size_t>(unread));
    if (_buffer.size() < n) {
        // The buffer only grows, and only for a frame larger than it.
        QByteArray bigger(static_cast<qsizetype>(n), Qt::Uninitialized);
        std::memcpy(bigger.data(), _buffer.constData(), static_cast<size_t>(unread));
        _buffer = std::move(bigger);
    }
    _valid = unread;
    _index = 0;
    const std::int64_t got = co_await _file.readInto(_buffer.data() + unread, _buffer.size() - unread);
    _valid += got;
    _totalRead += got;
    co_return _valid;
}

const char* BufferedFileReader::viewBytes(std::int64_t n) {
    const char* p = _buffer.constData() + _index;
    _index += n;
    return p;
}

QCoro::Task<> BufferedFileWriter::write(QByteArrayView bytes) {
    _collected.append(bytes);
    if (_collected.size() >= kFlushThreshold) co_await flush();
}

QCoro::Task<> BufferedFileWriter::flush() {
    if (_collected.isEmpty()) co_return;
    co_await _file.writeFrom(QByteArrayView(_collected));
    _collected.clear();
}

// ---------------------------------------------------------------------------

StorageBackendVm::StorageBackendVm(std::shared_ptr<FileSystem> fs, QString dataPath, QString lockPath)
    : _fs(std::move(fs)), _dataPath(std::move(dataPath)), _lockPath(std::move(lockPath)) {}

StorageBackendVm::~StorageBackendVm() = default;

QCoro::Task<> StorageBackendVm::open() {
    _readRaf = co_await _fs->open(_dataPath, FileSystem::OpenMode::Read);
    _writeRaf = co_await _fs->open(_dataPath, FileSystem::OpenMode::Write);
    _appendOffset = co_await _writeRaf->length();
    co_await _writeRaf->setPosition(_appendOffset);
}

QCoro::Task<> StorageBackendVm::initialize(const TypeRegistry* registry, Keystore* keystore) {
    if (_initialized) throw VornError(QStringLiteral("The storage backend of this box is already initialized."));
    _initialized = true;
    _registry = registry;
    _lockRaf = co_await _fs->openLocked(_lockPath);
    _locked = true;
    const QByteArray bytes = co_await _fs->readAll(_dataPath);
    const std::int64_t damagedAt = FrameHelper::framesFromBytes(bytes, *keystore, registry);
    if (damagedAt != -1) {
        log(QStringLiteral("Recovering corrupted box."));
        co_await _writeRaf->truncate(damagedAt);
        co_await _writeRaf->setPosition(damagedAt);
        _appendOffset = damagedAt;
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
        if (resolve) resolve(written);
    };
    BinaryWriterImpl writer(_registry);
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
    try {
        if (_tailNeedsCut) {
            co_await _writeRaf->truncate(_appendOffset);
            _tailNeedsCut = false;
        }
        co_await _writeRaf->writeFrom(writer.toBytes());
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Cut off whatever part of the batch reached the file, so a batch
        // reported as failed can never come back on the next open.
        try {
            co_await _writeRaf->truncate(_appendOffset);
        } catch (...) {
            _tailNeedsCut = true;
        }
        try {
            co_await _writeRaf->setPosition(_appendOffset);
        } catch (...) {
        }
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

QCoro::Task<> StorageBackendVm::copyFrames(std::vector<FramePtr> sorted, std::unique_ptr<RandomAccessFile>* target) {
    co_await _readRaf->setPosition(0);
    BufferedFileReader reader(*_readRaf);
    BufferedFileWriter writer(**target);
    const auto eof = [] { return VornError(QStringLiteral("Could not compact box: Unexpected EOF.")); };
    for (const FramePtr& f : sorted) {
        if (f->offset == -1 || !f->length) continue;
        const std::int64_t length = *f->length;
        if (f->offset != reader.position()) {
            const std::int64_t skip = f->offset - reader.position();
            if (skip < 0) throw eof();
            if (reader.remainingInBuffer() < skip) {
                const std::int64_t got = co_await reader.loadBytes(skip);
                if (got < skip) throw eof();
            }
            reader.skip(skip);
        }
        if (reader.remainingInBuffer() < length) {
            const std::int64_t got = co_await reader.loadBytes(length);
            if (got < length) throw eof();
        }
        // The frame's bytes as they are: never decoded or encoded again.
        co_await writer.write(QByteArrayView(reader.viewBytes(length), static_cast<qsizetype>(length)));
    }
    co_await writer.flush();
    // The new file replaces the old one by a rename; make its bytes durable first.
    co_await (*target)->sync();
}

QCoro::Task<> StorageBackendVm::compactTask(std::function<std::vector<FramePtr>()> frames) {
    std::vector<FramePtr> sorted = frames();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FramePtr& a, const FramePtr& b) { return a->offset < b->offset; });
    const QString targetPath = _dataPath.chopped(5) + QStringLiteral(".vornc");
    std::unique_ptr<RandomAccessFile> target = co_await _fs->open(targetPath, FileSystem::OpenMode::WriteTruncate);

    std::exception_ptr error;
    try {
        co_await copyFrames(sorted, &target);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        try {
            co_await target->close();
        } catch (...) {
        }
        std::rethrow_exception(error);  // the pending flag stays set until the box is opened again
    }

    co_await target->close();
    co_await _readRaf->close();
    co_await _writeRaf->close();
    try {
        co_await _fs->rename(targetPath, _dataPath);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Keep the box working on its old file.
        co_await open();
        std::rethrow_exception(error);
    }
    co_await open();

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
    co_await _writeRaf->truncate(0);
    co_await _writeRaf->setPosition(0);
    _appendOffset = 0;
    _tailNeedsCut = false;
}

QCoro::Task<> StorageBackendVm::close() {
    if (_closed) co_return;
    _closed = true;
    QCoro::Task<> queued = _sync.syncReadWrite([this]() { return closeTask(); });
    co_await queued;
}

QCoro::Task<> StorageBackendVm::closeTask() {
    std::exception_ptr error;
    auto keep = [&] {
        if (!error) error = std::current_exception();
    };
    try {
        if (_readRaf) co_await _readRaf->close();
    } catch (...) {
        keep();
    }
    try {
        if (_writeRaf) co_await _writeRaf->close();
    } catch (...) {
        keep();
    }
    try {
        // Only the holder of the lock deletes the lock file; a backend that
        // failed to lock leaves the holder's file alone.
        if (_lockRaf && _locked) co_await _fs->removeLocked(_lockPath, *_lockRaf);
        else if (_lockRaf) co_await _lockRaf->close();
    } catch (...) {
        keep();
    }
    _locked = false;
    if (error) std::rethrow_exception(error);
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
    co_await _fs->createDirectories(home);
    const QString dataPath = co_await findVornFileAndCleanUp(name, home);
    const QString lockPath = home + separator() + name + QStringLiteral(".lock");
    auto backend = std::make_shared<StorageBackendVm>(_fs, dataPath, lockPath);
    co_await backend->open();
    co_return backend;
}

QCoro::Task<QString> BackendManager::findVornFileAndCleanUp(QString name, QString home) {
    const QString data = home + separator() + name + QStringLiteral(".vorn");
    const QString compacted = home + separator() + name + QStringLiteral(".vornc");
    if (_fs->exists(data)) {
        if (_fs->exists(compacted)) co_await _fs->remove(compacted);
    } else if (_fs->exists(compacted)) {
        log(QStringLiteral("Restoring compacted file."));
        co_await _fs->rename(compacted, data);
    } else {
        co_await _fs->createEmpty(data);
    }
    co_return data;
}

}  // namespace vorn
