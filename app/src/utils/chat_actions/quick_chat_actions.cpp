#include "src/utils/chat_actions/quick_chat_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QUuid>

#include "src/model/clipboard/clipboard_controller.h"
#include "platform/core/clock.h"
#include "platform/recorder/audio_recorder.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/enums/enum_names.h"
#include "src/model/inline_writer/inline_writer_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/ai/assistant_answer_reader.h"
#include "src/services/ai/orvina_assistant_services.h"
#include "src/services/ai/orvina_dictation_services.h"
#include "src/services/query_threads_operations.h"
#include "src/services/quick_threads_operations.h"
#include "src/base/host_channels.h"
#include "src/utils/chat_actions/answer_stream.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/base/error_guard.h"
#include "src/model/formatter/formatter_functions.h"
#include "src/components/dialog/failure_notice.h"

namespace orvina {

using platform::http::StreamedReply;

namespace {

const QString kUsageActionPrefix = QStringLiteral("OrvinaAssistant-");
// The sound asset "assets/voices/voice_to_clipboard_completed.wav", built into the library.
const QString kCompletedSound = QStringLiteral("qrc:/voices/voice_to_clipboard_completed.wav");
constexpr double kCompletedSoundVolume = 0.35;

// A quick answer's target: each revealed step is added to the quick
// answer in memory only (the store keeps the question and the empty
// answer). Leaving the long window ends the answer with what has arrived;
// at its end the result window shows and the answer becomes the text to
// write back, a failure's error text being stored instead.
class QuickChatAnswer final : public AnswerTarget {
public:
    QuickChatAnswer(std::shared_ptr<QuickChatElementController> quickChat,
                    std::shared_ptr<WindowFeaturesController> windowFeatures,
                    std::shared_ptr<InlineWriterController> inlineWriter,
                    std::shared_ptr<QuickThreadsOperations> operations)
        : _quickChat(std::move(quickChat)),
          _windowFeatures(std::move(windowFeatures)),
          _inlineWriter(std::move(inlineWriter)),
          _operations(std::move(operations)) {}

    // Ends the streaming state as soon as the long window is left, while
    // the answer streams.
    void watchWindow(std::weak_ptr<AnswerStream> stream) {
        _windowFeatures->listen(_windowWatch.get(), [this, stream] {
            auto s = stream.lock();
            if (s && s->streaming() && !onLongWindow()) _quickChat->streamingStop();
        });
    }

    bool chatStreaming() const override { return _quickChat->heldQuickChatElement()->isStreaming; }
    QString& pendingText() override { return _quickChat->messageFlow(); }
    void endStreaming(bool whole) override {
        if (whole)
            _quickChat->streamingComplete();
        else
            _quickChat->streamingStop();
    }
    bool keepsListening() const override { return onLongWindow(); }
    void listeningCut(bool superseded) override {
        if (!superseded) _quickChat->streamingStop();
        _windowWatch.reset();
        if (longWindowShown()) {
            _switchedToResult = true;
            showResultWindow();
        }
    }
    void listenerDone() override { _windowWatch.reset(); }

    QCoro::Task<bool> begin() override { co_return true; }
    QCoro::Task<bool> revealed(const QString& step) override {
        if (!step.isEmpty()) _quickChat->updateQuickBotAnswer(step);
        co_return true;
    }
    QCoro::Task<> finished(AnswerEnd end) override {
        QuickChatElementController& quick = *_quickChat;
        if (end.failed) {
            const ApiErrorType error = ApiErrorType::generalError;
            QString text = ApiErrorTypeExtension::errorText(error);
            if (!quick.getBotAnswerText().isEmpty()) text.prepend(QStringLiteral("\n\n"));
            co_await _operations->updateQuickBotAnswer(error, text);
        }
        // The text to write back; the notice of a cut answer is only shown.
        const QString answerText = quick.getBotAnswerText();
        if (end.cut) quick.updateQuickBotAnswer(QStringLiteral("\n\n") + AssistantAnswerReader::kCutNotice);
        const bool showResult = longWindowShown();
        if (showResult) showResultWindow();
        // An answer cut short by a stop on the long window has switched
        // already; its text is whole now, so it still becomes the text to
        // write back.
        if ((showResult || _switchedToResult) && !end.failed) _inlineWriter->inlineDataResult(answerText);
    }

private:
    bool onLongWindow() const { return _windowFeatures->windowFeatures.windowType == WindowType::quickWindowLong; }
    bool longWindowShown() const { return onLongWindow() && _windowFeatures->windowFeatures.isShow; }
    void showResultWindow() { _windowFeatures->setQuickWindow(true, WindowType::quickWindowResult); }

