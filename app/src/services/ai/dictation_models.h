#pragma once

#include <QString>
#include <QUrl>

#include <optional>

#include "src/model/json_text.h"

namespace orvina {

// The dictation relay's answer: the speech-to-text key, model and endpoint.
// The key is a secret: the record has no debug text and is never printed.
struct DictationRestapiQuotaModel {
    QString apiKey;
    QString model;
    QString endpoint;

    // Throws JsonRecordError when a key is missing or not a text.
    static DictationRestapiQuotaModel fromJson(const Json& json);
    // {"apiKey", "model", "endpoint"}.
    Json toJson() const;
    // The endpoint when the upload may go there: https, or http to a
    // loopback host; any other address is refused (empty).
    std::optional<QUrl> providerUrl() const;
};

// Decodes the relay's text, which must be a JSON object; throws JsonRecordError otherwise.
DictationRestapiQuotaModel dictationRestapiQuotaModelFromJson(const QString& text);

// A transcription answer.
struct OpenAIAudioModel {
    QString text;

    // Throws JsonRecordError unless "text" is a text.
    static OpenAIAudioModel fromMap(const Json& map);
    QString toString() const { return QStringLiteral("OpenAIAudioModel(text: ") + text + QLatin1Char(')'); }
    bool operator==(const OpenAIAudioModel&) const = default;
};

// True when the text is valid JSON of any kind.
bool canBeParsedToJson(const QString& text);

}  // namespace orvina
