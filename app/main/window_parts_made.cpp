#include "main/window_parts_made.h"

namespace orvina {

MainWindowParts mainWindowParts(const ComposedApp& c) {
    return {.clock = c.platform.clock,
            .windowManager = c.platform.windowManager,
            .hotKeys = c.platform.hotKeys,
            .auth = c.platform.auth,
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
    return {.clock = c.platform.clock,
            .windowManager = c.platform.windowManager,
            .auth = c.platform.auth,
            .isLogged = c.isLogged,
            .users = c.users,
            .windowFeatures = c.windowFeatures};
}

ListeningWindowParts listeningWindowParts(const ComposedApp& c) {
    return {.clock = c.platform.clock,
            .host = c.host,
            .recorder = c.recorder,
            .windowFeatures = c.windowFeatures,
            .hotkeyOperations = c.hotkeyOperations};
}

StartupParts startupParts(const ComposedApp& c) {
    return {.clock = c.platform.clock,
            .windowManager = c.platform.windowManager,
            .hotKeys = c.platform.hotKeys,
            .auth = c.platform.auth,
            .isLogged = *c.isLogged,
            .users = *c.users,
            .windowFeatures = *c.windowFeatures,
            .queryChat = *c.queryChat};
}

MainAreaParts mainAreaParts(const ComposedApp& c) {
    return {.windowManager = c.platform.windowManager,
            .isLogged = *c.isLogged,
            .windowFeatures = *c.windowFeatures,
            .mainWindow = mainWindowParts(c),
            .quickWindow = quickWindowParts(c),
            .signInWindow = signInWindowParts(c),
            .listeningWindow = listeningWindowParts(c)};
}

MiddleWareParts middleWareParts(const ComposedApp& c) {
    return {.windowManager = c.platform.windowManager,
            .streamingStopper = c.streamingStopper,
            .host = *c.host,
            .isLogged = *c.isLogged,
            .clipboard = *c.clipboard,
            .windowFeatures = *c.windowFeatures,
            .queryChat = *c.queryChat,
            .users = *c.users,
            .inlineWriter = *c.inlineWriter,
            .buttonActions = *c.buttonActions,
            .hotkeyActions = c.hotkeyActions,
            .hotkeyOperations = c.hotkeyOperations,
            .mainArea = mainAreaParts(c)};
}

RootAppParts rootAppParts(const ComposedApp& c) {
    return {.clock = c.platform.clock,
            .buttonActions = *c.buttonActions,
            .host = *c.host,
            .isLogged = *c.isLogged,
            .windowFeatures = *c.windowFeatures,
            .users = *c.users,
            .accesses = c.accesses,
            .hotkeyOperations = c.hotkeyOperations,
            .middleWare = middleWareParts(c)};
}

RootViewParts rootViewParts(const ComposedApp& c) {
    return {.clock = c.platform.clock, .windowManager = c.platform.windowManager, .root = rootAppParts(c)};
}

}  // namespace orvina
