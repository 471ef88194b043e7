#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

#include "vorn/frame.h"
#include "vorn/type_registry.h"
#include "vorn/value.h"

namespace vorn {

// The decoder as record adapters see it. Every read fails with RangeError
// ("Not enough bytes available.") when it would pass the reader's limit, and
// text that is not well-formed UTF-8 fails with FormatError.
class BinaryReader {
public:
    virtual ~BinaryReader() = default;
    virtual int readByte() = 0;
    virtual std::uint32_t readUint32() = 0;
    // An f64 truncated toward zero. NaN and infinities fail with FormatError;
    // finite values beyond the 64-bit range are clamped to it.
    virtual std::int64_t readInt() = 0;
    virtual double readDouble() = 0;
    virtual bool readBool() = 0;  // non-zero is true
    // A u32 byte count unless one is given, then that many bytes of UTF-8.
    virtual QString readString(std::optional<std::uint32_t> byteCount = std::nullopt) = 0;
    virtual QByteArray readByteList() = 0;  // a copy
    virtual IntList readIntList() = 0;
    virtual DoubleList readDoubleList() = 0;
    virtual BoolList readBoolList() = 0;
    virtual QStringList readStringList() = 0;
    virtual ValueList readList() = 0;
    // The element count of a list of any (type 10), checked against the
    // bytes left; the elements follow, each read with read().
    virtual std::uint32_t readListLength() = 0;
    virtual ValueMap readMap() = 0;  // entries in stored order
    virtual VornList readVornList() = 0;
    virtual Key readKey() = 0;
    // One value with its type id.
    virtual Value read() = 0;
};

// A stored list of any whose elements are records of type T, read straight
// into out (a std::vector or QList of std::shared_ptr<T>) without a list of
// values in between. onOther(value) is called for an element that is not a
// T: it may skip it or throw.
template <class T, class Out, class OnOther>
void readRecordsInto(BinaryReader& reader, Out& out, OnOther onOther) {
    const std::uint32_t count = reader.readListLength();
    out.reserve(static_cast<typename Out::size_type>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        Value v = reader.read();
        if (std::shared_ptr<T> object = v.takeRecord<T>())
            out.push_back(std::move(object));
        else
            onOther(v);
    }
}

// Decodes in place from bytes held in memory (a whole box file at open).
class BinaryReaderImpl final : public BinaryReader {
public:
    // Keeps a shared reference to bytes; no copy. registry (null for the
    // built-in types only) must outlive this reader.
    BinaryReaderImpl(QByteArray bytes, const TypeRegistry* registry);
    BinaryReaderImpl(const BinaryReaderImpl&) = delete;
    BinaryReaderImpl& operator=(const BinaryReaderImpl&) = delete;

    int readByte() override;
    std::uint32_t readUint32() override;
    std::int64_t readInt() override;
    double readDouble() override;
    bool readBool() override;
    QString readString(std::optional<std::uint32_t> byteCount = std::nullopt) override;
    QByteArray readByteList() override;
    IntList readIntList() override;
    DoubleList readDoubleList() override;
    BoolList readBoolList() override;
    QStringList readStringList() override;
    ValueList readList() override;
    std::uint32_t readListLength() override;
    ValueMap readMap() override;
    VornList readVornList() override;
    Key readKey() override;
    Value read() override;

    // One frame at frameOffset, or nullptr when the bytes there are not a
    // whole frame with a right checksum (a damaged tail). Errors inside a
    // frame whose checksum is right (unknown key type or type id, a value
    // running past the frame, malformed UTF-8) are thrown.
    FramePtr readFrame(qsizetype frameOffset);
    // Decodes the frame of length n at frameOffset whose checksum the caller
    // has already checked; decoding errors are thrown as in readFrame.
    FramePtr decodeCheckedFrame(qsizetype frameOffset, std::uint32_t n);

    qsizetype position() const { return _pos; }
    void setPosition(qsizetype pos) { _pos = pos; }
    qsizetype size() const { return _size; }

private:
    void need(qsizetype n) const {
        if (_limit - _pos < n) throw RangeError();
    }
    std::uint32_t takeU32();
    double takeF64();
    // Reads a u32 element count and checks that count elements of at least
    // minElementSize bytes each can still follow.
    std::uint32_t takeCount(qsizetype minElementSize);
    template <class List, class ReadOne>
    List readElements(qsizetype minElementSize, ReadOne readOne);

    // Recently read short texts, by a hash of their bytes. The bytes stay
    // valid as long as the reader: they are the reader's own.
    static constexpr std::uint32_t kSharedTextMax = 32;
    static constexpr std::size_t kSharedTexts = 64;
    struct SharedText {
        const char* bytes = nullptr;
        std::uint32_t length = 0;
        QString text;
    };
    std::array<SharedText, kSharedTexts> _sharedTexts;

    QByteArray _bytes;
    const char* _data;
    qsizetype _size;
    const TypeRegistry* _registry;
    qsizetype _pos = 0;
    qsizetype _limit;
};

// Strict UTF-8 to UTF-16; throws FormatError on overlong forms, encoded
// surrogates, code points past U+10FFFF and cut sequences.
QString decodeUtf8Strict(const char* data, qsizetype length);

}  // namespace vorn
