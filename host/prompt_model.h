#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace orvina::host {

// Case names are the raw values the library writes, matched exactly.
enum class PromptCategory { orvina, user, search };
enum class AICreativity { determinist, medium, creative };
enum class AIModel { gpt35, claudeHaiku, gpt4, gemini, groqMixtral, groqLlma, claudeOpus, claudeSonnet };

// A saved prompt as the library sends it.
struct PromptModel {
    PromptCategory promptCategory = PromptCategory::user;
    QString promptTitle;
    QString promptText;
    QString promptExample;
    AICreativity promptCreativity = AICreativity::medium;
    AIModel promptAiModel = AIModel::claudeHaiku;
    QString promptHotkey;  // the hotkey's JSON text, or "empty"
    QString promptInlineCall;
    QString promptId;
    std::optional<bool> isPinned;

    bool operator==(const PromptModel&) const = default;
};

// What a prompt list text decodes to: the list, a JSON null, or the reason
// it was refused.
struct PromptListNull {};
struct PromptListError {
    QString description;
};
using PromptListDecoding = std::variant<std::vector<PromptModel>, PromptListNull, PromptListError>;

// Strict: every required key with a value of its type, enumeration values
// by exact name; one bad element refuses the whole list.
PromptListDecoding decodePromptList(const QByteArray& utf8);

// The prompts the prompt menu lists: the last list that decoded. One is
// made, by the host's root.
class PromptListSingleton {
public:
    static PromptModel defaultPrompt();

    std::vector<PromptModel> promptModels{defaultPrompt()};

    // Replaces the list when the text decodes; otherwise keeps it and prints
    // why. True when replaced.
    bool receive(const QString& json);
};

}  // namespace orvina::host
