#include "src/utils/chat_actions/query_chat_actions.h"

#include "src/model/recorder/recorder_controller.h"
#include "src/services/ai/orvina_dictation_services.h"

#include <utility>

#include "platform/core/clock.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/new_chat.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/enums/enum_names.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/ai/assistant_answer_reader.h"
#include "src/services/ai/orvina_assistant_services.h"
#include "src/services/ai/orvina_vision_services.h"
#include "src/services/ai/stream_parsers.h"
#include "src/services/query_threads_operations.h"
#include "src/utils/chat_actions/answer_stream.h"
#include "src/utils/chat_actions/main_chat_answer.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "src/base/error_guard.h"
#include "src/model/formatter/formatter_functions.h"

namespace orvina {

using platform::http::StreamedReply;
using namespace std::chrono_literals;

namespace {

const QString kUsageActionPrefix = QStringLiteral("OrvinaAssistant-");

// The error a failed request's status stands for.
ApiErrorType requestErrorType(int statusCode) {
    return statusCode == kAssistantStatusRefused ? ApiErrorType::contentLengthExceeded : ApiErrorType::generalError;
}

// One entry of a vision question: a user item with one user message of
// that type whose contents hold the text under the key of contentType. Its
// references are never read.
ThreadItemPtr visionHistoryEntry(platform::Clock& clock, MessageType type, ContentTypes contentType,
                                 const QString& text, const QString& networkItemUrl = QString()) {
    auto message = std::make_shared<MessageModel>();
    message->messageOwner = MessageOwner::user;
    message->networkItemUrl = networkItemUrl;
    message->messageType = type;
    message->messageContents.set(ContentTypesExtension::mapKey(contentType), text);
    message->messageTime = clock.nowMs();
    auto item = std::make_shared<ThreadItem>();
    item->messages = {std::move(message)};
    item->messageOwner = MessageOwner::user;
    item->selectedMessageIndex = 0;
    return item;
}

}  // namespace

QueryChatActions::QueryChatActions(platform::Clock& clock, IdTokenProvider& idTokens, std::shared_ptr<QueryChatElementController> queryChat,
                                   std::shared_ptr<RecorderController> recorder,
                                   std::shared_ptr<WindowFeaturesController> windowFeatures,
                                   std::shared_ptr<ChatSwipableGridViewController> swipable,
                                   std::shared_ptr<OrviUserController> users, std::shared_ptr<AskAiController> askAi,
                                   std::shared_ptr<AskAiMenuHost> askAiMenu,
                                   std::shared_ptr<QueryThreadsOperations> threadsOperations,
                                   std::shared_ptr<NewestAnswers> newestAnswers,
                                   std::shared_ptr<const ChatState> chatState)
    : _clock(clock),
      _idTokens(idTokens),
      _queryChat(std::move(queryChat)),
      _recorder(std::move(recorder)),
      _windowFeatures(std::move(windowFeatures)),
      _swipable(std::move(swipable)),
      _users(std::move(users)),
      _askAi(std::move(askAi)),
      _askAiMenu(std::move(askAiMenu)),
      _threadsOperations(std::move(threadsOperations)),
      _newestAnswers(std::move(newestAnswers)),
      _chatState(std::move(chatState)) {}

QueryChatActions::~QueryChatActions() = default;

bool QueryChatActions::isStreaming() const { return _chatState->queryStreaming(); }

namespace {

// The message of the shown thread that item and message name, when both do.
std::optional<MessagePlace> shownPlace(const QueryChatElementController& chat, const std::optional<QString>& item,
                                       const std::optional<QString>& message) {
    if (!item || !message) return std::nullopt;
    return MessagePlace{ThreadNo(chat.queryChatElement()->thread->threadNo), ItemRefNo(*item), MessageRefNo(*message)};
}

}  // namespace

std::optional<MessagePlace> QueryChatActions::lastAnswerPlace() const {
    return shownPlace(*_queryChat, _queryChat->getQueryThreadLastBotThreadItemRefNo(),
                      _queryChat->getQueryLastBotItemSubMessageRefNo());
}

std::optional<MessagePlace> QueryChatActions::lastQuestionPlace() const {
    return shownPlace(*_queryChat, _queryChat->getQueryThreadLastOrviThreadItemRefNo(),
                      _queryChat->getQueryLastOrviItemSubMessageRefNo());
}

// ---- sending ----

QCoro::Task<> QueryChatActions::messageTypeRouter(std::optional<PromptModel> prompt, bool isAudioMessage) {
    if (isStreaming() || _queryChat->isVoiceGenerating()) co_return;
    if (_windowFeatures->windowFeatures.indexModel->isSearchBarVisible) _windowFeatures->searchBarVisibilityChange();
    bool fromMessage = false;
    std::optional<QString> askAiMessage;
    if (_askAi->getIsAskAiWindowActive()) {
        // Read before the list's close step clears them.
        fromMessage = _askAi->isMessageAskAi();
        askAiMessage = _askAi->getAskAiMessageValue();
        _askAiMenu->closeTopmostPopup();
    }
    const std::optional<QStringList> images = _swipable->getSwipableVisionContents();
    if (images && !images->isEmpty()) {
        co_await sendVisionMessageToQueryChat(isAudioMessage, std::move(prompt));
    } else if (isAudioMessage) {
        co_await sendVoiceMessageToQueryChat(std::move(prompt));
    } else {
        co_await sendTextTurn(fromMessage, std::move(prompt), std::move(askAiMessage));
    }
}

QCoro::Task<> QueryChatActions::sendFromChatField() {
    if (_askAi->getIsAskAiWindowActive()) {
        co_await messageTypeRouter(_askAi->getAskAiPrompt(), _askAi->isAudioMessage());
    } else if (_recorder->isRecordAreaActive()) {
        if (_chatState->eitherStreaming()) co_return;
        co_await _recorder->audioRecordStop();
        _recorder->recordAreaActivityCallBack(false);
        co_await messageTypeRouter(std::nullopt, true);
    } else {
        co_await messageTypeRouter(std::nullopt, false);
    }
}

QCoro::Task<> QueryChatActions::sendAssistantMessageToQueryChat(bool fromMessage, std::optional<PromptModel> prompt) {
    co_await sendTextTurn(fromMessage, std::move(prompt), _askAi->getAskAiMessageValue());
}

QCoro::Task<> QueryChatActions::sendTextTurn(bool fromMessage, std::optional<PromptModel> prompt,
                                             std::optional<QString> askAiMessage) {
    // The starter questions come here without the router: the same guard.
    if (isStreaming() || _queryChat->isVoiceGenerating()) co_return;
    const QString fieldText = _queryChat->getQueryChatText();
    if (!fromMessage && fieldText.isEmpty() && _swipable->getSwipableItemsByThreadNo().isEmpty()) co_return;

    MessageContents contents;
    if (fromMessage) {
        QString text;
        if (askAiMessage) {
            text = *askAiMessage;
        } else if (auto last = _queryChat->getQueryThreadLastMessageText()) {
            text = last->value(ContentTypesExtension::mapKey(ContentTypes::message));
        }
        contents = FormatterFunctions::messageContentBuilder(text, {.prompt = prompt});
    } else {
        contents = typedQuestionContents(fieldText, prompt);
    }
    resetMessageObjects();
    co_await _threadsOperations->appendQuestionTurns(false, std::move(contents));

    const std::optional<MessagePlace> answer = lastAnswerPlace();
    if (!answer) co_return;
    co_await assistantRequest(*answer, std::move(prompt));
}

MessageContents QueryChatActions::typedQuestionContents(const QString& text,
                                                        const std::optional<PromptModel>& prompt) const {
    return FormatterFunctions::messageContentBuilder(text,
                                                     {.clipboardContents = _swipable->getSwipableClipboardContents(),
                                                      .audioContentPath = _recorder->lastRecordingPath(),
                                                      .prompt = prompt});
}

void QueryChatActions::resetMessageObjects() {
    _swipable->resetSwipableClipboardContentItem();
    _queryChat->chatTextController().clear();
}

void QueryChatActions::addNewChat(std::optional<AICreativity> creativity, std::optional<AIModel> model) {
    orvina::addNewChat({*_queryChat, *_swipable, *_windowFeatures}, _starters, creativity, model);
}

// ---- one answer ----

QCoro::Task<> QueryChatActions::assistantRequest(MessagePlace answer, std::optional<PromptModel> prompt) {
    _queryChat->streamingStart();
    const ThreadPtr thread = _queryChat->queryChatElement()->thread;
    const AIModel model = prompt ? prompt->promptAiModel : thread->threadAIModel;
    const AICreativity creativity = prompt ? prompt->promptCreativity : thread->threadAICreativity;
    auto request = OrvinaAssistantServices::orvinaAssistantRequest(
        _clock, _idTokens, creativity, model, thread->threadItems, _users->getUserEmail(), _users->getOrviUserNo(),
        _threadsOperations, thread, thread->threadNo);
    AssistantRequestObject result = co_await request;
    if (result.statusCode == kAssistantStatusOk) {
        try {
            queryAssistantAnswerListenOperation(result.tokenCount, result.aiModel, model, result.response, answer);
        } catch (...) {
            // Without a listener nothing would ever end this answer.
            _queryChat->streamingStop();
        }
        co_return;
    }
    co_await streamError(answer, requestErrorType(result.statusCode));
}

QCoro::Task<> QueryChatActions::streamError(MessagePlace answer, ApiErrorType error) {
    // The answer is the newest turn: its row hears the error at once.
    co_await _threadsOperations->updateQueryThreadTargetAnswer(
        QueryChatElementController::kLastMessageViewId, std::move(answer), ApiErrorTypeExtension::errorText(error),
        ApiErrorTypeExtension::messageOwner(error), ApiErrorTypeExtension::messageType(error));
    _queryChat->streamingStop();
}

void QueryChatActions::queryAssistantAnswerListenOperation(qint64 tokenCount, std::optional<AIModel> resultModel,
                                                           AIModel requestedModel,
                                                           std::shared_ptr<StreamedReply> response, MessagePlace answer,
                                                           std::optional<ImageModel> imageModel) {
    if (!response) throw std::invalid_argument("no provider response to listen to");
    const AIModel parserModel = resultModel.value_or(requestedModel);
    const QString actionType = kUsageActionPrefix + (imageModel ? enumName(*imageModel) : enumName(parserModel));
    auto target = std::make_shared<MainChatAnswer>(_clock, _queryChat, _users, _threadsOperations, std::move(answer),
                                                   requestedModel);
    AnswerStream::start(AnswerStream::claim(_clock, *_newestAnswers, AnswerStream::Chat::main, std::move(target),
                                            requestedModel, AnswerStream::WhenSuperseded::revealsRest),
                        AssistantAnswerReader(std::move(response), parserModel),
                        UsageReport(_clock, _idTokens, tokenCount, actionType, _users));
    std::weak_ptr<WindowFeaturesController> weakWindow = _windowFeatures;
    _clock.after(kPageSwitchDelay, _windowFeatures.get(), [weakWindow] {
        auto window = weakWindow.lock();
        if (window && window->windowFeatures.windowType == WindowType::queryWindow) window->changePageIndex(1, 1);
    });
}

QCoro::Task<> QueryChatActions::sendVisionMessageToQueryChat(bool isAudioMessage, std::optional<PromptModel> prompt) {
    const std::optional<QStringList> images = _swipable->getSwipableVisionContents();
    if (!images || images->isEmpty()) co_return;
    const QString text = _queryChat->getQueryChatText().trimmed();
    const std::optional<QStringList> clipboardTexts = _swipable->getSwipableClipboardContents();
    MessageContents contents =
        FormatterFunctions::messageContentBuilder(text, {.clipboardContents = clipboardTexts,
                                                         .audioContentPath = _recorder->lastRecordingPath(),
                                                         .prompt = prompt,
                                                         .visionContent = *images});

    // What the model is asked: this turn's attachments, text and prompt only.
    QList<ThreadItemPtr> history;
    for (const QString& clipboardText : clipboardTexts.value_or(QStringList{}))
        history << visionHistoryEntry(_clock, MessageType::clipboard, ContentTypes::clipboard, clipboardText);
    for (const QString& path : *images)
        history << visionHistoryEntry(_clock, MessageType::vision, ContentTypes::vision, path, path);
    if (!text.isEmpty()) history << visionHistoryEntry(_clock, MessageType::assistant, ContentTypes::message, text);
    if (prompt)
        history << visionHistoryEntry(_clock, MessageType::assistant, ContentTypes::message, prompt->promptText);

    resetMessageObjects();
    co_await _threadsOperations->appendQuestionTurns(isAudioMessage, std::move(contents));
    const std::optional<MessagePlace> question = lastQuestionPlace();
    const std::optional<MessagePlace> answer = lastAnswerPlace();
    if (!question || !answer) co_return;

    if (isAudioMessage) {
        _queryChat->startVoiceGenerating();
        const Transcription transcription = co_await visionVoiceTranscription();
        if (transcription.outcome == Transcription::Outcome::cancelled) co_return;
        if (transcription.outcome == Transcription::Outcome::failed) {
            // The question goes out without its dictated part; the chat must
            // not stay in the transcribing state, which refuses every send.
            _queryChat->stopVoiceGenerating();
        } else {
            co_await _threadsOperations->updateQueryThreadTargetAnswer(std::nullopt, *question, transcription.text);
            history << visionHistoryEntry(_clock, MessageType::assistant, ContentTypes::message, transcription.text);
        }
    }
    co_await visionRequest(*answer, std::move(history));
}

QCoro::Task<> QueryChatActions::visionRequest(MessagePlace answer, QList<ThreadItemPtr> visionHistory) {
    _queryChat->streamingStart();
    const ImageModel imageModel = _users->getImageModel();
    auto request = OrvinaVisionServices::orvinaVisionRequest(
        _clock, _idTokens, _users->getOrviUserNo(), std::move(visionHistory), imageModel, _users->getUserEmail());
    AssistantRequestObject result = co_await request;
    if (result.statusCode == kAssistantStatusOk) {
        const AIModel parserModel = imageModel == ImageModel::geminiv ? AIModel::gemini : AIModel::gpt35;
        const AIModel typingModel = _queryChat->queryChatElement()->thread->threadAIModel;
        try {
            queryAssistantAnswerListenOperation(result.tokenCount, parserModel, typingModel, result.response, answer,
                                                imageModel);
        } catch (...) {
            // Without a listener nothing would ever end this answer.
            _queryChat->streamingStop();
        }
        co_return;
    }
    co_await streamError(answer, requestErrorType(result.statusCode));
}

QCoro::Task<Transcription> QueryChatActions::visionVoiceTranscription() { return voiceTranscription(); }

QCoro::Task<Transcription> QueryChatActions::voiceTranscription() {
    auto dictating = OrvinaDictationServices::orvinaDictationRequest(_clock, _idTokens, _recorder->lastRecordingPath(),
                                                                     _users->getOrviUserNo());
    const std::optional<QString> transcript = co_await dictating;
    if (!_queryChat->isVoiceGenerating()) co_return Transcription{Transcription::Outcome::cancelled, {}};
    // A failed transcription ends the transcribing state too: left set, it
    // would refuse every later send until the user found its Stop.
    _queryChat->stopVoiceGenerating();
    if (!transcript) co_return Transcription{Transcription::Outcome::failed, {}};
    co_return Transcription{Transcription::Outcome::transcript, *transcript};
}

QCoro::Task<> QueryChatActions::sendVoiceMessageToQueryChat(std::optional<PromptModel> prompt) {
    const QString text = _queryChat->getQueryChatText().trimmed();
    MessageContents contents = typedQuestionContents(text, prompt);
    resetMessageObjects();
    co_await _threadsOperations->appendQuestionTurns(true, std::move(contents));
    const std::optional<MessagePlace> question = lastQuestionPlace();
    const std::optional<MessagePlace> answer = lastAnswerPlace();
    if (!question || !answer) co_return;

    _queryChat->startVoiceGenerating();
    const Transcription transcription = co_await voiceTranscription();
    if (transcription.outcome == Transcription::Outcome::cancelled) co_return;
    if (transcription.outcome == Transcription::Outcome::failed) {
        // Nothing to ask: the turn ends as a stopped one would.
        _queryChat->voiceEscaped();
        co_return;
    }
    co_await _threadsOperations->updateQueryThreadTargetAnswer(std::nullopt, *question, transcription.text);
    co_await assistantRequest(*answer, std::move(prompt));
}

// ---- thread operations ----

QCoro::Task<> QueryChatActions::messageRegenerate() {
    if (isStreaming()) co_return;
    if (!co_await _threadsOperations->regenerateTargetAnswer()) co_return;
    if (_windowFeatures->windowFeatures.indexModel->activeSubIndex != 1) _windowFeatures->changePageIndex(1, 1);
    if (const std::optional<MessagePlace> answer = lastAnswerPlace()) co_await assistantRequest(*answer);
}

QCoro::Task<> QueryChatActions::messageRewrite() {
    if (isStreaming()) co_return;
    co_await _threadsOperations->rewriteTargetAnswer();
}

QCoro::Task<> QueryChatActions::justEditTargetMessage(ItemRefNo item, QString text) {
    if (isStreaming()) co_return;
    co_await _threadsOperations->justEditTargetMessage(std::move(item), std::move(text));
}

QCoro::Task<> QueryChatActions::resendEditedMessage(ItemRefNo item, QString text) {
    if (isStreaming()) co_return;
    if (!co_await _threadsOperations->resendEditedMessage(std::move(item), std::move(text))) co_return;
    if (const std::optional<MessagePlace> answer = lastAnswerPlace()) co_await assistantRequest(*answer);
}

QCoro::Task<> QueryChatActions::updateTargetThreadSelectedIndex(bool next) {
    if (isStreaming()) co_return;
    if (next) {
        _queryChat->increaseThreadSelectedIndex();
    } else {
        _queryChat->decreaseThreadSelectedIndex();
    }
    co_await _threadsOperations->updateBotAssistantMessageThreadItemSelectedIndex();
}

QCoro::Task<> QueryChatActions::deleteTargetQueryThread(ThreadNo threadNo) {
    co_await _threadsOperations->deleteTargetThreadToLocal(std::move(threadNo));
}

QCoro::Task<> QueryChatActions::deleteSelectedThreadsFromQueryThreads(QList<ThreadPtr> threads) {
    co_await _threadsOperations->deleteSelectedThreadsFromLocal(std::move(threads));
}

QCoro::Task<> QueryChatActions::deleteAllQueryThreads() { co_await _threadsOperations->deleteAllQueryThreads(); }

QCoro::Task<ThreadPtr> QueryChatActions::getFirstThreadFromQueryThreads() {
    co_return co_await _threadsOperations->getFirstThreadFromQueryThreads();
}

QCoro::Task<ThreadPtr> QueryChatActions::duplicateTargetThread(ThreadNo threadNo) {
    co_return co_await _threadsOperations->targetThreadDuplicateToLocal(std::move(threadNo));
}

}  // namespace orvina
