#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "vorn/keystore.h"
#include "vorn/storage_backend.h"
#include "vorn/type_registry.h"
#include "vorn/value.h"
#include "vorn/write_reporter.h"

namespace vorn {

class VornImpl;

// Whether to compact by the count of superseded frames: more than 60 and
// more than 15% of the live keys.
bool defaultCompactionStrategy(std::size_t entries, std::size_t deletedEntries);

// The share of the box file that superseded frames must take up as well
// before a compaction runs. At one half, the file stays within twice its
// live data, and a compaction copies at most as many bytes as the writes
// that made it due: the bytes written per byte put stay under 2.
inline constexpr double kCompactionSupersededShare = 0.5;

// From this file size on the count rule is not asked: a box of few, large
// entries rewritten often (a chat thread being typed) would otherwise grow
// to many times its live data before 61 of them are superseded.
inline constexpr std::uint64_t kCompactionCountRuleBelow = std::uint64_t(1) << 20;

// A failed automatic compaction is tried again after this, doubled after
// each further failure up to the longest; a success starts again.
inline constexpr std::chrono::milliseconds kCompactionFirstRetry{250};
inline constexpr std::chrono::milliseconds kCompactionLongestRetry{30000};

// The automatic rule: superseded frames take up at least
// kCompactionSupersededShare of the file, and, for a file under
// kCompactionCountRuleBelow, the count rule says yes.
bool shouldCompact(std::size_t entries, std::size_t deletedEntries, std::uint64_t supersededBytes,
                   std::uint64_t fileBytes);

// One open box: a named key/value store on one file of frames, indexed in
// memory. Reads are answered from the index and return the stored objects
// themselves. Every write batch is applied to the index at once, written to
// disk, and taken back out of the index if the write fails (or, with an
// engine write reporter, kept and written again: VornImpl::setWriteReporter).
// Use it through the typed Box<E> that VornImpl::openBox<E> returns.
class BoxBase : public std::enable_shared_from_this<BoxBase> {
public:
    BoxBase(QString name, VornImpl* engine, std::shared_ptr<StorageBackendVm> backend, ValueType valueType);
    virtual ~BoxBase();

    const QString& name() const { return _name; }
    bool isOpen() const { return _open; }
    bool lazy() const { return false; }
    const ValueType& valueType() const { return _valueType; }
    const QString& path() const { return _backend->path(); }

    // The value of the key, or nothing. Fails once the box is closed.
    std::optional<Value> getValue(const Key& key) const;
    bool containsKey(const Key& key) const;
    std::vector<Key> keys() const;
    std::size_t length() const;

    // Completes once the batch is on disk (or fails, the index restored).
    // A compaction the batch makes due runs after it, behind the writes: the
    // batch does not wait for it, and its failure goes to the console and
    // the damage reporter.
    QCoro::Task<> putValue(Key key, Value value);
    QCoro::Task<> putAllValues(std::vector<std::pair<Key, Value>> entries);
    QCoro::Task<std::int64_t> addValue(Value value);
    // Removes the key; an absent key writes nothing.
    QCoro::Task<> deleteKey(Key key);
    QCoro::Task<> deleteAll(std::vector<Key> keys);
    // Empties the box; returns the number of entries removed.
    QCoro::Task<std::size_t> clear();
    // Compacts now and waits for it; its failure reaches the caller. With a
    // compaction already requested or running, waits for that one instead.
    QCoro::Task<> compact();
    // Completes once every disk task queued so far, a compaction behind the
    // writes included, has ended.
    QCoro::Task<> settled();
    // Closes the box and its files; closing twice does nothing.
    QCoro::Task<> close();
    // Locks the box file and loads it into the index.
    QCoro::Task<> initialize();

    // Whether the box keeps batches whose write failed, not yet on disk.
    bool hasUnwritten() const { return !_unwritten.empty(); }
    // Whether a write found the disk full and the box holds new batches in
    // memory (with what was kept) until a compaction has run in the space
    // freed since: appends would otherwise take that space first.
    bool holdsForFullDisk() const { return _diskFull; }
    // Writes the kept batches now; should it fail again they stay kept. On a
    // full disk the box compacts first, and writes them even if that fails
    // (a last chance: a quit or a close).
    QCoro::Task<> writeUnwritten();

