#include "src/services/ai/assistant_request_object.h"

namespace orvina {

AssistantRequestObject getAssistantRequestErrorObject(int status) {
    AssistantRequestObject result;
    result.response = platform::http::StreamedReply::finishedEmpty(status);
    result.tokenCount = 0;
    result.statusCode = status;
    return result;
}

}  // namespace orvina
