#pragma once

#include <initializer_list>
#include <memory>
#include <utility>

#include "src/model/thread/thread.h"

namespace orvina::test {

// Small builders for chat records in tests.
inline MessageModelPtr makeMessage(const QString& ref, MessageOwner owner,
                                   std::initializer_list<std::pair<QString, QString>> contents,
                                   qint64 time = 1'700'000'000'000, MessageType type = MessageType::assistant,
                                   const QString& url = {}) {
    auto m = std::make_shared<MessageModel>();
    m->messageOwner = owner;
    m->networkItemUrl = url;
    m->messageType = type;
    for (const auto& [k, v] : contents) m->messageContents.set(k, v);
    m->messageSubRefNo = ref;
    m->messageTime = time;
    return m;
}

inline ThreadItemPtr makeItem(const QString& ref, MessageOwner owner, QList<MessageModelPtr> messages,
                              qint64 selected = 0) {
    auto i = std::make_shared<ThreadItem>();
    i->messagesRefNo = ref;
    i->messages = std::move(messages);
    i->messageOwner = owner;
    i->selectedMessageIndex = selected;
    return i;
}

inline ThreadPtr makeThread(const QString& no, QList<ThreadItemPtr> items = {}, const QString& title = "New Chat",
                            qint64 time = 1'700'000'000'000) {
    auto t = std::make_shared<Thread>();
    t->threadTitle = title;
    t->threadNo = no;
    t->threadItems = std::move(items);
    t->lastActivityTime = time;
    t->targetPlatform = "";
    t->threadAICreativity = AICreativity::medium;
    t->threadAIModel = AIModel::gpt4;
    t->threadInstructions = "";
    t->threadSideVisibility = true;
    t->threadEmoji = "";
    return t;
}

// A thread with several turns, alternatives, contents and an attachment.
inline ThreadPtr makeNestedThread(const QString& no) {
    auto user1 = makeMessage("m-u1", MessageOwner::user,
                             {{"messageContent", "Explain this"},
                              {"clipboardContent", "int main() { return 0; }"},
                              {"promptTitle", "Explain"},
                              {"promptContent", "Explain the code."}},
                             1'700'000'000'001, MessageType::clipboard);
    auto bot1a =
        makeMessage("m-b1a", MessageOwner::bot, {{"messageContent", "It returns 0 — done ✅"}}, 1'700'000'000'002);
    auto bot1b =
        makeMessage("m-b1b", MessageOwner::bot, {{"messageContent", "Second try: it exits."}}, 1'700'000'000'003);
    auto user2 = makeMessage("m-u2", MessageOwner::user,
                             {{"messageContent", "And this image?"}, {"visionContent", R"(["/tmp/a b.png"])"}},
                             1'700'000'000'004, MessageType::vision, "/tmp/a b.png");
    auto err =
        makeMessage("m-e", MessageOwner::system, {{"messageContent", "There was an error generating a response"}},
                    1'700'000'000'005, MessageType::generalError);
    auto t =
        makeThread(no,
                   {makeItem("t-1", MessageOwner::user, {user1}), makeItem("t-2", MessageOwner::bot, {bot1a, bot1b}, 1),
                    makeItem("t-3", MessageOwner::user, {user2}), makeItem("t-4", MessageOwner::system, {err})},
                   QString::fromUtf8("Code \xF0\x9F\x92\xBB talk"), 1'700'000'000'005);
    t->threadAICreativity = AICreativity::creative;
    t->threadAIModel = AIModel::claudeSonnet;
    t->threadInstructions = "Be brief.";
    t->threadEmoji = QString::fromUtf8("\xF0\x9F\x92\xBB");
    return t;
}

}  // namespace orvina::test