    std::size_t deletedEntries() const { return _keystore.deletedEntries(); }
    // Puts whose write waited for a compaction that the file ran ahead of.
    std::uint64_t pacedWrites() const { return _backend->pacedAppends(); }
    std::uint64_t supersededBytes() const { return _keystore.supersededBytes(); }
    // Box events (key and new value, or no value for a removal), delivered
    // through the event loop.
    ChangeNotifier& changes() { return _keystore.notifier(); }

protected:
    void checkOpen() const;

private:
    QCoro::Task<> writeBatch(std::vector<FramePtr> frames);
    bool keepsFailedWrites() const;
    // Whether the key is live, kept batches counted.
    bool has(const Key& key) const;
    // Takes the frames of a failed batch into the kept ones, except keys a
    // later pending batch writes anew.
    void keepFailed(const std::vector<FramePtr>& frames);
    void reportFailure(WriteFailure failure);
    void scheduleRetry();
    static QCoro::Task<> retryBehind(std::shared_ptr<BoxBase> self);
    // Keeps a batch in memory without touching the file (the disk is full);
    // its frames are encoded once to refuse what could never be written.
    void holdWhileFull(const std::vector<FramePtr>& frames);
    // The kept batches: on a full disk a compaction first, then one append;
    // when the compaction fails the append waits for the next retry unless
    // lastChance.
    QCoro::Task<> writeKept(bool lastChance);
    void performCompactionIfNeeded();
    // The frames to compact, taken when the compaction's turn comes; the
    // counts start again from there (restored if the compaction fails).
    std::function<std::vector<FramePtr>()> framesToCompact();
    QCoro::Task<> runCompaction();
    static QCoro::Task<> compactBehind(std::shared_ptr<BoxBase> self);

    struct Counts {
        bool taken = false;
        std::size_t entries = 0;
        std::uint64_t bytes = 0;
    };

    QString _name;
    VornImpl* _engine;
    std::shared_ptr<StorageBackendVm> _backend;
    Keystore _keystore;
    ValueType _valueType;
    bool _open = true;
    std::shared_ptr<Counts> _countsAtCompaction;
    // After a failed automatic compaction: none starts before retryAt.
    std::chrono::milliseconds _compactionBackoff{0};
    std::chrono::steady_clock::time_point _compactionRetryAt{};
    std::map<Key, FramePtr> _unwritten;      // the newest failed frame of each key not written since
    std::unordered_map<Key, int> _inFlight;  // keys of batches whose write is pending, counted
    std::uint64_t _clears = 0;               // a batch queued before a clear is not kept
    bool _failing = false;                   // a write failed and none has succeeded since
    bool _diskFull = false;                  // no space: new batches wait in _unwritten for a compaction
    bool _retryScheduled = false;
    std::chrono::milliseconds _retryDelay{0};
};

// How Box<E> turns its values into codec values and back: records travel as
// std::shared_ptr<E>; a Box<Value> holds any value.
template <class E>
struct BoxValues {
    using Stored = std::shared_ptr<E>;
    using Result = std::shared_ptr<E>;  // nullptr when absent
    static Value toValue(Stored v) { return Value::record(std::move(v)); }
    static Result fromValue(const std::optional<Value>& v) { return v ? v->record<E>() : nullptr; }
};
template <>
struct BoxValues<Value> {
    using Stored = Value;
    using Result = std::optional<Value>;
    static Value toValue(Stored v) { return v; }
    static Result fromValue(const std::optional<Value>& v) { return v; }
};

// A box whose values are of type E.
//
//   auto box = co_await engine.openBox<Thread>("v230threads_ab12");
//   co_await box->put("query_threads/x", thread);
//   std::shared_ptr<Thread> same = box->get("query_threads/x");   // the stored object
template <class E>
class Box final : public BoxBase {
public:
    using Values = BoxValues<E>;
    using BoxBase::BoxBase;

    typename Values::Result get(const Key& key) const { return Values::fromValue(getValue(key)); }
    QCoro::Task<> put(Key key, typename Values::Stored value) {
        return putValue(std::move(key), Values::toValue(std::move(value)));
    }
    QCoro::Task<> putAll(std::vector<std::pair<Key, typename Values::Stored>> entries) {
        std::vector<std::pair<Key, Value>> values;
        values.reserve(entries.size());
        for (auto& [k, v] : entries) values.emplace_back(std::move(k), Values::toValue(std::move(v)));
        return putAllValues(std::move(values));
    }
    QCoro::Task<std::int64_t> add(typename Values::Stored value) { return addValue(Values::toValue(std::move(value))); }
    QCoro::Task<> remove(Key key) { return deleteKey(std::move(key)); }
};

}  // namespace vorn
