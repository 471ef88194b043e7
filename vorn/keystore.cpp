#include "vorn/keystore.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace vorn {

struct IndexableSkipList::Node {
    Node(Key k, FramePtr v, int links) : key(std::move(k)), value(std::move(v)), next(links, nullptr) {}
    Key key;
    FramePtr value;
    std::vector<Node*> next;
};

IndexableSkipList::IndexableSkipList(std::uint32_t seed)
    : _head(new Node(Key(0), nullptr, kMaxHeight)), _random(seed) {}

IndexableSkipList::~IndexableSkipList() {
    clear();
    delete _head;
}

IndexableSkipList::Node* IndexableSkipList::find(const Key& key) const {
    Node* n = _head;
    for (int level = _height - 1; level >= 0; --level)
        while (n->next[level] && defaultKeyComparator(n->next[level]->key, key) < 0) n = n->next[level];
    Node* candidate = n->next[0];
    return candidate && defaultKeyComparator(candidate->key, key) == 0 ? candidate : nullptr;
}

int IndexableSkipList::drawLevel() {
    int level = 0;
    // The draw comes before the bound test, as in a coin flip per level.
    while (std::uniform_int_distribution<int>(0, 1)(_random) == 0 && level < kMaxHeight - 1) ++level;
    return level;
}

FramePtr IndexableSkipList::insert(const Key& key, FramePtr frame) {
    if (Node* existing = find(key)) {
        FramePtr old = std::move(existing->value);
        existing->value = std::move(frame);
        return old;
    }
    int level = drawLevel();
    if (level >= _height) {
        level = _height;
        ++_height;
    }
    Node* node = new Node(key, std::move(frame), level + 1);
    Node* n = _head;
    for (int l = _height - 1; l >= 0; --l) {
        while (n->next[l] && defaultKeyComparator(n->next[l]->key, key) <= 0) n = n->next[l];
        if (l <= level) {
            node->next[l] = n->next[l];
            n->next[l] = node;
        }
    }
    ++_length;
    return nullptr;
}

FramePtr IndexableSkipList::remove(const Key& key) {
    Node* node = find(key);
    if (!node) return nullptr;
    Node* n = _head;
    for (int l = _height - 1; l >= 0; --l) {
        while (n->next[l] && defaultKeyComparator(n->next[l]->key, key) < 0) n = n->next[l];
        if (n->next[l] == node) n->next[l] = node->next[l];
    }
    if (static_cast<int>(node->next.size()) == _height && _height > 1 && !_head->next[_height - 1]) --_height;
    --_length;
    FramePtr frame = std::move(node->value);
    delete node;
    return frame;
}

void IndexableSkipList::clear() {
    Node* n = _head->next[0];
    while (n) {
        Node* next = n->next[0];
        delete n;
        n = next;
    }
    std::fill(_head->next.begin(), _head->next.end(), nullptr);
    _height = 1;
    _length = 0;
}

FramePtr IndexableSkipList::get(const Key& key) const {
    Node* n = find(key);
    return n ? n->value : nullptr;
}

std::vector<Key> IndexableSkipList::keys() const {
    std::vector<Key> out;
    out.reserve(_length);
    for (Node* n = _head->next[0]; n; n = n->next[0]) out.push_back(n->key);
    return out;
}

std::vector<FramePtr> IndexableSkipList::values() const {
    std::vector<FramePtr> out;
    out.reserve(_length);
    for (Node* n = _head->next[0]; n; n = n->next[0]) out.push_back(n->value);
    return out;
}

void IndexableSkipList::forEach(const std::function<void(const Key&, const FramePtr&)>& fn) const {
    for (Node* n = _head->next[0]; n; n = n->next[0]) fn(n->key, n->value);
}

// ---------------------------------------------------------------------------

int ChangeNotifier::subscribe(Listener listener) {
    const int id = _nextId++;
    _listeners->emplace_back(id, std::move(listener));
    return id;
}

void ChangeNotifier::unsubscribe(int id) {
    std::erase_if(*_listeners, [id](const auto& p) { return p.first == id; });
}

void ChangeNotifier::notify(const Key& key, std::optional<Value> value) {
    if (_closed || _listeners->empty()) return;
    // The listeners present now get the event once the loop runs.
    auto targets = std::make_shared<std::vector<std::pair<int, Listener>>>(*_listeners);
    auto event = std::make_shared<BoxEvent>(BoxEvent{key, std::move(value)});
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [targets, event] {
            for (const auto& [id, fn] : *targets) fn(*event);
        },
        Qt::QueuedConnection);
}

void ChangeNotifier::close() {
    _closed = true;
    _listeners->clear();
}

// ---------------------------------------------------------------------------

