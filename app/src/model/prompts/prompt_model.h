#pragma once

#include <QList>
#include <QMap>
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
    // The texts of "promptCategory", "promptCreativity" and "promptAiModel"
    // that named no value this version knows, by key, as they came: the
    // prompt holds the fallback (what is acted on), and the text is written
    // back unchanged until that value is changed.
    QMap<QString, QString> unknownValues = {};

    // Throws JsonRecordError when a required key is missing or of the wrong kind.
    static PromptModel fromJson(const Json& object);
    // All ten keys in order, the values as this version names them (what the
    // host reads); an absent isPinned is written as false.
    Json toJson() const;
    // The same with the kept unknown values as they came: what goes back to
    // the backend.
    Json toBackendJson() const;
};

// Compact JSON array text of the prompts' objects, in list order: the prompt
// list the host is sent (channels::PromptListPayload).
QString promptModelsToJson(const QList<PromptModel>& prompts);
// The same of their backend objects (toBackendJson), as an array and as text.
Json promptModelsToBackendArray(const QList<PromptModel>& prompts);
QString promptModelsToBackendJson(const QList<PromptModel>& prompts);

}  // namespace orvina
