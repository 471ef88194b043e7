#include "src/services/ai/openai_models.h"

#include "src/services/ai/json_read.h"

#include <charconv>

namespace orvina {

using namespace jsonread;

std::optional<OpenAIChatMessageRole> openAIChatMessageRoleFromName(const QString& name) {
    for (OpenAIChatMessageRole role : enumValues<OpenAIChatMessageRole>())
        if (name == QLatin1StringView(enumNameView(role).data(), qsizetype(enumNameView(role).size()))) return role;
    return std::nullopt;
}

namespace {

OpenAIChatMessageRole readRole(const QString& name) {
    auto role = openAIChatMessageRoleFromName(name);
    if (!role) fail("role", "names no role");
    return *role;
}

QString contentOrEmpty(const Json& map) { return optionalString(map, "content").value_or(QString()); }

template <class T, class Read>
QList<T> readList(const Json& list, Read read) {
    QList<T> out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const Json& item : list) {
        if (!item.is_object()) fail("list", "element not an object");
        out.push_back(read(item));
    }
    return out;
}

template <class T, class Read>
std::optional<QList<T>> readOptionalList(const Json& map, const char* key, Read read) {
    const Json* list = optionalArray(map, key);
    if (!list) return std::nullopt;
    return readList<T>(*list, read);
}

OpenAIResponseFunction readFunction(const Json& map) {
    if (!map.is_object()) fail("function", "not an object");
    optionalString(map, "name");
    return {};
}

// Both kinds of tool call hold the same three fields.
template <class Call>
Call readCallFields(const Json& map) {
    Call call;
    call.id = optionalString(map, "id");
    call.type = optionalString(map, "type");
    call.function = readFunction(requiredObject(map, "function"));
    return call;
}

OpenAIStreamResponseToolCall readStreamToolCall(const Json& map) {
    requiredInt(map, "index");
    return readCallFields<OpenAIStreamResponseToolCall>(map);
}

OpenAIResponseToolCall readToolCall(const Json& map) { return readCallFields<OpenAIResponseToolCall>(map); }

OpenAIStreamChatCompletionChoiceDeltaModel readDelta(const Json& map) {
    OpenAIStreamChatCompletionChoiceDeltaModel delta;
    if (auto role = optionalString(map, "role")) delta.role = readRole(*role);
    delta.content = contentOrEmpty(map);
    delta.toolCalls = readOptionalList<OpenAIStreamResponseToolCall>(map, "tool_calls", readStreamToolCall);
    return delta;
}

OpenAIStreamChatCompletionChoiceModel readStreamChoice(const Json& map) {
    OpenAIStreamChatCompletionChoiceModel choice;
    choice.index = requiredInt(map, "index");
    choice.delta = readDelta(requiredObject(map, "delta"));
    choice.finishReason = optionalString(map, "finish_reason");
    return choice;
}

OpenAIStreamChatCompletionModel readStreamChunk(const Json& map) {
    OpenAIStreamChatCompletionModel chunk;
    chunk.id = requiredString(map, "id");
    chunk.created = requiredEpochSeconds(map, "created");
    chunk.choices = readList<OpenAIStreamChatCompletionChoiceModel>(requiredArray(map, "choices"), readStreamChoice);
    chunk.systemFingerprint = optionalString(map, "system_fingerprint");
    return chunk;
}

OpenAIChatCompletionChoiceMessageModel readMessage(const Json& map) {
    OpenAIChatCompletionChoiceMessageModel message;
    message.role = readRole(requiredString(map, "role"));
    message.content = contentOrEmpty(map);
    message.toolCalls = readOptionalList<OpenAIResponseToolCall>(map, "tool_calls", readToolCall);
    return message;
}

// A text of an optional sign and decimal digits that fits 64 bits, as an integer.
std::optional<std::int64_t> integerText(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

Json readChoiceIndex(const Json& map) {
    auto it = map.find("index");
    if (it == map.end()) return nullptr;
    if (it->is_string())
        if (auto n = integerText(it->get_ref<const std::string&>())) return *n;
    return *it;
}

OpenAIChatCompletionChoiceModel readChoice(const Json& map) {
    OpenAIChatCompletionChoiceModel choice;
    choice.index = readChoiceIndex(map);
    choice.message = readMessage(requiredObject(map, "message"));
    choice.finishReason = optionalString(map, "finish_reason");
    return choice;
}

OpenAIChatCompletionUsageModel readUsage(const Json& map) {
    OpenAIChatCompletionUsageModel usage;
    usage.promptTokens = requiredInt(map, "prompt_tokens");
    usage.completionTokens = requiredInt(map, "completion_tokens");
    usage.totalTokens = requiredInt(map, "total_tokens");
    return usage;
}

OpenAIChatCompletionModel readCompletion(const Json& map) {
    OpenAIChatCompletionModel completion;
    completion.id = requiredString(map, "id");
    completion.created = requiredEpochSeconds(map, "created");
    completion.choices = readList<OpenAIChatCompletionChoiceModel>(requiredArray(map, "choices"), readChoice);
    completion.usage = readUsage(requiredObject(map, "usage"));
    completion.systemFingerprint = optionalString(map, "system_fingerprint");
    return completion;
}

QString roleText(OpenAIChatMessageRole role) { return enumName(role); }

}  // namespace

// fromMap of every record: the strict reader, with any failure turned into nothing.
#define ORVINA_FROM_MAP(Record, read)                                          \
    std::optional<Record> Record::fromMap(const nlohmann::ordered_json& map) { \
        return readOrNothing([&] {                                             \
            if (!map.is_object()) fail(#Record, "not an object");              \
            return read(map);                                                  \
        });                                                                    \
    }
ORVINA_FROM_MAP(OpenAIResponseFunction, readFunction)
ORVINA_FROM_MAP(OpenAIStreamResponseToolCall, readStreamToolCall)
ORVINA_FROM_MAP(OpenAIStreamChatCompletionChoiceDeltaModel, readDelta)
ORVINA_FROM_MAP(OpenAIStreamChatCompletionChoiceModel, readStreamChoice)
ORVINA_FROM_MAP(OpenAIStreamChatCompletionModel, readStreamChunk)
ORVINA_FROM_MAP(OpenAIResponseToolCall, readToolCall)
ORVINA_FROM_MAP(OpenAIChatCompletionChoiceMessageModel, readMessage)
ORVINA_FROM_MAP(OpenAIChatCompletionChoiceModel, readChoice)
ORVINA_FROM_MAP(OpenAIChatCompletionUsageModel, readUsage)
ORVINA_FROM_MAP(OpenAIChatCompletionModel, readCompletion)
#undef ORVINA_FROM_MAP

QString OpenAIResponseFunction::toString() const { return debugRecord("OpenAIResponseFunction", {}); }

QString OpenAIStreamResponseToolCall::toString() const {
    return debugRecord("OpenAIStreamResponseToolCall",
                       {{"id", debugText(id)}, {"type", debugText(type)}, {"function", function.toString()}});
}

QString OpenAIStreamChatCompletionChoiceDeltaModel::toString() const {
    return debugRecord("OpenAIStreamChatCompletionChoiceDeltaModel",
                       {{"role", role ? roleText(*role) : QStringLiteral("null")},
                        {"content", content},
                        {"toolCalls", debugText(toolCalls)}});
}

QString OpenAIStreamChatCompletionChoiceModel::toString() const {
    return debugRecord(
        "OpenAIStreamChatCompletionChoiceModel",
        {{"index", debugText(index)}, {"delta", delta.toString()}, {"finishReason", debugText(finishReason)}});
}

QString OpenAIStreamChatCompletionModel::toString() const {
    return debugRecord("OpenAIStreamChatCompletionModel", {{"id", id},
                                                           {"created", debugText(created)},
                                                           {"choices", debugText(choices)},
                                                           {"systemFingerprint", debugText(systemFingerprint)}});
}

QString OpenAIResponseToolCall::toString() const {
    return debugRecord("OpenAIResponseToolCall",
                       {{"id", debugText(id)}, {"type", debugText(type)}, {"function", function.toString()}});
}

QString OpenAIChatCompletionChoiceMessageModel::toString() const {
    return debugRecord("OpenAIChatCompletionChoiceMessageModel",
                       {{"role", roleText(role)}, {"content", content}, {"toolCalls", debugText(toolCalls)}});
}

QString OpenAIChatCompletionChoiceModel::toString() const {
    return debugRecord(
        "OpenAIChatCompletionChoiceModel",
        {{"index", debugText(index)}, {"message", message.toString()}, {"finishReason", debugText(finishReason)}});
}

QString OpenAIChatCompletionUsageModel::toString() const {
    return debugRecord("OpenAIChatCompletionUsageModel", {{"promptTokens", debugText(promptTokens)},
                                                          {"completionTokens", debugText(completionTokens)},
                                                          {"totalTokens", debugText(totalTokens)}});
}

QString OpenAIChatCompletionModel::toString() const {
    return debugRecord("OpenAIChatCompletionModel", {{"id", id},
                                                     {"created", debugText(created)},
                                                     {"choices", debugText(choices)},
                                                     {"usage", usage.toString()},
                                                     {"systemFingerprint", debugText(systemFingerprint)}});
}

size_t qHash(const OpenAIResponseFunction&, size_t seed) { return hashFields(seed); }
size_t qHash(const OpenAIStreamResponseToolCall& v, size_t seed) { return hashFields(seed, v.id, v.type, v.function); }
size_t qHash(const OpenAIStreamChatCompletionChoiceDeltaModel& v, size_t seed) {
    return hashFields(seed, v.role, v.content, v.toolCalls);
}
size_t qHash(const OpenAIStreamChatCompletionChoiceModel& v, size_t seed) {
    return hashFields(seed, v.index, v.delta, v.finishReason);
}
size_t qHash(const OpenAIStreamChatCompletionModel& v, size_t seed) {
    return hashFields(seed, v.id, v.created, v.choices, v.systemFingerprint);
}
size_t qHash(const OpenAIResponseToolCall& v, size_t seed) { return hashFields(seed, v.id, v.type, v.function); }
size_t qHash(const OpenAIChatCompletionChoiceMessageModel& v, size_t seed) {
    return hashFields(seed, v.role, v.content, v.toolCalls);
}
size_t qHash(const OpenAIChatCompletionChoiceModel& v, size_t seed) {
    return hashFields(seed, v.index, v.message, v.finishReason);
}
size_t qHash(const OpenAIChatCompletionUsageModel& v, size_t seed) {
    return hashFields(seed, v.promptTokens, v.completionTokens, v.totalTokens);
}
size_t qHash(const OpenAIChatCompletionModel& v, size_t seed) {
    return hashFields(seed, v.id, v.created, v.choices, v.usage, v.systemFingerprint);
}

}  // namespace orvina
