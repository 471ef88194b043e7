#include "src/services/ai/dictation_models.h"

#include "platform/env/env_file.h"

namespace orvina {

DictationRestapiQuotaModel DictationRestapiQuotaModel::fromJson(const Json& json) {
    return {requiredString(json, "apiKey"), requiredString(json, "model"), requiredString(json, "endpoint")};
}

Json DictationRestapiQuotaModel::toJson() const {
    Json json = Json::object();
    json["apiKey"] = apiKey.toStdString();
    json["model"] = model.toStdString();
    json["endpoint"] = endpoint.toStdString();
    return json;
}

std::optional<QUrl> DictationRestapiQuotaModel::providerUrl() const {
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!platform::isSecureOrLoopbackUrl(url)) return std::nullopt;
    return url;
}

DictationRestapiQuotaModel dictationRestapiQuotaModelFromJson(const QString& text) {
    QString why;
    const std::optional<Json> json = readOutsideJson(text, "dictation relay answer", &why);
    if (!json) throw JsonRecordError(why.toStdString());
    if (!json->is_object()) throw JsonRecordError("dictation relay answer is not a JSON object");
    return DictationRestapiQuotaModel::fromJson(*json);
}

OpenAIAudioModel OpenAIAudioModel::fromMap(const Json& map) { return {requiredString(map, "text")}; }

bool canBeParsedToJson(const QString& text) { return readOutsideJson(text, "transcription answer").has_value(); }

}  // namespace orvina
