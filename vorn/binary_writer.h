#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "vorn/frame.h"
#include "vorn/type_registry.h"
#include "vorn/value.h"

namespace vorn {

// The encoder as record adapters see it. All numbers are little-endian;
// strings are UTF-8 (an unpaired surrogate is written as U+FFFD).
class BinaryWriter {
public:
    virtual ~BinaryWriter() = default;
    virtual void writeByte(int byte) = 0;  // the low 8 bits
    virtual void writeUint32(std::uint32_t value) = 0;
    virtual void writeInt(std::int64_t value) = 0;  // as the nearest f64
    virtual void writeDouble(double value) = 0;
    virtual void writeBool(bool value) = 0;  // 1 or 0
    // u32 UTF-8 byte count (unless writeByteCount is false), then the bytes.
    virtual void writeString(const QString& value, bool writeByteCount = true) = 0;
    virtual void writeByteList(const QByteArray& bytes) = 0;
    virtual void writeIntList(const IntList& list) = 0;
    virtual void writeDoubleList(const DoubleList& list) = 0;
    virtual void writeBoolList(const BoolList& list) = 0;
    virtual void writeStringList(const QStringList& list) = 0;
    // u32 count, then each element with its type id.
    virtual void writeList(const ValueList& list) = 0;
    // u32 entry count, then key and value of each entry with their type ids, in order.
    virtual void writeMap(const ValueMap& map) = 0;
    // 0 + u32 for an integer key, 1 + byte count + UTF-8 for a text key.
    // Fails with VornError for an integer outside 0..4294967295 or a text over 255 bytes.
    virtual void writeKey(const Key& key) = 0;
    // Type id and payload; records go through their registered adapter.
    virtual void write(const Value& value) = 0;
};

// Encodes frames into one growing buffer (4096 bytes to start). One writer
// encodes one batch and is then dropped.
class BinaryWriterImpl final : public BinaryWriter {
public:
    explicit BinaryWriterImpl(const TypeRegistry* registry);
    ~BinaryWriterImpl() override;
    BinaryWriterImpl(const BinaryWriterImpl&) = delete;
    BinaryWriterImpl& operator=(const BinaryWriterImpl&) = delete;

    void writeByte(int byte) override;
    void writeUint32(std::uint32_t value) override;
    void writeInt(std::int64_t value) override;
    void writeDouble(double value) override;
    void writeBool(bool value) override;
    void writeString(const QString& value, bool writeByteCount = true) override;
    void writeByteList(const QByteArray& bytes) override;
    void writeIntList(const IntList& list) override;
    void writeDoubleList(const DoubleList& list) override;
    void writeBoolList(const BoolList& list) override;
    void writeStringList(const QStringList& list) override;
    void writeList(const ValueList& list) override;
    void writeMap(const ValueMap& map) override;
    void writeKey(const Key& key) override;
    void write(const Value& value) override;

    // Appends one whole frame (length, key, value, CRC) and returns its length.
    std::uint32_t writeFrame(const Frame& frame);
    // The length of a frame of `bytes` bytes as its u32 length field holds
    // it; a frame longer than the field can state fails with a VornError.
    static std::uint32_t frameLength(std::uint64_t bytes);

    // The bytes written so far; a view of the buffer, valid while the writer lives.
    QByteArrayView toBytes() const { return QByteArrayView(_buffer, static_cast<qsizetype>(_used)); }
    std::size_t capacity() const { return _capacity; }
    // Empties the writer for the next batch, keeping its buffer unless it
    // grew past keepAtMost (then it starts again at the initial size).
    void reset(std::size_t keepAtMost);

private:
    void reserve(std::size_t k);
    void putU32(std::uint32_t v);
    void putF64(double d);
    // Encodes s as UTF-8 at the end; returns the byte count.
    std::uint32_t putUtf8(const QString& s);

    const TypeRegistry* _registry;
    char* _buffer;
    std::size_t _capacity;
    std::size_t _used = 0;
};

// Checks that a key fits a box file; throws VornError naming the limit.
void checkKeyLimits(const Key& key);

}  // namespace vorn
