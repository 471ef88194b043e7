#include "src/model/chat/quick_chat_element_controller.h"

#include <QUuid>

#include "platform/core/clock.h"
#include "src/model/formatter/formatter_functions.h"

namespace orvina {

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// An item of one assistant message holding text.
ThreadItemPtr singleMessageItem(const QString& refNo, MessageOwner owner, const QString& text, qint64 time) {
    auto message = std::make_shared<MessageModel>();
    message->messageOwner = owner;
    message->networkItemUrl = QString();
    message->messageType = MessageType::assistant;
    message->messageContents = FormatterFunctions::messageContentBuilder(text);
    message->messageSubRefNo = newUuid();
    message->messageTime = time;
    auto item = std::make_shared<ThreadItem>();
    item->messagesRefNo = refNo;
    item->messages = {std::move(message)};
    item->messageOwner = owner;
    item->selectedMessageIndex = 0;
    return item;
}

MessageModelPtr selectedMessage(const ThreadItemPtr& item) {
    if (item->selectedMessageIndex < 0 || item->selectedMessageIndex >= item->messages.size()) return nullptr;
    return item->messages.at(item->selectedMessageIndex);
}

QString messageContentOf(const ThreadItemPtr& item) {
    const MessageModelPtr message = selectedMessage(item);
    if (!message) return QString();
    return message->messageContents.value(ContentTypesExtension::mapKey(ContentTypes::message));
}

// A new item in place of item: the same reference, one message that keeps
// the selected message's fields but holds its text followed by text.
ThreadItemPtr appendedItem(platform::Clock& clock, const ThreadItemPtr& item, const QString& text,
                           std::optional<ApiErrorType> errorType) {
    const MessageModelPtr old = selectedMessage(item);
    auto message = std::make_shared<MessageModel>();
    message->messageOwner = old ? old->messageOwner : item->messageOwner;
    message->networkItemUrl = old ? old->networkItemUrl : QString();
    message->messageType =
        errorType ? ApiErrorTypeExtension::messageType(*errorType) : (old ? old->messageType : MessageType::assistant);
    message->messageContents = FormatterFunctions::messageContentBuilder(messageContentOf(item) + text);
    message->messageSubRefNo = old ? old->messageSubRefNo : newUuid();
    message->messageTime = clock.nowMs();
    auto next = std::make_shared<ThreadItem>();
    next->messagesRefNo = item->messagesRefNo;
    next->messages = {std::move(message)};
    next->messageOwner = errorType ? ApiErrorTypeExtension::messageOwner(*errorType) : item->messageOwner;
    next->selectedMessageIndex = item->selectedMessageIndex;
    return next;
}

}  // namespace

QuickChatElementController::QuickChatElementController(platform::Clock& clock, QObject* parent)
    : Notifier(parent),
      _clock(clock),
      _quickUserItem(singleMessageItem(newUuid(), MessageOwner::user, QString(), clock.nowMs())),
      _quickBotItem(singleMessageItem(QString(), MessageOwner::bot, QString(), clock.nowMs())),
      _quickChatElement(std::make_shared<QueryChatElement>(
          QueryChatElement{QueryChatElementController::newChatThread(clock), false})) {}

QueryChatElementPtr QuickChatElementController::composeQuickChatElement() const {
    auto thread = std::make_shared<Thread>(quickThread());
    thread->threadItems = {_quickUserItem, _quickBotItem};
    return std::make_shared<QueryChatElement>(QueryChatElement{std::move(thread), _quickChatElement->isStreaming});
}

QString QuickChatElementController::getUserQuestionText() const { return messageContentOf(_quickUserItem); }

QString QuickChatElementController::getBotAnswerText() const { return messageContentOf(_quickBotItem); }

void QuickChatElementController::setQuickThreadItems(AICreativity creativity, AIModel model, bool isVoice,
                                                     const QString& text) {
    _quickChatTextController.clear();
    _answerCompleted = false;
    Thread& thread = quickThread();
    thread.threadNo = newUuid();
    _isVoice = isVoice;
    thread.threadAICreativity = creativity;
    thread.threadAIModel = model;
    // The question is a millisecond older, so the two sort in order by time.
    const qint64 now = _clock.nowMs();
    _quickUserItem = singleMessageItem(newUuid(), MessageOwner::user, text, now - 1);
    _quickBotItem = singleMessageItem(newUuid(), MessageOwner::bot, QString(), now);
    notify();
}

void QuickChatElementController::updateQuickUserQuestion(const QString& text) {
    _isVoice = false;
    _quickUserItem = appendedItem(_clock, _quickUserItem, text, std::nullopt);
    notify();
}

void QuickChatElementController::updateQuickBotAnswer(const QString& text, std::optional<ApiErrorType> errorType) {
    quickThread().lastActivityTime = _clock.nowMs();
    _quickBotItem = appendedItem(_clock, _quickBotItem, text, errorType);
    notify();
}

void QuickChatElementController::updateQuickChatTitle(const QString& title) {
    quickThread().threadTitle = title;
    notify();
}

void QuickChatElementController::updateQuickChatEmoji(const QString& emoji) {
    quickThread().threadEmoji = emoji;
    notify();
}

void QuickChatElementController::setStreaming(bool isStreaming) {
    auto composed = composeQuickChatElement();
    _quickChatElement = std::make_shared<QueryChatElement>(QueryChatElement{composed->thread, isStreaming});
    notify();
}

void QuickChatElementController::streamingStart() {
    _answerCompleted = false;
    setStreaming(true);
}

void QuickChatElementController::streamingStop() {
    _answerCompleted = false;
    setStreaming(false);
}

void QuickChatElementController::streamingComplete() {
    _answerCompleted = true;
    setStreaming(false);
}

void QuickChatElementController::updateResultSectionToUp() {
    _resultSectionIndex = _resultSectionIndex == 2 ? 0 : _resultSectionIndex + 1;
    notify();
}

void QuickChatElementController::updateResultSectionToDown() {
    _resultSectionIndex = _resultSectionIndex == 0 ? 2 : _resultSectionIndex - 1;
    notify();
}

void QuickChatElementController::resetResultSectionIndex() {
    _resultSectionIndex = 0;
    notify();
}

void QuickChatElementController::startVoiceGenerating() {
    _isVoice = true;
    notify();
}

void QuickChatElementController::stopVoiceGenerating() {
    _isVoice = false;
    notify();
}

}  // namespace orvina
