#include "src/utils/chat_actions/query_chat_actions.h"

#include "src/model/recorder/recorder_controller.h"
#include "src/services/ai/orvina_dictation_services.h"

#include <QCoreApplication>

#include <array>
#include <utility>

#include "platform/core/clock.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/new_chat.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/enums/enum_names.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/ai/assistant_answer_reader.h"
#include "src/services/ai/orvina_assistant_services.h"
#include "src/services/ai/orvina_vision_services.h"
#include "src/services/ai/stream_parsers.h"
#include "src/services/query_threads_operations.h"
#include "src/services/store/answer_pieces.h"
#include "src/base/app_controllers.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "src/base/error_guard.h"
#include "src/model/formatter/formatter_functions.h"

namespace orvina {

using platform::http::StreamedReply;
using namespace std::chrono_literals;

namespace {

// The views that rebuild on every revealed character: the newest turn's row.
const QString kLastMessageViewId = QStringLiteral("lastMessage");
const QString kUsageActionPrefix = QStringLiteral("OrvinaAssistant-");
constexpr std::chrono::milliseconds kAnswerSaveInterval{250};

// One answer's claim on the controller's pending text. The newest answer
// owns it; when a newer one starts, an older answer still revealing its rest
// (after a stop) takes what is pending into a text of its own, so neither
// answer's characters reach the other's message, and its listener stops.
struct AnswerFlow {
    bool superseded = false;
    // The stream ended as a failure: the revealed text is kept and the
    // general error follows it.
    bool failed = false;
    // The answer reached its length limit: the notice follows its text.
    bool cut = false;
    QString ownPending;
};

std::weak_ptr<AnswerFlow>& newestAnswer() {
    static std::weak_ptr<AnswerFlow> newest;
    return newest;
}

// What an answer's listener and typing queue use. They run detached, so they
// hold the controllers and the store operations themselves.
struct AnswerContext {
    std::shared_ptr<QueryChatElementController> chat;
    std::shared_ptr<WindowFeaturesController> windowFeatures;
    std::shared_ptr<OrviUserController> users;
    std::shared_ptr<QueryThreadsOperations> operations;

