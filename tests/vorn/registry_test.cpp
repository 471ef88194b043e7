#include <gtest/gtest.h>

#include "tests/vorn/vorn_test_util.h"
#include "vorn/builtin_adapters.h"
#include "vorn/log.h"

using namespace vorn;
using vorn::test::encodeValue;

namespace {

struct Plain {
    int n = 0;
};

class PlainAdapter : public TypeAdapter<Plain> {
public:
    explicit PlainAdapter(int id, int marker = 0) : _id(id), _marker(marker) {}
    int typeId() const override { return _id; }
    std::shared_ptr<Plain> read(BinaryReader& r) override { return std::make_shared<Plain>(Plain{r.readByte()}); }
    void write(BinaryWriter& w, const Plain&) override { w.writeByte(_marker); }

private:
    int _id;
    int _marker;
};

// An adapter for any value at all, writing one marker byte.
class MarkerAdapter : public AnyTypeAdapter {
public:
    MarkerAdapter(int id, int marker) : _id(id), _marker(marker) {}
    int typeId() const override { return _id; }
    Value readValue(BinaryReader& r) override { return Value(r.readByte()); }
    void writeValue(BinaryWriter& w, const Value&) override { w.writeByte(_marker); }

private:
    int _id;
    int _marker;
};

std::string registerError(TypeRegistryImpl& reg, int id) {
    try {
        reg.registerAdapter(std::make_shared<PlainAdapter>(id));
    } catch (const VornError& e) {
        return e.message().toStdString();
    }
    return "ok";
}

}  // namespace

TEST(TypeRegistry, ApplicationIdRange) {
    struct Case {
        int id;
        const char* result;
        int stored;
    } cases[] = {
        {-1, "TypeId -1 not allowed.", -1},
        {0, "ok", 32},
        {223, "ok", 255},
        {224, "TypeId 224 not allowed.", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        TypeRegistryImpl reg;
        EXPECT_EQ(registerError(reg, c.id), c.result);
        if (c.stored >= 0) {
            ASSERT_TRUE(reg.findAdapterForTypeId(c.stored));
            EXPECT_EQ(reg.findAdapterForTypeId(c.stored)->typeId, c.stored);
        } else {
            EXPECT_TRUE(reg.entries().empty());
        }
    }
}

TEST(TypeRegistry, SecondAdapterForATakenIdIsRefusedAndTheFirstStays) {
    TypeRegistryImpl reg;
    auto first = std::make_shared<PlainAdapter>(0, 1);
    reg.registerAdapter(first);
    EXPECT_EQ(registerError(reg, 0), "There is already a TypeAdapter for typeId 0.");
    ASSERT_EQ(reg.entries().size(), 1u);
    EXPECT_EQ(reg.findAdapterForTypeId(32)->adapter, first);
    // A plain record is written with type byte 32 and the first adapter's payload.
    EXPECT_EQ(encodeValue(Value::record(std::make_shared<Plain>()), &reg), QByteArray::fromHex("2001"));
}

TEST(TypeRegistry, InternalAdaptersReplaceInPlace) {
    TypeRegistryImpl reg;
    registerBuiltinAdapters(reg);
    std::vector<int> ids;
    for (const auto& e : reg.entries()) ids.push_back(e.typeId);
    EXPECT_EQ(ids, (std::vector<int>{18, 16, 17}));

    auto replacement = std::make_shared<MarkerAdapter>(16, 9);
    reg.registerAdapter(replacement, ValueType::dateTimeWithoutTZ(), true);
    ids.clear();
    for (const auto& e : reg.entries()) ids.push_back(e.typeId);
    EXPECT_EQ(ids, (std::vector<int>{18, 16, 17}));
    EXPECT_EQ(reg.findAdapterForTypeId(16)->adapter, replacement);
    // No range check on the internal path.
    reg.registerAdapter(std::make_shared<MarkerAdapter>(5, 1), ValueType::bigInt(), true);
    EXPECT_TRUE(reg.findAdapterForTypeId(5));
}

TEST(TypeRegistry, ExactEntryBeatsAnEarlierSupertypeEntry) {
    TypeRegistryImpl reg;
    registerBuiltinAdapters(reg);
    // 18 (DateTime) comes first, yet a DateTimeWithoutTZ is written as 16.
    EXPECT_EQ(static_cast<unsigned char>(encodeValue(Value(DateTimeWithoutTZ{1000}), &reg)[0]), 16);
    EXPECT_EQ(static_cast<unsigned char>(encodeValue(Value(DateTime{1000, true}), &reg)[0]), 18);

    // Without an exact entry a subtype takes the first supertype entry.
    TypeRegistryImpl onlyDateTime;
    onlyDateTime.registerAdapter(std::make_shared<MarkerAdapter>(18, 1), ValueType::dateTime(), true);
    EXPECT_EQ(encodeValue(Value(DateTimeWithoutTZ{1000}), &onlyDateTime), QByteArray::fromHex("1201"));
}

TEST(TypeRegistry, UniversalTypeWarnsAndTakesWhatNothingElseTakes) {
    QStringList lines;
    LogSink old = setLogSink([&](const QString& l) { lines << l; });
    TypeRegistryImpl reg;
    reg.registerAdapter(std::make_shared<MarkerAdapter>(1, 7), ValueType::any());
    reg.registerAdapter(std::make_shared<PlainAdapter>(2, 5));
    setLogSink(std::move(old));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Registering type adapters for dynamic type is must be avoided"));
    EXPECT_TRUE(lines[0].endsWith("registerAdapter<MyType>(MyTypeAdapter())"));
    // A Plain record has its exact entry; a date-time falls to the universal one.
    EXPECT_EQ(encodeValue(Value::record(std::make_shared<Plain>()), &reg), QByteArray::fromHex("2205"));
    EXPECT_EQ(encodeValue(Value(DateTime{0, true}), &reg), QByteArray::fromHex("2107"));
}
