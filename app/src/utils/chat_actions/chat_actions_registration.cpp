#include "src/utils/chat_actions/chat_actions_registration.h"

#include "src/model/chat/ask_ai_controller.h"
#include "src/model/inline_writer/inline_writer_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/base/registry.h"

namespace orvina {

void ensureChatActionControllers() {
    Registry& registry = Registry::instance();
    if (!registry.has<AskAiController>()) registry.put(std::make_shared<AskAiController>());
    if (!registry.has<InlineWriterController>()) registry.put(std::make_shared<InlineWriterController>());
    if (!registry.has<RecorderController>()) registry.put(std::make_shared<RecorderController>());
}

QueryChatActions& chatActions() {
    Registry& registry = Registry::instance();
    if (auto actions = registry.findShared<QueryChatActions>()) return *actions;
    return registry.put(std::make_shared<QueryChatActions>());
}

}  // namespace orvina
