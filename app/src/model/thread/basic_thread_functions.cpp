#include "src/model/thread/basic_thread_functions.h"

namespace orvina {

namespace {

struct Target {
    ThreadItemPtr item;
    qsizetype messageIndex = -1;
    MessageModelPtr message;
};

std::optional<Target> findTarget(const Thread& thread, const ItemRefNo& turn, const MessageRefNo& message) {
    ThreadItemPtr item;
    for (auto it = thread.threadItems.crbegin(); it != thread.threadItems.crend(); ++it) {
        if ((*it)->messagesRefNo == turn.text()) {
            item = *it;
            break;
        }
    }
    if (!item) return std::nullopt;
    for (qsizetype i = item->messages.size() - 1; i >= 0; --i) {
        if (item->messages[i]->messageSubRefNo == message.text()) return Target{item, i, item->messages[i]};
    }
    return std::nullopt;
}

QString messageKey() { return ContentTypesExtension::mapKey(ContentTypes::message); }

// A stop that arrives before any text removes the empty answer: the message
// when it is an alternative, the whole turn when it is the first.
bool removeIfStoppedEmpty(Thread& thread, const Target& t, const QString& text) {
    if (text != BasicThreadFunctions::kStoppedText) return false;
    if (!t.message->messageContents.value(messageKey()).trimmed().isEmpty()) return false;
    if (t.messageIndex > 0) {
        t.item->messages.removeAt(t.messageIndex);
        t.item->selectedMessageIndex = t.messageIndex - 1;
    } else {
        thread.threadItems.removeOne(t.item);
    }
    return true;
}

void applyTypeRule(MessageModel& m) {
    m.messageType = (m.messageContents.size() > 1 && m.messageOwner == MessageOwner::user) ? MessageType::clipboard
                                                                                           : MessageType::assistant;
}

}  // namespace

ThreadPtr BasicThreadFunctions::threadMessageTextUpdater(const ThreadPtr& thread, qint64 messageTime,
                                                         std::optional<MessageOwner> owner,
                                                         std::optional<MessageType> type, const ItemRefNo& item,
                                                         const MessageRefNo& message, const QString& text) const {
    auto target = findTarget(*thread, item, message);
    if (!target) return nullptr;
    MessageModel& m = *target->message;
    if (owner) {
        m.messageContents.set(messageKey(), text);
        if (type) m.messageType = *type;
        m.messageOwner = *owner;
    } else {
        if (removeIfStoppedEmpty(*thread, *target, text)) return thread;
        m.messageContents.set(messageKey(), m.messageContents.value(messageKey()) + text);
        applyTypeRule(m);
    }
    m.messageTime = messageTime;
    thread->lastActivityTime = messageTime;
    return thread;
}

ThreadPtr BasicThreadFunctions::threadMessageTextSetter(const ThreadPtr& thread, qint64 messageTime,
                                                        const ItemRefNo& item, const MessageRefNo& message,
                                                        const QString& text, std::optional<AIModel> aiModel) const {
    auto target = findTarget(*thread, item, message);
    if (!target) return nullptr;
    if (aiModel) thread->threadAIModel = *aiModel;
    if (removeIfStoppedEmpty(*thread, *target, text)) return thread;
    MessageModel& m = *target->message;
    m.messageContents.set(messageKey(), text);
    applyTypeRule(m);
    m.messageTime = messageTime;
    thread->lastActivityTime = messageTime;
    return thread;
}

}  // namespace orvina
