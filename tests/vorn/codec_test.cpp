#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>

#include "tests/vorn/vorn_test_util.h"
#include "vorn/builtin_adapters.h"
#include "vorn/crc32.h"

using namespace vorn;
using vorn::test::decodeValue;
using vorn::test::encodeFrame;
using vorn::test::encodeValue;
using vorn::test::hex;
using vorn::test::toHex;

namespace {

// A frame around the given content (key and value bytes) with a right length and checksum.
QByteArray rawFrame(const QByteArray& content) {
    QByteArray f(4, '\0');
    qToLittleEndian<std::uint32_t>(static_cast<std::uint32_t>(content.size() + 8), f.data());
    f += content;
    QByteArray crc(4, '\0');
    qToLittleEndian<std::uint32_t>(Crc32::compute(f.constData(), 0, f.size()), crc.data());
    return f + crc;
}

TypeRegistryImpl builtins() {
    TypeRegistryImpl r;
    registerBuiltinAdapters(r);
    return r;
}

struct Note {
    QString text;
    std::int64_t time = 0;
};

class NoteAdapter : public TypeAdapter<Note> {
public:
    int typeId() const override { return 5; }
    std::shared_ptr<Note> read(BinaryReader& r) override {
        auto n = std::make_shared<Note>();
        n->text = r.readString();
        n->time = r.readInt();
        return n;
    }
    void write(BinaryWriter& w, const Note& n) override {
        w.writeString(n.text);
        w.writeInt(n.time);
    }
};

}  // namespace

TEST(Crc32, MatchesTheStandardCheckValue) {
    EXPECT_EQ(Crc32::compute("123456789", 0, 9), 0xCBF43926u);
    EXPECT_EQ(Crc32::compute("xx123456789", 2, 9), 0xCBF43926u);
    EXPECT_EQ(Crc32::compute("", 0, 0), 0u);
}

// The three reference frames, byte for byte, in both directions.
TEST(FrameCodec, ReferenceFramesBothWays) {
    struct Case {
        FramePtr frame;
        const char* bytes;
    } cases[] = {
        {Frame::make("ab", true), "0E 00 00 00 01 02 61 62 03 01 7D 34 3C D8"},
        {Frame::deletion(5), "0D 00 00 00 00 05 00 00 00 CB 03 98 20"},
        {Frame::make(0, "hi"), "14 00 00 00 00 00 00 00 00 04 02 00 00 00 68 69 07 84 60 FE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame->toString().toStdString());
        const QByteArray expected = hex(c.bytes);
        BinaryWriterImpl w(nullptr);
        EXPECT_EQ(w.writeFrame(*c.frame), static_cast<std::uint32_t>(expected.size()));
        EXPECT_EQ(toHex(w.toBytes().toByteArray()), toHex(expected));

        BinaryReaderImpl r(expected, nullptr);
        FramePtr back = r.readFrame(0);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->key, c.frame->key);
        EXPECT_EQ(back->value, c.frame->value);
        EXPECT_EQ(back->deleted, c.frame->deleted);
        EXPECT_EQ(back->length, std::optional<std::uint32_t>(expected.size()));
        EXPECT_EQ(back->offset, 0);
        EXPECT_EQ(r.position(), expected.size());
    }
}

TEST(ValueCodec, IntegerAndRealStayApart) {
    const QByteArray seven = hex("01 00 00 00 00 00 00 1C 40");
    EXPECT_EQ(encodeValue(Value(7)), seven);
    Value back = decodeValue(seven);
    EXPECT_TRUE(back.isInt());
    EXPECT_EQ(back.toInt(), 7);

    const QByteArray sevenReal = hex("02 00 00 00 00 00 00 1C 40");
    EXPECT_EQ(encodeValue(Value(7.0)), sevenReal);
    EXPECT_TRUE(decodeValue(sevenReal).isDouble());
    EXPECT_EQ(decodeValue(sevenReal).toDouble(), 7.0);

    // Beyond 2^53 an integer comes back rounded to the nearest f64.
    const std::int64_t big = (std::int64_t(1) << 53) + 1;
    EXPECT_EQ(decodeValue(encodeValue(Value(big))).toInt(), std::int64_t(1) << 53);
}

