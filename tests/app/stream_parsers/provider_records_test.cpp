#include <gtest/gtest.h>

#include <QSet>

#include "src/services/ai/gemini_models.h"
#include "src/services/ai/openai_models.h"

using namespace orvina;
using Json = nlohmann::ordered_json;

namespace {
const char* kCompletion = R"({
  "id": "chatcmpl-abc123",
  "object": "chat.completion",
  "created": 1718000000,
  "model": "gpt-3.5-turbo-0125",
  "system_fingerprint": null,
  "choices": [{
    "index": 0,
    "message": {"role": "assistant", "content": "Coffee ☕ at home"},
    "logprobs": null,
    "finish_reason": "stop"
  }],
  "usage": {"prompt_tokens": 13, "completion_tokens": 7, "total_tokens": 20}
})";

const char* kChunk =
    R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,"system_fingerprint":"fp_x",)"
    R"("choices":[{"index":0,"delta":{"role":"assistant","content":"Hi","tool_calls":[{"index":0,"id":"call_1",)"
    R"("type":"function","function":{"name":"f","arguments":"{}"}}]},"finish_reason":null}]})";
}  // namespace

TEST(ProviderRecords, StreamChunkReadsEveryField) {
    auto chunk = OpenAIStreamChatCompletionModel::fromMap(Json::parse(kChunk));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->id, "chatcmpl-1");
    EXPECT_EQ(chunk->created.toMSecsSinceEpoch(), 1700000000000LL);
    EXPECT_EQ(chunk->systemFingerprint, QString("fp_x"));
    ASSERT_EQ(chunk->choices.size(), 1);
    const auto& choice = chunk->choices.front();
    EXPECT_EQ(choice.index, 0);
    EXPECT_EQ(choice.finishReason, std::nullopt);
    EXPECT_EQ(choice.delta.role, OpenAIChatMessageRole::assistant);
    EXPECT_EQ(choice.delta.content, "Hi");
    ASSERT_TRUE(choice.delta.toolCalls);
    EXPECT_EQ(choice.delta.toolCalls->front().id, QString("call_1"));
    EXPECT_EQ(chunk->toString(),
              "OpenAIStreamChatCompletionModel(id: chatcmpl-1, created: 2023-11-14T22:13:20.000Z, choices: "
              "[OpenAIStreamChatCompletionChoiceModel(index: 0, delta: OpenAIStreamChatCompletionChoiceDeltaModel("
              "role: assistant, content: Hi, toolCalls: [OpenAIStreamResponseToolCall(id: call_1, type: function, "
              "function: OpenAIResponseFunction())]), finishReason: null)], systemFingerprint: fp_x)");
}

TEST(ProviderRecords, StreamChunkRequiredFieldsAndKinds) {
    const Json good = Json::parse(kChunk);
    auto without = [&](const Json::json_pointer& at) {
        Json j = good;
        j[at.parent_pointer()].erase(at.back());
        return j;
    };
    auto with = [&](const Json::json_pointer& at, Json value) {
        Json j = good;
        j[at] = std::move(value);
        return j;
    };
    const struct {
        const char* what;
        Json json;
        bool readable;
    } cases[] = {
        {"no id", without("/id"_json_pointer), false},
        {"no created", without("/created"_json_pointer), false},
        {"created as text", with("/created"_json_pointer, "1700000000"), false},
        {"no choices", without("/choices"_json_pointer), false},
        {"no fingerprint", without("/system_fingerprint"_json_pointer), true},
        {"fingerprint a number", with("/system_fingerprint"_json_pointer, 3), false},
        {"no index", without("/choices/0/index"_json_pointer), false},
        {"no delta", without("/choices/0/delta"_json_pointer), false},
        {"delta a text", with("/choices/0/delta"_json_pointer, "x"), false},
        {"no role", without("/choices/0/delta/role"_json_pointer), true},
        {"role in capitals", with("/choices/0/delta/role"_json_pointer, "Assistant"), false},
        {"role tool", with("/choices/0/delta/role"_json_pointer, "tool"), true},
        {"no content", without("/choices/0/delta/content"_json_pointer), true},
        {"tool call without index", without("/choices/0/delta/tool_calls/0/index"_json_pointer), false},
        {"tool call without function", without("/choices/0/delta/tool_calls/0/function"_json_pointer), false},
        {"function without name", without("/choices/0/delta/tool_calls/0/function/name"_json_pointer), true},
        {"tool calls null", with("/choices/0/delta/tool_calls"_json_pointer, nullptr), true},
        {"finish reason a number", with("/choices/0/finish_reason"_json_pointer, 1), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenAIStreamChatCompletionModel::fromMap(c.json).has_value(), c.readable) << c.what;
    EXPECT_FALSE(OpenAIStreamChatCompletionModel::fromMap(Json::array()));
}

TEST(ProviderRecords, CompletionReadsASampleAnswer) {
    auto completion = OpenAIChatCompletionModel::fromMap(Json::parse(kCompletion));
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->id, "chatcmpl-abc123");
    EXPECT_EQ(completion->created.toMSecsSinceEpoch(), 1718000000000LL);
    EXPECT_EQ(completion->systemFingerprint, std::nullopt);
    ASSERT_EQ(completion->choices.size(), 1);
    EXPECT_EQ(completion->choices[0].index, Json(0));
    EXPECT_EQ(completion->choices[0].message.role, OpenAIChatMessageRole::assistant);
    EXPECT_EQ(completion->choices[0].message.content, "Coffee ☕ at home");
    EXPECT_EQ(completion->choices[0].finishReason, QString("stop"));
    EXPECT_EQ(completion->usage, (OpenAIChatCompletionUsageModel{13, 7, 20}));
}

