#include <gtest/gtest.h>

#include <limits>

#include "engine/standard_codec.h"

using namespace orvina::engine;

namespace {

Value nested() {
    ValueMap inner{{"n", Value()}, {"t", true}, {"f", false}, {"e", QString()}, {"uni", QString::fromUtf8("ünï ✓ 😀")}};
    ValueList list{Value(1),
                   Value(std::int64_t(-1)),
                   Value(std::numeric_limits<std::int64_t>::max()),
                   Value(std::numeric_limits<std::int64_t>::min()),
                   Value(3.25),
                   Value(-0.0),
                   Value(ValueList{}),
                   Value(ValueMap{}),
                   Value(inner)};
    return Value(ValueMap{{"list", Value(list)},
                          {"deep", Value(ValueList{Value(ValueList{Value(ValueMap{{"k", Value("v")}})})})}});
}

}  // namespace

TEST(Codec, NestedValuesRoundTrip) {
    const Value v = nested();
    const DecodedValue d = StandardMessageCodec::decode(StandardMessageCodec::encode(v));
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_EQ(d.value, v);
    // Integers and doubles stay apart.
    EXPECT_TRUE(d.value["list"].at(0).isInt());
    EXPECT_TRUE(d.value["list"].at(4).isDouble());
}

TEST(Codec, MethodCallAndEnvelopesRoundTrip) {
    const MethodCall call{"setInlineData", Value(ValueList{Value("a"), Value("b"), Value("")})};
    const DecodedCall d = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.call.method, call.method);
    EXPECT_EQ(d.call.arguments, call.arguments);

    MethodResponse ok = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(Value()));
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_TRUE(ok.value.isNull());
    MethodResponse err =
        StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope("c", "m", Value(7)));
    EXPECT_TRUE(err.isError());
    EXPECT_EQ(err.errorCode, "c");
    EXPECT_EQ(err.errorMessage, "m");
    EXPECT_EQ(err.value, Value(7));
    EXPECT_TRUE(StandardMethodCodec::decodeEnvelope(QByteArray()).isNotImplemented());
}

TEST(Codec, EveryTruncationIsAnErrorValue) {
    const QByteArray bytes = StandardMessageCodec::encode(nested());
    for (int len = 0; len < bytes.size(); ++len) {
        const DecodedValue d = StandardMessageCodec::decode(bytes.left(len));
        EXPECT_FALSE(d.ok) << "prefix of " << len << " bytes";
        EXPECT_FALSE(d.error.isEmpty());
        EXPECT_TRUE(d.value.isNull());
    }
    const QByteArray call = StandardMethodCodec::encodeMethodCall({"m", nested()});
    for (int len = 0; len < call.size(); ++len) EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(call.left(len)).ok);
}

TEST(Codec, GarbageIsRefused) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"unknown tag", QByteArray("\x09", 1)},
        {"trailing byte", QByteArray("\x00\x00", 2)},
        {"huge string length", QByteArray("\x05\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 10)},
        {"overlong varint", QByteArray("\x06\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12)},
        {"list count beyond input", QByteArray("\x06\x10\x00", 3)},
        {"map count beyond input", QByteArray("\x07\x05\x01k\x00", 5)},
        {"invalid utf-8", QByteArray("\x05\x02\xc3\x28", 4)},
        {"short integer", QByteArray("\x03\x01\x02", 3)},
    };
    for (const auto& c : cases) {
        const DecodedValue d = StandardMessageCodec::decode(c.bytes);
        EXPECT_FALSE(d.ok) << c.name;
    }
    // Nesting deeper than the limit is refused rather than recursing without end.
    QByteArray deep(100000, '\x06');
    for (int i = 0; i < deep.size(); ++i) deep[i] = (i % 2 == 0) ? '\x06' : '\x01';
    EXPECT_FALSE(StandardMessageCodec::decode(deep).ok);
    // A method call whose name is not a string.
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(QByteArray("\x01\x00", 2)).ok);
    EXPECT_TRUE(StandardMethodCodec::decodeEnvelope(QByteArray("\x07", 1)).isError());
}
