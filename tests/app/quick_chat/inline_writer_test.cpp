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
        {"empty answer", "Hello world", " world", "", "Hello"},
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
    writer.inlineDataResult("there");
    // Absent values keep the held ones; the host's empty third text resets the result.
    writer.updateInlineDataModel({std::nullopt, "Hello", QString()});
    EXPECT_EQ(writer.inlineDataModel(), (InlineDataModel{"Hello world", "Hello", QString()}));
    writer.inlineDataResult("Bye");
    EXPECT_EQ(writer.inlineDataModel().requestText, "Bye world");
}
