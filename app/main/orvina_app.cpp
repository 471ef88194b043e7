#include "main/orvina_app.h"

#include "src/model/accesses/accesses_controller.h"
#include "src/model/clipboard/clipboard_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/inline_writer/inline_writer_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/store/streaming_stopper.h"
#include "src/base/host_channels.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/utils/hotkeys/screen_hotkey_sets.h"
#include "src/base/registry.h"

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

void registerControllers(engine::BinaryMessenger& messenger, std::function<double()> viewDevicePixelWidth) {
    auto& registry = Registry::instance();
    registry.put(std::make_shared<HostChannels>(messenger));
    registry.put(std::make_shared<AccessesController>());
    registry.put(std::make_shared<IsLoggedController>());
    registry.put(std::make_shared<ClipboardController>());
    auto queryChat = std::make_shared<QueryChatElementController>();
    registry.put(queryChat);
    registry.put<StreamingStopper>(std::make_shared<QueryChatStreamingStopper>(queryChat));
    registry.put(std::make_shared<WindowFeaturesController>(std::move(viewDevicePixelWidth)));
    registry.put(std::make_shared<QuickChatElementController>());
    registry.put(std::make_shared<ChatSwipableGridViewController>());
    registry.put(std::make_shared<OrviUserController>());
    registry.put(std::make_shared<AskAiController>());
    registry.put(std::make_shared<InlineWriterController>());
    registry.put(std::make_shared<RecorderController>());
    // The main window's chat actions, shared by the screens (after the controllers they use).
    registry.put(std::make_shared<QueryChatActions>());
    // The quick and listening windows' keys, while those windows are up.
    registry.put(std::make_shared<ScreenHotkeySets>(registry.find<WindowFeaturesController>()));
}

}  // namespace orvina
