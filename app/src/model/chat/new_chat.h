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

}  // namespace orvina
