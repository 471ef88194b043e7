#include <gtest/gtest.h>

#include "src/services/store/adapters/chat_adapters.h"
#include "tests/support/chat_fixtures.h"
#include "vorn/binary_reader.h"
#include "vorn/binary_writer.h"

using namespace orvina;
using namespace orvina::test;

namespace {

class ChatAdapters : public ::testing::Test {
protected:
    ChatAdapters() { registerChatAdapters(registry); }

    QByteArray frame(const QString& key, const vorn::Value& value) {
        vorn::BinaryWriterImpl w(&registry);
        w.writeFrame(vorn::Frame(vorn::Key(key), value));
        return w.toBytes().toByteArray();
    }
    // The value bytes alone: type id and payload.
    QByteArray valueBytes(const vorn::Value& value) {
        vorn::BinaryWriterImpl w(&registry);
        w.write(value);
        return w.toBytes().toByteArray();
    }
    vorn::Value readValue(const QByteArray& bytes) {
        vorn::BinaryReaderImpl r(bytes, &registry);
        return r.read();
    }
    template <class T>
    std::shared_ptr<T> roundTrip(const std::shared_ptr<T>& record) {
        return readValue(valueBytes(vorn::Value::record(record))).template record<T>();
    }

    vorn::TypeRegistryImpl registry;
};

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

}  // namespace

TEST_F(ChatAdapters, ThreadFrameMatchesTheLayoutByteForByte) {
    auto t =
        makeThread("x",
                   {makeItem("i1", MessageOwner::user,
                             {makeMessage("m1", MessageOwner::user, {{"messageContent", "hi"}}, 1'700'000'000'000)})},
                   "T", 1'700'000'000'000);
    t->threadSideVisibility = false;
    const QByteArray expected =
        hex("B0000000 010F71756572795F746872656164732F78 20 0100000054 0100000078 01000000 21 020000006931 01000000 22"
            " 0400000075736572 00000000 09000000617373697374616E74 01000000"
            " 040E0000006D657373616765436F6E74656E74 04020000006869 020000006D31 00008056FEBC7842"
            " 0400000075736572 0000000000000000 00008056FEBC7842 00000000 060000006D656469756D 0400000067707434"
            " 00000000 00 00000000 ADE8C2D6");
    ASSERT_EQ(expected.size(), 176);
    EXPECT_EQ(frame("query_threads/x", vorn::Value::record(t)).toHex(' '), expected.toHex(' '));

    vorn::BinaryReaderImpl r(expected, &registry);
    vorn::FramePtr f = r.readFrame(0);
    ASSERT_TRUE(f);
    auto back = f->value.record<Thread>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJson(), t->toJson());
}

TEST_F(ChatAdapters, GeometryIsTypeByte35AndSixDoubles) {
    auto g = std::make_shared<LocalSizePositionSettings>(LocalSizePositionSettings{100, 200, 480, 760, 10, 20});
    EXPECT_EQ(valueBytes(vorn::Value::record(g)).size(), 49);
    EXPECT_EQ(frame("sizePositionSettings", vorn::Value::record(g)).toHex(' '),
              hex("4F000000 0114 73697A65506F736974696F6E53657474696E6773 23 0000000000005940 0000000000006940"
                  " 0000000000007E40 0000000000C08740 0000000000002440 0000000000003440 97D1D777")
                  .toHex(' '));
    EXPECT_EQ(roundTrip(g)->toJson(), g->toJson());
}

TEST_F(ChatAdapters, NestedThreadRoundTripsWithOrderAndEdgeValues) {
    auto t = makeNestedThread("3f0c1a9e-BIG-caps");
    auto back = roundTrip(t);
    ASSERT_TRUE(back);
    EXPECT_NE(back, t);
    EXPECT_EQ(back->toJson(), t->toJson());
    // Contents keep their entry order, in the bytes and in the JSON.
    const auto& contents = back->threadItems[0]->messages[0]->messageContents;
    QStringList keys;
    for (const auto& [k, v] : contents) keys << k;
    EXPECT_EQ(keys, (QStringList{"messageContent", "clipboardContent", "promptTitle", "promptContent"}));

    // An empty thread writes item count 0; an emoji title has byte count 4.
    auto empty = makeThread("e", {}, QString::fromUtf8("\xF0\x9F\x98\x80"));
    const QByteArray bytes = valueBytes(vorn::Value::record(empty));
    EXPECT_EQ(bytes.mid(0, 9), hex("20 04000000 F09F9880"));
    EXPECT_EQ(bytes.mid(9 + 5, 4), hex("00000000"));
    EXPECT_TRUE(roundTrip(empty)->threadItems.isEmpty());
    EXPECT_EQ(roundTrip(empty)->lastActivityTime, 1'700'000'000'000);
}

TEST_F(ChatAdapters, StoredNamesAndBytesReadTolerantly) {
    // Rewrites the enumeration names and the visibility byte of a stored
    // thread, as an older or newer program might have left them.
    auto t = makeThread(
        "x", {makeItem("i", MessageOwner::bot, {makeMessage("m", MessageOwner::bot, {{"messageContent", "a"}})})});
    QByteArray bytes = valueBytes(vorn::Value::record(t));
    auto swap = [&bytes](const QByteArray& from, const QByteArray& to, int times = 1) {
        QByteArray a, b;
        const quint32 n = from.size(), m = to.size();
        a.append(reinterpret_cast<const char*>(&n), 4).append(from);
        b.append(reinterpret_cast<const char*>(&m), 4).append(to);
        EXPECT_EQ(bytes.count(a), times) << from.toStdString();
        bytes.replace(a, b);
    };
    swap("gpt4", "gpt5");
    swap("medium", "CREATIVE");
    swap("bot", "robot", 2);  // the message owner and the item owner
    swap("assistant", "x");
    bytes[bytes.size() - 5] = 2;  // threadSideVisibility
    auto back = readValue(bytes).record<Thread>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->threadAIModel, AIModel::claudeHaiku);
    EXPECT_EQ(back->threadAICreativity, AICreativity::creative);
    EXPECT_EQ(back->threadItems[0]->messages[0]->messageOwner, MessageOwner::user);
    EXPECT_EQ(back->threadItems[0]->messages[0]->messageType, MessageType::generalError);
    EXPECT_TRUE(back->threadSideVisibility);
    EXPECT_TRUE(compactJsonText(back->toJson()).contains(R"("threadAICreativity":"creative")"));
}

TEST_F(ChatAdapters, ShortOrForeignStoredValuesFailTheRead) {
    auto t = makeNestedThread("x");
    const QByteArray bytes = valueBytes(vorn::Value::record(t));
    EXPECT_THROW(readValue(bytes.left(bytes.size() - 1)), vorn::RangeError);

    // A thread whose item list holds a text instead of an item.
    auto empty = makeThread("x");
    QByteArray wrong = valueBytes(vorn::Value::record(empty));
    const int countAt = 1 + 4 + int(empty->threadTitle.toUtf8().size()) + 4 + 1;
    wrong.replace(countAt, 4, hex("01000000 04 01000000 41"));
    EXPECT_THROW(readValue(wrong), vorn::FormatError);
}
