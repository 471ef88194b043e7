#include "src/model/chat/new_chat.h"

#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"

namespace orvina {

void addNewChat(const NewChatTargets& targets, const StarterElementsManager& starters,
                std::optional<AICreativity> creativity, std::optional<AIModel> model) {
    QueryChatElementController& chat = targets.chat;
    chat.updateStarterElements(starters.getSortedList());
    chat.setNewChat(creativity, model);
    targets.attachments.updateTargetThreadNo(chat.queryChatElement()->thread->threadNo);
    targets.pages.changePageIndex(1, 0);
}

}  // namespace orvina
