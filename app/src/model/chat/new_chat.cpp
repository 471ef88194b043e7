#include "src/model/chat/new_chat.h"

#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/base/registry.h"

namespace orvina {

void addNewChat(const StarterElementsManager& starters, std::optional<AICreativity> creativity,
                std::optional<AIModel> model) {
    Registry& registry = Registry::instance();
    auto& chat = registry.find<QueryChatElementController>();
    chat.updateStarterElements(starters.getSortedList());
    chat.setNewChat(creativity, model);
    registry.find<ChatSwipableGridViewController>().updateTargetThreadNo(chat.queryChatElement()->thread->threadNo);
    registry.find<WindowFeaturesController>().changePageIndex(1, 0);
}

bool followSelectedThreadTab(const QList<ThreadPtr>& visibleThreads, int pageIndex, int subIndex,
                             const StarterElementsManager& starters, std::optional<AICreativity> creativity,
                             std::optional<AIModel> model) {
    if (pageIndex != 1 || subIndex <= 0) return false;
    if (subIndex > visibleThreads.size()) {
        addNewChat(starters, creativity, model);
        return true;
    }
    Registry& registry = Registry::instance();
    auto& chat = registry.find<QueryChatElementController>();
    const ThreadPtr& thread = visibleThreads.at(subIndex - 1);
    if (thread->threadNo == chat.queryChatElement()->thread->threadNo) return false;
    chat.changeQueryThreadElement(thread, {}, int(visibleThreads.size()));
    registry.find<ChatSwipableGridViewController>().updateTargetThreadNo(thread->threadNo);
    return true;
}

}  // namespace orvina
