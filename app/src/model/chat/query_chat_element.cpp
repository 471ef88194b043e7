#include "src/model/chat/query_chat_element.h"

namespace orvina {

Json QueryChatElement::toJson() const {
    Json j = Json::object();
    j["thread"] = thread ? thread->toJson() : Json();
    j["isStreaming"] = isStreaming;
    return j;
}

}  // namespace orvina
