#pragma once

#include <QByteArray>
#include <QString>

#include "engine/export.h"
#include "engine/value.h"

namespace orvina::engine {

// Outcome of decoding bytes: either a value or the reason the bytes were refused.
struct DecodedValue {
    bool ok = false;
    Value value;
    QString error;
};

// The engine's compact binary form for values. Every value starts with a tag
// byte; lengths and counts are unsigned LEB128; integers and doubles are eight
// little-endian bytes; strings are UTF-8. Decoding never reads past the input
// and refuses truncated, oversized, badly nested or trailing bytes.
class ORVINA_ENGINE_API StandardMessageCodec {
public:
    static QByteArray encode(const Value& value);
    static DecodedValue decode(const QByteArray& bytes);

    static constexpr int kMaxDepth = 128;
};

struct MethodCall {
    QString method;
    Value arguments;
};

struct DecodedCall {
    bool ok = false;
    MethodCall call;
    QString error;
};

// What came back for a method call.
struct MethodResponse {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    Value value;           // the result on success, the details on error
    QString errorCode;     // only for Error
    QString errorMessage;  // only for Error

    bool isSuccess() const { return kind == Kind::Success; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
    bool isError() const { return kind == Kind::Error; }

    static MethodResponse success(Value v) { return {Kind::Success, std::move(v), {}, {}}; }
    static MethodResponse notImplemented() { return {}; }
    static MethodResponse error(QString code, QString message, Value details = {}) {
        return {Kind::Error, std::move(details), std::move(code), std::move(message)};
    }
};

// Method calls and their reply envelopes. A call is the method name followed by
// one argument value. A reply is a success envelope (0 and the value), an
// error envelope (1, code, message, details) or empty bytes for not-implemented.
class ORVINA_ENGINE_API StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    static DecodedCall decodeMethodCall(const QByteArray& bytes);

    static QByteArray encodeSuccessEnvelope(const Value& result);
    static QByteArray encodeErrorEnvelope(const QString& code, const QString& message, const Value& details = {});
    // Bytes that cannot be read give an Error response with the code "malformed".
    static MethodResponse decodeEnvelope(const QByteArray& bytes);
};

}  // namespace orvina::engine
