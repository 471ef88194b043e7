#include "prompt_model.h"

#include <array>

#include "platform/core/console.h"

namespace orvina::host {

namespace {

constexpr std::array kCategories{"orvina", "user", "search"};
constexpr std::array kCreativities{"determinist", "medium", "creative"};
constexpr std::array kModels{"gpt35",       "claudeHaiku", "gpt4",       "gemini",
                             "groqMixtral", "groqLlma",    "claudeOpus", "claudeSonnet"};

struct Refused {
    QString description;
};

template <class E, std::size_t N>
E caseOf(const QString& raw, const char* key, std::size_t index, const std::array<const char*, N>& names) {
    for (std::size_t i = 0; i < N; ++i)
        if (raw == QLatin1String(names[i])) return static_cast<E>(i);
    throw Refused{QStringLiteral("element %1: \"%2\" has no case \"%3\"").arg(index).arg(QLatin1String(key), raw)};
}

PromptModel promptOf(const channels::PromptListEntry& e, std::size_t index) {
    PromptModel p;
    p.promptCategory = caseOf<PromptCategory>(e.promptCategory, "promptCategory", index, kCategories);
    p.promptTitle = e.promptTitle;
    p.promptText = e.promptText;
    p.promptExample = e.promptExample;
    p.promptCreativity = caseOf<AICreativity>(e.promptCreativity, "promptCreativity", index, kCreativities);
    p.promptAiModel = caseOf<AIModel>(e.promptAiModel, "promptAiModel", index, kModels);
    p.promptHotkey = e.promptHotkey;
    p.promptInlineCall = e.promptInlineCall;
    p.promptId = e.promptId;
    p.isPinned = e.isPinned;
    return p;
}

}  // namespace

PromptListDecoding promptModelsOf(const channels::PromptListPayload& payload) {
    std::vector<PromptModel> out;
    out.reserve(payload.prompts.size());
    try {
        for (std::size_t i = 0; i < payload.prompts.size(); ++i) out.push_back(promptOf(payload.prompts[i], i));
    } catch (const Refused& r) {
        return PromptListError{r.description};
    }
    return out;
}

PromptListDecoding decodePromptList(const QByteArray& utf8) {
    auto decoded = channels::PromptListPayload::fromJson(utf8);
    if (auto* payload = std::get_if<channels::PromptListPayload>(&decoded)) return promptModelsOf(*payload);
    if (std::holds_alternative<PromptListNull>(decoded)) return PromptListNull{};
    return std::get<PromptListError>(decoded);
}

PromptModel PromptListSingleton::defaultPrompt() {
    PromptModel p;
    p.promptCategory = PromptCategory::orvina;
    p.promptTitle = QStringLiteral("Translate English");
    p.promptText = QStringLiteral("Translate this text to English");
    p.promptCreativity = AICreativity::creative;
    p.promptAiModel = AIModel::gpt35;
    p.promptHotkey = QStringLiteral("empty");
    p.promptId = QStringLiteral("1");
    return p;
}

bool PromptListSingleton::receive(const QString& json) {
    PromptListDecoding d = decodePromptList(json.toUtf8());
    if (auto* list = std::get_if<std::vector<PromptModel>>(&d)) {
        promptModels = std::move(*list);
        return true;
    }
    if (std::holds_alternative<PromptListNull>(d))
        platform::Console::print(QStringLiteral("No prompt models found in the array."));
    else
        platform::Console::print(QStringLiteral("Error decoding JSON: ") + std::get<PromptListError>(d).description);
    return false;
}

}  // namespace orvina::host