    std::shared_ptr<QuickChatElementController> _quickChat;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    std::shared_ptr<InlineWriterController> _inlineWriter;
    std::shared_ptr<QuickThreadsOperations> _operations;
    // The listener switched to the result window before the typing ended.
    bool _switchedToResult = false;
    // Gone with the listener.
    std::unique_ptr<QObject> _windowWatch = std::make_unique<QObject>();
};

}  // namespace

QuickChatActions::QuickChatActions(
    platform::Clock& clock, IdTokenProvider& idTokens, std::shared_ptr<ClipboardController> clipboard,
    std::shared_ptr<InlineWriterController> inlineWriter, std::shared_ptr<HostChannels> host,
    std::shared_ptr<WindowFeaturesController> windowFeatures, std::shared_ptr<RecorderController> recorder,
    std::shared_ptr<QuickChatElementController> quickChat, std::shared_ptr<QuickThreadsOperations> quickThreads,
    std::shared_ptr<QueryThreadsOperations> queryThreads, std::shared_ptr<QueryChatActions> queryChatActions,
    std::shared_ptr<QueryChatElementController> queryChat, std::shared_ptr<OrviUserController> users,
    std::shared_ptr<const ChatState> chatState, std::shared_ptr<NewestAnswers> newestAnswers)
    : _clock(clock),
      _idTokens(idTokens),
      _clipboard(std::move(clipboard)),
      _inlineWriter(std::move(inlineWriter)),
      _host(std::move(host)),
      _windowFeatures(std::move(windowFeatures)),
      _recorder(std::move(recorder)),
      _quickChat(std::move(quickChat)),
      _quickThreadsOperations(std::move(quickThreads)),
      _queryThreadsOperations(std::move(queryThreads)),
      _queryChatActions(std::move(queryChatActions)),
      _queryChat(std::move(queryChat)),
      _users(std::move(users)),
      _chatState(std::move(chatState)),
      _newestAnswers(std::move(newestAnswers)) {}

QuickChatActions::~QuickChatActions() = default;

// ---- a quick chat ----

QCoro::Task<> QuickChatActions::addNewQuickChat(std::optional<bool> isVoice, std::optional<PromptModel> prompt,
                                                bool fromCapture) {
    const bool voice = isVoice.value_or(_recorder->isRecordAreaActive());
    if (!voice && _quickChat->getQuickChatText().isEmpty()) co_return;
    if (!fromCapture) {
        _inlineWriter->forgetCapture();
        if (_host) _host->forgetTextCapture();
    }
    co_await _quickThreadsOperations->setNewChatToQuickThreads(voice, prompt);
    _windowFeatures->setQuickWindow(true, WindowType::quickWindowLong, _users->orviUser());
    if (voice) {
        co_await sendVoiceMessage();
    } else {
        co_await sendAssistantMessage(std::move(prompt));
    }
}

QCoro::Task<> QuickChatActions::sendAssistantMessage(std::optional<PromptModel> prompt) {
    if (_chatState->quickStreaming()) co_return;
    const AIModel model = prompt ? prompt->promptAiModel : _quickChat->heldQuickChatElement()->thread->threadAIModel;
    const AICreativity creativity =
        prompt ? prompt->promptCreativity : _queryChat->queryChatElement()->thread->threadAICreativity;
    // The question alone: no thread and no threadNo go with it.
    QList<ThreadItemPtr> items;
    items.append(_quickChat->quickUserItem());
    AssistantRequestObject result = co_await OrvinaAssistantServices::orvinaAssistantRequest(
        _clock, _idTokens, creativity, model, items, _users->getUserEmail(), _users->getOrviUserNo(),
        _queryThreadsOperations);
    if (result.statusCode == kAssistantStatusOk) {
        try {
            quickAssistantAnswerListenOperation(result.tokenCount, result.aiModel, model, result.response);
        } catch (...) {
            tellUserOfFailure(QStringLiteral("The answer could not be shown"), std::current_exception());
        }
        co_return;
    }
    usageLimitAlert(result.statusCode == kAssistantStatusRefused ? ApiErrorType::contentLengthExceeded
                                                                 : ApiErrorType::generalError);
}

void QuickChatActions::quickAssistantAnswerListenOperation(qint64 tokenCount, std::optional<AIModel> relayModel,
                                                           AIModel requestedModel,
                                                           std::shared_ptr<StreamedReply> response) {
    if (!response) throw std::invalid_argument("no provider response to listen to");
    const AIModel parserModel = relayModel.value_or(requestedModel);
    auto target =
        std::make_shared<QuickChatAnswer>(_quickChat, _windowFeatures, _inlineWriter, _quickThreadsOperations);
    const std::shared_ptr<AnswerStream> stream =
        AnswerStream::claim(_clock, *_newestAnswers, AnswerStream::Chat::quick, target, requestedModel,
                            AnswerStream::WhenSuperseded::stops);
    _quickChat->streamingStart();
    target->watchWindow(stream);
    AnswerStream::start(stream, AssistantAnswerReader(std::move(response), parserModel),
                        UsageReport(_clock, _idTokens, tokenCount, kUsageActionPrefix + enumName(parserModel), _users));
}

void QuickChatActions::usageLimitAlert(ApiErrorType error) {
    _quickChat->streamingStop();
    runDetached(_quickThreadsOperations->updateQuickBotAnswer(error, ApiErrorTypeExtension::errorText(error)));
}

QCoro::Task<> QuickChatActions::sendVoiceMessage() {
    if (_chatState->quickStreaming()) co_return;
    co_await _recorder->audioRecordStop();
    const std::optional<QString> transcript = co_await transcribeLastRecording();
    if (!transcript) co_return;
    co_await _quickThreadsOperations->updateQuickUserQuestion(*transcript);
    co_await sendAssistantMessage();
}

QCoro::Task<std::optional<QString>> QuickChatActions::transcribeLastRecording() {
    return OrvinaDictationServices::orvinaDictationRequest(_clock, _idTokens, _recorder->lastRecordingPath(),
                                                           _users->getOrviUserNo());
}

// ---- continuing in the main window ----

QCoro::Task<> QuickChatActions::continueInQueryChat() {
    co_await _quickThreadsOperations->saveMiniThreadToChatThread();
    _windowFeatures->setQueryWindow(1, true, 1, _users->orviUser());
}

QCoro::Task<> QuickChatActions::quickChatPromptHotkeyFunction(PromptModel prompt) {
    if (_chatState->eitherStreaming()) {
        _queryChat->streamingStop();
        _quickChat->streamingStop();
    }
    const WindowType type = _windowFeatures->windowFeatures.windowType;
    const bool answerWindow = type == WindowType::quickWindowLong || type == WindowType::quickWindowResult;
    if (!answerWindow || _quickChat->isVoice()) co_return;
    co_await continueInQueryChatWithPrompt(std::move(prompt));
}

QCoro::Task<> QuickChatActions::continueInQueryChatWithPrompt(PromptModel prompt) {
    _queryChatActions->addNewChat(prompt.promptCreativity, prompt.promptAiModel);
    MessageContents contents =
        FormatterFunctions::messageContentBuilder(_quickChat->getBotAnswerText(), {.prompt = prompt});
    co_await _queryThreadsOperations->appendQuestionTurns(false, std::move(contents));
    _windowFeatures->setQueryWindow(1, true, 1, _users->orviUser());
    if (const std::optional<MessagePlace> answer = _queryChatActions->lastAnswerPlace())
        co_await _queryChatActions->assistantRequest(*answer);
}

// ---- the listening window's clipboard actions ----

QCoro::Task<> QuickChatActions::listeningScreenClipboardOperation() {
    if (_windowFeatures->listeningScreenCreator == ListeningScreenCreator::textAction) {
        co_await voiceToAiThenClipboard();
    } else {
        co_await voiceToClipboard();
    }
}

QCoro::Task<std::optional<QString>> QuickChatActions::dictateToClipboardStart() {
    if (_chatState->quickStreaming()) co_return std::nullopt;
    co_await _recorder->audioRecordStop();
    _windowFeatures->setQueryWindow(1, false, 0);
    co_return co_await transcribeLastRecording();
}

QCoro::Task<> QuickChatActions::voiceToClipboard() {
    const std::optional<QString> transcript = co_await dictateToClipboardStart();
    if (!transcript) co_return;
    // The transcript becomes a quick question of its own: appended to the
    // last one, it would change an unrelated stored quick chat.
    co_await _quickThreadsOperations->setNewChatToQuickThreads(true, std::nullopt);
    co_await _quickThreadsOperations->updateQuickUserQuestion(*transcript);
    QApplication::clipboard()->setText(*transcript);
    gongSound();
}

QCoro::Task<> QuickChatActions::voiceToAiThenClipboard() {
    const std::optional<QString> transcript = co_await dictateToClipboardStart();
    if (!transcript) co_return;
    const QString spoken = *transcript;
    const QString captured = _clipboard->clipboardText;
    QApplication::clipboard()->setText(QString());

    PromptModel prompt{};
    prompt.promptCategory = PromptCategory::user;
    prompt.promptText = spoken;
    prompt.promptCreativity = AICreativity::medium;
    prompt.promptAiModel = AIModel::gpt35;
    prompt.promptHotkey = QString();
    auto message = std::make_shared<MessageModel>();
    message->messageOwner = MessageOwner::user;
    message->messageType = MessageType::assistant;
    message->messageContents = FormatterFunctions::messageContentBuilder(captured, {.prompt = prompt});
    message->messageSubRefNo = QUuid::createUuid().toString(QUuid::WithoutBraces);
    message->messageTime = _clock.nowMs();
    auto item = std::make_shared<ThreadItem>();
    item->messagesRefNo = QUuid::createUuid().toString(QUuid::WithoutBraces);
    item->messages = {message};
    item->messageOwner = MessageOwner::user;
    item->selectedMessageIndex = 0;
    try {
        QList<ThreadItemPtr> items;
        items.append(item);
        co_await OrvinaAssistantServices::orvinaAssistantCompletionsRequest(_clock, _idTokens, _users->getOrviUserNo(),
                                                                            items, _users->getUserEmail());
    } catch (const OrvinaAssistantServices::CompletionsRelayError&) {
        co_return;
    }
    gongSound();
}

void QuickChatActions::gongSound() {
    platform::audioBackend().playSound(kCompletedSound, kCompletedSoundVolume);
}

}  // namespace orvina
