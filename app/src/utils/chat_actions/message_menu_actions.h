#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "src/model/prompts/prompt_model.h"

namespace orvina {

class AskAiController;
class ChatState;
class ChatSwipableGridViewController;
class OrviUserController;
class QueryChatElementController;
class RecorderController;
class WindowFeaturesController;

// Where the Ask-AI list opens: the main window's view (its pop-ups stand in
// it) and the maker of the list shown in the pop-up, given the prompts and
// whether the Send row shows. The composition root makes the one slot and
// the chat page that is up fills it; empty, the list cannot open.
struct AskAiMenuHost {
    std::function<QWidget*()> window;
    std::function<QWidget*(const QList<PromptModel>& prompts, bool showSendRow)> makeList;
    // The chat page that set them; only that page clears them.
    const void* page = nullptr;

    // Closes the topmost pop-up of that window, if any (the send router's
    // close step); false when none was open or no page is up.
    bool closeTopmostPopup() const;
};

// The Ask-AI prompt menu of the main window, on the controllers the
// composition root made; made once by the root and shared.
class MessageMenuActions {
public:
    // The pop-up's box: 262 wide, 310 high from the field, 230 for a message.
    static constexpr int kMenuWidth = 262;
    static constexpr int kFieldMenuHeight = 310;
    static constexpr int kMessageMenuHeight = 230;

    MessageMenuActions(std::shared_ptr<QueryChatElementController> queryChat, std::shared_ptr<OrviUserController> users,
                       std::shared_ptr<WindowFeaturesController> windowFeatures,
                       std::shared_ptr<ChatSwipableGridViewController> swipable, std::shared_ptr<AskAiController> askAi,
                       std::shared_ptr<RecorderController> recorder, std::shared_ptr<AskAiMenuHost> menuHost,
                       std::shared_ptr<const ChatState> chatState);

    // Opens the list from the chat field (forMessage false; needs text, an
    // attachment or a recording) or for a message (needs a thread with
    // turns). Ignored while the main or the quick chat streams. A running
    // recording of the chat field stops, and what the list sends is then a
    // voice question. The chosen prompt applies to askAiMessageValue, or
    // without it to the last answer.
    void openChatPromptMenu(bool forMessage, std::optional<QString> askAiMessageValue = std::nullopt);

private:
    std::shared_ptr<QueryChatElementController> _queryChat;
    std::shared_ptr<OrviUserController> _users;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    std::shared_ptr<ChatSwipableGridViewController> _swipable;
    std::shared_ptr<AskAiController> _askAi;
    std::shared_ptr<RecorderController> _recorder;
    std::shared_ptr<AskAiMenuHost> _menuHost;
    std::shared_ptr<const ChatState> _chatState;
    // Counts openings, so a close step that runs after a newer opening
    // leaves that opening's state alone.
    std::shared_ptr<int> _openings = std::make_shared<int>(0);
};

}  // namespace orvina