    ThreadPtr shown() const { return chat->queryChatElement()->thread; }
    bool streaming() const { return chat->queryChatElement()->isStreaming; }
    bool isShown(const QString& threadNo) const { return shown()->threadNo == threadNo; }
};

QCoro::Task<bool> storeAnswerText(AnswerContext ctx, QString threadNo, QString text, QString messagesRefNo,
                                  QString messageSubRefNo, qint64 time, std::optional<AIModel> aiModel) {
    ThreadPtr target = ctx.isShown(threadNo) ? ctx.shown() : nullptr;
    if (!target) target = co_await ctx.operations->getTargetThreadFromQueryThreads(threadNo);
    if (!target) co_return false;
    const ThreadPtr changed = ctx.operations->vornHelper().basicThreadFunctions().threadMessageTextSetter(
        target, time, messageSubRefNo, messagesRefNo, text, aiModel);
    if (!changed) co_return false;
    co_await ctx.operations->setTargetThreadToQueryThreads(changed);
    co_return true;
}

// Gives the answer's message its start time and the thread its model. The
// turn was stored before the request: the change reaches the disk with the
// thread's next write (the pieces' header holds both for a restart); only a
// thread not stored yet is written now. False when the answer's message is
// in neither.
QCoro::Task<bool> startAnswer(AnswerContext ctx, QString threadNo, QString messagesRefNo, QString messageSubRefNo,
                              qint64 time, AIModel model) {
    const BasicThreadFunctions& functions = ctx.operations->vornHelper().basicThreadFunctions();
    const ThreadPtr stored = co_await ctx.operations->getTargetThreadFromQueryThreads(threadNo);
    if (!stored || !functions.threadMessageTextSetter(stored, time, messageSubRefNo, messagesRefNo, QString(), model))
        co_return co_await storeAnswerText(ctx, threadNo, QString(), messagesRefNo, messageSubRefNo, time, model);
    if (ctx.isShown(threadNo) && ctx.shown() != stored)
        functions.threadMessageTextSetter(ctx.shown(), time, messageSubRefNo, messagesRefNo, QString(), model);
    co_return true;
}

// Makes flow the newest answer; the previous one keeps what is pending.
void claimPendingText(const std::shared_ptr<AnswerFlow>& flow, QueryChatElementController& chat) {
    if (auto previous = newestAnswer().lock(); previous && previous != flow) {
        previous->superseded = true;
        previous->ownPending += chat.messageFlowText();
        chat.resetMessageFlow();
    }
    newestAnswer() = flow;
}

QCoro::Task<> typingQueue(AnswerContext ctx, std::shared_ptr<AnswerFlow> flow, QString threadNo, QString messagesRefNo,
                          QString messageSubRefNo, AIModel model) {
    platform::Clock& clock = platform::clock();
    const qint64 time = clock.nowMs();
    if (!co_await startAnswer(ctx, threadNo, messagesRefNo, messageSubRefNo, time, model)) co_return;
    const std::chrono::microseconds base = QueryChatActions::typingBaseDelay(model);
    // A superseded answer is no longer streaming and reveals its own rest.
    auto streaming = [&] { return !flow->superseded && ctx.streaming(); };
    auto pendingLeft = [&] {
        return flow->superseded ? !flow->ownPending.isEmpty() : !ctx.chat->messageFlowText().isEmpty();
    };
    QString answer;
    // While the answer types, what it revealed since the last save is
    // written at most every kAnswerSaveInterval as a piece of its own; the
    // whole thread is written when its thread stops being the shown one, at
    // the end and at quit, and then the pieces go. Writing the thread at
    // every step made the bytes written grow with the square of the
    // answer's length. Should a piece fail, the thread is written whole at
    // each interval instead.
    std::optional<AnswerPieces> pieces;
    if (const QString userNo = ctx.users->getOrviUserNo(); !userNo.isEmpty())
        pieces.emplace(userNo, threadNo, messagesRefNo, messageSubRefNo, time, model);
    qsizetype inPieces = 0;
    qint64 savedAt = clock.nowMs();
    bool unsaved = false;
    bool wasShown = ctx.isShown(threadNo);
    // At quit the revealed text is written as the program goes.
    QObject quitWatch;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, &quitWatch, [&] {
            if (!unsaved) return;
            runDetached([](QCoro::Task<bool> writing) -> QCoro::Task<> {
                co_await std::move(writing);
            }(storeAnswerText(ctx, threadNo, answer, messagesRefNo, messageSubRefNo, time, std::nullopt)));
        });
    }
    while (streaming() || pendingLeft()) {
        if (streaming()) co_await clock.sleepFor(base);
        auto take = [&] {
            if (!streaming()) {
                // Stopped (or ended): the rest is revealed in one step, so a
                // long rest costs one update, not one per character.
                QString rest =
                    flow->superseded ? std::exchange(flow->ownPending, QString()) : ctx.chat->takeMessageFlow();
                return FlowModel{std::move(rest), 0.01};
            }
            return flow->superseded ? takeFlowCharacter(flow->ownPending) : ctx.chat->getMessageCharacter();
        };
        FlowModel step = take();
        // A character is a whole code point: a surrogate pair is revealed at once.
        const QString& after = flow->superseded ? flow->ownPending : ctx.chat->messageFlowText();
        if (!step.character.isEmpty() && step.character.back().isHighSurrogate() && !after.isEmpty() &&
            after.front().isLowSurrogate()) {
            const FlowModel rest = take();
            step = {step.character + rest.character, rest.speedFactor};
        }
        if (streaming())
            co_await clock.sleepFor(std::chrono::microseconds(qint64(double(base.count()) / step.speedFactor)));
        const bool shownNow = ctx.isShown(threadNo);
        const bool leftShown = wasShown && !shownNow;
        wasShown = shownNow;
        if (!step.character.isEmpty()) {
            answer += step.character;
            unsaved = true;
            if (shownNow) {
                const ThreadPtr shown = ctx.operations->vornHelper().basicThreadFunctions().threadMessageTextSetter(
                    ctx.shown(), time, messageSubRefNo, messagesRefNo, answer);
                if (shown) ctx.chat->changeQueryThreadElement(shown, kLastMessageViewId);
            }
        }
        if (unsaved && (leftShown || clock.nowMs() - savedAt >= kAnswerSaveInterval.count())) {
            unsaved = false;
            const bool whole = leftShown || !pieces;
            if (!whole && co_await pieces->append(answer.mid(inPieces))) {
                inPieces = answer.size();
            } else {
                if (!whole) pieces.reset();
                if (!co_await storeAnswerText(ctx, threadNo, answer, messagesRefNo, messageSubRefNo, time,
                                              std::nullopt))
                    co_return;
            }
            savedAt = clock.nowMs();
        }
    }
    if (flow->cut) {
        unsaved = false;
        const QString text = answer + QStringLiteral("\n\n") + AssistantAnswerReader::kCutNotice;
        if (ctx.isShown(threadNo)) {
            const ThreadPtr shown = ctx.operations->vornHelper().basicThreadFunctions().threadMessageTextSetter(
                ctx.shown(), time, messageSubRefNo, messagesRefNo, text);
            if (shown) ctx.chat->changeQueryThreadElement(shown, kLastMessageViewId);
        }
        co_await storeAnswerText(ctx, threadNo, text, messagesRefNo, messageSubRefNo, time, std::nullopt);
    } else if (unsaved && !flow->failed) {
        unsaved = false;
        co_await storeAnswerText(ctx, threadNo, answer, messagesRefNo, messageSubRefNo, time, std::nullopt);
    }
    if (flow->failed) {
        unsaved = false;
        const ApiErrorType error = ApiErrorType::generalError;
        QString text = ApiErrorTypeExtension::errorText(error);
        if (!answer.isEmpty()) text = answer + QStringLiteral("\n\n") + text;
        co_await ctx.operations->updateQueryThreadTargetAnswer(messagesRefNo, messageSubRefNo, messagesRefNo, threadNo,
                                                               text, ApiErrorTypeExtension::messageOwner(error),
                                                               ApiErrorTypeExtension::messageType(error));
        // The newest row hears only this announcement: without it a row
        // still showing the typing mark kept it instead of the error.
        if (ctx.isShown(threadNo)) ctx.chat->changeQueryThreadElement(ctx.shown(), kLastMessageViewId);
    }
    if (pieces) co_await pieces->remove();
}

