#pragma once

#include <memory>

namespace orvina {

class QueryChatActions;

// Registers the Ask-AI controller when the root has not (the chat actions
// and the Ask-AI list need it).
void ensureChatActionControllers();

// The shared chat-actions object in the Registry, made on first use (the
// main-window controllers must be registered by then).
QueryChatActions& chatActions();

}  // namespace orvina
