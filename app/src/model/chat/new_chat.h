#pragma once

#include <QList>

#include <optional>

#include "src/model/chat/starter_elements.h"
#include "src/model/thread/thread.h"

namespace orvina {

class ChatSwipableGridViewController;
class QueryChatElementController;
class WindowFeaturesController;

// What starting or following a chat changes: the main window's chat, its
// attachment strip and its page.
struct NewChatTargets {
    QueryChatElementController& chat;
    ChatSwipableGridViewController& attachments;
    WindowFeaturesController& pages;
};

// Starts a new chat in the main window with the app's controllers:
// fresh starter questions drawn by starters, a new chat with the given
// creativity and model, the attachment strip pointed at it, and the chat
// page shown for it.
void addNewChat(const NewChatTargets& targets, const StarterElementsManager& starters,
                std::optional<AICreativity> creativity = std::nullopt, std::optional<AIModel> model = std::nullopt);

// Keeps the chat on the thread of the selected tab of the chat page (page
// 1, sub-index n = the n-th visible thread, newest first). A different
// thread becomes current (its draft and attachments come back); a sub-index
// past the visible threads (the thread there was deleted) starts a new chat
// instead of going on showing the deleted one. Other pages and sub-index 0
// change nothing. Gives true when it changed the chat.
bool followSelectedThreadTab(const NewChatTargets& targets, const QList<ThreadPtr>& visibleThreads, int pageIndex,
                             int subIndex, const StarterElementsManager& starters,
                             std::optional<AICreativity> creativity, std::optional<AIModel> model);

}  // namespace orvina
