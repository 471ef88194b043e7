#pragma once

#include <memory>

namespace orvina {

class AccessesController;
class AskAiController;
struct AskAiMenuHost;
class ChatSwipableGridViewController;
class ClipboardController;
class HostChannels;
class InlineWriterController;
class IsLoggedController;
class OrviUserController;
class QueryChatActions;
class QueryChatElementController;
class QuickChatElementController;
class RecorderController;
class ScreenHotkeySets;
class StreamingStopper;
class WindowFeaturesController;

// The library's long-lived objects, each made once by the composition root
// (composeApp) and handed to the screens and components that use them. The
// members are never null; they are shared pointers so that detached work a
// screen started keeps what it uses after the screen is gone. Listed in the
// order the root makes them: each one only uses those above it.
struct AppControllers {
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
    // The main window's chat actions, one for all its screens.
    std::shared_ptr<QueryChatActions> queryChatActions;
    // Where the Ask-AI list opens: set by the chat page that is up.
    std::shared_ptr<AskAiMenuHost> askAiMenu;
    // The quick and listening windows' keys, while those windows are up.
    std::shared_ptr<ScreenHotkeySets> screenHotkeys;
};

// The set the composition root made, for the code the program reaches with
// no caller to hand it over: hotkey handlers, channel handlers and the
// message rows' actions. Throws std::logic_error before the root has run.
const AppControllers& composedControllers();

}  // namespace orvina
