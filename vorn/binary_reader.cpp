#include "vorn/binary_reader.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "vorn/crc32.h"
#include "vorn/format.h"

namespace vorn {

QString decodeUtf8Strict(const char* data, qsizetype length) {
    if (length <= 0) return QString();
    QString out(length, Qt::Uninitialized);  // UTF-16 never needs more units than UTF-8 bytes
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    char16_t* const dstStart = dst;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* const end = p + length;
    auto fail = [] { throw FormatError("Malformed UTF-8 in stored text."); };
    while (p < end) {
        // Stored text is mostly ASCII: widen eight bytes at a time while none has its top bit set.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            for (int k = 0; k < 8; ++k) dst[k] = p[k];
            p += 8;
            dst += 8;
        }
        while (p < end && *p < 0x80) *dst++ = *p++;
        if (p >= end) break;
        const unsigned char b0 = *p;
        char32_t c;
        int extra;
        char32_t min;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            c = b0 & 0x1F;
            extra = 1;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            c = b0 & 0x0F;
            extra = 2;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            c = b0 & 0x07;
            extra = 3;
            min = 0x10000;
        } else
            fail();
        if (end - p <= extra) fail();
        for (int k = 1; k <= extra; ++k) {
            const unsigned char b = p[k];
            if ((b & 0xC0) != 0x80) fail();
            c = (c << 6) | (b & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) fail();
        p += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            *dst++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *dst++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            *dst++ = static_cast<char16_t>(c);
        }
    }
    out.truncate(dst - dstStart);
    return out;
}

BinaryReaderImpl::BinaryReaderImpl(QByteArray bytes, const TypeRegistry* registry)
    : _bytes(std::move(bytes)), _data(_bytes.constData()), _size(_bytes.size()), _registry(registry), _limit(_size) {}

std::uint32_t BinaryReaderImpl::takeU32() {
    need(format::kU32Size);
    const auto v = qFromLittleEndian<std::uint32_t>(_data + _pos);
    _pos += format::kU32Size;
    return v;
}

double BinaryReaderImpl::takeF64() {
    need(format::kF64Size);
    const auto bits = qFromLittleEndian<std::uint64_t>(_data + _pos);
    _pos += format::kF64Size;
    return std::bit_cast<double>(bits);
}

std::uint32_t BinaryReaderImpl::takeCount(qsizetype minElementSize) {
    const std::uint32_t count = takeU32();
    // Every element needs at least minElementSize bytes; a count that cannot
    // fit fails here instead of reserving memory for it.
    if (static_cast<qsizetype>(count) > (_limit - _pos) / minElementSize) throw RangeError();
    return count;
}

int BinaryReaderImpl::readByte() {
    need(1);
    return static_cast<unsigned char>(_data[_pos++]);
}

std::uint32_t BinaryReaderImpl::readUint32() { return takeU32(); }

namespace {
std::int64_t toStoredInt(double d) {
    if (!std::isfinite(d)) throw FormatError("A stored integer is not a finite number.");
    // 2^63 is what the largest 64-bit integer becomes as an f64.
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);  // truncates toward zero
}
}  // namespace

std::int64_t BinaryReaderImpl::readInt() { return toStoredInt(takeF64()); }

double BinaryReaderImpl::readDouble() { return takeF64(); }

bool BinaryReaderImpl::readBool() { return readByte() != 0; }

QString BinaryReaderImpl::readString(std::optional<std::uint32_t> byteCount) {
    const std::uint32_t count = byteCount ? *byteCount : takeU32();
    need(static_cast<qsizetype>(count));
    const char* bytes = _data + _pos;
    QString s;
    if (count > 0 && count <= kSharedTextMax) {
        // Short texts repeat within a value (owners, types, map keys): the
        // same bytes give the same QString, shared instead of allocated again.
        std::uint32_t h = 2166136261u;
        for (std::uint32_t i = 0; i < count; ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
        SharedText& slot = _sharedTexts[h % kSharedTexts];
        if (slot.length == count && std::memcmp(slot.bytes, bytes, count) == 0) {
            s = slot.text;
        } else {
            s = decodeUtf8Strict(bytes, count);
            slot.bytes = bytes;
            slot.length = count;
            slot.text = s;
        }
    } else {
        s = decodeUtf8Strict(bytes, count);
    }
    _pos += count;
    return s;
}

QByteArray BinaryReaderImpl::readByteList() {
    const std::uint32_t count = takeCount(sizeof(char));
    QByteArray bytes(_data + _pos, static_cast<qsizetype>(count));
    _pos += count;
    return bytes;
}

template <class List, class ReadOne>
List BinaryReaderImpl::readElements(qsizetype minElementSize, ReadOne readOne) {
    const std::uint32_t count = takeCount(minElementSize);
    List list;
    list.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) list.push_back(readOne());
    return list;
}

