#pragma once

namespace orvina {

class QueryChatElementController;
class QuickChatElementController;
class WindowFeaturesController;

// The chat state that actions and keys ask about before they act: whether
// the main window's or the quick window's chat streams, whether the
// library's window is shown, and whether the main window is on its search or
// chat page. Reads only; made once by the composition root, whose
// controllers outlive it.
class ChatState {
public:
    ChatState(const QueryChatElementController& queryChat, const QuickChatElementController& quickChat,
              const WindowFeaturesController& windowFeatures);

    bool queryStreaming() const;
    bool quickStreaming() const;
    bool eitherStreaming() const { return queryStreaming() || quickStreaming(); }
    bool shown() const;
    // The main window on its search (0) or chat (1) page.
    bool onChatPages() const;

private:
    const QueryChatElementController& _queryChat;
    const QuickChatElementController& _quickChat;
    const WindowFeaturesController& _windowFeatures;
};

}  // namespace orvina
