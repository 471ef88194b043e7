#include "src/services/relay/assistant_restapi_quota_model.h"

#include "platform/env/env_file.h"

#include "src/model/enums/enum_names.h"

namespace orvina {

AssistantRestapiQuotaModel AssistantRestapiQuotaModel::fromJson(const Json& json) {
    AssistantRestapiQuotaModel m;
    const Json& headers = requiredObject(json, "headers");
    for (const auto& [key, value] : headers.items()) {
        if (!value.is_string()) throw JsonRecordError("\"headers\" holds a value that is not a text");
        const QString name = fromJsonString(key);
        const QString text = fromJsonString(value.get<std::string>());
        // A line break or NUL would let the relay's text write headers of
        // its own; such an answer is refused whole, never mended.
        if (!platform::http::isHeaderName(name))
            throw JsonRecordError("\"headers\" holds a name that is not an HTTP token");
        if (!platform::http::isHeaderValue(text))
            throw JsonRecordError("\"headers\" holds a value with a line break or NUL");
        // The message's framing is the HTTP layer's to write.
        if (platform::http::isFramingHeader(name)) continue;
        m.headers.emplace_back(name, text);
    }
    m.payload = requiredString(json, "payload");
    m.endpoint = requiredString(json, "endpoint");
    const auto model = json.find("aiModel");
    if (model != json.end() && !model->is_null())
        m.aiModel = aiModelEnumFromString(model->is_string() ? fromJsonString(model->get<std::string>()) : QString());
    return m;
}

Json AssistantRestapiQuotaModel::toJson() const {
    Json headerMap = Json::object();
    for (const auto& [name, value] : headers) headerMap[jsonString(name)] = jsonString(value);
    Json json = Json::object();
    json["headers"] = std::move(headerMap);
    json["payload"] = jsonString(payload);
    json["endpoint"] = jsonString(endpoint);
    json["aiModel"] = aiModel ? Json(enumNameStd(*aiModel)) : Json(nullptr);
    return json;
}

std::optional<QUrl> AssistantRestapiQuotaModel::providerUrl() const {
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!platform::isSecureOrLoopbackUrl(url)) return std::nullopt;
    return url;
}

AssistantRestapiQuotaModel assistantRestapiQuotaModelFromJson(const QString& text) {
    QString why;
    const std::optional<Json> json = readOutsideJson(text, "relay answer", &why);
    if (!json) throw JsonRecordError(why.toStdString());
    if (!json->is_object()) throw JsonRecordError("relay answer is not a JSON object");
    return AssistantRestapiQuotaModel::fromJson(*json);
}

}  // namespace orvina
