#pragma once

// Records of the OpenAI-style provider answers (OpenAI and Groq): the streamed
// chunk and the non-streamed completion. fromMap reads a decoded JSON object
// and gives nothing when a required member is missing or has another kind, or
// an optional member is present with another kind. Unknown keys are ignored.
// Every record compares by value over all its fields, hashes over the same
// fields (qHash) and has a debug text "ClassName(field: value, ...)".

#include "src/model/enums/enum_names.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace orvina {

enum class OpenAIChatMessageRole { system, user, assistant, function, tool };

template <>
struct EnumInfo<OpenAIChatMessageRole> {
    static constexpr std::string_view kTypeName = "OpenAIChatMessageRole";
    static constexpr std::array<std::string_view, 5> kNames{"system", "user", "assistant", "function", "tool"};
};

// The role whose name equals the text exactly, or nothing.
std::optional<OpenAIChatMessageRole> openAIChatMessageRoleFromName(const QString& name);

// A tool call's function: "name" (optional text) and "arguments" are read, nothing is kept.
struct OpenAIResponseFunction {
    static std::optional<OpenAIResponseFunction> fromMap(const nlohmann::ordered_json& map);
    bool operator==(const OpenAIResponseFunction&) const = default;
    QString toString() const;
};

// ---- Streamed chunks ----

struct OpenAIStreamResponseToolCall {
    std::optional<QString> id;
    std::optional<QString> type;
    OpenAIResponseFunction function;  // "index" must be an integer and is not kept

    static std::optional<OpenAIStreamResponseToolCall> fromMap(const nlohmann::ordered_json& map);
    bool operator==(const OpenAIStreamResponseToolCall&) const = default;
    QString toString() const;
};

struct OpenAIStreamChatCompletionChoiceDeltaModel {
    std::optional<OpenAIChatMessageRole> role;                     // a role name that matches none fails the reading
    QString content;                                               // absent or null reads as ""
    std::optional<QList<OpenAIStreamResponseToolCall>> toolCalls;  // "tool_calls"

    static std::optional<OpenAIStreamChatCompletionChoiceDeltaModel> fromMap(const nlohmann::ordered_json& map);
    bool operator==(const OpenAIStreamChatCompletionChoiceDeltaModel&) const = default;
    QString toString() const;
};

struct OpenAIStreamChatCompletionChoiceModel {
    std::int64_t index = 0;
    OpenAIStreamChatCompletionChoiceDeltaModel delta;
    std::optional<QString> finishReason;  // "finish_reason"

    static std::optional<OpenAIStreamChatCompletionChoiceModel> fromMap(const nlohmann::ordered_json& map);
    bool operator==(const OpenAIStreamChatCompletionChoiceModel&) const = default;
    QString toString() const;
};

struct OpenAIStreamChatCompletionModel {
    QString id;
    QDateTime created;  // the JSON holds whole seconds since the epoch
    QList<OpenAIStreamChatCompletionChoiceModel> choices;
    std::optional<QString> systemFingerprint;  // "system_fingerprint"

    static std::optional<OpenAIStreamChatCompletionModel> fromMap(const nlohmann::ordered_json& map);
    bool operator==(const OpenAIStreamChatCompletionModel&) const = default;
    QString toString() const;
};

// ---- Non-streamed completion ----

struct OpenAIResponseToolCall {
    std::optional<QString> id;
    std::optional<QString> type;
    OpenAIResponseFunction function;

    static std::optional<OpenAIResponseToolCall> fromMap(const nlohmann::ordered_json& map);
    bool operator==(const OpenAIResponseToolCall&) const = default;
    QString toString() const;
};

struct OpenAIChatCompletionChoiceMessageModel {
    OpenAIChatMessageRole role = OpenAIChatMessageRole::assistant;  // required
    QString content;                                                // absent or null reads as ""
    std::optional<QList<OpenAIResponseToolCall>> toolCalls;         // "tool_calls"

    static std::optional<OpenAIChatCompletionChoiceMessageModel> fromMap(const nlohmann::ordered_json& map);
    bool operator==(const OpenAIChatCompletionChoiceMessageModel&) const = default;
    QString toString() const;
};

struct OpenAIChatCompletionChoiceModel {
    // An integer; a text that reads as an integer is converted to it; any other
    // value (null when absent) is kept as it came.
    nlohmann::ordered_json index;
    OpenAIChatCompletionChoiceMessageModel message;
    std::optional<QString> finishReason;  // "finish_reason"

    static std::optional<OpenAIChatCompletionChoiceModel> fromMap(const nlohmann::ordered_json& map);
    bool operator==(const OpenAIChatCompletionChoiceModel&) const = default;
    QString toString() const;
};

struct OpenAIChatCompletionUsageModel {
    std::int64_t promptTokens = 0;      // "prompt_tokens"
    std::int64_t completionTokens = 0;  // "completion_tokens"
    std::int64_t totalTokens = 0;       // "total_tokens"

    static std::optional<OpenAIChatCompletionUsageModel> fromMap(const nlohmann::ordered_json& map);
    bool operator==(const OpenAIChatCompletionUsageModel&) const = default;
    QString toString() const;
};

struct OpenAIChatCompletionModel {
    QString id;
    QDateTime created;  // the JSON holds whole seconds since the epoch
    QList<OpenAIChatCompletionChoiceModel> choices;
    OpenAIChatCompletionUsageModel usage;
    std::optional<QString> systemFingerprint;  // "system_fingerprint"

    static std::optional<OpenAIChatCompletionModel> fromMap(const nlohmann::ordered_json& map);
    bool operator==(const OpenAIChatCompletionModel&) const = default;
    QString toString() const;
};

size_t qHash(const OpenAIResponseFunction& v, size_t seed = 0);
size_t qHash(const OpenAIStreamResponseToolCall& v, size_t seed = 0);
size_t qHash(const OpenAIStreamChatCompletionChoiceDeltaModel& v, size_t seed = 0);
size_t qHash(const OpenAIStreamChatCompletionChoiceModel& v, size_t seed = 0);
size_t qHash(const OpenAIStreamChatCompletionModel& v, size_t seed = 0);
size_t qHash(const OpenAIResponseToolCall& v, size_t seed = 0);
size_t qHash(const OpenAIChatCompletionChoiceMessageModel& v, size_t seed = 0);
size_t qHash(const OpenAIChatCompletionChoiceModel& v, size_t seed = 0);
size_t qHash(const OpenAIChatCompletionUsageModel& v, size_t seed = 0);
size_t qHash(const OpenAIChatCompletionModel& v, size_t seed = 0);

}  // namespace orvina