// One answer's usage report, sent at most once.
class UsageReport {
public:
    UsageReport(qint64 inputTokens, QString actionType, std::shared_ptr<OrviUserController> users)
        : _inputTokens(inputTokens), _actionType(std::move(actionType)), _users(std::move(users)) {}
    void send() {
        if (_sent) return;
        _sent = true;
        runDetached([](qint64 tokens, QString action, QString userNo) -> QCoro::Task<> {
            co_await OrvinaAssistantServices::assistantQuotaFunction(QString::number(tokens), QStringLiteral("0"),
                                                                     action, userNo);
        }(_inputTokens, _actionType, _users->getOrviUserNo()));
    }

private:
    qint64 _inputTokens;
    QString _actionType;
    std::shared_ptr<OrviUserController> _users;
    bool _sent = false;
};

// The error a failed request's status stands for.
ApiErrorType requestErrorType(int statusCode) {
    return statusCode == kAssistantStatusRefused ? ApiErrorType::contentLengthExceeded : ApiErrorType::generalError;
}

// One entry of a vision question: a user item with one user message of
// that type whose contents hold the text under the key of contentType. Its
// references are never read.
ThreadItemPtr visionHistoryEntry(MessageType type, ContentTypes contentType, const QString& text,
                                 const QString& networkItemUrl = QString()) {
    auto message = std::make_shared<MessageModel>();
    message->messageOwner = MessageOwner::user;
    message->networkItemUrl = networkItemUrl;
    message->messageType = type;
    message->messageContents.set(ContentTypesExtension::mapKey(contentType), text);
    message->messageTime = platform::clock().nowMs();
    auto item = std::make_shared<ThreadItem>();
    item->messages = {std::move(message)};
    item->messageOwner = MessageOwner::user;
    item->selectedMessageIndex = 0;
    return item;
}

