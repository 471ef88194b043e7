#pragma once

#include <functional>
#include <memory>

#include "engine/binary_messenger.h"
#include "main/platform_services.h"

namespace orvina {

class AccessesController;
class AskAiController;
class ButtonActionChannelMethod;
struct AskAiMenuHost;
class ChatState;
class ChatSwipableGridViewController;
class ClipboardController;
class HostChannels;
class HotkeyActions;
class HotkeyOperations;
class InlineWriterController;
class IsLoggedController;
class MessageMenuActions;
class NewestAnswers;
class OrviUserController;
class QueryChatActions;
class QueryChatElementController;
class QuickChatElementController;
class QueryThreadsOperations;
class QuickChatActions;
class QuickThreadsOperations;
class RecorderController;
class ScreenHotkeySets;
class StreamingStopper;
class WindowFeaturesController;

// The composition root: makes the library's side of the host channels and
// every long-lived controller and action once, each handed what it uses of
// those made before it, and owns them. viewDevicePixelWidth gives the width
// of the library's view in device pixels. messenger and the services must
// outlive it.
//
// Lifetimes: the members are never null once the constructor has run. They
// are listed in the order they are made, and each only uses those above it;
// they go in the opposite order (the receivers and actions before the
// controllers they reach, the host channels last). They are shared pointers
// so that detached work a screen or handler started keeps what it uses after
// the screen is gone; the root itself outlives every view (the program keeps
// it until the process ends).
class ComposedApp {
public:
    ComposedApp(engine::BinaryMessenger& messenger, PlatformServices services,
                std::function<double()> viewDevicePixelWidth = {});
    ComposedApp(const ComposedApp&) = delete;
    ComposedApp& operator=(const ComposedApp&) = delete;

    // The desktop's services, owned by whoever made the root; handed down.
    const PlatformServices platform;
    // Made first and gone last: every controller below calls the host.
    std::shared_ptr<HostChannels> host;
    std::shared_ptr<AccessesController> accesses;
    std::shared_ptr<IsLoggedController> isLogged;
    std::shared_ptr<ClipboardController> clipboard;
    std::shared_ptr<QueryChatElementController> queryChat;
    // The store's way to end the main-window chat's streaming state.
    std::shared_ptr<StreamingStopper> streamingStopper;
    std::shared_ptr<WindowFeaturesController> windowFeatures;
    std::shared_ptr<QuickChatElementController> quickChat;
    std::shared_ptr<ChatSwipableGridViewController> swipable;
    std::shared_ptr<OrviUserController> users;
    std::shared_ptr<AskAiController> askAi;
    std::shared_ptr<InlineWriterController> inlineWriter;
    std::shared_ptr<RecorderController> recorder;
    // What actions and keys ask before they act: either chat streaming, the
    // window shown, the main window on its chat pages.
    std::shared_ptr<const ChatState> chatState;
    // Each chat's newest answer, which a new answer of that chat supersedes.
    std::shared_ptr<NewestAnswers> newestAnswers;
    // The store writes that go with the main window's chat changes, one for
    // every screen and action.
    std::shared_ptr<QueryThreadsOperations> queryThreads;
    // The store writes that go with the quick chat's changes, likewise.
    std::shared_ptr<QuickThreadsOperations> quickThreads;
    // Where the Ask-AI list opens: set by the chat page that is up.
    std::shared_ptr<AskAiMenuHost> askAiMenu;
    // The main window's Ask-AI prompt menu, one for its field and messages.
    std::shared_ptr<MessageMenuActions> messageMenuActions;
    // The main window's chat actions, one for all its screens.
    std::shared_ptr<QueryChatActions> queryChatActions;
    // The quick and listening windows' chat actions, one for their views,
    // keys and handlers.
    std::shared_ptr<QuickChatActions> quickChatActions;
    // The receiver of the selection bar's buttons and the prompt menu's
    // choice, installed once the user is signed in. The host channels keep
    // its handler and outlive it; a call that comes after it has gone is
    // answered with null and does nothing.
    std::shared_ptr<const ButtonActionChannelMethod> buttonActions;
    // What the user's and the prompts' hotkeys do, and the key sets.
    std::shared_ptr<HotkeyActions> hotkeyActions;
    std::shared_ptr<HotkeyOperations> hotkeyOperations;
    // The quick and listening windows' keys, while those windows are up.
    std::shared_ptr<ScreenHotkeySets> screenHotkeys;
};

}  // namespace orvina
