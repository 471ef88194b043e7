#include "vorn/box.h"

#include "vorn/binary_writer.h"
#include "vorn/errors.h"
#include "vorn/vorn_impl.h"

namespace vorn {

bool defaultCompactionStrategy(std::size_t entries, std::size_t deletedEntries) {
    if (deletedEntries <= 60) return false;
    if (entries == 0) return true;
    return static_cast<double>(deletedEntries) / static_cast<double>(entries) > 0.15;
}

BoxBase::BoxBase(QString name, VornImpl* engine, std::shared_ptr<StorageBackendVm> backend, ValueType valueType)
    : _name(std::move(name)), _engine(engine), _backend(std::move(backend)), _valueType(valueType) {}

BoxBase::~BoxBase() = default;

void BoxBase::checkOpen() const {
    if (!_open) throw VornError(QStringLiteral("Box has already been closed."));
}

std::optional<Value> BoxBase::getValue(const Key& key) const {
    checkOpen();
    FramePtr f = _keystore.get(key);
    if (!f) return std::nullopt;
    return f->value;
}

bool BoxBase::containsKey(const Key& key) const {
    checkOpen();
    return _keystore.containsKey(key);
}

std::vector<Key> BoxBase::keys() const {
    checkOpen();
    return _keystore.getKeys();
}

std::size_t BoxBase::length() const {
    checkOpen();
    return _keystore.length();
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
        if (_keystore.containsKey(k)) frames.push_back(Frame::deletion(std::move(k)));
    if (frames.empty()) co_return;  // nothing to write: no write, no compaction
    checkOpen();
    QCoro::Task<> t = writeBatch(std::move(frames));
    co_await t;
}

QCoro::Task<> BoxBase::writeBatch(std::vector<FramePtr> frames) {
    std::shared_ptr<BoxBase> self = shared_from_this();
    checkOpen();
    if (!_keystore.beginTransaction(frames)) co_return;
    // The transaction is settled inside the box's write task, before its next
    // disk task (a compaction, say) can look at the index.
    QCoro::Task<> write = _backend->writeFrames(std::move(frames), [self](bool written) {
        if (written) self->_keystore.commitTransaction();
        else self->_keystore.cancelTransaction();
    });
    co_await write;
    QCoro::Task<> compaction = performCompactionIfNeeded();
    co_await compaction;
}

QCoro::Task<> BoxBase::performCompactionIfNeeded() {
    if (!defaultCompactionStrategy(_keystore.length(), _keystore.deletedEntries())) co_return;
    QCoro::Task<> t = compact();
    co_await t;
}

QCoro::Task<std::size_t> BoxBase::clear() {
    std::shared_ptr<BoxBase> self = shared_from_this();
    checkOpen();
    // The index is emptied now, at the same place in the box's queue as the
    // file: batches queued before the clear land before the truncation, later
    // ones after it, and a failing earlier batch cannot bring keys back.
    _keystore.forgetPendingUndo();
    const std::size_t removed = _keystore.clear();
    QCoro::Task<> t = _backend->clear();
    co_await t;
    co_return removed;
}

QCoro::Task<> BoxBase::compact() {
    std::shared_ptr<BoxBase> self = shared_from_this();
    checkOpen();
    if (_keystore.deletedEntries() == 0) co_return;
    // The frames are taken when the task starts, as they stand on disk.
    QCoro::Task<> t = _backend->compact([self] { return self->_keystore.committedFrames(); });
    co_await t;
    _keystore.resetDeletedEntries();
}

QCoro::Task<> BoxBase::close() {
    if (!_open) co_return;
    std::shared_ptr<BoxBase> self = shared_from_this();
    _open = false;
    _keystore.close();
    if (_engine) _engine->unregisterBox(_name);
    QCoro::Task<> t = _backend->close();
    co_await t;
}

QCoro::Task<> BoxBase::initialize() {
    QCoro::Task<> t = _backend->initialize(_engine, &_keystore);
    co_await t;
}

}  // namespace vorn