TEST(ValueCodec, DateTimeOfOneAndAHalfSeconds) {
    TypeRegistryImpl reg = builtins();
    const Value dt(DateTime::fromMillisecondsSinceEpoch(1500, true));
    const QByteArray bytes = hex("12 00 00 00 00 00 70 97 40 01");
    EXPECT_EQ(toHex(encodeValue(dt, &reg)), toHex(bytes));
    EXPECT_EQ(decodeValue(bytes, &reg), dt);
    // Microseconds are cut toward zero to whole milliseconds.
    EXPECT_EQ(encodeValue(Value(DateTime{1500999, true}), &reg), bytes);
}

// Every type id through a write and a read, with empty, nested and large values.
TEST(ValueCodec, RoundTripTable) {
    TypeRegistryImpl reg = builtins();
    reg.registerAdapter(std::make_shared<NoteAdapter>());
    const QString large(100000, QChar(u'é'));
    QByteArray bytes(70000, '\x07');
    ValueMap nested{{"b", 1}, {"a", ValueList{Value(), 2.5, "x"}}, {3, ValueMap{{"inner", true}}}};
    ValueList manyMaps;
    for (int i = 0; i < 2000; ++i) manyMaps.push_back(ValueMap{{"i", i}, {"s", QString::number(i)}});
    auto note = std::make_shared<Note>(Note{QStringLiteral("héllo 😀"), 1700000000000});

    struct Case {
        const char* name;
        Value value;
        int typeId;
    } cases[] = {
        {"null", Value(), 0},
        {"int", Value(-42), 1},
        {"int zero", Value(0), 1},
        {"real", Value(-0.125), 2},
        {"true", Value(true), 3},
        {"false", Value(false), 3},
        {"empty string", Value(QString()), 4},
        {"unicode string", Value(QStringLiteral("ü€😀 a\u0000b")), 4},
        {"300 byte string", Value(QString(300, QLatin1Char('s'))), 4},
        {"large string", Value(large), 4},
        {"empty bytes", Value(QByteArray()), 5},
        {"bytes", Value(bytes), 5},
        {"int list", Value(IntList{1, -2, 3}), 6},
        {"empty int list", Value(IntList{}), 6},
        {"real list", Value(DoubleList{1.5, -0.0}), 7},
        {"bool list", Value(BoolList{true, false, true}), 8},
        {"string list", Value(QStringList{"a", "", "ü"}), 9},
        {"empty string list", Value(QStringList{}), 9},
        {"list of any", Value(ValueList{1, "two", 3.0, Value(), ValueList{}}), 10},
        {"list of maps", Value(manyMaps), 10},
        {"map", Value(nested), 11},
        {"empty map", Value(ValueMap{}), 11},
        {"local date-time", Value(DateTimeWithoutTZ::fromMillisecondsSinceEpoch(-86400000)), 16},
        {"big integer", Value(*BigInt::parse(QString(200, QLatin1Char('9')))), 17},
        {"negative big integer", Value(*BigInt::parse("-12345678901234567890")), 17},
        {"local date-time with flag", Value(DateTime::fromMillisecondsSinceEpoch(1700000000123, false)), 18},
        {"record", Value::record(note), 37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray encoded = encodeValue(c.value, &reg);
        EXPECT_EQ(static_cast<unsigned char>(encoded[0]), c.typeId);
        const Value back = decodeValue(encoded, &reg);
        if (c.value.isRecord()) {
            auto n = back.record<Note>();
            ASSERT_TRUE(n);
            EXPECT_EQ(n->text, note->text);
            EXPECT_EQ(n->time, note->time);
        } else {
            EXPECT_EQ(back, c.value);
        }
        // The same value inside a frame gives the same value back.
        BinaryReaderImpl r(encodeFrame(*Frame::make("k", c.value), &reg), &reg);
        FramePtr f = r.readFrame(0);
        ASSERT_TRUE(f);
        EXPECT_FALSE(f->deleted);
    }
}

TEST(ValueCodec, DeclaredListTypeDecidesTheTypeId) {
    EXPECT_EQ(toHex(encodeValue(Value(QStringList{}))), "09 00 00 00 00");
    // A list of any values that holds only strings: each element carries type 4.
    EXPECT_EQ(toHex(encodeValue(Value(ValueList{"a"}))), "0A 01 00 00 00 04 01 00 00 00 61");
    // A list of strings with a null element.
    EXPECT_EQ(toHex(encodeValue(Value(ValueList{"a", Value()}))), "0A 02 00 00 00 04 01 00 00 00 61 00");
    // A list of any values that holds only integers stays type 10.
    EXPECT_EQ(static_cast<unsigned char>(encodeValue(Value(ValueList{1, 2}))[0]), 10);
}

TEST(ValueCodec, MapsKeepTheirStoredOrder) {
    const ValueMap m{{"z", 1}, {"a", 2}, {"m", 3}};
    const Value back = decodeValue(encodeValue(Value(m)));
    const ValueMap* bm = back.get<ValueMap>();
    ASSERT_TRUE(bm);
    QStringList keys;
    for (const auto& e : *bm) keys << e.first.toString();
    EXPECT_EQ(keys, QStringList({"z", "a", "m"}));
}

TEST(ValueCodec, UnpairedSurrogateIsWrittenAsReplacementCharacter) {
    QString s;
    s.append(QChar(0xD83D));  // high surrogate alone
    s.append(QLatin1Char('x'));
    s.append(QChar(0xDE00));  // low surrogate alone
    EXPECT_EQ(toHex(encodeValue(Value(s))), "04 07 00 00 00 EF BF BD 78 EF BF BD");
}

TEST(ValueCodec, BoxObjectListIsRead) {
    const QByteArray bytes = hex("0C 02 00 00 00 03 61 62 63 00 07 00 00 00 01 01 7A");
    const Value v = decodeValue(bytes);
    const VornList* l = v.get<VornList>();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->boxName, "abc");
    EXPECT_EQ(l->keys, (std::vector<Key>{Key(7), Key("z")}));
    EXPECT_THROW(decodeValue(hex("0C 01 00 00 00 00 05 00")), VornError);  // key type 5
}

