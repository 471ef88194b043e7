#include "vorn/binary_writer.h"

#include <QtEndian>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "vorn/crc32.h"
#include "vorn/errors.h"
#include "vorn/format.h"

namespace vorn {

namespace {
constexpr std::size_t kInitialBufferSize = 4096;
}  // namespace

void checkKeyLimits(const Key& key) {
    if (key.isInt()) {
        if (key.toInt() < 0 || key.toInt() > format::kMaxIntKey)
            throw VornError(QStringLiteral("Integer keys need to be in the range 0 - %1, got %2.")
                                .arg(format::kMaxIntKey)
                                .arg(key.toInt()));
        return;
    }
    // Counted as UTF-8 bytes, the way the key is stored.
    std::size_t bytes = 0;
    const QString& s = key.toString();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    if (bytes > format::kMaxStringKeyBytes)
        throw VornError(QStringLiteral("String keys can be at most %1 UTF-8 bytes long, got %2 bytes.")
                            .arg(format::kMaxStringKeyBytes)
                            .arg(bytes));
}

BinaryWriterImpl::BinaryWriterImpl(const TypeRegistry* registry)
    : _registry(registry), _buffer(static_cast<char*>(std::malloc(kInitialBufferSize))), _capacity(kInitialBufferSize) {
    if (!_buffer) throw std::bad_alloc();
}

BinaryWriterImpl::~BinaryWriterImpl() { std::free(_buffer); }

void BinaryWriterImpl::reset(std::size_t keepAtMost) {
    _used = 0;
    if (_capacity <= keepAtMost) return;
    char* fresh = static_cast<char*>(std::malloc(kInitialBufferSize));
    if (!fresh) throw std::bad_alloc();
    std::free(_buffer);
    _buffer = fresh;
    _capacity = kInitialBufferSize;
}

void BinaryWriterImpl::reserve(std::size_t k) {
    if (_capacity - _used >= k) return;
    // The smallest power of two of at least twice what is needed.
    const std::size_t size = std::bit_ceil(2 * (_used + k));
    char* bigger = static_cast<char*>(std::malloc(size));
    if (!bigger) throw std::bad_alloc();
    std::memcpy(bigger, _buffer, _used);
    std::free(_buffer);
    _buffer = bigger;
    _capacity = size;
}

void BinaryWriterImpl::putU32(std::uint32_t v) {
    qToLittleEndian(v, _buffer + _used);
    _used += format::kU32Size;
}

void BinaryWriterImpl::putF64(double d) {
    qToLittleEndian(std::bit_cast<std::uint64_t>(d), _buffer + _used);
    _used += format::kF64Size;
}

std::uint32_t BinaryWriterImpl::putUtf8(const QString& s) {
    const char16_t* u = reinterpret_cast<const char16_t*>(s.utf16());
    const qsizetype n = s.size();
    auto* out = reinterpret_cast<unsigned char*>(_buffer + _used);
    unsigned char* const start = out;
    qsizetype i = 0;
    while (i < n) {
        // Runs of ASCII go straight through.
        while (i < n && u[i] < 0x80) *out++ = static_cast<unsigned char>(u[i++]);
        if (i >= n) break;
        char32_t c = u[i++];
        if (c < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i < n && u[i] >= 0xDC00 && u[i] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (u[i++] - 0xDC00);
                *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
                *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
                continue;
            }
            c = 0xFFFD;  // an unpaired surrogate
        }
        *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
        *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    const auto count = static_cast<std::uint32_t>(out - start);
    _used += count;
    return count;
}

void BinaryWriterImpl::writeByte(int byte) {
    reserve(1);
    _buffer[_used++] = static_cast<char>(byte & 0xFF);
}

void BinaryWriterImpl::writeUint32(std::uint32_t value) {
    reserve(format::kU32Size);
    putU32(value);
}

void BinaryWriterImpl::writeInt(std::int64_t value) { writeDouble(static_cast<double>(value)); }

void BinaryWriterImpl::writeDouble(double value) {
    reserve(format::kF64Size);
    putF64(value);
}

void BinaryWriterImpl::writeBool(bool value) { writeByte(value ? 1 : 0); }

void BinaryWriterImpl::writeString(const QString& value, bool writeByteCount) {
    // At most three UTF-8 bytes per UTF-16 unit.
    reserve(format::kU32Size + 3 * static_cast<std::size_t>(value.size()));
    if (!writeByteCount) {
        putUtf8(value);
        return;
    }
    const std::size_t countAt = _used;
    _used += format::kU32Size;
    const std::uint32_t count = putUtf8(value);
    qToLittleEndian(count, _buffer + countAt);
}

void BinaryWriterImpl::writeByteList(const QByteArray& bytes) {
    reserve(format::kU32Size + static_cast<std::size_t>(bytes.size()));
    putU32(static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(_buffer + _used, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    _used += static_cast<std::size_t>(bytes.size());
}

void BinaryWriterImpl::writeIntList(const IntList& list) {
    reserve(format::kU32Size + format::kF64Size * list.size());
    putU32(static_cast<std::uint32_t>(list.size()));
    for (std::int64_t v : list) putF64(static_cast<double>(v));
}

void BinaryWriterImpl::writeDoubleList(const DoubleList& list) {
    reserve(format::kU32Size + format::kF64Size * list.size());
    putU32(static_cast<std::uint32_t>(list.size()));
    for (double v : list) putF64(v);
}

void BinaryWriterImpl::writeBoolList(const BoolList& list) {
    reserve(format::kU32Size + list.size());
    putU32(static_cast<std::uint32_t>(list.size()));
    for (bool v : list) _buffer[_used++] = v ? 1 : 0;
}

void BinaryWriterImpl::writeStringList(const QStringList& list) {
    writeUint32(static_cast<std::uint32_t>(list.size()));
    for (const QString& s : list) writeString(s);
}

void BinaryWriterImpl::writeList(const ValueList& list) {
    writeUint32(static_cast<std::uint32_t>(list.size()));
    for (const Value& v : list) write(v);
}

void BinaryWriterImpl::writeMap(const ValueMap& map) {
    writeUint32(static_cast<std::uint32_t>(map.size()));
    for (const auto& [k, v] : map) {
        write(k);
        write(v);
    }
}

void BinaryWriterImpl::writeKey(const Key& key) {
    checkKeyLimits(key);
    if (key.isInt()) {
        reserve(1 + format::kIntKeySize);
        _buffer[_used++] = format::kIntKey;
        putU32(static_cast<std::uint32_t>(key.toInt()));
        return;
    }
    const QString& s = key.toString();
    reserve(format::kMinKeySize + 3 * static_cast<std::size_t>(s.size()));
    _buffer[_used++] = format::kStringKey;
    const std::size_t countAt = _used++;
    const std::uint32_t count = putUtf8(s);
    _buffer[countAt] = static_cast<char>(count);
}

void BinaryWriterImpl::write(const Value& value) {
    using K = Value::Kind;
    switch (value.kind()) {
    case K::Null: writeByte(format::kNullType); return;
    case K::Int:
        reserve(format::kTypeIdSize + format::kF64Size);
        _buffer[_used++] = format::kIntType;
        putF64(static_cast<double>(value.toInt()));
        return;
    case K::Double:
        reserve(format::kTypeIdSize + format::kF64Size);
        _buffer[_used++] = format::kDoubleType;
        putF64(value.toDouble());
        return;
    case K::Bool:
        reserve(format::kTypeIdSize + 1);
        _buffer[_used++] = format::kBoolType;
        _buffer[_used++] = value.toBool() ? 1 : 0;
        return;
    case K::String:
        writeByte(format::kStringType);
        writeString(*value.get<QString>());
        return;
    case K::Bytes:
        writeByte(format::kByteListType);
        writeByteList(*value.get<QByteArray>());
        return;
    case K::IntList:
        writeByte(format::kIntListType);
        writeIntList(*value.get<IntList>());
        return;
    case K::DoubleList:
        writeByte(format::kDoubleListType);
        writeDoubleList(*value.get<DoubleList>());
        return;
    case K::BoolList:
        writeByte(format::kBoolListType);
        writeBoolList(*value.get<BoolList>());
        return;
    case K::StringList:
        writeByte(format::kStringListType);
        writeStringList(*value.get<QStringList>());
        return;
    case K::List:
        writeByte(format::kListType);
        writeList(*value.get<ValueList>());
        return;
    case K::Map:
        writeByte(format::kMapType);
        writeMap(*value.get<ValueMap>());
        return;
    default: break;
    }
    const ResolvedAdapter* entry = _registry ? _registry->findAdapterForValue(value) : nullptr;
    if (!entry)
        throw VornError(QStringLiteral("Cannot write, unknown type: ") + value.typeName() +
                        QStringLiteral(". Did you forget to register an adapter?"));
    writeByte(entry->typeId);
    entry->adapter->writeValue(*this, value);
}

std::uint32_t BinaryWriterImpl::frameLength(std::uint64_t bytes) {
    if (bytes > std::numeric_limits<std::uint32_t>::max())
        throw VornError(QStringLiteral("Cannot write a frame of %1 bytes: a frame holds at most %2 bytes.")
                            .arg(bytes)
                            .arg(std::numeric_limits<std::uint32_t>::max()));
    return static_cast<std::uint32_t>(bytes);
}

std::uint32_t BinaryWriterImpl::writeFrame(const Frame& frame) {
    const std::size_t start = _used;
    reserve(format::kLengthSize);
    _used += format::kLengthSize;  // the length goes here once it is known
    writeKey(frame.key);
    if (!frame.deleted) write(frame.value);
    // A frame too long for its length field fails its batch, which is dropped.
    const std::uint32_t n = frameLength(_used - start + format::kChecksumSize);
    qToLittleEndian(n, _buffer + start);
    const std::uint32_t crc = Crc32::compute(_buffer, start, n - format::kChecksumSize);
    writeUint32(crc);
    return n;
}

}  // namespace vorn
