#include "src/utils/channels/button_action_channel_method.h"

#include <stdexcept>

#include "engine/channel_payloads.h"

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
#include "src/components/dialog/failure_notice.h"

namespace orvina {

namespace {

QCoro::Task<> handleWith(const ButtonActionChannelMethod::Uses& c, engine::MethodCall call);

// Takes a copy of what the flows use, so the flow keeps it until it ends.
QCoro::Task<> answerWhenHandled(ButtonActionChannelMethod::Uses uses, engine::MethodCall call,
                                engine::MethodResult result) {
    const QString method = call.method;
    try {
        co_await handleWith(uses, std::move(call));
    } catch (...) {
        reportUnhandled(std::current_exception());
        // Names the method only, never the texts it carried.
        result.error(QStringLiteral("buttonActionFailed"), QStringLiteral("%1 could not be handled").arg(method));
        co_return;
    }
    result.success();
}

// The prompt menu's choice: the quick window's question becomes the prompt's
// text and the selection, and a quick chat with that prompt starts. The
// menu sends the prompt's ID and text as the action and its type.
QCoro::Task<> selectedBarToAssistant(const ButtonActionChannelMethod::Uses& c, channels::ButtonActionArgs choice) {
    OrviUserController& users = *c.users;
    auto promptOf = [&] {
        return users.getPromptFromPromptId(PromptId(choice.action.trimmed()), choice.actionType.trimmed());
    };
    const PromptModel prompt = promptOf();
    const QString selected = c.inlineWriter->inlineDataModel().selectedText.value_or(QString());
    c.quickChat->getQuickChatTextEditingController().setText(prompt.promptText + QLatin1Char('\n') + selected);
    std::shared_ptr<QuickChatActions> actions = c.quickChatActions;
    co_await actions->addNewQuickChat(std::nullopt, promptOf(), true);
}

// "Write with Orvina": a new main-window chat with the selection in its input.
void textActionWrite(const ButtonActionChannelMethod::Uses& c, AIModel model, AICreativity creativity) {
    c.queryChatActions->addNewChat(creativity, model);
    c.queryChat->chatTextController().setText(c.clipboard->clipboardText);
    c.windowFeatures->setQueryWindow(1, true, 0, c.users->orviUser());
}

// Dictation: with the microphone granted, the quick window's question becomes
// the front application's selection and the listening window comes up.
QCoro::Task<> orvinaDictation(const ButtonActionChannelMethod::Uses& c) {
    // Held across the waits.
    std::shared_ptr<AccessesController> accesses = c.accesses;
    std::shared_ptr<HostChannels> host = c.host;
    std::shared_ptr<QuickChatElementController> quickChat = c.quickChat;
    std::shared_ptr<RecorderController> recorder = c.recorder;
    std::shared_ptr<WindowFeaturesController> windowFeatures = c.windowFeatures;
    std::shared_ptr<OrviUserController> users = c.users;
    auto asking = accesses->sendMicrophonePermission();
    co_await asking;
    if (!accesses->isMicrophoneGranted) co_return;
    auto reading = host->textActionsDirectlyPrompts();
    const std::optional<QString> selection = co_await reading;
    if (selection) quickChat->getQuickChatTextEditingController().setText(*selection);
    auto starting = recorder->audioRecordStart();
    co_await starting;
    windowFeatures->setListeningWindow(users->orviUser(), ListeningScreenCreator::textAction);
}

// The flow each method starts, with the call's five texts and the model
// and creativity read before it.
struct Route {
    QLatin1String method;
    QCoro::Task<> (*run)(const ButtonActionChannelMethod::Uses& c, channels::ButtonActionArgs arguments, AIModel model,
                         AICreativity creativity);
};

const Route kRoutes[] = {
    {channels::kSelectedBarToAssistant,
     [](const ButtonActionChannelMethod::Uses& c, channels::ButtonActionArgs arguments, AIModel,
        AICreativity) -> QCoro::Task<> {
         try {
             auto starting = selectedBarToAssistant(c, std::move(arguments));
             co_await starting;
         } catch (...) {
             tellUserOfFailure(QStringLiteral("The selection was not sent to the assistant"), std::current_exception());
         }
     }},
    {channels::kTextActionWrite,
     [](const ButtonActionChannelMethod::Uses& c, channels::ButtonActionArgs, AIModel model,
        AICreativity creativity) -> QCoro::Task<> {
         runGuarded([&] { textActionWrite(c, model, creativity); });
         co_return;
     }},
    {channels::kOrvinaDictation,
     [](const ButtonActionChannelMethod::Uses& c, channels::ButtonActionArgs, AIModel, AICreativity) -> QCoro::Task<> {
         auto dictating = orvinaDictation(c);
         co_await dictating;
     }},
};

const Route* routeOf(QStringView method) {
    for (const Route& route : kRoutes)
        if (method == route.method) return &route;
    return nullptr;
}

}  // namespace

bool ButtonActionChannelMethod::handles(const QString& method) { return routeOf(method) != nullptr; }

ButtonActionChannelMethod::ButtonActionChannelMethod(
    std::shared_ptr<HostChannels> host, std::shared_ptr<AccessesController> accesses,
    std::shared_ptr<ClipboardController> clipboard, std::shared_ptr<InlineWriterController> inlineWriter,
    std::shared_ptr<OrviUserController> users, std::shared_ptr<RecorderController> recorder,
    std::shared_ptr<WindowFeaturesController> windowFeatures, std::shared_ptr<QueryChatElementController> queryChat,
    std::shared_ptr<QuickChatElementController> quickChat, std::shared_ptr<QueryChatActions> queryChatActions,
    std::shared_ptr<QuickChatActions> quickChatActions)
    : _uses{std::move(host),      std::move(accesses),         std::move(clipboard),       std::move(inlineWriter),
            std::move(users),     std::move(recorder),         std::move(windowFeatures),  std::move(queryChat),
            std::move(quickChat), std::move(queryChatActions), std::move(quickChatActions)} {}

void ButtonActionChannelMethod::channelMethod() const {
    // The host channels keep the handler, so it reaches this object by
    // address (a copy would own the channels it lives in); each call takes
    // its own copy of what the flows use.
    _uses.host->setButtonActionHandler(
        [this, alive = std::weak_ptr<int>(_alive)](const engine::MethodCall& call, engine::MethodResult result) {
            if (alive.expired()) {
                result.success();
                return;
            }
            answerWhenHandled(_uses, call, std::move(result));
        });
}

namespace {

// Handles one call (without answering it). Throws when the fifth argument is
// missing or not a text.
QCoro::Task<> handleWith(const ButtonActionChannelMethod::Uses& c, engine::MethodCall call) {
    OrviUserController& users = *c.users;
    // Read first, as the flows that start below use them.
    const AIModel model = users.getAiModel();
    const AICreativity creativity = users.getAiCreativity();

    std::optional<channels::ButtonActionArgs> arguments = channels::ButtonActionArgs::decode(call.arguments);
    if (!arguments) throw std::invalid_argument("the selected text (fifth argument) is missing");
    c.clipboard->updateClipboard(arguments->selectedText);
    c.host->closeSelectionButton();

    if (const Route* route = routeOf(call.method)) {
        auto running = route->run(c, std::move(*arguments), model, creativity);
        co_await running;
    }
}

}  // namespace

}  // namespace orvina
