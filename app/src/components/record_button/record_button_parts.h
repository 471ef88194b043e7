#pragma once

#include <memory>

namespace orvina {

namespace platform {
class Clock;
}

class AccessesController;
class IdTokenProvider;
class ChatState;
class OrviUserController;
class QueryChatElementController;
class QuickChatElementController;
class RecorderController;
class WindowFeaturesController;

// What the record chip uses, made by the window that shows it. Never null.
struct RecordButtonParts {
    // Times the chip's animations and its elapsed count; outlives the chip.
    platform::Clock& clock;
    // Signs the dictation's request; outlives the chip.
    IdTokenProvider& idTokens;
    std::shared_ptr<RecorderController> recorder;
    std::shared_ptr<QueryChatElementController> queryChat;
    std::shared_ptr<QuickChatElementController> quickChat;
    std::shared_ptr<const ChatState> chatState;
    std::shared_ptr<WindowFeaturesController> windowFeatures;
    std::shared_ptr<AccessesController> accesses;
    std::shared_ptr<OrviUserController> users;
};

// The chip's parts out of a window's parts, which hold members of the same names.
template <class WindowParts>
RecordButtonParts recordButtonPartsOf(const WindowParts& w) {
    return {w.clock, w.idTokens, w.recorder, w.queryChat, w.quickChat, w.chatState, w.windowFeatures, w.accesses, w.users};
}

}  // namespace orvina
