#include "main/orvina_app.h"

#include "src/model/accesses/accesses_controller.h"
#include "src/model/clipboard/clipboard_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/inline_writer/inline_writer_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/store/streaming_stopper.h"
#include "src/base/host_channels.h"
#include "src/utils/chat_actions/answer_stream.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/utils/hotkeys/screen_hotkey_sets.h"
#include "src/services/query_threads_operations.h"
#include "src/services/quick_threads_operations.h"
#include "src/utils/chat_actions/quick_chat_actions.h"
#include "src/utils/hotkeys/hotkey_actions.h"
#include "src/utils/channels/button_action_channel_method.h"
#include "src/utils/hotkeys/hotkey_operations.h"

namespace orvina {

namespace {

// The store's way to end the main-window chat's streaming state.
class QueryChatStreamingStopper final : public StreamingStopper {
public:
    explicit QueryChatStreamingStopper(std::shared_ptr<QueryChatElementController> chat) : _chat(std::move(chat)) {}
    void streamingStop() override { _chat->streamingStop(); }

private:
    std::shared_ptr<QueryChatElementController> _chat;
};

}  // namespace

ComposedApp::ComposedApp(engine::BinaryMessenger& messenger, PlatformServices services,
                         std::function<double()> viewDevicePixelWidth)
    : platform(services) {
    ComposedApp& c = *this;
    // Each line uses only what the lines above made.
    c.host = std::make_shared<HostChannels>(messenger);
    c.accesses = std::make_shared<AccessesController>(c.host);
    c.isLogged = std::make_shared<IsLoggedController>(c.host);
    c.clipboard = std::make_shared<ClipboardController>();
    c.queryChat = std::make_shared<QueryChatElementController>(platform.clock);
    c.streamingStopper = std::make_shared<QueryChatStreamingStopper>(c.queryChat);
    c.windowFeatures =
        std::make_shared<WindowFeaturesController>(platform.clock, platform.windowManager, c.host,
                                                   std::move(viewDevicePixelWidth));
    c.quickChat = std::make_shared<QuickChatElementController>(platform.clock);
    c.swipable = std::make_shared<ChatSwipableGridViewController>();
    c.users = std::make_shared<OrviUserController>(c.host);
    c.askAi = std::make_shared<AskAiController>();
    c.inlineWriter = std::make_shared<InlineWriterController>();
    c.recorder = std::make_shared<RecorderController>(platform.clock);
    c.chatState = std::make_shared<const ChatState>(*c.queryChat, *c.quickChat, *c.windowFeatures);
    c.newestAnswers = std::make_shared<NewestAnswers>();
    c.queryThreads = std::make_shared<QueryThreadsOperations>(c.platform.clock, c.streamingStopper, c.queryChat,
                                                              c.quickChat, c.users);
    c.quickThreads =
        std::make_shared<QuickThreadsOperations>(c.swipable, c.quickChat, c.queryChat, c.users, c.recorder);
    c.askAiMenu = std::make_shared<AskAiMenuHost>();
    c.messageMenuActions = std::make_shared<MessageMenuActions>(c.queryChat, c.users, c.windowFeatures, c.swipable,
                                                                c.askAi, c.recorder, c.askAiMenu, c.chatState);
    c.queryChatActions =
        std::make_shared<QueryChatActions>(platform.clock, c.queryChat, c.recorder, c.windowFeatures, c.swipable,
                                           c.users, c.askAi, c.askAiMenu, c.queryThreads, c.newestAnswers, c.chatState);
    c.quickChatActions = std::make_shared<QuickChatActions>(
        platform.clock, c.clipboard, c.inlineWriter, c.host, c.windowFeatures, c.recorder, c.quickChat, c.quickThreads,
        c.queryThreads, c.queryChatActions, c.queryChat, c.users, c.chatState, c.newestAnswers);
    c.buttonActions = std::make_shared<const ButtonActionChannelMethod>(
        c.host, c.accesses, c.clipboard, c.inlineWriter, c.users, c.recorder, c.windowFeatures, c.queryChat,
        c.quickChat, c.queryChatActions, c.quickChatActions);
    c.hotkeyActions = std::make_shared<HotkeyActions>(
        platform.clock, platform.windowManager, *c.host, *c.accesses, *c.askAi, *c.swipable, *c.isLogged, *c.users,
        *c.recorder, *c.windowFeatures, *c.askAiMenu, *c.chatState, c.queryChatActions, c.quickChatActions);
    c.hotkeyOperations = std::make_shared<HotkeyOperations>(
        platform.clock, platform.hotKeys, *c.host, *c.accesses, *c.askAi, *c.inlineWriter, *c.users, *c.queryChat,
        *c.quickChat, *c.recorder,
        *c.windowFeatures, *c.askAiMenu, *c.chatState, c.hotkeyActions, c.queryChatActions, c.quickChatActions,
        c.messageMenuActions);
    c.screenHotkeys = std::make_shared<ScreenHotkeySets>(platform.clock, *c.windowFeatures, c.hotkeyOperations);
}

}  // namespace orvina
