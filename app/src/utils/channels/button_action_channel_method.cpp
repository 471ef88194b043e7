#include "src/utils/channels/button_action_channel_method.h"

#include <stdexcept>

#include "src/model/accesses/accesses_controller.h"
#include "src/model/clipboard/clipboard_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/inline_writer/inline_writer_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/base/host_channels.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/utils/chat_actions/quick_chat_actions.h"
#include "src/base/error_guard.h"
#include "src/base/registry.h"

namespace orvina {

namespace {

QCoro::Task<> answerWhenHandled(engine::MethodCall call, engine::MethodResult result) {
    const QString method = call.method;
    try {
        co_await ButtonActionChannelMethod::handle(std::move(call));
    } catch (...) {
        reportUnhandled(std::current_exception());
        // Names the method only, never the texts it carried.
        result.error(QStringLiteral("buttonActionFailed"), QStringLiteral("%1 could not be handled").arg(method));
        co_return;
    }
    result.success();
}

// The prompt menu's choice: the quick window's question becomes the prompt's
// text and the selection, and a quick chat with that prompt starts.
QCoro::Task<> selectedBarToAssistant(engine::Value items) {
    auto& registry = Registry::instance();
    auto& users = registry.find<OrviUserController>();
    auto promptOf = [&] {
        return users.getPromptFromPromptId(items.at(0).toString().trimmed(), items.at(1).toString().trimmed());
    };
    const PromptModel prompt = promptOf();
    const QString selected = registry.find<InlineWriterController>().inlineDataModel().selectedText.value_or(QString());
    registry.find<QuickChatElementController>().getQuickChatTextEditingController().setText(
        prompt.promptText + QLatin1Char('\n') + selected);
    auto actions = std::make_shared<QuickChatActions>();
    co_await actions->addNewQuickChat(std::nullopt, promptOf());
}

// "Write with Orvina": a new main-window chat with the selection in its input.
void textActionWrite(AIModel model, AICreativity creativity) {
    auto& registry = Registry::instance();
    auto& users = registry.find<OrviUserController>();
    registry.find<QueryChatActions>().addNewChat(creativity, model);
    registry.find<QueryChatElementController>().chatTextController().setText(
        registry.find<ClipboardController>().clipboardText);
    registry.find<WindowFeaturesController>().setQueryWindow(1, true, 0, users.orviUser());
}

// Dictation: with the microphone granted, the quick window's question becomes
// the front application's selection and the listening window comes up.
QCoro::Task<> orvinaDictation() {
    auto& registry = Registry::instance();
    auto& accesses = registry.find<AccessesController>();
    auto asking = accesses.sendMicrophonePermission();
    co_await asking;
    if (!accesses.isMicrophoneGranted) co_return;
    auto reading = registry.find<HostChannels>().textActionsDirectlyPrompts();
    const std::optional<QString> selection = co_await reading;
    if (selection) registry.find<QuickChatElementController>().getQuickChatTextEditingController().setText(*selection);
    if (auto recorder = registry.findShared<RecorderController>()) {
        auto starting = recorder->audioRecordStart();
        co_await starting;
    }
    registry.find<WindowFeaturesController>().setListeningWindow(registry.find<OrviUserController>().orviUser(),
                                                                 ListeningScreenCreator::textAction);
}

}  // namespace

void ButtonActionChannelMethod::channelMethod() {
    Registry::instance().find<HostChannels>().setButtonActionHandler(
        [](const engine::MethodCall& call, engine::MethodResult result) {
            answerWhenHandled(call, std::move(result));
        });
}

QCoro::Task<> ButtonActionChannelMethod::handle(engine::MethodCall call) {
    auto& registry = Registry::instance();
    auto& users = registry.find<OrviUserController>();
    // Read first, as the flows that start below use them.
    const AIModel model = users.getAiModel();
    const AICreativity creativity = users.getAiCreativity();

    const engine::Value& selected = call.arguments.at(4);
    if (!selected.isString()) throw std::invalid_argument("the selected text (fifth argument) is missing");
    registry.find<ClipboardController>().updateClipboard(selected.toString());
    registry.find<HostChannels>().closeSelectionButton();

    const QString& method = call.method;
    if (method == host_calls::selectedBarToAssistant) {
        try {
            auto starting = selectedBarToAssistant(call.arguments);
            co_await starting;
        } catch (...) {}
    } else if (method == host_calls::textActionWrite) {
        runGuarded([&] { textActionWrite(model, creativity); });
    } else if (method == host_calls::orvinaDictation) {
        auto dictating = orvinaDictation();
        co_await dictating;
    }
}

}  // namespace orvina
