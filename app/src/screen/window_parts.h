#pragma once

#include <memory>

#include "src/components/record_button/record_button_parts.h"

namespace orvina::platform {
class AuthService;
class HotKeyService;
class WindowManager;
}  // namespace orvina::platform

namespace orvina {

namespace platform {
class Clock;
}
class AccessesController;
class AskAiController;
struct AskAiMenuHost;
class ChatState;
class ChatSwipableGridViewController;
class ClipboardController;
class HostChannels;
class HotkeyOperations;
class InlineWriterController;
class IsLoggedController;
class MessageMenuActions;
class OrviUserController;
class QueryChatActions;
class QueryChatElementController;
class QueryThreadsOperations;
class QuickChatActions;
class QuickChatElementController;
class RecorderController;
class WindowFeaturesController;

// What the main window and its pages use, made by the composition root from
// the objects it owns. Never null. Screens keep the members they use (shared
// so that detached work a page started keeps them after the page goes), or a
// copy of the whole when they build pages later.
struct MainWindowParts {
    // Every timer and wait of the window; the root's, outliving the window.
    platform::Clock& clock;
    // The desktop's services, the root's; they outlive every window.
    platform::WindowManager& windowManager;
    platform::HotKeyService& hotKeys;
    platform::AuthService& auth;
    std::shared_ptr<HostChannels> host;
    std::shared_ptr<AccessesController> accesses;
    std::shared_ptr<ClipboardController> clipboard;
    std::shared_ptr<QueryChatElementController> queryChat;
    std::shared_ptr<WindowFeaturesController> windowFeatures;
    // The quick chat, read by the record chip of the chat's field.
    std::shared_ptr<QuickChatElementController> quickChat;
    std::shared_ptr<ChatSwipableGridViewController> swipable;
    std::shared_ptr<OrviUserController> users;
    std::shared_ptr<IsLoggedController> isLogged;
    std::shared_ptr<AskAiController> askAi;
    std::shared_ptr<RecorderController> recorder;
    std::shared_ptr<const ChatState> chatState;
    std::shared_ptr<QueryThreadsOperations> queryThreads;
    // Where the Ask-AI list opens: set by the chat page that is up.
    std::shared_ptr<AskAiMenuHost> askAiMenu;
    std::shared_ptr<MessageMenuActions> messageMenuActions;
    std::shared_ptr<QueryChatActions> queryChatActions;
    std::shared_ptr<HotkeyOperations> hotkeyOperations;

    RecordButtonParts recordButton() const { return recordButtonPartsOf(*this); }
};

// What the quick window and its two screens use, made by the root likewise.
struct QuickWindowParts {
    // Every timer and wait of the window; the root's, outliving the window.
    platform::Clock& clock;
    std::shared_ptr<HostChannels> host;
    std::shared_ptr<AccessesController> accesses;
    // The main window's chat, read by the record chip and when the quick
    // window hands its chat over.
    std::shared_ptr<QueryChatElementController> queryChat;
    std::shared_ptr<WindowFeaturesController> windowFeatures;
    std::shared_ptr<QuickChatElementController> quickChat;
    std::shared_ptr<OrviUserController> users;
    std::shared_ptr<InlineWriterController> inlineWriter;
    std::shared_ptr<RecorderController> recorder;
    std::shared_ptr<const ChatState> chatState;
    std::shared_ptr<QuickChatActions> quickChatActions;

    RecordButtonParts recordButton() const { return recordButtonPartsOf(*this); }
};

// What the sign-in window uses.
struct SignInWindowParts {
    // Every timer and wait of the window; the root's, outliving the window.
    platform::Clock& clock;
    platform::WindowManager& windowManager;
    platform::AuthService& auth;
    std::shared_ptr<IsLoggedController> isLogged;
    std::shared_ptr<OrviUserController> users;
    std::shared_ptr<WindowFeaturesController> windowFeatures;
};

// What the listening window uses.
struct ListeningWindowParts {
    // Every timer and wait of the window; the root's, outliving the window.
    platform::Clock& clock;
    std::shared_ptr<HostChannels> host;
    std::shared_ptr<RecorderController> recorder;
    std::shared_ptr<WindowFeaturesController> windowFeatures;
    std::shared_ptr<HotkeyOperations> hotkeyOperations;
};

}  // namespace orvina