IntList BinaryReaderImpl::readIntList() {
    return readElements<IntList>(format::kF64Size, [this] { return toStoredInt(takeF64()); });
}

DoubleList BinaryReaderImpl::readDoubleList() {
    return readElements<DoubleList>(format::kF64Size, [this] { return takeF64(); });
}

BoolList BinaryReaderImpl::readBoolList() {
    return readElements<BoolList>(sizeof(char), [this] { return _data[_pos++] != 0; });
}

QStringList BinaryReaderImpl::readStringList() {
    return readElements<QStringList>(format::kU32Size, [this] { return readString(); });
}

std::uint32_t BinaryReaderImpl::readListLength() { return takeCount(format::kTypeIdSize); }

ValueList BinaryReaderImpl::readList() {
    return readElements<ValueList>(format::kTypeIdSize, [this] { return read(); });
}

ValueMap BinaryReaderImpl::readMap() {
    const std::uint32_t count = takeCount(2 * format::kTypeIdSize);
    ValueMap map;
    map.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        Value k = read();
        Value v = read();
        map.append(std::move(k), std::move(v));
    }
    return map;
}

VornList BinaryReaderImpl::readVornList() {
    const std::uint32_t count = takeU32();
    const int nameLength = readByte();
    need(nameLength);
    VornList list;
    list.boxName = QString::fromLatin1(_data + _pos, nameLength);  // one byte per character
    _pos += nameLength;
    if (static_cast<qsizetype>(count) > (_limit - _pos) / static_cast<qsizetype>(format::kMinKeySize))
        throw RangeError();
    list.keys.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) list.keys.push_back(readKey());
    return list;
}

Key BinaryReaderImpl::readKey() {
    const int type = readByte();
    if (type == format::kIntKey) return Key(static_cast<std::int64_t>(takeU32()));
    if (type == format::kStringKey) {
        const int count = readByte();
        return Key(readString(static_cast<std::uint32_t>(count)));
    }
    throw VornError(QStringLiteral("Unsupported key type. Frame might be corrupted."));
}

Value BinaryReaderImpl::read() {
    const int typeId = readByte();
    switch (typeId) {
    case format::kNullType: return Value();
    case format::kIntType: return Value(readInt());
    case format::kDoubleType: return Value(readDouble());
    case format::kBoolType: return Value(readBool());
    case format::kStringType: return Value(readString());
    case format::kByteListType: return Value(readByteList());
    case format::kIntListType: return Value(readIntList());
    case format::kDoubleListType: return Value(readDoubleList());
    case format::kBoolListType: return Value(readBoolList());
    case format::kStringListType: return Value(readStringList());
    case format::kListType: return Value(readList());
    case format::kMapType: return Value(readMap());
    case format::kVornListType: return Value(readVornList());
    default: break;
    }
    const ResolvedAdapter* entry = _registry ? _registry->findAdapterForTypeId(typeId) : nullptr;
    if (!entry)
        throw VornError(
            QStringLiteral("Cannot read, unknown typeId: %1. Did you forget to register an adapter?").arg(typeId));
    return entry->adapter->readValue(*this);
}

FramePtr BinaryReaderImpl::readFrame(qsizetype frameOffset) {
    _pos = frameOffset;
    if (_limit - _pos < format::kLengthSize) return nullptr;
    const std::uint32_t n = takeU32();
    if (n < format::kMinFrameLength || _limit - _pos < static_cast<qsizetype>(n - format::kLengthSize)) return nullptr;
    const qsizetype contentEnd = frameOffset + n - format::kChecksumSize;
    const auto stored = qFromLittleEndian<std::uint32_t>(_data + contentEnd);
    if (Crc32::compute(_data, static_cast<std::size_t>(frameOffset), n - format::kChecksumSize) != stored)
        return nullptr;
    return decodeCheckedFrame(frameOffset, n);
}

FramePtr BinaryReaderImpl::decodeCheckedFrame(qsizetype frameOffset, std::uint32_t n) {
    _pos = frameOffset + format::kLengthSize;
    const qsizetype contentEnd = frameOffset + n - format::kChecksumSize;
    const qsizetype fullLimit = _limit;
    _limit = contentEnd;
    struct RestoreLimit {
        qsizetype& limit;
        qsizetype value;
        ~RestoreLimit() { limit = value; }
    } restore{_limit, fullLimit};

    Key key = readKey();
    FramePtr frame;
    if (_pos == _limit)
        frame = Frame::deletion(std::move(key));
    else
        frame = Frame::make(std::move(key), read());
    frame->length = n;
    frame->offset = frameOffset;
    _pos = contentEnd + format::kChecksumSize;  // unused content bytes are skipped, then the checksum
    return frame;
}

}  // namespace vorn
