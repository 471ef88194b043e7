#include "main/window_parts_made.h"

namespace orvina {

MainWindowParts mainWindowParts(const ComposedApp& c) {
    return {.clock = c.platform.clock,
            .host = c.host,
            .accesses = c.accesses,
            .clipboard = c.clipboard,
            .queryChat = c.queryChat,
            .windowFeatures = c.windowFeatures,
            .quickChat = c.quickChat,
            .swipable = c.swipable,
            .users = c.users,
            .isLogged = c.isLogged,
            .askAi = c.askAi,
            .recorder = c.recorder,
            .chatState = c.chatState,
            .queryThreads = c.queryThreads,
            .askAiMenu = c.askAiMenu,
            .messageMenuActions = c.messageMenuActions,
            .queryChatActions = c.queryChatActions,
            .hotkeyOperations = c.hotkeyOperations};
}

QuickWindowParts quickWindowParts(const ComposedApp& c) {
    return {.clock = c.platform.clock,
            .host = c.host,
            .accesses = c.accesses,
            .queryChat = c.queryChat,
            .windowFeatures = c.windowFeatures,
            .quickChat = c.quickChat,
            .users = c.users,
            .inlineWriter = c.inlineWriter,
            .recorder = c.recorder,
            .chatState = c.chatState,
            .quickChatActions = c.quickChatActions};
}

SignInWindowParts signInWindowParts(const ComposedApp& c) {
    return {.clock = c.platform.clock, .isLogged = c.isLogged, .users = c.users, .windowFeatures = c.windowFeatures};
}

ListeningWindowParts listeningWindowParts(const ComposedApp& c) {
    return {.clock = c.platform.clock,
            .host = c.host,
            .recorder = c.recorder,
            .windowFeatures = c.windowFeatures,
            .hotkeyOperations = c.hotkeyOperations};
}

}  // namespace orvina
