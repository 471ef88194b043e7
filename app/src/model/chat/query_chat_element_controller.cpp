#include "src/model/chat/query_chat_element_controller.h"

#include <QUuid>

#include "platform/core/clock.h"

namespace orvina {

namespace {
const QString kNewChatTitle = QStringLiteral("New Chat");
const QString kNewChatEmoji = QString::fromUtf8("\xF0\x9F\x92\xAC");  // U+1F4AC
}  // namespace

QueryChatElementController::QueryChatElementController(platform::Clock& clock, RandomSource* random, QObject* parent)
    : Notifier(parent),
      _clock(clock),
      _starterElements(StarterElementsManager(random).getSortedList()),
      _queryChatElement(std::make_shared<QueryChatElement>(QueryChatElement{newChatThread(clock), false})) {}

ThreadPtr QueryChatElementController::newChatThread(platform::Clock& clock, std::optional<AICreativity> creativity,
                                                    std::optional<AIModel> model) {
    auto thread = std::make_shared<Thread>();
    thread->threadTitle = kNewChatTitle;
    thread->threadNo = QUuid::createUuid().toString(QUuid::WithoutBraces);
    thread->lastActivityTime = clock.nowMs();
    thread->targetPlatform = QString();
    thread->threadAICreativity = creativity.value_or(AICreativity::medium);
    thread->threadAIModel = model.value_or(AIModel::claudeHaiku);
    thread->threadInstructions = QString();
    thread->threadSideVisibility = true;
    thread->threadEmoji = kNewChatEmoji;
    return thread;
}

void QueryChatElementController::replace(ThreadPtr thread, bool isStreaming, const QStringList& ids) {
    _queryChatElement = std::make_shared<QueryChatElement>(QueryChatElement{std::move(thread), isStreaming});
    notify(ids);
}

template <class Edit>
void QueryChatElementController::replaceField(Edit edit) {
    // Copying the record copies the turn list's pointers: the turns stay shared.
    auto thread = std::make_shared<Thread>(*_queryChatElement->thread);
    edit(*thread);
    replace(std::move(thread), _queryChatElement->isStreaming);
}

void QueryChatElementController::streamingStart() {
    _answerCompleted = false;
    replace(std::make_shared<Thread>(*_queryChatElement->thread), true);
}

void QueryChatElementController::streamingStop() {
    _answerCompleted = false;
    replace(std::make_shared<Thread>(*_queryChatElement->thread), false);
}

void QueryChatElementController::streamingComplete() {
    _answerCompleted = true;
    replace(std::make_shared<Thread>(*_queryChatElement->thread), false);
}

void QueryChatElementController::titleUpdate(const QString& title) {
    replaceField([&](Thread& t) { t.threadTitle = title; });
}

void QueryChatElementController::updateThreadEmoji(const QString& emoji) {
    replaceField([&](Thread& t) { t.threadEmoji = emoji; });
}

void QueryChatElementController::aiModelUpdate(AIModel model) {
    replaceField([&](Thread& t) { t.threadAIModel = model; });
}

void QueryChatElementController::instructionsUpdate(const QString& instructions) {
    replaceField([&](Thread& t) { t.threadInstructions = instructions; });
}

void QueryChatElementController::aiCreativityUpdate(AICreativity creativity) {
    replaceField([&](Thread& t) { t.threadAICreativity = creativity; });
}

void QueryChatElementController::setNewChat(std::optional<AICreativity> creativity, std::optional<AIModel> model) {
    _chatTextController.clear();
    _lastFieldText.clear();
    replace(newChatThread(_clock, creativity, model), false);
}

void QueryChatElementController::changeQueryThreadElement(const ThreadPtr& thread, const QString& focusedViewId,
                                                          std::optional<int> totalThreadAmount) {
    const QString fieldText = _chatTextController.text();
    if (!fieldText.trimmed().isEmpty()) {
        _threadTextDrafts.insert(_queryChatElement->thread->threadNo, fieldText);
        _chatTextController.clear();
        _lastFieldText.clear();
    }
    auto draft = _threadTextDrafts.find(thread->threadNo);
    if (draft != _threadTextDrafts.end()) {
        // The restored draft is also the text the paste rule measures against,
        // so the next keystroke is not taken for a paste of the whole draft.
        const QString text = *draft;
        _threadTextDrafts.erase(draft);
        _chatTextController.setText(text);
        _lastFieldText = text;
    } else {
        _chatTextController.clear();
        _lastFieldText.clear();
    }
    if (totalThreadAmount) _totalThreadAmount = *totalThreadAmount;
    replace(thread, _queryChatElement->isStreaming,
            focusedViewId.isEmpty() ? QStringList() : QStringList{focusedViewId});
}

void QueryChatElementController::notChanged(const QString& viewId) {
    notify(viewId.isEmpty() ? QStringList() : QStringList{viewId});
}

void QueryChatElementController::updateStarterElements(const StarterElements& elements) {
    _starterElements = elements;
    notify();
}

void QueryChatElementController::startVoiceGenerating() {
    _isVoiceGenerating = true;
    notify();
}

void QueryChatElementController::stopVoiceGenerating() {
    _isVoiceGenerating = false;
    notify();
}

FlowModel takeFlowCharacter(QString& pending) {
    if (pending.isEmpty()) return {QString(), 1.0};
    // A surrogate pair is one character: revealing half of it would show and
    // store a lone surrogate.
    const qsizetype units =
        pending.size() >= 2 && pending.at(0).isHighSurrogate() && pending.at(1).isLowSurrogate() ? 2 : 1;
    const QString character = pending.left(units);
    pending.remove(0, units);
    const qsizetype remaining = pending.size();
    return {character, remaining == 0 ? 0.01 : double(remaining) / 100.0};
}

QString QueryChatElementController::getQueryChatText() const { return _chatTextController.text().trimmed(); }

ThreadItemPtr QueryChatElementController::lastItemOf(MessageOwner owner) const {
    const QList<ThreadItemPtr>& items = _queryChatElement->thread->threadItems;
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        if ((*it)->messageOwner == owner) return *it;
    return nullptr;
}

namespace {
MessageModelPtr selectedMessage(const ThreadItemPtr& item) {
    if (!item || item->selectedMessageIndex < 0 || item->selectedMessageIndex >= item->messages.size()) return nullptr;
    return item->messages.at(item->selectedMessageIndex);
}
}  // namespace

std::optional<MessageContents> QueryChatElementController::getQueryThreadLastMessageText() const {
    const ThreadItemPtr item = lastItemOf(MessageOwner::bot);
    if (!item || item->messages.isEmpty()) return std::nullopt;
    return item->messages.last()->messageContents;
}

std::optional<QString> QueryChatElementController::lastRefNoOf(MessageOwner owner) const {
    const ThreadItemPtr item = lastItemOf(owner);
    if (!item) return std::nullopt;
    return item->messagesRefNo;
}

std::optional<QString> QueryChatElementController::lastSelectedSubRefNoOf(MessageOwner owner) const {
    const MessageModelPtr message = selectedMessage(lastItemOf(owner));
    if (!message) return std::nullopt;
    return message->messageSubRefNo;
}

std::optional<QString> QueryChatElementController::getQueryThreadLastBotThreadItemRefNo() const {
    return lastRefNoOf(MessageOwner::bot);
}

std::optional<QString> QueryChatElementController::getQueryLastBotItemSubMessageRefNo() const {
    return lastSelectedSubRefNoOf(MessageOwner::bot);
}

std::optional<QString> QueryChatElementController::getQueryThreadLastOrviThreadItemRefNo() const {
    return lastRefNoOf(MessageOwner::user);
}

std::optional<QString> QueryChatElementController::getQueryLastOrviItemSubMessageRefNo() const {
    return lastSelectedSubRefNoOf(MessageOwner::user);
}

}  // namespace orvina