QCoro::Task<> listenToAnswer(AnswerContext ctx, std::shared_ptr<AnswerFlow> flow, AssistantAnswerReader reader,
                             UsageReport usage) {
    for (;;) {
        AssistantAnswerEvent event;
        try {
            event = co_await reader.next();
        } catch (const std::exception&) {
            event = {AssistantAnswerEvent::Kind::End, QString(), kAssistantStatusFailed, std::nullopt};
        }
        if (event.kind == AssistantAnswerEvent::Kind::End) {
            // The answer is over. After a failure (a provider error inside
            // the answer, a stall, a broken transfer) the typing queue writes
            // the error once it has revealed what arrived.
            if (!flow->superseded && ctx.streaming()) {
                if (event.statusCode == kAssistantStatusCut)
                    flow->cut = true;
                else if (event.statusCode != kAssistantStatusOk)
                    flow->failed = true;
                if (event.statusCode == kAssistantStatusOk)
                    ctx.chat->streamingComplete();
                else
                    ctx.chat->streamingStop();
            }
            usage.send();
            co_return;
        }
        if (flow->superseded || !ctx.streaming()) {
            // The user stopped the answer (and may have asked anew since).
            usage.send();
            reader.cancel();
            co_return;
        }
        ctx.chat->addMessageToFlow(event.text);
    }
}

}  // namespace

QueryChatActions::QueryChatActions(const AppControllers& controllers)
    : _queryChat(controllers.queryChat),
      _quickChat(controllers.quickChat),
      _recorder(controllers.recorder),
      _windowFeatures(controllers.windowFeatures),
      _swipable(controllers.swipable),
      _users(controllers.users),
      _askAi(controllers.askAi),
      _askAiMenu(controllers.askAiMenu),
      _threadsOperations(controllers.queryThreads) {}

QueryChatActions::~QueryChatActions() = default;

std::chrono::microseconds QueryChatActions::typingBaseDelay(AIModel model) {
    // In the order of AIModel.
    static constexpr std::array<int, 8> delays{1000, 1000, 4000, 4000, 1000, 2000, 4000, 2000};
    return std::chrono::microseconds(delays.at(std::size_t(model)));
}

bool QueryChatActions::isStreaming() const { return _queryChat->queryChatElement()->isStreaming; }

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
        const auto quick = _quickChat->getQuickChatElement();
        if (isStreaming() || (quick && quick->isStreaming)) co_return;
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
    co_await _threadsOperations->sendAssistantMessageToQueryChat(false, std::move(contents));

    const auto messagesRefNo = _queryChat->getQueryThreadLastBotThreadItemRefNo();
    const auto messageSubRefNo = _queryChat->getQueryLastBotItemSubMessageRefNo();
    if (!messagesRefNo || !messageSubRefNo) co_return;
    co_await assistantRequest(*messageSubRefNo, *messagesRefNo, _queryChat->queryChatElement()->thread->threadNo,
                              std::move(prompt));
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

