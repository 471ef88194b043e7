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

bool followSelectedThreadTab(const NewChatTargets& targets, const QList<ThreadPtr>& visibleThreads, int pageIndex,
                             int subIndex, const StarterElementsManager& starters,
                             std::optional<AICreativity> creativity, std::optional<AIModel> model) {
    if (pageIndex != 1 || subIndex <= 0) return false;
    if (subIndex > visibleThreads.size()) {
        addNewChat(targets, starters, creativity, model);
        return true;
    }
    QueryChatElementController& chat = targets.chat;
    const ThreadPtr& thread = visibleThreads.at(subIndex - 1);
    if (thread->threadNo == chat.queryChatElement()->thread->threadNo) return false;
    chat.changeQueryThreadElement(thread, {}, int(visibleThreads.size()));
    targets.attachments.updateTargetThreadNo(thread->threadNo);
    return true;
}

}  // namespace orvina
