#include <gtest/gtest.h>

#include <QObject>

#include "src/model/thread/basic_thread_functions.h"
#include "src/services/store/change_stream.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/qt_wait.h"

using namespace orvina;
using namespace orvina::test;

namespace {

constexpr qint64 kT0 = 1'700'000'000'000;
constexpr qint64 kT1 = 1'700'000'009'999;
const QString kText = "messageContent";

// A user turn, then a bot turn with three alternatives; "b2" is the third.
ThreadPtr chat(const QString& b2Text = "") {
    return makeThread("th",
                      {makeItem("u", MessageOwner::user,
                                {makeMessage("u0", MessageOwner::user, {{kText, "Q"}, {"clipboardContent", "C"}})}),
                       makeItem("b", MessageOwner::bot,
                                {makeMessage("b0", MessageOwner::bot, {{kText, "Hel"}}),
                                 makeMessage("b1", MessageOwner::bot, {{kText, "x"}}),
                                 makeMessage("b2", MessageOwner::bot, {{kText, b2Text}})},
                                2)});
}

MessageModelPtr msg(const ThreadPtr& t, int item, int m) { return t->threadItems[item]->messages[m]; }

}  // namespace

TEST(ThreadMessageText, UpdaterAppendsOrSetsAndStampsTheTime) {
    BasicThreadFunctions f;
    auto t = chat();
    EXPECT_EQ(f.threadMessageTextUpdater(t, kT1, std::nullopt, std::nullopt, ItemRefNo("b"), MessageRefNo("b0"), "lo"),
              t);
    EXPECT_EQ(msg(t, 1, 0)->messageContents.value(kText), "Hello");
    EXPECT_EQ(msg(t, 1, 0)->messageType, MessageType::assistant);
    EXPECT_EQ(msg(t, 1, 0)->messageTime, kT1);
    EXPECT_EQ(t->lastActivityTime, kT1);

    // Set form: replaces the text, owner and type.
    t = chat();
    ASSERT_TRUE(f.threadMessageTextUpdater(t, kT1, MessageOwner::system, MessageType::lengthError, ItemRefNo("b"),
                                           MessageRefNo("b0"), "Too long"));
    EXPECT_EQ(msg(t, 1, 0)->messageContents.value(kText), "Too long");
    EXPECT_EQ(msg(t, 1, 0)->messageOwner, MessageOwner::system);
    EXPECT_EQ(msg(t, 1, 0)->messageType, MessageType::lengthError);

    // A user message with more than one content entry becomes clipboard.
    t = chat();
    ASSERT_TRUE(
        f.threadMessageTextUpdater(t, kT1, std::nullopt, std::nullopt, ItemRefNo("u"), MessageRefNo("u0"), "!"));
    EXPECT_EQ(msg(t, 0, 0)->messageType, MessageType::clipboard);
    EXPECT_EQ(msg(t, 0, 0)->messageContents.value(kText), "Q!");
}

TEST(ThreadMessageText, SetterReplacesWithTheTextSoFar) {
    BasicThreadFunctions f;
    auto t = chat();
    ASSERT_TRUE(f.threadMessageTextSetter(t, kT1, ItemRefNo("b"), MessageRefNo("b0"), "Hello", AIModel::groqLlma));
    EXPECT_EQ(msg(t, 1, 0)->messageContents.value(kText), "Hello");
    EXPECT_EQ(t->threadAIModel, AIModel::groqLlma);
    EXPECT_EQ(t->lastActivityTime, kT1);

    // A stop on a message that already has text keeps the stop text.
    ASSERT_TRUE(f.threadMessageTextSetter(t, kT1, ItemRefNo("b"), MessageRefNo("b0"), "...Stopped!"));
    EXPECT_EQ(msg(t, 1, 0)->messageContents.value(kText), "...Stopped!");

    ASSERT_TRUE(f.threadMessageTextSetter(t, kT1, ItemRefNo("u"), MessageRefNo("u0"), "Q2"));
    EXPECT_EQ(msg(t, 0, 0)->messageType, MessageType::clipboard);
}

