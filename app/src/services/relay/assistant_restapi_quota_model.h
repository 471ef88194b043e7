#pragma once

#include <QString>
#include <QUrl>

#include <optional>

#include "platform/http/http_client.h"
#include "src/model/enums/enums.h"
#include "src/model/json_text.h"

namespace orvina {

// The relay's answer: a ready provider request and the model whose stream
// format the provider's answer has. The headers carry provider keys: the
// record has no debug text, and nothing of it is ever printed.
struct AssistantRestapiQuotaModel {
    platform::http::Headers headers;  // in the relay's order
    QString payload;
    QString endpoint;
    std::optional<AIModel> aiModel;  // empty when the relay names none

    // Throws JsonRecordError when "headers" is not an object of texts, holds
    // a name that is not an HTTP token or a value with CR, LF or NUL, or
    // "payload" or "endpoint" is missing or not a text. Host, Content-Length,
    // Transfer-Encoding and Connection are left out. "aiModel" absent or
    // null is empty; otherwise it is read with aiModelEnumFromString.
    static AssistantRestapiQuotaModel fromJson(const Json& json);
    // {"headers", "payload", "endpoint", "aiModel" (name or null)}.
    Json toJson() const;

    // The endpoint when it may receive the request: an https URL, or http to
    // a loopback host. Any other address is refused (empty).
    std::optional<QUrl> providerUrl() const;
};

// Decodes the relay's body text, which must be a JSON object, into the
// record; throws JsonRecordError otherwise. The message never quotes the body.
AssistantRestapiQuotaModel assistantRestapiQuotaModelFromJson(const QString& text);

}  // namespace orvina
