#pragma once

#include <memory>
#include <optional>

#include "platform/http/http_client.h"
#include "src/model/enums/enums.h"

namespace orvina {

// What a streamed AI request ends with. statusCode 200: response is the
// provider's answer, not yet read, in the stream format of aiModel. 400: the
// provider refused the request. 1001: the request failed (no relay answer,
// a transport failure, no head within the time-out ladder, or any other
// provider status).
struct AssistantRequestObject {
    std::shared_ptr<platform::http::StreamedReply> response;
    qint64 tokenCount = 0;
    int statusCode = 0;
    std::optional<AIModel> aiModel;
};

inline constexpr int kAssistantStatusOk = 200;
inline constexpr int kAssistantStatusRefused = 400;
inline constexpr int kAssistantStatusFailed = 1001;
// An answer stopped at its length limit: the text read so far is kept.
inline constexpr int kAssistantStatusCut = 1002;

// The result of a failed request: a response with that status whose empty
// body ends at once (it may be read any number of times), no token count and
// no model.
AssistantRequestObject getAssistantRequestErrorObject(int status);

}  // namespace orvina
