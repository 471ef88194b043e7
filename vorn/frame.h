#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "vorn/value.h"

namespace vorn {

// One entry of a box file in memory: a key with its value (a live frame),
// a key alone (a deletion frame), or a key whose value stays on disk (a
// lazy frame). The storage backend sets `length` and `offset`; frames are
// shared between the key index and the backend, so both see those updates.
class Frame {
public:
    Key key;
    Value value;  // null for deletion and lazy frames
    bool deleted = false;
    bool lazy = false;
    std::optional<std::uint32_t> length;  // unset until encoded or read
    std::int64_t offset = -1;             // -1 while not on disk

    // A live frame: not deleted, not lazy, offset -1, no length.
    Frame(Key k, Value v) : key(std::move(k)), value(std::move(v)) {}
    static std::shared_ptr<Frame> make(Key k, Value v) { return std::make_shared<Frame>(std::move(k), std::move(v)); }
    // A deletion frame for key.
    static std::shared_ptr<Frame> deletion(Key k);

    // The lazy form with the same key, length and offset; a deletion frame gives itself.
    static std::shared_ptr<Frame> toLazy(const std::shared_ptr<Frame>& frame);

    // Equal when key, value, length and the deleted flag are equal.
    bool operator==(const Frame& o) const {
        return key == o.key && value == o.value && length == o.length && deleted == o.deleted;
    }
    std::size_t hash() const;

    // "Frame(key: ..., value: ..., length: ..., offset: ...)" and the like.
    QString toString() const;
};

using FramePtr = std::shared_ptr<Frame>;

}  // namespace vorn
