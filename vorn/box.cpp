#include "vorn/box.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_set>

#include "vorn/binary_writer.h"
#include "vorn/errors.h"
#include "vorn/log.h"
#include "vorn/vorn_impl.h"

namespace vorn {

bool defaultCompactionStrategy(std::size_t entries, std::size_t deletedEntries) {
    if (deletedEntries <= 60) return false;
    if (entries == 0) return true;
    return static_cast<double>(deletedEntries) / static_cast<double>(entries) > 0.15;
}

bool shouldCompact(std::size_t entries, std::size_t deletedEntries, std::uint64_t supersededBytes,
                   std::uint64_t fileBytes) {
    if (static_cast<double>(supersededBytes) < kCompactionSupersededShare * static_cast<double>(fileBytes))
        return false;
    return fileBytes >= kCompactionCountRuleBelow || defaultCompactionStrategy(entries, deletedEntries);
}

BoxBase::BoxBase(QString name, VornImpl* engine, std::shared_ptr<StorageBackendVm> backend, ValueType valueType)
    : _name(std::move(name)), _engine(engine), _backend(std::move(backend)), _valueType(valueType) {}

BoxBase::~BoxBase() = default;

void BoxBase::checkOpen() const {
    if (!_open) throw VornError(QStringLiteral("Box has already been closed."));
}

bool BoxBase::has(const Key& key) const {
    if (!_unwritten.empty()) {
        auto it = _unwritten.find(key);
        if (it != _unwritten.end()) return !it->second->deleted;
    }
    return _keystore.containsKey(key);
}

std::optional<Value> BoxBase::getValue(const Key& key) const {
    checkOpen();
    if (!_unwritten.empty()) {
        auto it = _unwritten.find(key);
        if (it != _unwritten.end()) return it->second->deleted ? std::nullopt : std::optional<Value>(it->second->value);
    }
    FramePtr f = _keystore.get(key);
    if (!f) return std::nullopt;
    return f->value;
}

bool BoxBase::containsKey(const Key& key) const {
    checkOpen();
    return has(key);
}

std::vector<Key> BoxBase::keys() const {
    checkOpen();
    std::vector<Key> stored = _keystore.getKeys();
    if (_unwritten.empty()) return stored;
    std::vector<Key> out;
    out.reserve(stored.size() + _unwritten.size());
    for (Key& k : stored)
        if (!_unwritten.count(k)) out.push_back(std::move(k));
    for (const auto& [k, f] : _unwritten)
        if (!f->deleted) out.push_back(k);
    std::sort(out.begin(), out.end());
    return out;
}

std::size_t BoxBase::length() const {
    checkOpen();
    return _unwritten.empty() ? _keystore.length() : keys().size();
}

QCoro::Task<> BoxBase::putValue(Key key, Value value) {
    std::vector<std::pair<Key, Value>> one;
    one.emplace_back(std::move(key), std::move(value));
    QCoro::Task<> t = putAllValues(std::move(one));
    co_await t;
}

QCoro::Task<> BoxBase::putAllValues(std::vector<std::pair<Key, Value>> entries) {
    checkOpen();
    std::vector<FramePtr> frames;
    frames.reserve(entries.size());
    for (auto& [k, v] : entries) {
        checkKeyLimits(k);  // refused before the index is touched
        frames.push_back(Frame::make(std::move(k), std::move(v)));
    }
    QCoro::Task<> t = writeBatch(std::move(frames));
    co_await t;
}

QCoro::Task<std::int64_t> BoxBase::addValue(Value value) {
    const std::int64_t key = _keystore.autoIncrement();
    checkOpen();
    QCoro::Task<> t = putValue(Key(key), std::move(value));
    co_await t;
    co_return key;
}

QCoro::Task<> BoxBase::deleteKey(Key key) {
    std::vector<Key> one{std::move(key)};
    QCoro::Task<> t = deleteAll(std::move(one));
    co_await t;
}

QCoro::Task<> BoxBase::deleteAll(std::vector<Key> keys) {
    std::vector<FramePtr> frames;
    for (Key& k : keys)
        if (has(k)) frames.push_back(Frame::deletion(std::move(k)));
    if (frames.empty()) co_return;  // nothing to write: no write, no compaction
    checkOpen();
    QCoro::Task<> t = writeBatch(std::move(frames));
    co_await t;
}

bool BoxBase::keepsFailedWrites() const { return _engine && _engine->writeReporter(); }

QCoro::Task<> BoxBase::writeBatch(std::vector<FramePtr> frames) {
    std::shared_ptr<BoxBase> self = shared_from_this();
    checkOpen();
    const bool keep = keepsFailedWrites();
    if (keep && _diskFull) {
        // The disk was full: nothing is appended until a compaction has had
        // the space freed since (writeKept), or appends would take it first.
        holdWhileFull(frames);
        co_return;
    }
    if (keep && !_unwritten.empty()) {
        // The kept frames go out with this batch, whose own frames are newer.
        std::unordered_set<Key> mine;
        for (const FramePtr& f : frames) mine.insert(f->key);
        std::vector<FramePtr> merged;
        merged.reserve(_unwritten.size() + frames.size());
        for (const auto& [key, f] : _unwritten)
            if (!mine.count(key)) merged.push_back(f->deleted ? Frame::deletion(key) : Frame::make(key, f->value));
        merged.insert(merged.end(), frames.begin(), frames.end());
        frames = std::move(merged);
        _unwritten.clear();
    }
    if (!_keystore.beginTransaction(frames)) co_return;
    if (keep)
        for (const FramePtr& f : frames) ++_inFlight[f->key];
    auto kept = std::make_shared<bool>(false);
    // The transaction is settled inside the box's write task, before its next
    // disk task (a compaction, say) can look at the index.
    QCoro::Task<> write = _backend->writeFrames(frames, [self, frames, keep, kept, clears = _clears](bool written) {
        Keystore& ks = self->_keystore;
        if (keep)
            for (const FramePtr& f : frames)
                if (--self->_inFlight[f->key] == 0) self->_inFlight.erase(f->key);
        if (!written) {
            ks.cancelTransaction();
            // Only a batch whose bytes were made failed in the file; one
            // queued before a clear is not brought back.
            const bool encoded = std::all_of(frames.begin(), frames.end(), [](const FramePtr& f) { return f->length; });
            if (keep && encoded && clears == self->_clears) {
                self->keepFailed(frames);
                *kept = true;
            }
            return;
        }
        ks.commitTransaction();
        // Now on disk and already dead: removal frames, and frames a later
        // batch replaced while this one was pending.
        for (const FramePtr& f : frames)
            if (f->deleted || ks.get(f->key) != f) ks.addSupersededBytes(*f->length);
        if (self->_failing && self->_unwritten.empty()) {
            self->_failing = false;
            self->_retryDelay = std::chrono::milliseconds(0);
            if (self->_engine && self->_engine->writeReporter())
                self->_engine->writeReporter()->writesRecovered(self->_name);
        }
    });
    try {
        co_await write;
    } catch (const std::system_error& e) {
        if (!*kept) throw;
        if (e.code().value() == ENOSPC || e.code().value() == EDQUOT) _diskFull = true;
        if (!_failing)  // once a failing spell, not at every retry
            log(QStringLiteral("Could not write box %1; the change is kept to be written again: %2")
                    .arg(_name, QString::fromLocal8Bit(e.what())));
        reportFailure(WriteFailure{_name, path(), WriteFailure::Stage::Append, e.code().value(),
                                   QString::fromLocal8Bit(e.what())});
        scheduleRetry();
        co_return;  // kept: the put completes
    }
    performCompactionIfNeeded();
}

void BoxBase::keepFailed(const std::vector<FramePtr>& frames) {
    for (const FramePtr& f : frames) {
        if (_inFlight.count(f->key)) continue;  // a later pending batch writes the key anew
        // Kept already: held on a full disk after this batch was queued, so newer.
        if (_unwritten.count(f->key)) continue;
        _unwritten[f->key] = f;
        // Taking the batch back told the listeners of the older value.
        _keystore.notifier().notify(f->key, f->deleted ? std::nullopt : std::optional<Value>(f->value));
    }
}

void BoxBase::holdWhileFull(const std::vector<FramePtr>& frames) {
    {
        // What cannot be encoded fails its put now, as a written one does,
        // rather than the retry that would carry every kept change with it.
        BinaryWriterImpl check(_engine);
        for (const FramePtr& f : frames) check.writeFrame(*f);
    }
    for (const FramePtr& f : frames) {
        _unwritten[f->key] = f;
        _keystore.notifier().notify(f->key, f->deleted ? std::nullopt : std::optional<Value>(f->value));
    }
    scheduleRetry();
}

void BoxBase::reportFailure(WriteFailure failure) {
    _failing = true;
    if (_engine && _engine->writeReporter()) _engine->writeReporter()->writeFailed(failure);
}

void BoxBase::scheduleRetry() {
    if (_retryScheduled || !_open || !_engine) return;
    _retryScheduled = true;
    _retryDelay =
        _retryDelay.count() == 0 ? _engine->firstRetryDelay() : std::min(_retryDelay * 2, _engine->longestRetryDelay());
    std::weak_ptr<BoxBase> weak = weak_from_this();
    QTimer::singleShot(_retryDelay, [weak] {
        std::shared_ptr<BoxBase> self = weak.lock();
        if (!self) return;
        self->_retryScheduled = false;
        if (self->_open && self->hasUnwritten()) retryBehind(self);
    });
}

QCoro::Task<> BoxBase::retryBehind(std::shared_ptr<BoxBase> self) {
    try {
        QCoro::Task<> t = self->writeKept(false);
        co_await t;
    } catch (const std::exception& e) {
        log(QStringLiteral("Could not write the kept changes of box %1: %2")
                .arg(self->_name, QString::fromLocal8Bit(e.what())));
    }
}

QCoro::Task<> BoxBase::writeUnwritten() {
    QCoro::Task<> t = writeKept(true);
    co_await t;
}

QCoro::Task<> BoxBase::writeKept(bool lastChance) {
    if (!_open || _unwritten.empty()) co_return;
    std::shared_ptr<BoxBase> self = shared_from_this();
    if (_diskFull) {
        // The space freed since the disk filled goes to a compaction first:
        // it needs room for the live data, and shrinks the file by all that
        // is superseded. Only then are the kept changes appended.
        if (_backend->compactionPending()) {
            QCoro::Task<> running = _backend->compactionEnded();
            co_await running;
        }
        bool compacted = _keystore.supersededBytes() == 0;  // nothing to win
        if (!compacted && _open) {
            QString error;
            int code = 0;
            try {
                QCoro::Task<> t = runCompaction();
                co_await t;
                compacted = true;
            } catch (const std::system_error& e) {
                error = QString::fromLocal8Bit(e.what());
                code = e.code().value();
            } catch (const std::exception& e) {
                error = QString::fromLocal8Bit(e.what());
            }
            if (!compacted)  // the append's failure was said already: to the reporter only
                reportFailure(WriteFailure{_name, path(), WriteFailure::Stage::Compaction, code, error});
        }
        if (!_open || _unwritten.empty()) co_return;
        if (!compacted && !lastChance) {
            scheduleRetry();
            co_return;
        }
        _diskFull = false;  // a failing append sets it again
    }
    QCoro::Task<> t = writeBatch({});
    co_await t;
}

void BoxBase::performCompactionIfNeeded() {
    if (!_open || _backend->compactionPending()) return;
    if (std::chrono::steady_clock::now() < _compactionRetryAt) return;  // backing off after a failure
    if (!shouldCompact(_keystore.length(), _keystore.deletedEntries(), _keystore.supersededBytes(),
                       static_cast<std::uint64_t>(_backend->appendOffset())))
        return;
    // Queued now, so it runs right after this batch and before any later
    // one; nobody waits for it.
    compactBehind(shared_from_this());
}

QCoro::Task<> BoxBase::compactBehind(std::shared_ptr<BoxBase> self) {
    QString error;
    int code = 0;
    try {
        QCoro::Task<> t = self->runCompaction();
        co_await t;
    } catch (const std::system_error& e) {
        error = QString::fromLocal8Bit(e.what());
        code = e.code().value();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (error.isEmpty()) {
        self->_compactionBackoff = std::chrono::milliseconds(0);
        self->_compactionRetryAt = {};
        co_return;
    }
    if (!self->_failing) log(QStringLiteral("Could not compact box %1: %2").arg(self->_name, error));
    if (self->_engine && self->_engine->damageReporter())
        self->_engine->damageReporter()->compactionFailed(CompactionFailure{self->_name, self->path(), error});
    // Tried again later (a full disk may be freed meanwhile): at the first
    // write after the back-off, or when it ends if no write comes.
    const std::chrono::milliseconds wait = self->_compactionBackoff.count() == 0
                                               ? kCompactionFirstRetry
                                               : std::min(2 * self->_compactionBackoff, kCompactionLongestRetry);
    self->_compactionBackoff = wait;
    self->_compactionRetryAt = std::chrono::steady_clock::now() + wait;
    std::weak_ptr<BoxBase> weak = self;
    const auto due = self->_compactionRetryAt;
    QTimer::singleShot(wait, [weak, due] {
        std::shared_ptr<BoxBase> box = weak.lock();
        if (!box || box->_compactionRetryAt != due) return;  // retried (and settled) by a write meanwhile
        box->_compactionRetryAt = {};                        // a coarse timer may fire a little early
        box->performCompactionIfNeeded();
    });
    self->reportFailure(WriteFailure{self->_name, self->path(), WriteFailure::Stage::Compaction, code, error});
}

std::function<std::vector<FramePtr>()> BoxBase::framesToCompact() {
    auto counts = std::make_shared<Counts>();
    _countsAtCompaction = counts;
    std::weak_ptr<BoxBase> weak = weak_from_this();
    return [weak, counts] {
        std::shared_ptr<BoxBase> self = weak.lock();
        if (!self) return std::vector<FramePtr>{};
        if (!counts->taken) {
            // Asked first when the frames to copy are taken: what is
            // superseded from here on is superseded in the new file.
            counts->taken = true;
            counts->entries = self->_keystore.deletedEntries();
            counts->bytes = self->_keystore.supersededBytes();
            self->_keystore.resetDeletedEntries();
        }
        return self->_keystore.committedFrames();
    };
}

QCoro::Task<> BoxBase::runCompaction() {
    std::shared_ptr<BoxBase> self = shared_from_this();
    std::function<std::vector<FramePtr>()> frames = framesToCompact();
    std::shared_ptr<Counts> counts = _countsAtCompaction;
    try {
        QCoro::Task<> t = _backend->compact(std::move(frames));
        co_await t;
        // Frames appended during the copy and superseded by its end were left out.
        _keystore.forgetSupersededBytes(_backend->droppedMeanwhileBytes());
    } catch (...) {
        // The old file is still in use, with all it held superseded.
        _keystore.addLoadCounts(counts->entries, counts->bytes, -1);
        throw;
    }
}

QCoro::Task<> BoxBase::settled() {
    std::shared_ptr<BoxBase> self = shared_from_this();
    checkOpen();
    QCoro::Task<> t = _backend->settled();
    co_await t;
}

QCoro::Task<std::size_t> BoxBase::clear() {
    std::shared_ptr<BoxBase> self = shared_from_this();
    checkOpen();
    // The index is emptied now, at the same place in the box's queue as the
    // file: batches queued before the clear land before the truncation, later
    // ones after it, and a failing earlier batch cannot bring keys back.
    _keystore.forgetPendingUndo();
    const std::size_t removed = keys().size();
    for (const auto& [key, f] : _unwritten)
        if (!f->deleted && !_keystore.containsKey(key)) _keystore.notifier().notify(key, std::nullopt);
    _unwritten.clear();
    _diskFull = false;  // the truncation frees the box's space
    ++_clears;
    _keystore.clear();
    QCoro::Task<> t = _backend->clear();
    co_await t;
    // What was kept is gone with the rest: nothing of this box waits to be
    // written any more.
    if (_failing && _unwritten.empty()) {
        _failing = false;
        _retryDelay = std::chrono::milliseconds(0);
        if (_engine && _engine->writeReporter()) _engine->writeReporter()->writesRecovered(_name);
    }
    co_return removed;
}

QCoro::Task<> BoxBase::compact() {
    std::shared_ptr<BoxBase> self = shared_from_this();
    checkOpen();
    if (_keystore.deletedEntries() == 0) co_return;
    if (_backend->compactionPending()) {
        // One is queued or running already: wait for it. The count is left
        // alone: that one takes it when its frames are taken, and what was
        // superseded after that is superseded in its new file too.
        QCoro::Task<> running = _backend->compactionEnded();
        co_await running;
        co_return;
    }
    // The frames are taken when the compaction's turn comes, as they stand on disk.
    QCoro::Task<> t = runCompaction();
    co_await t;
}

QCoro::Task<> BoxBase::close() {
    if (!_open) co_return;
    std::shared_ptr<BoxBase> self = shared_from_this();
    if (!_unwritten.empty()) {
        QCoro::Task<> last = writeUnwritten();  // a last chance for what was kept
        co_await last;
        if (!_unwritten.empty())
            log(QStringLiteral("Box %1 closed with %2 changes that could not be written")
                    .arg(_name)
                    .arg(_unwritten.size()));
    }
    _open = false;
    _keystore.close();
    if (_engine) _engine->unregisterBox(_name);
    QCoro::Task<> t = _backend->close();
    co_await t;
}

QCoro::Task<> BoxBase::initialize() {
    QCoro::Task<> t = _backend->initialize(_engine, &_keystore);
    co_await t;
    if (_backend->readOnly()) {
        // Told at once, not at the first change: nothing of this box will be kept.
        const FileSystemError error = _backend->readOnlyError();
        reportFailure(WriteFailure{_name, path(), WriteFailure::Stage::Append, error.code().value(),
                                   QStringLiteral("the box is read-only; changes will not be kept (%1)")
                                       .arg(QString::fromLocal8Bit(error.what()))});
    }
}

}  // namespace vorn