QCoro::Task<> QueryChatActions::assistantRequest(QString messageSubRefNo, QString messagesRefNo, QString threadNo,
                                                 std::optional<PromptModel> prompt) {
    _queryChat->streamingStart();
    const ThreadPtr thread = _queryChat->queryChatElement()->thread;
    const AIModel model = prompt ? prompt->promptAiModel : thread->threadAIModel;
    const AICreativity creativity = prompt ? prompt->promptCreativity : thread->threadAICreativity;
    auto request = OrvinaAssistantServices::orvinaAssistantRequest(creativity, model, thread->threadItems,
                                                                   _users->getUserEmail(), _users->getOrviUserNo(),
                                                                   _threadsOperations, thread, thread->threadNo);
    AssistantRequestObject result = co_await request;
    if (result.statusCode == kAssistantStatusOk) {
        try {
            queryAssistantAnswerListenOperation(result.tokenCount, result.aiModel, model, result.response,
                                                messageSubRefNo, messagesRefNo, threadNo);
        } catch (...) {
            // Without a listener nothing would ever end this answer.
            _queryChat->streamingStop();
        }
        co_return;
    }
    co_await streamError(threadNo, messagesRefNo, messageSubRefNo, requestErrorType(result.statusCode));
}

QCoro::Task<> QueryChatActions::streamError(QString threadNo, QString messagesRefNo, QString messageSubRefNo,
                                            ApiErrorType error) {
    co_await _threadsOperations->updateQueryThreadTargetAnswer(
        messagesRefNo, messageSubRefNo, messagesRefNo, threadNo, ApiErrorTypeExtension::errorText(error),
        ApiErrorTypeExtension::messageOwner(error), ApiErrorTypeExtension::messageType(error));
    _queryChat->streamingStop();
}

void QueryChatActions::queryAssistantAnswerListenOperation(qint64 tokenCount, std::optional<AIModel> resultModel,
                                                           AIModel requestedModel,
                                                           std::shared_ptr<StreamedReply> response,
                                                           QString messageSubRefNo, QString messagesRefNo,
                                                           QString threadNo, std::optional<ImageModel> imageModel) {
    if (!response) throw std::invalid_argument("no provider response to listen to");
    const AIModel parserModel = resultModel.value_or(requestedModel);
    const QString actionType = kUsageActionPrefix + (imageModel ? enumName(*imageModel) : enumName(parserModel));
    AnswerContext ctx{_queryChat, _windowFeatures, _users, _threadsOperations};
    auto flow = std::make_shared<AnswerFlow>();
    claimPendingText(flow, *_queryChat);

    runDetached(listenToAnswer(ctx, flow, AssistantAnswerReader(std::move(response), parserModel),
                               UsageReport(tokenCount, actionType, _users)));
    runDetached(typingQueue(ctx, flow, threadNo, messagesRefNo, messageSubRefNo, requestedModel));
    std::weak_ptr<WindowFeaturesController> weakWindow = _windowFeatures;
    platform::clock().after(kPageSwitchDelay, _windowFeatures.get(), [weakWindow] {
        auto window = weakWindow.lock();
        if (window && window->windowFeatures.windowType == WindowType::queryWindow) window->changePageIndex(1, 1);
    });
}

QCoro::Task<> QueryChatActions::messageFlowStart(QString threadNo, QString messagesRefNo, QString messageSubRefNo,
                                                 AIModel model) {
    auto flow = std::make_shared<AnswerFlow>();
    claimPendingText(flow, *_queryChat);
    return typingQueue(AnswerContext{_queryChat, _windowFeatures, _users, _threadsOperations}, std::move(flow),
                       std::move(threadNo), std::move(messagesRefNo), std::move(messageSubRefNo), model);
}