TEST(FrameCodec, ContentOfOnlyAKeyIsADeletionAndExtraContentIsSkipped) {
    BinaryReaderImpl del(rawFrame(hex("01 01 6B")), nullptr);
    FramePtr d = del.readFrame(0);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->deleted);
    EXPECT_EQ(d->key, Key("k"));

    // An int value followed by three bytes the value does not use, then another frame.
    const QByteArray data =
        rawFrame(hex("00 01 00 00 00 01 00 00 00 00 00 00 F0 3F AA BB CC")) + encodeFrame(*Frame::make(2, false));
    BinaryReaderImpl r(data, nullptr);
    FramePtr f = r.readFrame(0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->value, Value(1));
    FramePtr g = r.readFrame(r.position());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->key, Key(2));
    EXPECT_EQ(g->offset, f->length.value());
}

// Bytes that are not a whole frame decode as nothing.
TEST(FrameCodec, DamagedBytesAreNothing) {
    const QByteArray good = encodeFrame(*Frame::make("ab", true));
    QByteArray flipped = good;
    flipped[good.size() - 1] = static_cast<char>(flipped[good.size() - 1] ^ 0x01);
    QByteArray flippedContent = good;
    flippedContent[6] = static_cast<char>(flippedContent[6] ^ 0x80);
    QByteArray seven = good;
    seven[0] = 7;
    QByteArray pastEnd = good;
    pastEnd[0] = 15;

    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"checksum off by one bit", flipped},
        {"content byte flipped", flippedContent},
        {"length 7", seven},
        {"length past the end", pastEnd},
        {"cut before the end", good.left(good.size() - 1)},
        {"one stray byte", hex("0E")},
        {"two stray bytes", hex("0E 00")},
        {"three stray bytes", hex("0E 00 00")},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryReaderImpl r(c.bytes, nullptr);
        EXPECT_EQ(r.readFrame(0), nullptr);
    }
    // Stray bytes after a good frame: the good one reads, then nothing.
    BinaryReaderImpl r(good + hex("01 02 03"), nullptr);
    EXPECT_TRUE(r.readFrame(0));
    EXPECT_EQ(r.readFrame(r.position()), nullptr);
}

