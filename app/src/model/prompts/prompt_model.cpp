#include "src/model/prompts/prompt_model.h"

#include "engine/channel_payloads.h"
#include "src/model/enums/enum_names.h"

namespace orvina {

namespace {

// Reads an enumeration key by its parser (with its fallback); a text that
// names no value is kept in unknown to be written back as it came.
template <class E>
E readKept(const Json& object, const char* key, E (*parse)(const QString&), QMap<QString, QString>& unknown) {
    const QString text = requiredString(object, key);
    if (!enumFromName<E>(text)) unknown.insert(QString::fromLatin1(key), text);
    return parse(text);
}

}  // namespace

PromptModel PromptModel::fromJson(const Json& object) {
    PromptModel p;
    p.promptCategory = readKept(object, "promptCategory", &promptCategoryEnumFromString, p.unknownValues);
    p.promptTitle = requiredString(object, "promptTitle");
    p.promptText = requiredString(object, "promptText");
    p.promptExample = requiredString(object, "promptExample");
    p.promptCreativity = readKept(object, "promptCreativity", &aiCreativityEnumFromString, p.unknownValues);
    p.promptAiModel = readKept(object, "promptAiModel", &aiModelEnumFromString, p.unknownValues);
    p.promptHotkey = requiredString(object, "promptHotkey");
    p.promptInlineCall = requiredString(object, "promptInlineCall");
    p.promptId = requiredString(object, "promptId");
    auto pinned = object.find("isPinned");
    if (pinned != object.end() && !pinned->is_null()) {
        if (!pinned->is_boolean()) throw JsonRecordError("\"isPinned\" is not a boolean");
        p.isPinned = pinned->get<bool>();
    }
    return p;
}

Json PromptModel::toJson() const {
    Json j = Json::object();
    j["promptCategory"] = jsonString(enumName(promptCategory));
    j["promptTitle"] = jsonString(promptTitle);
    j["promptText"] = jsonString(promptText);
    j["promptExample"] = jsonString(promptExample);
    j["promptCreativity"] = jsonString(enumName(promptCreativity));
    j["promptAiModel"] = jsonString(enumName(promptAiModel));
    j["promptHotkey"] = jsonString(promptHotkey);
    j["promptInlineCall"] = jsonString(promptInlineCall);
    j["promptId"] = jsonString(promptId);
    j["isPinned"] = isPinned.value_or(false);
    return j;
}

Json PromptModel::toBackendJson() const {
    Json j = toJson();
    for (auto it = unknownValues.cbegin(); it != unknownValues.cend(); ++it) j[jsonString(it.key())] = jsonString(it.value());
    return j;
}

QString promptModelsToJson(const QList<PromptModel>& prompts) {
    channels::PromptListPayload payload;
    payload.prompts.reserve(static_cast<std::size_t>(prompts.size()));
    for (const PromptModel& p : prompts)
        payload.prompts.push_back({enumName(p.promptCategory), p.promptTitle, p.promptText, p.promptExample,
                                   enumName(p.promptCreativity), enumName(p.promptAiModel), p.promptHotkey,
                                   p.promptInlineCall, p.promptId, p.isPinned});
    return payload.toJson();
}

Json promptModelsToBackendArray(const QList<PromptModel>& prompts) {
    Json list = Json::array();
    for (const PromptModel& p : prompts) list.push_back(p.toBackendJson());
    return list;
}

QString promptModelsToBackendJson(const QList<PromptModel>& prompts) {
    return compactJsonText(promptModelsToBackendArray(prompts));
}

}  // namespace orvina
