#include <gtest/gtest.h>

#include "fake_host_platform.h"
#include "prompt_model.h"
#include "tests/support/fakes.h"
#include "tests/support/hostile_json.h"

using namespace orvina;
using host::PromptListSingleton;

namespace {

QString prompt(const QString& id, const QString& extra = {}, const QString& model = "gpt4") {
    QString s =
        QStringLiteral(R"({"promptCategory":"user","promptTitle":"T %1","promptText":"Do it","promptExample":"",)"
                       R"("promptCreativity":"medium","promptAiModel":"%2","promptHotkey":"empty",)"
                       R"("promptInlineCall":"/ov-t","promptId":"%1")")
            .arg(id, model);
    return s + extra + "}";
}

QString without(const QString& json, const QString& key) {
    QString s = json;
    const qsizetype at = s.indexOf("\"" + key + "\"");
    const qsizetype comma = s.indexOf(',', at);
    return s.remove(at, comma - at + 1);
}

struct DecodeRow {
    const char* name;
    QString text;
    int size;      // the list's size afterwards; -1 means the earlier list stayed
    QString line;  // the console line, or its start for decoding errors
};

class PromptDecoding : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(PromptDecoding, ReplacesOrKeepsWithItsLine) {
    const DecodeRow& row = GetParam();
    PromptListSingleton prompts;
    auto& list = prompts.promptModels;
    const auto before = list;
    test::ConsoleCapture console;
    const bool replaced = prompts.receive(row.text);
    EXPECT_EQ(replaced, row.size >= 0);
    if (row.size < 0)
        EXPECT_EQ(list, before);
    else
        EXPECT_EQ(static_cast<int>(list.size()), row.size);
    if (row.line.isEmpty()) {
        EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join('|').toStdString();
    } else {
        ASSERT_EQ(console.lines.size(), 1);
        EXPECT_TRUE(console.lines[0].startsWith(row.line)) << console.lines[0].toStdString();
    }
}

const QString kError = "Error decoding JSON: ";

INSTANTIATE_TEST_SUITE_P(
    Texts, PromptDecoding,
    ::testing::Values(
        DecodeRow{"two", "[" + prompt("a") + "," + prompt("b", R"(,"isPinned":true)") + "]", 2, {}},
        DecodeRow{"empty_array", "[]", 0, {}}, DecodeRow{"null", "null", -1, "No prompt models found in the array."},
        DecodeRow{"not_json", "[{", -1, kError}, DecodeRow{"object_at_top", prompt("a"), -1, kError},
        DecodeRow{"string_at_top", "\"x\"", -1, kError},
        DecodeRow{"one_bad_element", "[" + prompt("a") + "," + without(prompt("b"), "promptExample") + "]", -1, kError},
        DecodeRow{"model_case", "[" + prompt("a", {}, "GPT4") + "]", -1, kError},
        DecodeRow{"unknown_model", "[" + prompt("a", {}, "gpt5") + "]", -1, kError},
        DecodeRow{"pinned_null", "[" + prompt("a", R"(,"isPinned":null)") + "]", 1, {}},
        DecodeRow{"pinned_string", "[" + prompt("a", R"(,"isPinned":"yes")") + "]", -1, kError},
        DecodeRow{"extra_keys", "[" + prompt("a", R"(,"promptColour":7)") + "]", 1, {}},
        DecodeRow{"id_as_number", "[" + prompt("a").replace(R"("promptId":"a")", R"("promptId":1)") + "]", -1, kError},
        DecodeRow{"element_not_object", "[" + prompt("a") + ",3]", -1, kError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PromptList, StartsWithTheDefaultPromptAndDecodesEveryField) {
    const PromptListSingleton fresh;
    const auto& list = fresh.promptModels;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].promptTitle, "Translate English");
    EXPECT_EQ(list[0].promptText, "Translate this text to English");
    EXPECT_EQ(list[0].promptId, "1");
    EXPECT_EQ(list[0].promptCategory, host::PromptCategory::orvina);
    EXPECT_EQ(list[0].promptCreativity, host::AICreativity::creative);
    EXPECT_EQ(list[0].promptAiModel, host::AIModel::gpt35);
    EXPECT_EQ(list[0].promptHotkey, "empty");
    EXPECT_FALSE(list[0].isPinned.has_value());

    const auto decoded = host::decodePromptList(
        QStringLiteral(R"([{"promptCategory":"search","promptTitle":"Résumé ✨","promptText":"x","promptExample":"e",)"
                       R"("promptCreativity":"determinist","promptAiModel":"claudeSonnet",)"
                       R"("promptHotkey":"{\"keyCode\":1}","promptInlineCall":"/ov-r","promptId":"id-9",)"
                       R"("isPinned":false}])")
            .toUtf8());
    const auto* prompts = std::get_if<std::vector<host::PromptModel>>(&decoded);
    ASSERT_NE(prompts, nullptr);
    ASSERT_EQ(prompts->size(), 1u);
    const host::PromptModel& p = (*prompts)[0];
    EXPECT_EQ(p.promptCategory, host::PromptCategory::search);
    EXPECT_EQ(p.promptTitle, "Résumé ✨");
    EXPECT_EQ(p.promptExample, "e");
    EXPECT_EQ(p.promptCreativity, host::AICreativity::determinist);
    EXPECT_EQ(p.promptAiModel, host::AIModel::claudeSonnet);
    EXPECT_EQ(p.promptHotkey, R"({"keyCode":1})");
    EXPECT_EQ(p.promptInlineCall, "/ov-r");
    EXPECT_EQ(p.promptId, "id-9");
    EXPECT_EQ(p.isPinned, std::optional<bool>(false));
}

TEST(PromptList, DecodingErrorNamesTheElementAndKey) {
    const auto decoded =
        host::decodePromptList(("[" + prompt("a") + "," + without(prompt("b"), "promptTitle") + "]").toUtf8());
    const auto* error = std::get_if<host::PromptListError>(&decoded);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->description, "element 1: missing key \"promptTitle\"");
}

TEST(PromptList, HostileDataIsAnErrorNamingWhy) {
    for (const auto& input : test::hostileJsonInputs()) {
        const auto decoded = host::decodePromptList(QByteArray::fromStdString(input.bytes));
        const auto* error = std::get_if<host::PromptListError>(&decoded);
        ASSERT_NE(error, nullptr) << input.name;
        EXPECT_TRUE(error->description.startsWith("the data is ")) << error->description.toStdString();
        EXPECT_TRUE(error->description.contains(QLatin1String(input.why))) << error->description.toStdString();
    }
}

}  // namespace
