#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

#include "engine/channel_payloads.h"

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
using channels::PromptListError;
using channels::PromptListNull;
using PromptListDecoding = std::variant<std::vector<PromptModel>, PromptListNull, PromptListError>;

// The prompts of the channel's payload (channels::PromptListPayload), the
// enumeration values matched by exact name; one value that names no case
// refuses the whole list.
PromptListDecoding promptModelsOf(const channels::PromptListPayload& payload);
// The payload's JSON text decoded (strict, see PromptListPayload::fromJson)
// into prompts.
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
