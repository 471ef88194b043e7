#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"
#include "src/model/thread/local_threads.h"
#include "src/model/thread/thread.h"
#include "src/services/store/vorn_helper.h"

namespace orvina {

class OrviUserController;
class QueryChatElementController;
class QuickChatElementController;
class StreamingStopper;

// Pairs a change of what the chats show with the store write for the same
// thread. One object, made by the composition root, serves the app; it holds
// a VornHelper (which ends the main-window chat's streaming through stopper)
// and the two chats and the user controller it keeps in step, shared so that
// a write still running keeps them; every store call uses the user number of
// the signed-in user's record and the kind "query_threads" (without a user
// number a store call does nothing). Every operation swallows its failures:
// a failed controller step skips the store write, a failed store write keeps
// the controller change. The times it stores are read from clock, which must
// outlive it.
class QueryThreadsOperations {
public:
    QueryThreadsOperations(platform::Clock& clock, std::shared_ptr<StreamingStopper> stopper,
                           std::shared_ptr<QueryChatElementController> queryChat,
                           std::shared_ptr<QuickChatElementController> quickChat,
                           std::shared_ptr<OrviUserController> users);

    // ---- the text turn's basics ----

    // Appends the user turn and the empty answer turn to the current thread
    // (QueryChatElementController::sendAssistantMessage) and stores it.
    QCoro::Task<> appendQuestionTurns(bool isTranscribe, MessageContents contents);
    // Stores the thread under "query_threads".
    QCoro::Task<> setTargetThreadToQueryThreads(ThreadPtr thread);
    // The stored thread, or nullptr when it is not there or reading fails.
    QCoro::Task<ThreadPtr> getTargetThreadFromQueryThreads(ThreadNo threadNo);
    // Writes one message of a stored thread (with an owner: text, type and
    // owner replace the message's; without: the text is appended), then, when
    // its thread is the shown one, announces to the views under viewId (all
    // views when none). Ends streaming on any failure.
    QCoro::Task<> updateQueryThreadTargetAnswer(std::optional<QString> viewId, MessagePlace place, QString text,
                                                std::optional<MessageOwner> messageOwner = std::nullopt,
                                                std::optional<MessageType> messageType = std::nullopt);

    // ---- turn edits of the current thread, each followed by a save ----
    // The bool ones give whether the controller step changed the thread, so
    // the caller knows whether to request an answer.

    // A new empty alternative of the last answer, selected.
    QCoro::Task<bool> regenerateTargetAnswer();
    // Every user and bot turn removed, the last question's text into the field.
    QCoro::Task<> rewriteTargetAnswer();
    // The turn's shown message replaced by one holding only the text.
    QCoro::Task<> justEditTargetMessage(ItemRefNo item, QString text);
    // The turn and what came after it replaced by a new question and an empty answer.
    QCoro::Task<bool> resendEditedMessage(ItemRefNo item, QString text);
    // Every turn with that messagesRefNo removed (also while streaming).
    QCoro::Task<> deleteTargetAnswer(ItemRefNo item);
    // Saves the current thread after paging.
    QCoro::Task<> updateBotAssistantMessageThreadItemSelectedIndex();

    // ---- stored threads ----

    // A new title or emoji for a thread. Without a thread number (empty or
    // absent: a quick-window request) it goes to the quick window only.
    // Otherwise the main window's chat takes it when that thread is shown,
    // and the store gets it in any case. After the emoji's store write,
    // finished or failed, the user controller announces an update.
    QCoro::Task<> titleUpdateTargetThread(std::optional<ThreadNo> threadNo, QString title);
    QCoro::Task<> updateTargetThreadEmoji(std::optional<ThreadNo> threadNo, QString emoji);
    // One field of a stored thread; a missing thread changes nothing.
    QCoro::Task<> aiModelUpdateTargetThread(ThreadNo threadNo, AIModel model);
    QCoro::Task<> aiCreativityUpdateTargetThread(ThreadNo threadNo, AICreativity creativity);
    QCoro::Task<> instructionsUpdateTargetThread(ThreadNo threadNo, QString instructions);
    // Stores threadSideVisibility false (the next question in it sets it true again).
    QCoro::Task<> sideVisibilityUpdateTargetThread(ThreadNo threadNo);

    QCoro::Task<> deleteTargetThreadToLocal(ThreadNo threadNo);
    QCoro::Task<> deleteSelectedThreadsFromLocal(QList<ThreadPtr> threads);
    // Clears the user's whole thread box, the quick-window threads included.
    QCoro::Task<> deleteAllQueryThreads();

    // Every stored main-window thread, newest lastActivityTime first; empty on failure.
    QCoro::Task<LocalThreads> getThreadsFromQueryThreads();
    // The first thread of that listing, or nullptr.
    QCoro::Task<ThreadPtr> getFirstThreadFromQueryThreads();
    // Stores a deep copy of the thread under a new threadNo with now as its
    // last activity and gives it; nullptr when the source is missing or a step fails.
    QCoro::Task<ThreadPtr> targetThreadDuplicateToLocal(ThreadNo threadNo);

    VornHelper& vornHelper() { return _vornHelper; }

private:
    ThreadPtr currentThread() const;
    // The main window's chat when it shows that thread.
    std::shared_ptr<QueryChatElementController> chatShowing(const ThreadNo& threadNo) const;
    // The signed-in user's number; empty when nobody is signed in.
    QString signedInUserNo() const;

    platform::Clock& _clock;
    VornHelper _vornHelper;
    std::shared_ptr<QueryChatElementController> _queryChat;
    std::shared_ptr<QuickChatElementController> _quickChat;
    std::shared_ptr<OrviUserController> _users;
};

}  // namespace orvina