TEST(ProviderRecords, CompletionChoiceIndexAndRequiredUsage) {
    auto indexOf = [](Json index) {
        Json j = Json::parse(kCompletion);
        j["choices"][0]["index"] = std::move(index);
        return OpenAIChatCompletionModel::fromMap(j)->choices[0].index;
    };
    EXPECT_EQ(indexOf("0"), Json(0));
    EXPECT_EQ(indexOf("-12"), Json(-12));
    EXPECT_EQ(indexOf("+3"), Json(3));
    EXPECT_EQ(indexOf(" 1"), Json(" 1"));
    EXPECT_EQ(indexOf("one"), Json("one"));
    EXPECT_EQ(indexOf(1.5), Json(1.5));
    EXPECT_EQ(indexOf(nullptr), Json(nullptr));

    for (const char* key : {"prompt_tokens", "completion_tokens", "total_tokens"}) {
        Json j = Json::parse(kCompletion);
        j["usage"].erase(key);
        EXPECT_FALSE(OpenAIChatCompletionModel::fromMap(j)) << key;
        j["usage"][key] = 1.0;
        EXPECT_FALSE(OpenAIChatCompletionModel::fromMap(j)) << key << " as a float";
    }
    Json noUsage = Json::parse(kCompletion);
    noUsage.erase("usage");
    EXPECT_FALSE(OpenAIChatCompletionModel::fromMap(noUsage));
    Json noRole = Json::parse(kCompletion);
    noRole["choices"][0]["message"].erase("role");
    EXPECT_FALSE(OpenAIChatCompletionModel::fromMap(noRole));
}

TEST(ProviderRecords, EqualityAndHashCoverEveryField) {
    const auto base = *OpenAIChatCompletionModel::fromMap(Json::parse(kCompletion));
    std::vector<OpenAIChatCompletionModel> variants(7, base);
    variants[1].id = "other";
    variants[2].created = base.created.addSecs(1);
    variants[3].choices[0].message.content = "other";
    variants[4].usage.totalTokens = 21;
    variants[5].systemFingerprint = "fp";
    variants[6].choices[0].index = "0";
    QSet<size_t> hashes;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        EXPECT_EQ(variants[i] == base, i == 0) << i;
        hashes.insert(qHash(variants[i]));
    }
    EXPECT_EQ(hashes.size(), qsizetype(variants.size()));
    auto copy = *OpenAIChatCompletionModel::fromMap(Json::parse(kCompletion));
    EXPECT_EQ(copy, base);
    EXPECT_EQ(qHash(copy), qHash(base));

    const auto chunk = *OpenAIStreamChatCompletionModel::fromMap(Json::parse(kChunk));
    auto other = chunk;
    other.choices[0].delta.toolCalls->front().type.reset();
    EXPECT_NE(other, chunk);
    EXPECT_NE(qHash(other), qHash(chunk));
}

TEST(ProviderRecords, GeminiCandidateReadsAndWritesBackThroughTheTables) {
    const Json json = Json::parse(R"({
      "content": {"parts": [{"text": "Hallo Zürich"}, {"text": "more"}], "role": "model"},
      "finishReason": "STOP",
      "index": 0,
      "safetyRatings": [
        {"category": "HARM_CATEGORY_HATE_SPEECH", "probability": "NEGLIGIBLE"},
        {"category": "HARM_CATEGORY_CIVIC_INTEGRITY", "probability": "LOW"}
      ]
    })");
    auto candidate = gemini::Candidate::fromJson(json);
    ASSERT_TRUE(candidate);
    ASSERT_TRUE(candidate->content);
    EXPECT_EQ(candidate->content->parts.front().text, QString("Hallo Zürich"));
    EXPECT_EQ(candidate->safetyRatings[0].category, gemini::Category::HARM_CATEGORY_HATE_SPEECH);
    EXPECT_EQ(candidate->safetyRatings[1].category, std::nullopt);
    EXPECT_EQ(candidate->safetyRatings[1].probability, std::nullopt);
    EXPECT_EQ(candidate->toJson().dump(),
              R"({"content":{"parts":[{"text":"Hallo Zürich"},{"text":"more"}],"role":"model"},"finishReason":"STOP",)"
              R"("index":0,"safetyRatings":[{"category":"HARM_CATEGORY_HATE_SPEECH","probability":"NEGLIGIBLE"},)"
              R"({"category":null,"probability":null}]})");
    EXPECT_EQ(gemini::Candidate::fromJson(candidate->toJson()), candidate);

    for (const auto& [text, value] : gemini::categoryValues().map)
        EXPECT_EQ(gemini::categoryValues().reverse().at(value), text);
    EXPECT_EQ(&gemini::probabilityValues().reverse(), &gemini::probabilityValues().reverse());

    auto bare = gemini::Candidate::fromJson(Json::object());
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->content);
    EXPECT_TRUE(bare->safetyRatings.isEmpty());
    EXPECT_TRUE(gemini::Content::fromJson(Json::object())->parts.isEmpty());
    EXPECT_FALSE(gemini::Candidate::fromJson(Json::parse(R"({"index":"0"})")));
    EXPECT_FALSE(gemini::Candidate::fromJson(Json::parse(R"({"content":{"parts":"x"}})")));
}
