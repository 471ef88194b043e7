#include "src/model/chat/chat_state.h"

#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"

namespace orvina {

ChatState::ChatState(const QueryChatElementController& queryChat, const QuickChatElementController& quickChat,
                     const WindowFeaturesController& windowFeatures)
    : _queryChat(queryChat), _quickChat(quickChat), _windowFeatures(windowFeatures) {}

bool ChatState::queryStreaming() const {
    const auto element = _queryChat.queryChatElement();
    return element && element->isStreaming;
}

bool ChatState::quickStreaming() const {
    const auto element = _quickChat.heldQuickChatElement();
    return element && element->isStreaming;
}

bool ChatState::shown() const { return _windowFeatures.windowFeatures.isShow; }

bool ChatState::onChatPages() const {
    const WindowFeatures& window = _windowFeatures.windowFeatures;
    const int page = window.indexModel->pageIndex;
    return window.windowType == WindowType::queryWindow && (page == 0 || page == 1);
}

}  // namespace orvina
