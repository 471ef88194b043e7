#pragma once

#include <memory>

namespace orvina {

class QueryChatActions;

// Registers the Ask-AI and the inline-writer controllers when the root has
// not (the chat actions, the Ask-AI list and the quick window need them).
void ensureChatActionControllers();

// The shared chat-actions object in the Registry, made on first use (the
// main-window controllers must be registered by then).
QueryChatActions& chatActions();

}  // namespace orvina