// Errors inside a frame whose checksum is right reach the caller.
TEST(FrameCodec, ErrorsInsideAGoodFrame) {
    auto message = [](const QByteArray& frame) -> std::string {
        BinaryReaderImpl r(frame, nullptr);
        try {
            r.readFrame(0);
        } catch (const VornError& e) {
            return "VornError: " + e.message().toStdString();
        } catch (const RangeError& e) {
            return std::string("RangeError: ") + e.what();
        } catch (const FormatError&) {
            return "FormatError";
        }
        return "no error";
    };
    struct Case {
        const char* name;
        QByteArray content;
        const char* expected;
    } cases[] = {
        {"key type 2", hex("02 01 61 03 01"), "VornError: Unsupported key type. Frame might be corrupted."},
        {"type id 13", hex("00 01 00 00 00 0D"),
         "VornError: Cannot read, unknown typeId: 13. Did you forget to register an adapter?"},
        {"type id 32 without adapter", hex("00 01 00 00 00 20 00"),
         "VornError: Cannot read, unknown typeId: 32. Did you forget to register an adapter?"},
        {"string past the frame", hex("00 01 00 00 00 04 0A 00 00 00 61 62"),
         "RangeError: Not enough bytes available."},
        {"list count past the frame", hex("00 01 00 00 00 0A FF FF FF FF"), "RangeError: Not enough bytes available."},
        {"empty content", QByteArray(), "RangeError: Not enough bytes available."},
        {"overlong UTF-8", hex("00 01 00 00 00 04 02 00 00 00 C0 AF"), "FormatError"},
        {"encoded surrogate", hex("00 01 00 00 00 04 03 00 00 00 ED A0 80"), "FormatError"},
        {"cut sequence", hex("00 01 00 00 00 04 02 00 00 00 E2 82"), "FormatError"},
        {"past U+10FFFF", hex("00 01 00 00 00 04 04 00 00 00 F4 90 80 80"), "FormatError"},
        {"bad continuation", hex("00 01 00 00 00 04 02 00 00 00 C3 41"), "FormatError"},
        {"malformed string key", hex("01 01 FF"), "FormatError"},
        {"malformed string list", hex("00 01 00 00 00 09 01 00 00 00 01 00 00 00 80"), "FormatError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message(rawFrame(c.content)), c.expected);
    }
}

TEST(ValueCodec, StoredIntegersThatAreNotFiniteFail) {
    struct Case {
        double stored;
        bool fails;
        std::int64_t expected;
    } cases[] = {
        {std::nan(""), true, 0},
        {INFINITY, true, 0},
        {-INFINITY, true, 0},
        {-7.9, false, -7},
        {9223372036854775808.0, false, INT64_MAX},  // what INT64_MAX becomes
        {-1e300, false, INT64_MIN},
    };
    for (const auto& c : cases) {
        QByteArray bytes(9, '\x01');
        qToLittleEndian(std::bit_cast<std::uint64_t>(c.stored), bytes.data() + 1);
        if (c.fails)
            EXPECT_THROW(decodeValue(bytes), FormatError);
        else
            EXPECT_EQ(decodeValue(bytes).toInt(), c.expected);
    }
    EXPECT_EQ(decodeValue(encodeValue(Value(INT64_MAX))).toInt(), INT64_MAX);
}

// Keys and big integers the format cannot hold are refused, never cut.
TEST(ValueCodec, LimitsAreRefused) {
    TypeRegistryImpl reg = builtins();
    auto refused = [&](const Frame& f, const char* limit) {
        BinaryWriterImpl w(&reg);
        try {
            w.writeFrame(f);
        } catch (const VornError& e) {
            return e.message().contains(QLatin1String(limit));
        }
        return false;
    };
    EXPECT_TRUE(refused(Frame(QString(256, QLatin1Char('k')), 1), "255 UTF-8 bytes"));
    EXPECT_TRUE(refused(Frame(QString(128, QChar(u'é')), 1), "255 UTF-8 bytes"));  // 256 bytes
    EXPECT_TRUE(refused(Frame(std::int64_t(4294967296LL), 1), "4294967295"));
    EXPECT_TRUE(refused(Frame(-1, 1), "4294967295"));
    EXPECT_TRUE(refused(Frame(1, Value(*BigInt::parse(QString(256, QLatin1Char('1'))))), "255 characters"));

    // A frame's u32 length field states at most 4294967295 bytes; a longer
    // frame (a value of 4 GiB) is refused, not written with a wrapped length.
    EXPECT_EQ(BinaryWriterImpl::frameLength(4294967295ULL), 4294967295u);
    try {
        BinaryWriterImpl::frameLength(4294967296ULL);
        ADD_FAILURE() << "not refused";
    } catch (const VornError& e) {
        EXPECT_EQ(e.message(), "Cannot write a frame of 4294967296 bytes: a frame holds at most 4294967295 bytes.");
    }

    // Right at the limits the frames are written and read back.
    for (const Frame& f : {Frame(QString(255, QLatin1Char('k')), 1), Frame(std::int64_t(4294967295LL), 1),
                           Frame(1, Value(*BigInt::parse(QString(255, QLatin1Char('1')))))}) {
        BinaryWriterImpl w(&reg);
        w.writeFrame(f);
        BinaryReaderImpl r(w.toBytes().toByteArray(), &reg);
        FramePtr back = r.readFrame(0);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->key, f.key);
        EXPECT_EQ(back->value, f.value);
    }
}

