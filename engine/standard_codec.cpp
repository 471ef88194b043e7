#include "engine/standard_codec.h"

#include <QStringDecoder>

#include <cstring>

namespace orvina::engine {

namespace {

enum Tag : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt = 3,
    kDouble = 4,
    kString = 5,
    kList = 6,
    kMap = 7,
};

void writeVarint(QByteArray& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.append(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.append(static_cast<char>(v));
}

void writeFixed64(QByteArray& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

void writeRawString(QByteArray& out, const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    writeVarint(out, static_cast<std::uint64_t>(utf8.size()));
    out.append(utf8);
}

void writeValue(QByteArray& out, const Value& v) {
    switch (v.type()) {
    case Value::Type::Null: out.append(char(kNull)); break;
    case Value::Type::Bool: out.append(char(v.toBool() ? kTrue : kFalse)); break;
    case Value::Type::Int:
        out.append(char(kInt));
        writeFixed64(out, static_cast<std::uint64_t>(v.toInt()));
        break;
    case Value::Type::Double: {
        out.append(char(kDouble));
        double d = v.toDouble();
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        writeFixed64(out, bits);
        break;
    }
    case Value::Type::String:
        out.append(char(kString));
        writeRawString(out, v.toString());
        break;
    case Value::Type::List:
        out.append(char(kList));
        writeVarint(out, v.toList().size());
        for (const auto& item : v.toList()) writeValue(out, item);
        break;
    case Value::Type::Map:
        out.append(char(kMap));
        writeVarint(out, v.toMap().size());
        for (const auto& [k, item] : v.toMap()) {
            writeRawString(out, k);
            writeValue(out, item);
        }
        break;
    }
}

class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : _p(reinterpret_cast<const std::uint8_t*>(bytes.constData())), _end(_p + bytes.size()) {}

    bool atEnd() const { return _p == _end; }
    std::size_t remaining() const { return static_cast<std::size_t>(_end - _p); }
    const QString& error() const { return _error; }

    bool fail(const char* why) {
        if (_error.isEmpty()) _error = QString::fromLatin1(why);
        return false;
    }

    bool readByte(std::uint8_t& b) {
        if (_p >= _end) return fail("truncated input");
        b = *_p++;
        return true;
    }

    bool readVarint(std::uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b;
            if (!readByte(b)) return false;
            if (shift == 63 && (b & 0x7e)) return fail("length out of range");
            v |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80)) return true;
        }
        return fail("length out of range");
    }

    bool readFixed64(std::uint64_t& v) {
        if (remaining() < 8) return fail("truncated input");
        v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t(_p[i]) << (8 * i);
        _p += 8;
        return true;
    }

    bool readRawString(QString& s) {
        std::uint64_t len;
        if (!readVarint(len)) return false;
        if (len > remaining()) return fail("truncated input");
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        s = decoder.decode(QByteArrayView(reinterpret_cast<const char*>(_p), static_cast<qsizetype>(len)));
        if (decoder.hasError()) return fail("invalid UTF-8 in string");
        _p += len;
        return true;
    }

    bool readValue(Value& out, int depth) {
        if (depth > StandardMessageCodec::kMaxDepth) return fail("values nested too deeply");
        std::uint8_t tag;
        if (!readByte(tag)) return false;
        switch (tag) {
        case kNull: out = Value(); return true;
        case kTrue: out = Value(true); return true;
        case kFalse: out = Value(false); return true;
        case kInt: {
            std::uint64_t v;
            if (!readFixed64(v)) return false;
            out = Value(static_cast<std::int64_t>(v));
            return true;
        }
        case kDouble: {
            std::uint64_t bits;
            if (!readFixed64(bits)) return false;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            out = Value(d);
            return true;
        }
        case kString: {
            QString s;
            if (!readRawString(s)) return false;
            out = Value(std::move(s));
            return true;
        }
        case kList: {
            std::uint64_t n;
            if (!readVarint(n)) return false;
            // Every item takes at least one byte, so a larger count is a lie.
            if (n > remaining()) return fail("truncated input");
            ValueList list;
            list.reserve(n);
            for (std::uint64_t i = 0; i < n; ++i) {
                Value item;
                if (!readValue(item, depth + 1)) return false;
                list.push_back(std::move(item));
            }
            out = Value(std::move(list));
            return true;
        }
        case kMap: {
            std::uint64_t n;
            if (!readVarint(n)) return false;
            if (n > remaining() / 2) return fail("truncated input");
            ValueMap map;
            for (std::uint64_t i = 0; i < n; ++i) {
                QString key;
                if (!readRawString(key)) return false;
                Value item;
                if (!readValue(item, depth + 1)) return false;
                map.insert_or_assign(std::move(key), std::move(item));
            }
            out = Value(std::move(map));
            return true;
        }
        default: return fail("unknown value tag");
        }
    }

private:
    const std::uint8_t* _p;
    const std::uint8_t* _end;
    QString _error;
};

}  // namespace

QByteArray StandardMessageCodec::encode(const Value& value) {
    QByteArray out;
    writeValue(out, value);
    return out;
}

DecodedValue StandardMessageCodec::decode(const QByteArray& bytes) {
    Reader r(bytes);
    DecodedValue result;
    if (!r.readValue(result.value, 0)) {
        result.error = r.error();
        result.value = Value();
        return result;
    }
    if (!r.atEnd()) {
        result.error = QStringLiteral("trailing bytes after value");
        result.value = Value();
        return result;
    }
    result.ok = true;
    return result;
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    QByteArray out;
    writeValue(out, Value(call.method));
    writeValue(out, call.arguments);
    return out;
}

DecodedCall StandardMethodCodec::decodeMethodCall(const QByteArray& bytes) {
    Reader r(bytes);
    DecodedCall result;
    Value method;
    if (!r.readValue(method, 0) || !r.readValue(result.call.arguments, 0)) {
        result.error = r.error();
        result.call = {};
        return result;
    }
    if (!method.isString()) {
        result.error = QStringLiteral("method name is not a string");
        result.call = {};
        return result;
    }
    if (!r.atEnd()) {
        result.error = QStringLiteral("trailing bytes after method call");
        result.call = {};
        return result;
    }
    result.call.method = method.toString();
    result.ok = true;
    return result;
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const Value& result) {
    QByteArray out;
    out.append(char(0));
    writeValue(out, result);
    return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code, const QString& message, const Value& details) {
    QByteArray out;
    out.append(char(1));
    writeValue(out, Value(code));
    writeValue(out, Value(message));
    writeValue(out, details);
    return out;
}

MethodResponse StandardMethodCodec::decodeEnvelope(const QByteArray& bytes) {
    if (bytes.isEmpty()) return MethodResponse::notImplemented();
    Reader r(bytes);
    std::uint8_t kind = 0xff;
    r.readByte(kind);
    if (kind == 0) {
        Value v;
        if (r.readValue(v, 0) && r.atEnd()) return MethodResponse::success(std::move(v));
    } else if (kind == 1) {
        Value code, message, details;
        if (r.readValue(code, 0) && r.readValue(message, 0) && r.readValue(details, 0) && r.atEnd() &&
            code.isString() && (message.isString() || message.isNull())) {
            return MethodResponse::error(code.toString(), message.toString(), std::move(details));
        }
    }
    return MethodResponse::error(QStringLiteral("malformed"),
                                 r.error().isEmpty() ? QStringLiteral("unreadable reply envelope") : r.error());
}

}  // namespace orvina::engine
