#include "src/model/prompts/prompt_model.h"

namespace orvina {

PromptModel PromptModel::fromJson(const Json& object) {
    PromptModel p;
    p.promptCategory = promptCategoryEnumFromString(requiredString(object, "promptCategory"));
    p.promptTitle = requiredString(object, "promptTitle");
    p.promptText = requiredString(object, "promptText");
    p.promptExample = requiredString(object, "promptExample");
    p.promptCreativity = aiCreativityEnumFromString(requiredString(object, "promptCreativity"));
    p.promptAiModel = aiModelEnumFromString(requiredString(object, "promptAiModel"));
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

QString promptModelsToJson(const QList<PromptModel>& prompts) { return compactJsonText(jsonArrayOf(prompts)); }

}  // namespace orvina
