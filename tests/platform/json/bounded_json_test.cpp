#include <gtest/gtest.h>

#include "platform/json/bounded_json.h"
#include "tests/support/hostile_json.h"

namespace json = orvina::platform::json;
using orvina::test::nested;

TEST(BoundedJson, HostileInputsAreClearErrorsNamingTheSource) {
    for (const auto& input : orvina::test::hostileJsonInputs()) {
        SCOPED_TRACE(input.name);
        const auto ordered = json::read(input.bytes, "the service's answer");
        EXPECT_FALSE(ordered);
        EXPECT_EQ(ordered.error.rfind("the service's answer ", 0), 0u) << ordered.error;
        EXPECT_NE(ordered.error.find(input.why), std::string::npos) << ordered.error;
        // The plain JSON type goes through the same checks.
        EXPECT_FALSE(json::readAs<nlohmann::json>(input.bytes, "x"));
    }
}

TEST(BoundedJson, DepthAndSizeLimitsAreExact) {
    EXPECT_TRUE(json::read(nested(256), "x"));
    EXPECT_NE(json::read(nested(257), "x").error.find("at byte 256"), std::string::npos);
    EXPECT_TRUE(json::read("{\"a\":" + nested(255) + "}", "x"));
    EXPECT_FALSE(json::read("{\"a\":" + nested(256) + "}", "x"));
    // Brackets inside strings, escaped quotes included, are not structure.
    const std::string brackets = "[\"" + std::string(300, '[') + "\\\"" + std::string(300, '{') + "\"]";
    const auto read = json::read(brackets, "x");
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ((*read.value)[0].get<std::string>().size(), 601u);

    json::Limits small;
    small.maxBytes = 8;
    EXPECT_TRUE(json::read("[1,2,3]", "x", small));
    EXPECT_NE(json::read("[1,2,3,4]", "x", small).error.find("9 bytes, the limit is 8"), std::string::npos);
}

TEST(BoundedJson, ReadsValuesInOrderAndRefusesTrailingText) {
    const auto read = json::read(R"({"b":1,"a":[true,null,"é"]})", "x");
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value->dump(), R"({"b":1,"a":[true,null,"é"]})");
    for (const char* bad : {"", "{", "{\"a\":1} x", "[1,]", "nul"}) {
        const auto r = json::read(bad, "the data");
        EXPECT_FALSE(r) << bad;
        EXPECT_NE(r.error.find("the data is not valid JSON"), std::string::npos) << r.error;
    }
}
