#include <gtest/gtest.h>

#include "src/model/inline_writer/inline_writer_controller.h"

using namespace orvina;

namespace {

struct Case {
    const char* name;
    std::optional<QString> fieldText;
    std::optional<QString> selectedText;
    QString answer;
    QString expected;
};

}  // namespace

TEST(InlineWriter, ResultReplacesTheFirstExactOccurrenceLiterally) {
    const Case cases[] = {
        {"replaced", "Hello world", "world", "there", "Hello there"},
        {"first of two", "one two one", "one", "1", "1 two one"},
        {"field unread", "", "world", "there", "there"},
        {"selection unread", "Hello world", "", "there", "there"},
        {"case differs", "Hello World", "world", "there", "there"},
        {"before any capture", std::nullopt, std::nullopt, "there", "there"},
        {"dollars and backslashes", "pay X now", "X", R"($1 \1 $& \\ $$)", R"(pay $1 \1 $& \\ $$ now)"},
        {"selection looks like a pattern", "a.b a+b (x)*", "(x)*", "y", "a.b a+b y"},
        {"dot is no wildcard", "axb a.b", "a.b", "Z", "axb Z"},
        // A failed or stopped answer has no text: nothing is to be written,
        // not the field with its selection cut out.
        {"empty answer", "Hello world", " world", "", ""},
    };
    for (const Case& c : cases) {
        InlineWriterController writer;
        writer.updateInlineDataModel({c.fieldText, c.selectedText, QString()});
        writer.inlineDataResult(c.answer);
        EXPECT_EQ(writer.inlineDataModel().requestText, c.expected) << c.name;
    }
}

TEST(InlineWriter, CaptureMergesPresentFieldsAndResetsTheResult) {
    InlineWriterController writer;
    EXPECT_FALSE(writer.inlineDataModel().requestText.has_value());  // a paste before any answer sends ""
    writer.updateInlineDataModel({"Hello world", "world", QString()});
    // Absent values keep the held ones.
    writer.updateInlineDataModel({std::nullopt, "Hello", std::nullopt});
    EXPECT_EQ(writer.inlineDataModel(), (InlineDataModel{"Hello world", "Hello", QString()}));
    writer.inlineDataResult("Bye");
    EXPECT_EQ(writer.inlineDataModel().requestText, "Bye world");
    // The host's empty third text of a new capture resets the result.
    writer.updateInlineDataModel({"Other", "Other", QString()});
    EXPECT_EQ(writer.inlineDataModel(), (InlineDataModel{"Other", "Other", QString()}));
}

// Each text of a capture, absent, empty or present: an absent one keeps the
// text held, an empty one is held as empty.
TEST(InlineWriter, AbsentKeepsEmptyAndPresentReplaceEachHeldText) {
    const InlineDataModel held{"Hello world", "world", "Hi"};
    const struct {
        const char* name;
        InlineDataModel update;
        InlineDataModel expected;
    } rows[] = {
        {"all absent", {std::nullopt, std::nullopt, std::nullopt}, held},
        {"field absent", {std::nullopt, "lo", "R"}, {"Hello world", "lo", "R"}},
        {"selection absent", {"Other text", std::nullopt, "R"}, {"Other text", "world", "R"}},
        {"result absent", {"Other text", "text", std::nullopt}, {"Other text", "text", "Hi"}},
        {"all empty", {"", "", ""}, {"", "", ""}},
        {"all present", {"Other text", "text", "R"}, {"Other text", "text", "R"}},
    };
    for (const auto& row : rows) {
        InlineWriterController writer;
        writer.updateInlineDataModel(held);
        writer.updateInlineDataModel(row.update);
        EXPECT_EQ(writer.inlineDataModel(), row.expected) << row.name;
    }
}

TEST(InlineWriter, ACaptureServesOneAnswerOnly) {
    InlineWriterController writer;
    writer.updateInlineDataModel({"alpha bravo charlie", "bravo", QString()});
    writer.inlineDataResult("BRAVO");
    EXPECT_EQ(writer.inlineDataModel().requestText, "alpha BRAVO charlie");
    // A later quick answer, with no capture of its own, is written as it is
    // and not spliced into the old field's text.
    writer.inlineDataResult("4");
    EXPECT_EQ(writer.inlineDataModel(), (InlineDataModel{std::nullopt, std::nullopt, "4"}));
}