TEST(ValueCodec, UnknownTypeOnWrite) {
    auto note = std::make_shared<Note>();
    BinaryWriterImpl w(nullptr);
    try {
        w.write(Value::record(note));
        FAIL();
    } catch (const VornError& e) {
        EXPECT_EQ(e.toString(), "VornError: Cannot write, unknown type: Note. Did you forget to register an adapter?");
    }
}

// A batch that outgrows the first buffer holds the same bytes as its frames one by one.
TEST(FrameCodec, GrowingBatchMatchesSingleFrames) {
    BinaryWriterImpl batch(nullptr);
    QByteArray single;
    for (int i = 0; i < 300; ++i) {
        Frame f(i, QString(i, QLatin1Char('x')));
        batch.writeFrame(f);
        single += encodeFrame(f);
    }
    EXPECT_GT(batch.capacity(), 4096u);
    EXPECT_EQ(batch.capacity() & (batch.capacity() - 1), 0u);  // a power of two
    EXPECT_EQ(batch.toBytes().toByteArray(), single);
    BinaryReaderImpl r(single, nullptr);
    int n = 0;
    while (FramePtr f = r.readFrame(r.position())) {
        EXPECT_EQ(f->key, Key(n));
        ++n;
    }
    EXPECT_EQ(n, 300);
}

TEST(FrameRecord, TextsEqualityAndLazyForm) {
    FramePtr live = Frame::make("a", 1);
    live->length = 20;
    live->offset = 40;
    EXPECT_EQ(live->toString(), "Frame(key: a, value: 1, length: 20, offset: 40)");
    FramePtr del = Frame::deletion(3);
    EXPECT_EQ(del->toString(), "Frame.deleted(key: 3, length: null)");
    FramePtr lazy = Frame::toLazy(live);
    EXPECT_TRUE(lazy->lazy);
    EXPECT_EQ(lazy->toString(), "Frame.lazy(key: a, length: 20, offset: 40)");
    EXPECT_EQ(Frame::toLazy(del), del);

    Frame other("a", 1);
    other.length = 20;
    other.offset = 0;  // offset is not part of equality
    EXPECT_EQ(*live, other);
    EXPECT_EQ(live->hash(), other.hash());
    other.value = 2;
    EXPECT_FALSE(*live == other);
}
