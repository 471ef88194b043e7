#pragma once

#include <memory>

#include "src/model/thread/thread.h"

namespace orvina {

// The state of one chat: the thread shown and whether an answer is being
// requested or streamed for it. Never changed once made: a change of chat
// makes a new element (and a new Thread sharing the old one's turns).
struct QueryChatElement {
    ThreadPtr thread;
    bool isStreaming = false;

    // {"thread": the thread's JSON form, "isStreaming": bool}
    Json toJson() const;
};
using QueryChatElementPtr = std::shared_ptr<const QueryChatElement>;

}  // namespace orvina
