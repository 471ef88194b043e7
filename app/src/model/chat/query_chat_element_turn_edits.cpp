// The turn edits of QueryChatElementController: what sending, regenerating,
// rewriting, editing, deleting and paging do to the current thread.

#include <QUuid>

#include <algorithm>

#include "platform/core/clock.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/formatter/formatter_functions.h"

namespace orvina {

namespace {

QString newRefNo() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

MessageModelPtr shownMessage(const ThreadItemPtr& item) {
    if (!item || item->selectedMessageIndex < 0 || item->selectedMessageIndex >= item->messages.size()) return nullptr;
    return item->messages.at(item->selectedMessageIndex);
}

MessageModelPtr makeMessage(MessageOwner owner, QString imageUrl, MessageType type, MessageContents contents,
                            qint64 time) {
    return std::make_shared<MessageModel>(
        MessageModel{owner, std::move(imageUrl), type, std::move(contents), newRefNo(), time});
}

ThreadItemPtr makeTurn(MessageOwner owner, MessageModelPtr message) {
    return std::make_shared<ThreadItem>(ThreadItem{newRefNo(), {std::move(message)}, owner, 0});
}

MessageContents emptyAnswerContents() { return FormatterFunctions::messageContentBuilder(QString()); }

}  // namespace

void QueryChatElementController::sendAssistantMessage(bool isTranscribe, const MessageContents& contents) {
    _lastFieldText.clear();
    const ThreadPtr& current = _queryChatElement->thread;
    QList<ThreadItemPtr> items = current->threadItems;
    if (!items.isEmpty()) {
        const MessageModelPtr last = shownMessage(items.last());
        if (last && FormatterFunctions::isTrashMessage(*last)) items.removeLast();
    }
    const qint64 now = _clock.nowMs();
    const QString clipboardKey = ContentTypesExtension::mapKey(ContentTypes::clipboard);
    const QString visionKey = ContentTypesExtension::mapKey(ContentTypes::vision);
    const MessageType userType = isTranscribe                      ? MessageType::transcribe
                                 : contents.contains(clipboardKey) ? MessageType::clipboard
                                                                   : MessageType::assistant;
    items.append(makeTurn(MessageOwner::user,
                          makeMessage(MessageOwner::user, contents.value(visionKey), userType, contents, now - 2)));
    items.append(makeTurn(MessageOwner::bot, makeMessage(MessageOwner::bot, QString(), MessageType::assistant,
                                                         emptyAnswerContents(), now)));
    auto thread = std::make_shared<Thread>(*current);
    thread->threadItems = std::move(items);
    thread->lastActivityTime = now;
    thread->threadSideVisibility = true;
    replace(std::move(thread), _queryChatElement->isStreaming);
}

bool QueryChatElementController::regenerateTargetMessage() {
    const ThreadItemPtr answer = lastItemOf(MessageOwner::bot);
    if (!answer) return false;
    _lastFieldText.clear();
    const qint64 now = _clock.nowMs();
    answer->messages.append(
        makeMessage(MessageOwner::bot, QString(), MessageType::assistant, emptyAnswerContents(), now));
    answer->selectedMessageIndex = answer->messages.size() - 1;
    auto thread = std::make_shared<Thread>(*_queryChatElement->thread);
    thread->lastActivityTime = now;
    replace(std::move(thread), _queryChatElement->isStreaming);
    return true;
}

bool QueryChatElementController::rewriteTargetMessage() {
    QList<ThreadItemPtr> items = _queryChatElement->thread->threadItems;
    if (items.isEmpty()) return false;
    auto owned = [](MessageOwner owner) {
        return [owner](const ThreadItemPtr& i) { return i->messageOwner == owner; };
    };
    items.removeIf(owned(MessageOwner::bot));
    auto question = std::find_if(items.crbegin(), items.crend(), owned(MessageOwner::user));
    if (question == items.crend() || (*question)->messages.isEmpty()) return false;
    _lastFieldText.clear();
    const MessageContents& contents = (*question)->messages.last()->messageContents;
    const QString text = contents.value(ContentTypesExtension::mapKey(ContentTypes::message)) +
                         contents.value(ContentTypesExtension::mapKey(ContentTypes::clipboard));
    items.removeIf(owned(MessageOwner::user));
    _chatTextController.setText(text);
    auto thread = std::make_shared<Thread>(*_queryChatElement->thread);
    thread->threadItems = std::move(items);
    thread->lastActivityTime = _clock.nowMs();
    replace(std::move(thread), _queryChatElement->isStreaming);
    return true;
}

bool QueryChatElementController::justEditTargetMessage(const QString& messagesRefNo, const QString& text) {
    QList<ThreadItemPtr> items = _queryChatElement->thread->threadItems;
    bool found = false;
    for (ThreadItemPtr& item : items) {
        if (item->messagesRefNo != messagesRefNo) continue;
        const MessageModelPtr shown = shownMessage(item);
        if (!shown) continue;
        auto message = std::make_shared<MessageModel>(*shown);
        message->messageOwner = item->messageOwner;
        message->messageContents = FormatterFunctions::messageContentBuilder(text);
        item = std::make_shared<ThreadItem>(
            ThreadItem{item->messagesRefNo, {std::move(message)}, item->messageOwner, item->selectedMessageIndex});
        found = true;
    }
    if (!found) return false;
    auto thread = std::make_shared<Thread>(*_queryChatElement->thread);
    thread->threadItems = std::move(items);
    replace(std::move(thread), _queryChatElement->isStreaming);
    return true;
}

bool QueryChatElementController::resendEditedMessage(const QString& messagesRefNo) {
    QList<ThreadItemPtr> items = _queryChatElement->thread->threadItems;
    auto target = std::find_if(items.cbegin(), items.cend(),
                               [&](const ThreadItemPtr& i) { return i->messagesRefNo == messagesRefNo; });
    if (target == items.cend()) return false;
    const ThreadItemPtr turn = *target;
    const MessageModelPtr shown = shownMessage(turn);
    if (!shown) return false;
    const qint64 from = shown->messageTime;
    items.removeIf([&](const ThreadItemPtr& i) {
        const MessageModelPtr m = shownMessage(i);
        return i == turn || (m && m->messageTime > from);
    });
    auto thread = std::make_shared<Thread>(*_queryChatElement->thread);
    thread->threadItems = std::move(items);
    replace(std::move(thread), _queryChatElement->isStreaming);
    return true;
}

bool QueryChatElementController::deleteTargetMessage(const QString& messagesRefNo) {
    QList<ThreadItemPtr> items = _queryChatElement->thread->threadItems;
    if (items.removeIf([&](const ThreadItemPtr& i) { return i->messagesRefNo == messagesRefNo; }) == 0) return false;
    auto thread = std::make_shared<Thread>(*_queryChatElement->thread);
    thread->threadItems = std::move(items);
    replace(std::move(thread), _queryChatElement->isStreaming);
    return true;
}

bool QueryChatElementController::increaseThreadSelectedIndex() {
    const ThreadItemPtr answer = lastItemOf(MessageOwner::bot);
    if (!answer || answer->selectedMessageIndex >= answer->messages.size() - 1) return false;
    ++answer->selectedMessageIndex;
    replace(std::make_shared<Thread>(*_queryChatElement->thread), _queryChatElement->isStreaming);
    return true;
}

bool QueryChatElementController::decreaseThreadSelectedIndex() {
    const ThreadItemPtr answer = lastItemOf(MessageOwner::bot);
    if (!answer || answer->selectedMessageIndex <= 0) return false;
    --answer->selectedMessageIndex;
    replace(std::make_shared<Thread>(*_queryChatElement->thread), _queryChatElement->isStreaming);
    return true;
}

}  // namespace orvina