namespace {
// The bytes a frame takes in the box file, or 0 while it is not there.
std::uint64_t onDiskLength(const FramePtr& f) { return f->offset != -1 && f->length ? *f->length : 0; }
}  // namespace

bool KeyTransaction::hasAdded(const Key& k) const {
    for (const Key& a : added)
        if (a == k) return true;
    return false;
}

Keystore::Keystore(std::shared_ptr<ChangeNotifier> notifier, std::uint32_t seed)
    : _notifier(std::move(notifier)), _entries(seed) {}

void Keystore::publish(const FramePtr& frame) {
    if (frame->deleted)
        _notifier->notify(frame->key, std::nullopt);
    else
        _notifier->notify(frame->key, frame->value);
}

FramePtr Keystore::insert(const FramePtr& frame, bool notify, bool lazy) {
    FramePtr displaced;
    if (frame->deleted) {
        displaced = _entries.remove(frame->key);
    } else {
        if (frame->key.isInt() && frame->key.toInt() > _autoIncrement) _autoIncrement = frame->key.toInt();
        displaced = _entries.insert(frame->key, lazy ? Frame::toLazy(frame) : frame);
    }
    if (displaced) {
        ++_deletedEntries;
        _supersededBytes += onDiskLength(displaced);
    }
    if (frame->deleted) _supersededBytes += onDiskLength(frame);
    if (notify && (!frame->deleted || displaced)) publish(frame);
    return displaced;
}

bool Keystore::beginTransaction(const std::vector<FramePtr>& frames) {
    KeyTransaction t;
    for (const FramePtr& f : frames) {
        if (!f->deleted) t.added.push_back(f->key);
        if (FramePtr displaced = insert(f)) t.deleted.emplace(f->key, std::move(displaced));
    }
    if (t.added.empty() && t.deleted.empty()) return false;
    _transactions.push_back(std::move(t));
    return true;
}

void Keystore::commitTransaction() {
    if (!_transactions.empty()) _transactions.pop_front();
}

void Keystore::cancelTransaction() {
    if (_transactions.empty()) return;
    KeyTransaction t = std::move(_transactions.front());
    _transactions.pop_front();

    for (auto& [key, frame] : t.deleted) {
        bool handedOn = false;
        for (KeyTransaction& later : _transactions) {
            if (later.deleted.count(key) || later.hasAdded(key)) {
                later.deleted[key] = frame;  // should it fail too, it restores the state from before t
                handedOn = true;
                break;
            }
        }
        if (!handedOn) {
            _entries.insert(key, frame);
            const std::uint64_t back = onDiskLength(frame);  // live again
            _supersededBytes -= std::min(back, _supersededBytes);
            publish(frame);
        }
    }
    for (const Key& key : t.added) {
        const bool override = t.deleted.count(key) > 0;
        bool handedOn = false;
        for (KeyTransaction& later : _transactions) {
            auto it = later.deleted.find(key);
            if (it != later.deleted.end()) {
                if (!override) later.deleted.erase(it);  // the key did not exist before t
                handedOn = true;
                break;
            }
            if (later.hasAdded(key)) {
                handedOn = true;
                break;
            }
        }
        if (!handedOn && !override) {
            _entries.remove(key);
            _notifier->notify(key, std::nullopt);
        }
    }
}

std::size_t Keystore::clear() {
    const std::vector<Key> keys = _entries.keys();
    _entries.clear();
    for (const Key& k : keys) _notifier->notify(k, std::nullopt);
    _deletedEntries = 0;
    _supersededBytes = 0;
    _autoIncrement = -1;
    return keys.size();
}

void Keystore::forgetPendingUndo() {
    for (KeyTransaction& t : _transactions) {
        t.added.clear();
        t.deleted.clear();
    }
}

std::vector<FramePtr> Keystore::committedFrames() const {
    // Nothing pending: the live frames as they are, without touching any key.
    if (_transactions.empty()) return _entries.values();
    // Key -> the frame before the oldest pending batch that touched it
    // (nullptr when the key did not exist then).
    std::unordered_map<Key, FramePtr> before;
    for (const KeyTransaction& t : _transactions) {
        for (const auto& [key, frame] : t.deleted) before.emplace(key, frame);
        for (const Key& key : t.added) before.emplace(key, nullptr);
    }
    std::vector<FramePtr> out;
    out.reserve(_entries.length() + before.size());
    _entries.forEach([&](const Key& key, const FramePtr& frame) {
        auto it = before.find(key);
        if (it == before.end()) {
            out.push_back(frame);
        } else {
            if (it->second) out.push_back(it->second);
            before.erase(it);
        }
    });
    // Keys that a pending batch removed.
    for (const auto& [key, frame] : before)
        if (frame) out.push_back(frame);
    return out;
}

}  // namespace vorn