TEST(ThreadMessageText, AStopBeforeAnyTextRemovesTheEmptyAnswer) {
    BasicThreadFunctions f;
    for (bool setter : {false, true}) {
        SCOPED_TRACE(setter ? "setter" : "updater");
        auto stop = [&](const ThreadPtr& t, const QString& ref) {
            return setter ? f.threadMessageTextSetter(t, kT1, ItemRefNo("b"), MessageRefNo(ref), "...Stopped!",
                                                      AIModel::gemini)
                          : f.threadMessageTextUpdater(t, kT1, std::nullopt, std::nullopt, ItemRefNo("b"),
                                                       MessageRefNo(ref), "...Stopped!");
        };
        // An alternative at index 2 (blank text counts as empty) goes, and
        // the shown index moves to the one before it; no time changes.
        auto t = chat(" \n\t");
        ASSERT_EQ(stop(t, "b2"), t);
        ASSERT_EQ(t->threadItems[1]->messages.size(), 2);
        EXPECT_EQ(t->threadItems[1]->selectedMessageIndex, 1);
        EXPECT_EQ(t->lastActivityTime, kT0);
        if (setter) {
            EXPECT_EQ(t->threadAIModel, AIModel::gemini);
        }

        // The first message of its turn takes the whole turn with it.
        t = chat();
        msg(t, 1, 0)->messageContents.set(kText, "");
        ASSERT_EQ(stop(t, "b0"), t);
        ASSERT_EQ(t->threadItems.size(), 1);
        EXPECT_EQ(t->threadItems[0]->messagesRefNo, "u");
    }
}

TEST(ThreadMessageText, TargetsTheLastMatchAndMissesGiveNothing) {
    BasicThreadFunctions f;
    auto t = chat();
    auto twin = makeItem("b", MessageOwner::bot, {makeMessage("b0", MessageOwner::bot, {{kText, "twin"}})});
    t->threadItems.append(twin);
    ASSERT_TRUE(f.threadMessageTextSetter(t, kT1, ItemRefNo("b"), MessageRefNo("b0"), "later"));
    EXPECT_EQ(twin->messages[0]->messageContents.value(kText), "later");
    EXPECT_EQ(msg(t, 1, 0)->messageContents.value(kText), "Hel");

    EXPECT_EQ(f.threadMessageTextSetter(t, kT1, ItemRefNo("nope"), MessageRefNo("b0"), "x"), nullptr);
    EXPECT_EQ(f.threadMessageTextUpdater(t, kT1, std::nullopt, std::nullopt, ItemRefNo("b"), MessageRefNo("nope"), "x"),
              nullptr);
    EXPECT_EQ(t->lastActivityTime, kT1);  // from the first call only

    // A message without a text entry gets one at the end.
    auto bare = makeThread(
        "x", {makeItem("i", MessageOwner::bot, {makeMessage("m", MessageOwner::bot, {{"promptTitle", "P"}})})});
    ASSERT_TRUE(
        f.threadMessageTextUpdater(bare, kT1, std::nullopt, std::nullopt, ItemRefNo("i"), MessageRefNo("m"), "ab"));
    EXPECT_EQ(msg(bare, 0, 0)->messageContents.entries().last(), (std::pair<QString, QString>{kText, "ab"}));
}

TEST(ChangeStream, DeliversLaterToTheListenersPresentThen) {
    ChangeStream stream;
    QObject a, b;
    QStringList gotA, gotB;
    stream.add("lost");  // nobody listens when it is delivered
    drainEvents();
    stream.listen(&a, [&](const QString& e) { gotA << e; });
    stream.add("one");
    EXPECT_TRUE(gotA.isEmpty());                              // not delivered inside add()
    stream.listen(&b, [&](const QString& e) { gotB << e; });  // joins before delivery
    stream.add("two");
    drainEvents();
    EXPECT_EQ(gotA, (QStringList{"one", "two"}));
    EXPECT_EQ(gotB, (QStringList{"one", "two"}));

    {
        QObject gone;
        stream.listen(&gone, [&](const QString&) { ADD_FAILURE() << "listener outlived its context"; });
    }
    const quint64 id = stream.listen(&a, [&](const QString& e) { gotA << "second:" + e; });
    stream.cancel(id);
    stream.add("three");
    drainEvents();
    EXPECT_EQ(gotA.last(), "three");
    EXPECT_EQ(stream.listenerCount(), 2);

    // Events still queued when the stream goes are dropped safely.
    auto doomed = std::make_unique<ChangeStream>();
    doomed->listen(&a, [&](const QString& e) { gotA << e; });
    doomed->add("never");
    doomed.reset();
    drainEvents();
    EXPECT_EQ(gotA.last(), "three");
}
