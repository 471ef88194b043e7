#pragma once

#include <QObject>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "vorn/frame.h"
#include "vorn/value.h"

namespace vorn {

// An ordered map from key to frame (defaultKeyComparator order), a skip list
// of at most 12 levels.
class IndexableSkipList {
public:
    static constexpr int kMaxHeight = 12;

    explicit IndexableSkipList(std::uint32_t seed = std::random_device{}());
    ~IndexableSkipList();
    IndexableSkipList(const IndexableSkipList&) = delete;
    IndexableSkipList& operator=(const IndexableSkipList&) = delete;

    // Replaces the frame of a present key (returning the old one) or adds the key.
    FramePtr insert(const Key& key, FramePtr frame);
    // Removes the key; returns its frame, or nullptr when absent.
    FramePtr remove(const Key& key);
    void clear();
    // The frame of the key, or nullptr.
    FramePtr get(const Key& key) const;

    std::vector<Key> keys() const;
    std::vector<FramePtr> values() const;
    // Calls fn(key, frame) in key order.
    void forEach(const std::function<void(const Key&, const FramePtr&)>& fn) const;

    std::size_t length() const { return _length; }
    int height() const { return _height; }

private:
    struct Node;
    Node* find(const Key& key) const;
    int drawLevel();

    Node* _head;
    int _height = 1;
    std::size_t _length = 0;
    std::mt19937 _random;
};

// One change of a box: the key and its new value, or no value for a removal.
struct BoxEvent {
    Key key;
    std::optional<Value> value;
    bool operator==(const BoxEvent&) const = default;
};

// Broadcasts box events through the event loop to the listeners present
// when an event is published.
class ChangeNotifier {
public:
    using Listener = std::function<void(const BoxEvent&)>;
    // Returns an id for unsubscribe.
    int subscribe(Listener listener);
    void unsubscribe(int id);
    void notify(const Key& key, std::optional<Value> value);
    void close();

private:
    std::shared_ptr<std::vector<std::pair<int, Listener>>> _listeners =
        std::make_shared<std::vector<std::pair<int, Listener>>>();
    int _nextId = 1;
    bool _closed = false;
};

// What one write batch changed: the keys it wrote and the frames it displaced.
struct KeyTransaction {
    std::vector<Key> added;
    std::unordered_map<Key, FramePtr> deleted;
    bool hasAdded(const Key& k) const;
};

// The in-memory index of one box: every live key with its frame, the queue
// of batches whose disk write has not finished, the count of superseded
// frames (it drives compaction) and the largest integer key.
class Keystore {
public:
    explicit Keystore(std::shared_ptr<ChangeNotifier> notifier = std::make_shared<ChangeNotifier>(),
                      std::uint32_t seed = std::random_device{}());

    // Applies one frame. Returns the displaced frame, or nullptr.
    FramePtr insert(const FramePtr& frame, bool notify = true, bool lazy = false);
    // Applies a batch and queues its transaction; false when nothing changed.
    bool beginTransaction(const std::vector<FramePtr>& frames);
    // Drops the oldest queued transaction (its write succeeded).
    void commitTransaction();
    // Undoes the oldest queued transaction (its write failed), handing its
    // displaced frames on to later pending transactions of the same keys.
    void cancelTransaction();
    // Removes every key; returns how many there were.
    std::size_t clear();
    // Forgets what pending transactions would undo, so that a failed write
    // queued before a clear cannot bring cleared keys back.
    void forgetPendingUndo();

    FramePtr get(const Key& key) const { return _entries.get(key); }
    bool containsKey(const Key& key) const { return _entries.get(key) != nullptr; }
    std::vector<FramePtr> frames() const { return _entries.values(); }
    std::vector<Key> getKeys() const { return _entries.keys(); }
    std::size_t length() const { return _entries.length(); }
    // The frames as they stand on disk once no pending batch is counted:
    // for keys that pending batches touch, the frame from before the oldest of them.
    std::vector<FramePtr> committedFrames() const;

    std::int64_t autoIncrement() { return ++_autoIncrement; }
    std::size_t deletedEntries() const { return _deletedEntries; }
    // Bytes of the box file that hold frames no longer live: replaced or
    // removed frames, and the removal frames themselves. Counted for frames
    // already on disk (a frame superseded while its own write is pending is
    // counted once that write lands, through addSupersededBytes).
    std::uint64_t supersededBytes() const { return _supersededBytes; }
    void addSupersededBytes(std::uint64_t bytes) { _supersededBytes += bytes; }
    // Takes back superseded bytes a compaction left out of the new file.
    void forgetSupersededBytes(std::uint64_t bytes) { _supersededBytes -= std::min(bytes, _supersededBytes); }
    // Resets both the superseded-frame count and the superseded bytes.
    void resetDeletedEntries() {
        _deletedEntries = 0;
        _supersededBytes = 0;
    }
    // Adds what loading a box file found: superseded frames and bytes, and
    // the largest integer key any frame held.
    void addLoadCounts(std::size_t deletedEntries, std::uint64_t supersededBytes, std::int64_t largestIntKey) {
        _deletedEntries += deletedEntries;
        _supersededBytes += supersededBytes;
        if (largestIntKey > _autoIncrement) _autoIncrement = largestIntKey;
    }
    std::size_t pendingTransactions() const { return _transactions.size(); }
    const ChangeNotifier& notifier() const { return *_notifier; }
    ChangeNotifier& notifier() { return *_notifier; }
    void close() { _notifier->close(); }

    int height() const { return _entries.height(); }

private:
    void publish(const FramePtr& frame);

    std::shared_ptr<ChangeNotifier> _notifier;
    IndexableSkipList _entries;
    std::deque<KeyTransaction> _transactions;
    std::size_t _deletedEntries = 0;
    std::uint64_t _supersededBytes = 0;
    std::int64_t _autoIncrement = -1;
};

}  // namespace vorn
