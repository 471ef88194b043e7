#pragma once

#include <QByteArray>
#include <QString>

#include "vorn/binary_reader.h"
#include "vorn/binary_writer.h"
#include "vorn/frame.h"
#include "vorn/type_registry.h"

namespace vorn::test {

// "0E 00 01" -> bytes.
inline QByteArray hex(const char* spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }
inline QString toHex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

inline QByteArray encodeFrame(const Frame& f, const TypeRegistry* registry = nullptr) {
    BinaryWriterImpl w(registry);
    w.writeFrame(f);
    return w.toBytes().toByteArray();
}

inline QByteArray encodeValue(const Value& v, const TypeRegistry* registry = nullptr) {
    BinaryWriterImpl w(registry);
    w.write(v);
    return w.toBytes().toByteArray();
}

inline Value decodeValue(const QByteArray& bytes, const TypeRegistry* registry = nullptr) {
    BinaryReaderImpl r(bytes, registry);
    return r.read();
}

}  // namespace vorn::test
