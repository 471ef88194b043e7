#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "src/model/enums/enums.h"
#include "src/model/json_text.h"
#include "src/model/text_id.h"

namespace orvina {

// A prompt's number (PromptModel::promptId).
using PromptId = TextId<struct PromptIdTag>;

// A saved prompt. The same keys travel to the backend and to the host.
struct PromptModel {
    PromptCategory promptCategory;
    QString promptTitle;
    QString promptText;
    QString promptExample;
    AICreativity promptCreativity;
    AIModel promptAiModel;
    QString promptHotkey;          // "empty" (or "") for none, else a hotkey JSON text
    QString promptInlineCall;      // the call word for the inline writer
    QString promptId;              // a version-4 UUID, "customPrompt" for the ad-hoc prompt
    std::optional<bool> isPinned;  // absent counts as not pinned

    // Throws JsonRecordError when a required key is missing or of the wrong kind.
    static PromptModel fromJson(const Json& object);
    // All ten keys in order; an absent isPinned is written as false.
    Json toJson() const;
};

// Compact JSON array text of the prompts' objects, in list order.
QString promptModelsToJson(const QList<PromptModel>& prompts);

}  // namespace orvina
