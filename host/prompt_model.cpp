#include "prompt_model.h"

#include <nlohmann/json.hpp>

#include "platform/json/bounded_json.h"

#include <array>
#include <string_view>

#include "platform/core/console.h"

namespace orvina::host {

namespace {

using nlohmann::json;

constexpr std::array kCategories{"orvina", "user", "search"};
constexpr std::array kCreativities{"determinist", "medium", "creative"};
constexpr std::array kModels{"gpt35",       "claudeHaiku", "gpt4",       "gemini",
                             "groqMixtral", "groqLlma",    "claudeOpus", "claudeSonnet"};

struct Refused {
    QString description;
};

const json& member(const json& object, const char* key, std::size_t index) {
    auto it = object.find(key);
    if (it == object.end())
        throw Refused{QStringLiteral("element %1: missing key \"%2\"").arg(index).arg(QLatin1String(key))};
    return *it;
}

QString stringOf(const json& object, const char* key, std::size_t index) {
    const json& v = member(object, key, index);
    if (!v.is_string())
        throw Refused{QStringLiteral("element %1: \"%2\" is not a string").arg(index).arg(QLatin1String(key))};
    return QString::fromStdString(v.get<std::string>());
}

template <class E, std::size_t N>
E enumOf(const json& object, const char* key, std::size_t index, const std::array<const char*, N>& names) {
    const QString raw = stringOf(object, key, index);
    const std::string utf8 = raw.toStdString();
    for (std::size_t i = 0; i < N; ++i)
        if (utf8 == names[i]) return static_cast<E>(i);
    throw Refused{QStringLiteral("element %1: \"%2\" has no case \"%3\"").arg(index).arg(QLatin1String(key), raw)};
}

PromptModel promptOf(const json& object, std::size_t index) {
    if (!object.is_object()) throw Refused{QStringLiteral("element %1 is not an object").arg(index)};
    PromptModel p;
    p.promptCategory = enumOf<PromptCategory>(object, "promptCategory", index, kCategories);
    p.promptTitle = stringOf(object, "promptTitle", index);
    p.promptText = stringOf(object, "promptText", index);
    p.promptExample = stringOf(object, "promptExample", index);
    p.promptCreativity = enumOf<AICreativity>(object, "promptCreativity", index, kCreativities);
    p.promptAiModel = enumOf<AIModel>(object, "promptAiModel", index, kModels);
    p.promptHotkey = stringOf(object, "promptHotkey", index);
    p.promptInlineCall = stringOf(object, "promptInlineCall", index);
    p.promptId = stringOf(object, "promptId", index);
    auto pinned = object.find("isPinned");
    if (pinned != object.end() && !pinned->is_null()) {
        if (!pinned->is_boolean())
            throw Refused{QStringLiteral("element %1: \"isPinned\" is not a boolean").arg(index)};
        p.isPinned = pinned->get<bool>();
    }
    return p;
}

}  // namespace

PromptListDecoding decodePromptList(const QByteArray& utf8) {
    auto read = platform::json::readAs<json>(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                                             "the data");
    if (!read) return PromptListError{QString::fromStdString(read.error)};
    const json& doc = *read.value;
    if (doc.is_null()) return PromptListNull{};
    if (!doc.is_array()) return PromptListError{QStringLiteral("expected an array of prompts or null")};
    std::vector<PromptModel> out;
    out.reserve(doc.size());
    try {
        for (std::size_t i = 0; i < doc.size(); ++i) out.push_back(promptOf(doc[i], i));
    } catch (const Refused& r) {
        return PromptListError{r.description};
    }
    return out;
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