QCoro::Task<bool> QueryChatActions::setMessage(QString threadNo, QString text, QString messagesRefNo,
                                               QString messageSubRefNo, qint64 time, std::optional<AIModel> aiModel) {
    return storeAnswerText(AnswerContext{_queryChat, _windowFeatures, _users, _threadsOperations}, std::move(threadNo),
                           std::move(text), std::move(messagesRefNo), std::move(messageSubRefNo), time, aiModel);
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
        history << visionHistoryEntry(MessageType::clipboard, ContentTypes::clipboard, clipboardText);
    for (const QString& path : *images)
        history << visionHistoryEntry(MessageType::vision, ContentTypes::vision, path, path);
    if (!text.isEmpty()) history << visionHistoryEntry(MessageType::assistant, ContentTypes::message, text);
    if (prompt) history << visionHistoryEntry(MessageType::assistant, ContentTypes::message, prompt->promptText);

    resetMessageObjects();
    co_await _threadsOperations->sendAssistantMessageToQueryChat(isAudioMessage, std::move(contents));
    const auto userRefNo = _queryChat->getQueryThreadLastOrviThreadItemRefNo();
    const auto userSubRefNo = _queryChat->getQueryLastOrviItemSubMessageRefNo();
    const auto messagesRefNo = _queryChat->getQueryThreadLastBotThreadItemRefNo();
    const auto messageSubRefNo = _queryChat->getQueryLastBotItemSubMessageRefNo();
    const QString threadNo = _queryChat->queryChatElement()->thread->threadNo;
    if (!userRefNo || !userSubRefNo || !messagesRefNo || !messageSubRefNo) co_return;

    if (isAudioMessage) {
        _queryChat->startVoiceGenerating();
        const Transcription transcription = co_await visionVoiceTranscription();
        if (transcription.outcome == Transcription::Outcome::cancelled) co_return;
        if (transcription.outcome == Transcription::Outcome::failed) {
            // The question goes out without its dictated part; the chat must
            // not stay in the transcribing state, which refuses every send.
            _queryChat->stopVoiceGenerating();
        } else {
            co_await _threadsOperations->updateQueryThreadTargetAnswer(std::nullopt, *userSubRefNo, *userRefNo,
                                                                       threadNo, transcription.text);
            history << visionHistoryEntry(MessageType::assistant, ContentTypes::message, transcription.text);
        }
    }
    co_await visionRequest(*messageSubRefNo, *messagesRefNo, threadNo, std::move(history));
}

QCoro::Task<> QueryChatActions::visionRequest(QString messageSubRefNo, QString messagesRefNo, QString threadNo,
                                              QList<ThreadItemPtr> visionHistory) {
    _queryChat->streamingStart();
    const ImageModel imageModel = _users->getImageModel();
    auto request = OrvinaVisionServices::orvinaVisionRequest(_users->getOrviUserNo(), std::move(visionHistory),
                                                             imageModel, _users->getUserEmail());
    AssistantRequestObject result = co_await request;
    if (result.statusCode == kAssistantStatusOk) {
        const AIModel parserModel = imageModel == ImageModel::geminiv ? AIModel::gemini : AIModel::gpt35;
        const AIModel typingModel = _queryChat->queryChatElement()->thread->threadAIModel;
        try {
            queryAssistantAnswerListenOperation(result.tokenCount, parserModel, typingModel, result.response,
                                                messageSubRefNo, messagesRefNo, threadNo, imageModel);
        } catch (...) {
            // Without a listener nothing would ever end this answer.
            _queryChat->streamingStop();
        }
        co_return;
    }
    co_await streamError(threadNo, messagesRefNo, messageSubRefNo, requestErrorType(result.statusCode));
}

QCoro::Task<Transcription> QueryChatActions::visionVoiceTranscription() { return voiceTranscription(); }