namespace orvina {

void QueryChatElementController::voiceEscaped() {
    _isVoiceGenerating = false;
    const QString messageKey = ContentTypesExtension::mapKey(ContentTypes::message);
    const ThreadPtr& current = _queryChatElement->thread;
    QList<ThreadItemPtr> items = current->threadItems;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const ThreadItemPtr& item = items[i];
        if (item->messageOwner != MessageOwner::user || item->messages.isEmpty()) continue;
        const MessageModelPtr& message = item->messages.last();
        if (message->messageType != MessageType::transcribe) continue;
        MessageContents cancelled;
        cancelled.set(messageKey, FormatterFunctions::kGeneratingCancelledText);
        message->messageContents = cancelled;
        message->messageType = MessageType::assistant;
        break;
    }
    const auto isBot = [](const ThreadItemPtr& item) { return item->messageOwner == MessageOwner::bot; };
    const bool anyAnswerContent = std::any_of(items.begin(), items.end(), [&](const ThreadItemPtr& item) {
        const MessageModelPtr shown = shownMessage(item);
        return isBot(item) && shown && shown->messageContents.contains(messageKey);
    });
    if (anyAnswerContent) {
        items.removeIf([&](const ThreadItemPtr& item) {
            if (!isBot(item)) return false;
            const MessageModelPtr shown = shownMessage(item);
            return !shown || shown->messageContents.value(messageKey).trimmed().isEmpty();
        });
    }
    auto thread = std::make_shared<Thread>(*current);
    thread->threadItems = std::move(items);
    // Streaming ends too; one announcement to all views.
    replace(std::move(thread), false);
}

}  // namespace orvina
