#include "src/services/query_threads_operations.h"

#include <QUuid>

#include <algorithm>

#include "platform/core/clock.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/services/store/save_status.h"

namespace orvina {

namespace {

bool isQuickRequest(const std::optional<ThreadNo>& threadNo) { return !threadNo || threadNo->isEmpty(); }

// The message a write to place reaches: the last match of its turn and of itself.
MessageModelPtr findMessage(const ThreadPtr& thread, const MessagePlace& place) {
    if (!thread) return nullptr;
    for (auto item = thread->threadItems.crbegin(); item != thread->threadItems.crend(); ++item) {
        if ((*item)->messagesRefNo != place.item.text()) continue;
        for (auto m = (*item)->messages.crbegin(); m != (*item)->messages.crend(); ++m)
            if ((*m)->messageSubRefNo == place.message.text()) return *m;
        return nullptr;
    }
    return nullptr;
}

// A copy of a thread that shares no turn or message with it.
ThreadPtr deepCopy(const Thread& source) {
    auto copy = std::make_shared<Thread>(source);
    copy->threadItems.clear();
    for (const ThreadItemPtr& item : source.threadItems) {
        auto turn = std::make_shared<ThreadItem>(*item);
        turn->messages.clear();
        for (const MessageModelPtr& message : item->messages)
            turn->messages.append(std::make_shared<MessageModel>(*message));
        copy->threadItems.append(std::move(turn));
    }
    return copy;
}

}  // namespace

QueryThreadsOperations::QueryThreadsOperations(platform::Clock& clock, std::shared_ptr<StreamingStopper> stopper,
                                               std::shared_ptr<QueryChatElementController> queryChat,
                                               std::shared_ptr<QuickChatElementController> quickChat,
                                               std::shared_ptr<OrviUserController> users)
    : _clock(clock),
      _vornHelper(std::move(stopper)),
      _queryChat(std::move(queryChat)),
      _quickChat(std::move(quickChat)),
      _users(std::move(users)) {}

ThreadPtr QueryThreadsOperations::currentThread() const {
    if (!_queryChat->queryChatElement()) return nullptr;
    return _queryChat->queryChatElement()->thread;
}

std::shared_ptr<QueryChatElementController> QueryThreadsOperations::chatShowing(const ThreadNo& threadNo) const {
    const ThreadPtr shown = currentThread();
    if (!shown || shown->threadNo != threadNo.text()) return nullptr;
    return _queryChat;
}

QString QueryThreadsOperations::signedInUserNo() const { return _users->getOrviUserNo(); }

// ---- the text turn's basics ----

QCoro::Task<> QueryThreadsOperations::appendQuestionTurns(bool isTranscribe, MessageContents contents) {
    try {
        _queryChat->sendAssistantMessage(isTranscribe, contents);
        co_await setTargetThreadToQueryThreads(currentThread());
    } catch (...) {
        storeCallFailed(QStringLiteral("adding the answer to the chat"));
    }
}

QCoro::Task<> QueryThreadsOperations::setTargetThreadToQueryThreads(ThreadPtr thread) {
    try {
        const QString userNo = signedInUserNo();
        if (userNo.isEmpty() || !thread) co_return;
        auto saving = _vornHelper.saveThread(std::move(thread), VornHelper::kQueryThreads, userNo);
        co_await saving;
    } catch (...) {
        storeCallFailed(QStringLiteral("saving the chat"));
    }
}

QCoro::Task<ThreadPtr> QueryThreadsOperations::getTargetThreadFromQueryThreads(ThreadNo threadNo) {
    try {
        const QString userNo = signedInUserNo();
        if (userNo.isEmpty()) co_return ThreadPtr{};
        auto reading = _vornHelper.getThread(threadNo, userNo);
        co_return co_await reading;
    } catch (...) {
        co_return ThreadPtr{};
    }
}

QCoro::Task<> QueryThreadsOperations::updateQueryThreadTargetAnswer(std::optional<QString> viewId, MessagePlace place,
                                                                    QString text,
                                                                    std::optional<MessageOwner> messageOwner,
                                                                    std::optional<MessageType> messageType) {
    bool failed = false;
    try {
        const QString userNo = signedInUserNo();
        if (userNo.isEmpty()) throw std::runtime_error("nobody is signed in");
        const qint64 time = _clock.nowMs();
        auto writing = _vornHelper.updateThreadTargetMessage(place, text, time, messageOwner, messageType, userNo);
        co_await writing;
        if (auto chat = chatShowing(place.thread)) {
            // The store gives back the objects it holds, which the shown
            // thread shares, unless the shown thread was never stored or was
            // reread: then the same change goes into it here.
            const ThreadPtr stored = co_await getTargetThreadFromQueryThreads(place.thread);
            const ThreadPtr shown = chat->queryChatElement()->thread;
            if (findMessage(shown, place) != findMessage(stored, place))
                _vornHelper.basicThreadFunctions().threadMessageTextUpdater(shown, time, messageOwner, messageType,
                                                                            place.item, place.message, text);
            chat->notChanged(viewId.value_or(QString()));
        }
    } catch (...) {
        failed = true;
    }
    if (failed) {
        _queryChat->streamingStop();
    }
}

// ---- turn edits ----

QCoro::Task<bool> QueryThreadsOperations::regenerateTargetAnswer() {
    try {
        if (!_queryChat->regenerateTargetMessage()) co_return false;
    } catch (...) {
        co_return false;
    }
    co_await setTargetThreadToQueryThreads(currentThread());
    co_return true;
}

QCoro::Task<> QueryThreadsOperations::rewriteTargetAnswer() {
    try {
        if (!_queryChat->rewriteTargetMessage()) co_return;
    } catch (...) {
        co_return;
    }
    co_await setTargetThreadToQueryThreads(currentThread());
}

QCoro::Task<> QueryThreadsOperations::justEditTargetMessage(ItemRefNo item, QString text) {
    try {
        if (!_queryChat->justEditTargetMessage(item.text(), text)) co_return;
    } catch (...) {
        co_return;
    }
    co_await setTargetThreadToQueryThreads(currentThread());
}

QCoro::Task<bool> QueryThreadsOperations::resendEditedMessage(ItemRefNo item, QString text) {
    try {
        QueryChatElementController& chat = *_queryChat;
        if (!chat.resendEditedMessage(item.text())) co_return false;
        chat.sendAssistantMessage(false, {{ContentTypesExtension::mapKey(ContentTypes::message), text}});
    } catch (...) {
        co_return false;
    }
    co_await setTargetThreadToQueryThreads(currentThread());
    co_return true;
}

QCoro::Task<> QueryThreadsOperations::deleteTargetAnswer(ItemRefNo item) {
    try {
        if (!_queryChat->deleteTargetMessage(item.text())) co_return;
    } catch (...) {
        co_return;
    }
    co_await setTargetThreadToQueryThreads(currentThread());
}

QCoro::Task<> QueryThreadsOperations::updateBotAssistantMessageThreadItemSelectedIndex() {
    co_await setTargetThreadToQueryThreads(currentThread());
}

// ---- stored threads ----

QCoro::Task<> QueryThreadsOperations::titleUpdateTargetThread(std::optional<ThreadNo> threadNo, QString title) {
    try {
        if (isQuickRequest(threadNo)) {
            _quickChat->updateQuickChatTitle(title);
            co_return;
        }
        if (auto chat = chatShowing(*threadNo)) chat->titleUpdate(title);
        const QString userNo = signedInUserNo();
        if (userNo.isEmpty()) co_return;
        auto writing = _vornHelper.updateThreadTitle(*threadNo, title, userNo);
        co_await writing;
    } catch (...) {
        storeCallFailed(QStringLiteral("saving the chat's title"));
    }
}

QCoro::Task<> QueryThreadsOperations::updateTargetThreadEmoji(std::optional<ThreadNo> threadNo, QString emoji) {
    try {
        if (isQuickRequest(threadNo)) {
            _quickChat->updateQuickChatEmoji(emoji);
            co_return;
        }
        if (auto chat = chatShowing(*threadNo)) chat->updateThreadEmoji(emoji);
        try {
            const QString userNo = signedInUserNo();
            if (!userNo.isEmpty()) {
                auto writing = _vornHelper.updateEmoji(*threadNo, emoji, userNo);
                co_await writing;
            }
        } catch (...) {
            storeCallFailed(QStringLiteral("saving the chat's emoji"));
        }
        _users->notify();
    } catch (...) {
        storeCallFailed(QStringLiteral("showing the chat's emoji"));
    }
}

// Runs one store call for the signed-in user; its failure is reported, not thrown.
#define ORVINA_STORE_CALL(call)                           \
    try {                                                 \
        const QString userNo = signedInUserNo();          \
        if (userNo.isEmpty()) co_return;                  \
        auto writing = call;                              \
        co_await writing;                                 \
    } catch (...) {                                       \
        storeCallFailed(QStringLiteral("a chat change")); \
    }

QCoro::Task<> QueryThreadsOperations::aiModelUpdateTargetThread(ThreadNo threadNo, AIModel model){
    ORVINA_STORE_CALL(_vornHelper.updateAIModel(threadNo, model, userNo))}

QCoro::Task<> QueryThreadsOperations::aiCreativityUpdateTargetThread(ThreadNo threadNo, AICreativity creativity){
    ORVINA_STORE_CALL(_vornHelper.updateCreativity(threadNo, creativity, userNo))}

QCoro::Task<> QueryThreadsOperations::instructionsUpdateTargetThread(ThreadNo threadNo, QString instructions){
    ORVINA_STORE_CALL(_vornHelper.updateThreadInstructions(threadNo, instructions, userNo))}

QCoro::Task<> QueryThreadsOperations::sideVisibilityUpdateTargetThread(ThreadNo threadNo){
    ORVINA_STORE_CALL(_vornHelper.updateThreadSideVisibility(threadNo, userNo))}

QCoro::Task<> QueryThreadsOperations::deleteTargetThreadToLocal(ThreadNo threadNo){
    ORVINA_STORE_CALL(_vornHelper.deleteThread(threadNo, userNo))}

QCoro::Task<> QueryThreadsOperations::deleteSelectedThreadsFromLocal(QList<ThreadPtr> threads) {
    QList<ThreadNo> threadNos;
    for (const ThreadPtr& t : threads)
        if (t) threadNos.append(ThreadNo(t->threadNo));
    ORVINA_STORE_CALL(_vornHelper.deleteSelectedThreads(threadNos, userNo))
}

QCoro::Task<> QueryThreadsOperations::deleteAllQueryThreads(){ORVINA_STORE_CALL(_vornHelper.deleteAllThreads(userNo))}
#undef ORVINA_STORE_CALL

QCoro::Task<LocalThreads> QueryThreadsOperations::getThreadsFromQueryThreads() {
    LocalThreads result;
    try {
        const QString userNo = signedInUserNo();
        if (userNo.isEmpty()) co_return result;
        auto reading = _vornHelper.getThreadsByType(userNo);
        QList<ThreadPtr> threads = co_await reading;
        threads.removeIf([](const ThreadPtr& t) { return !t; });
        std::stable_sort(threads.begin(), threads.end(), [](const ThreadPtr& a, const ThreadPtr& b) {
            return a->lastActivityTime > b->lastActivityTime;
        });
        for (const ThreadPtr& t : threads) result.threads.set(t->threadNo, t);
    } catch (...) {
        result = LocalThreads{};
    }
    co_return result;
}

QCoro::Task<ThreadPtr> QueryThreadsOperations::getFirstThreadFromQueryThreads() {
    const LocalThreads listing = co_await getThreadsFromQueryThreads();
    if (listing.threads.isEmpty()) co_return ThreadPtr{};
    co_return listing.threads.begin()->second;
}

QCoro::Task<ThreadPtr> QueryThreadsOperations::targetThreadDuplicateToLocal(ThreadNo threadNo) {
    try {
        const QString userNo = signedInUserNo();
        if (userNo.isEmpty()) co_return ThreadPtr{};
        auto reading = _vornHelper.getThread(threadNo, userNo);
        const ThreadPtr source = co_await reading;
        if (!source) co_return ThreadPtr{};
        ThreadPtr copy = deepCopy(*source);
        copy->threadNo = QUuid::createUuid().toString(QUuid::WithoutBraces);
        copy->lastActivityTime = _clock.nowMs();
        auto saving = _vornHelper.saveThread(copy, VornHelper::kQueryThreads, userNo);
        co_await saving;
        co_return copy;
    } catch (...) {
        co_return ThreadPtr{};
    }
}

}  // namespace orvina