QCoro::Task<Transcription> QueryChatActions::voiceTranscription() {
    auto dictating =
        OrvinaDictationServices::orvinaDictationRequest(_recorder->lastRecordingPath(), _users->getOrviUserNo());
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
    co_await _threadsOperations->sendAssistantMessageToQueryChat(true, std::move(contents));
    const auto userRefNo = _queryChat->getQueryThreadLastOrviThreadItemRefNo();
    const auto userSubRefNo = _queryChat->getQueryLastOrviItemSubMessageRefNo();
    const auto messagesRefNo = _queryChat->getQueryThreadLastBotThreadItemRefNo();
    const auto messageSubRefNo = _queryChat->getQueryLastBotItemSubMessageRefNo();
    const QString threadNo = _queryChat->queryChatElement()->thread->threadNo;
    if (!userRefNo || !userSubRefNo || !messagesRefNo || !messageSubRefNo) co_return;

    _queryChat->startVoiceGenerating();
    const Transcription transcription = co_await voiceTranscription();
    if (transcription.outcome == Transcription::Outcome::cancelled) co_return;
    if (transcription.outcome == Transcription::Outcome::failed) {
        // Nothing to ask: the turn ends as a stopped one would.
        _queryChat->voiceEscaped();
        co_return;
    }
    co_await _threadsOperations->updateQueryThreadTargetAnswer(std::nullopt, *userSubRefNo, *userRefNo, threadNo,
                                                               transcription.text);
    co_await assistantRequest(*messageSubRefNo, *messagesRefNo, threadNo, std::move(prompt));
}

// ---- thread operations ----

QCoro::Task<> QueryChatActions::messageRegenerate() {
    if (isStreaming()) co_return;
    if (!co_await _threadsOperations->regenerateTargetAnswer()) co_return;
    if (_windowFeatures->windowFeatures.indexModel->activeSubIndex != 1) _windowFeatures->changePageIndex(1, 1);
    const auto messagesRefNo = _queryChat->getQueryThreadLastBotThreadItemRefNo();
    const auto messageSubRefNo = _queryChat->getQueryLastBotItemSubMessageRefNo();
    if (!messagesRefNo || !messageSubRefNo) co_return;
    co_await assistantRequest(*messageSubRefNo, *messagesRefNo, _queryChat->queryChatElement()->thread->threadNo);
}

QCoro::Task<> QueryChatActions::messageRewrite() {
    if (isStreaming()) co_return;
    co_await _threadsOperations->rewriteTargetAnswer();
}

QCoro::Task<> QueryChatActions::justEditTargetMessage(QString messagesRefNo, QString text) {
    if (isStreaming()) co_return;
    co_await _threadsOperations->justEditTargetMessage(std::move(messagesRefNo), std::move(text));
}

QCoro::Task<> QueryChatActions::resendEditedMessage(QString messagesRefNo, QString text) {
    if (isStreaming()) co_return;
    if (!co_await _threadsOperations->resendEditedMessage(std::move(messagesRefNo), std::move(text))) co_return;
    const auto newRefNo = _queryChat->getQueryThreadLastBotThreadItemRefNo();
    const auto newSubRefNo = _queryChat->getQueryLastBotItemSubMessageRefNo();
    if (!newRefNo || !newSubRefNo) co_return;
    co_await assistantRequest(*newSubRefNo, *newRefNo, _queryChat->queryChatElement()->thread->threadNo);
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

QCoro::Task<> QueryChatActions::deleteTargetQueryThread(QString threadNo) {
    co_await _threadsOperations->deleteTargetThreadToLocal(std::move(threadNo));
}

QCoro::Task<> QueryChatActions::deleteSelectedThreadsFromQueryThreads(QList<ThreadPtr> threads) {
    co_await _threadsOperations->deleteSelectedThreadsFromLocal(std::move(threads));
}

QCoro::Task<> QueryChatActions::deleteAllQueryThreads() { co_await _threadsOperations->deleteAllQueryThreads(); }

QCoro::Task<ThreadPtr> QueryChatActions::getFirstThreadFromQueryThreads() {
    co_return co_await _threadsOperations->getFirstThreadFromQueryThreads();
}

QCoro::Task<ThreadPtr> QueryChatActions::duplicateTargetThread(QString threadNo) {
    co_return co_await _threadsOperations->targetThreadDuplicateToLocal(std::move(threadNo));
}

}  // namespace orvina
