#include "tests/app/chat_actions/chat_actions_fixture.h"
#include "tests/support/fakes.h"

using namespace orvina;
using namespace orvina::test;

namespace {

// Thread "T" of four turns: Q1 (text and a clipboard block), A1, Q2, A2 with
// two alternatives of which the second is shown. Message times grow in order.
class ThreadOperationsTest : public ChatActionsFixture {
protected:
    ThreadOperationsTest() {
        relay.relayModel = "\"gpt4\"";
        relay.attempts = {{false, 200, RelayStandIn::gptStream({"New"})}};
        thread = makeThread(
            "T", {makeItem("q1", MessageOwner::user,
                           {makeMessage(
                               "mq1", MessageOwner::user,
                               {{"messageContent", "First"}, {"clipboardContent", "\n#Supporting Text \n'''\nx\n'''"}},
                               100, MessageType::clipboard)}),
                  makeItem("a1", MessageOwner::bot,
                           {makeMessage("ma1", MessageOwner::bot, {{"messageContent", "One"}}, 101)}),
                  makeItem("q2", MessageOwner::user,
                           {makeMessage("mq2", MessageOwner::user, {{"messageContent", "Second"}}, 102)}),
                  makeItem("a2", MessageOwner::bot,
                           {makeMessage("ma2a", MessageOwner::bot, {{"messageContent", "Two"}}, 103),
                            makeMessage("ma2b", MessageOwner::bot, {{"messageContent", "Two again"}}, 104)},
                           1)});
        show(thread);
    }
    void finishAnswer() { settleAnswer(); }
    QStringList refsOf(const ThreadPtr& t) {
        QStringList refs;
        for (const auto& i : t->threadItems) refs << i->messagesRefNo;
        return refs;
    }
    QueryThreadsOperations& ops() { return actions->threadsOperations(); }
    ThreadPtr thread;
};

}  // namespace

TEST_F(ThreadOperationsTest, RegenerateAddsASelectedAlternativeThatReceivesTheAnswer) {
    // From the new chat's tab too, the regenerated thread shows on the first tab.
    window->changePageIndex(1, 0);
    runTask(actions->messageRegenerate());
    finishAnswer();
    const ThreadItemPtr a2 = shown()->threadItems.last();
    ASSERT_EQ(a2->messages.size(), 3);
    EXPECT_EQ(a2->selectedMessageIndex, 2);
    EXPECT_EQ(textOf(a2->messages[2]), "New");
    EXPECT_EQ(window->windowFeatures.indexModel->activeSubIndex, 1);
    EXPECT_EQ(textOf(stored("T")->threadItems.last()->messages[2]), "New");
    // Paging back shows the earlier two unchanged; the ends hold, and every page is saved.
    const QString bodies[] = {"Two again", "Two", "Two"};
    for (const QString& body : bodies) {
        runTask(actions->updateTargetThreadSelectedIndex(false));
        EXPECT_EQ(textOf(shownOf(shown()->threadItems.last())), body);
        EXPECT_EQ(textOf(shownOf(stored("T")->threadItems.last())), body);
    }
    for (int i = 0; i < 3; ++i) runTask(actions->updateTargetThreadSelectedIndex(true));
    EXPECT_EQ(shown()->threadItems.last()->selectedMessageIndex, 2);
    EXPECT_EQ(stored("T")->threadItems.last()->selectedMessageIndex, 2);
}

TEST_F(ThreadOperationsTest, EditsRefusedWhileStreaming) {
    chat->streamingStart();
    runTask(actions->messageRegenerate());
    runTask(actions->messageRewrite());
    runTask(actions->justEditTargetMessage(ItemRefNo("q1"), "x"));
    runTask(actions->resendEditedMessage(ItemRefNo("q1"), "x"));
    runTask(actions->updateTargetThreadSelectedIndex(false));
    chat->streamingStop();
    EXPECT_EQ(refsOf(shown()), (QStringList{"q1", "a1", "q2", "a2"}));
    EXPECT_EQ(shown()->threadItems.last()->messages.size(), 2);
    EXPECT_EQ(shown()->threadItems.last()->selectedMessageIndex, 1);
    EXPECT_EQ(relay.count("/relay"), 0u);
    // Deleting a question has no guard.
    chat->streamingStart();
    runTask(ops().deleteTargetAnswer(ItemRefNo("q2")));
    chat->streamingStop();
    EXPECT_EQ(refsOf(shown()), (QStringList{"q1", "a1", "a2"}));
    EXPECT_EQ(refsOf(stored("T")), (QStringList{"q1", "a1", "a2"}));
}

TEST_F(ThreadOperationsTest, RewritePutsTheLastQuestionIntoTheFieldAndEmptiesTheThread) {
    thread->threadItems.removeAt(2);  // Q1 with its clipboard block is now the last question
    thread->threadItems.removeAt(2);
    show(thread);
    thread->threadItems.append(makeItem("s", MessageOwner::system, {makeMessage("ms", MessageOwner::system, {})}));
    runTask(actions->messageRewrite());
    EXPECT_EQ(chat->chatTextController().text(), "First\n#Supporting Text \n'''\nx\n'''");
    EXPECT_EQ(refsOf(shown()), QStringList{"s"});
    EXPECT_EQ(refsOf(stored("T")), QStringList{"s"});
    EXPECT_EQ(shown()->threadTitle, thread->threadTitle);
    EXPECT_EQ(relay.count("/relay"), 0u);
}

TEST_F(ThreadOperationsTest, EditInPlaceAndEditAndResend) {
    runTask(actions->justEditTargetMessage(ItemRefNo("q1"), "Edited"));
    ASSERT_EQ(refsOf(shown()), (QStringList{"q1", "a1", "q2", "a2"}));
    const MessageModelPtr edited = shownOf(shown()->threadItems[0]);
    EXPECT_EQ(edited->messageContents.size(), 1);
    EXPECT_EQ(textOf(edited), "Edited");
    EXPECT_EQ(edited->messageSubRefNo, "mq1");
    EXPECT_EQ(edited->messageTime, 100);
    EXPECT_EQ(edited->messageType, MessageType::clipboard);
    EXPECT_EQ(textOf(shownOf(stored("T")->threadItems[0])), "Edited");
    EXPECT_EQ(relay.count("/relay"), 0u);
    // The shown thread of other turns is untouched, in place.
    EXPECT_EQ(shown()->threadItems[1], thread->threadItems[1]);

    // An unknown turn changes nothing and asks nothing.
    runTask(actions->resendEditedMessage(ItemRefNo("nope"), "x"));
    EXPECT_EQ(shown()->threadItems.size(), 4);
    EXPECT_EQ(relay.count("/relay"), 0u);

    runTask(actions->resendEditedMessage(ItemRefNo("q1"), "Resent"));
    finishAnswer();
    ASSERT_EQ(shown()->threadItems.size(), 2);
    EXPECT_EQ(textOf(shownOf(shown()->threadItems[0])), "Resent");
    EXPECT_EQ(textOf(shownOf(shown()->threadItems[1])), "New");
    EXPECT_EQ(textOf(shownOf(stored("T")->threadItems[1])), "New");
    EXPECT_EQ(relay.count("/relay"), 1u);
}

TEST_F(ThreadOperationsTest, ListingDuplicateAndDeletingAgainstTheStore) {
    EXPECT_TRUE(runTask(ops().getThreadsFromQueryThreads()).threads.isEmpty() == false);
    runTask(actions->deleteAllQueryThreads());
    EXPECT_TRUE(runTask(ops().getThreadsFromQueryThreads()).threads.isEmpty());
    EXPECT_EQ(runTask(actions->getFirstThreadFromQueryThreads()), nullptr);

    auto older = makeThread("old", {}, "Old", 1000);
    auto newer = makeThread("new", {}, "New", 3000);
    auto middle = makeThread("mid", {}, "Mid", 2000);
    for (const auto& t : {older, newer, middle, thread}) store(t);
    runTask(VornHelper().saveThread(makeThread("quick"), VornHelper::kQuickThreads, "A1"));
    QStringList order;
    for (const auto& [no, t] : runTask(ops().getThreadsFromQueryThreads()).threads) order << no;
    EXPECT_EQ(order, (QStringList{"T", "new", "mid", "old"}));

    clock.inner.advance(std::chrono::hours(1));
    const ThreadPtr copy = runTask(actions->duplicateTargetThread(ThreadNo("T")));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->threadNo, "T");
    EXPECT_EQ(copy->threadTitle, thread->threadTitle);
    EXPECT_EQ(copy->lastActivityTime, clock.nowMs());
    EXPECT_EQ(runTask(actions->getFirstThreadFromQueryThreads())->threadNo, copy->threadNo);
    ASSERT_EQ(copy->threadItems.size(), thread->threadItems.size());
    for (int i = 0; i < copy->threadItems.size(); ++i) {
        EXPECT_NE(copy->threadItems[i], thread->threadItems[i]);
        EXPECT_EQ(copy->threadItems[i]->toJson(), thread->threadItems[i]->toJson());
        for (int m = 0; m < copy->threadItems[i]->messages.size(); ++m)
            EXPECT_NE(copy->threadItems[i]->messages[m], thread->threadItems[i]->messages[m]);
    }
    // Regenerating in the copy leaves the source as it was.
    show(copy, false);
    runTask(actions->messageRegenerate());
    finishAnswer();
    EXPECT_EQ(thread->threadItems.last()->messages.size(), 2);
    EXPECT_EQ(stored("T")->threadItems.last()->messages.size(), 2);
    EXPECT_EQ(runTask(actions->duplicateTargetThread(ThreadNo("missing"))), nullptr);

    runTask(actions->deleteTargetQueryThread(ThreadNo("old")));
    runTask(actions->deleteSelectedThreadsFromQueryThreads({newer, middle}));
    order.clear();
    for (const auto& [no, t] : runTask(ops().getThreadsFromQueryThreads()).threads) order << no;
    EXPECT_EQ(order, (QStringList{copy->threadNo, "T"}));
    runTask(actions->deleteAllQueryThreads());
    EXPECT_TRUE(runTask(ops().getThreadsFromQueryThreads()).threads.isEmpty());
    EXPECT_EQ(runTask(VornHelper().getThreadsByType("A1")).size(), 0);
}

TEST_F(ThreadOperationsTest, FieldUpdatesOfStoredThreadsAndNoUserNoStore) {
    runTask(ops().aiModelUpdateTargetThread(ThreadNo("T"), AIModel::claudeOpus));
    runTask(ops().aiCreativityUpdateTargetThread(ThreadNo("T"), AICreativity::creative));
    runTask(ops().instructionsUpdateTargetThread(ThreadNo("T"), "Be brief"));
    runTask(ops().sideVisibilityUpdateTargetThread(ThreadNo("T")));
    runTask(ops().aiModelUpdateTargetThread(ThreadNo("missing"), AIModel::claudeOpus));
    const ThreadPtr t = stored("T");
    EXPECT_EQ(t->threadAIModel, AIModel::claudeOpus);
    EXPECT_EQ(t->threadAICreativity, AICreativity::creative);
    EXPECT_EQ(t->threadInstructions, "Be brief");
    EXPECT_FALSE(t->threadSideVisibility);
    EXPECT_EQ(stored("missing"), nullptr);

    // Nobody signed in: the store is left alone.
    auto nobody = std::make_shared<OrviUser>();
    nobody->userSettings = {{UserSettingType::bool_, "menuBarIcon", Json(true)}};
    users->changeUser(nobody);
    runTask(ops().deleteAllQueryThreads());
    runTask(actions->deleteTargetQueryThread(ThreadNo("T")));
    EXPECT_NE(stored("T"), nullptr);
    EXPECT_TRUE(runTask(ops().getThreadsFromQueryThreads()).threads.isEmpty());
}

TEST_F(ThreadOperationsTest, AnswerWritesReachTheShownThreadOnceAndItsViews) {
    store(makeThread("O", {makeItem("o1", MessageOwner::bot,
                                    {makeMessage("mo1", MessageOwner::bot, {{"messageContent", "Else"}}, 100)})}));
    // The chat shows the store's own objects: the write lands once.
    announcements.clear();
    runTask(ops().updateQueryThreadTargetAnswer(QStringLiteral("a1"),
                                                {ThreadNo("T"), ItemRefNo("a1"), MessageRefNo("ma1")}, " more"));
    EXPECT_EQ(textOf(shownOf(shown()->threadItems[1])), "One more");
    EXPECT_EQ(textOf(shownOf(stored("T")->threadItems[1])), "One more");
    EXPECT_EQ(announcements, (std::vector<QStringList>{{"a1"}}));

    // Reread after the box was closed, the store's thread is another object;
    // the shown one takes the same change (an owner replaces the text).
    runTask(vorn::Vorn().box<Thread>(VornHelper::threadBoxName("A1"))->close());
    ASSERT_NE(stored("T"), shown());
    announcements.clear();
    runTask(
        ops().updateQueryThreadTargetAnswer(std::nullopt, {ThreadNo("T"), ItemRefNo("a1"), MessageRefNo("ma1")}, "!"));
    runTask(ops().updateQueryThreadTargetAnswer(std::nullopt, {ThreadNo("T"), ItemRefNo("q2"), MessageRefNo("mq2")},
                                                "Asked", MessageOwner::user));
    EXPECT_EQ(textOf(shownOf(shown()->threadItems[1])), "One more!");
    EXPECT_EQ(textOf(shownOf(stored("T")->threadItems[1])), "One more!");
    EXPECT_EQ(textOf(shownOf(shown()->threadItems[2])), "Asked");
    EXPECT_EQ(textOf(shownOf(stored("T")->threadItems[2])), "Asked");
    EXPECT_EQ(announcements, (std::vector<QStringList>{{}, {}}));

    // A thread not shown: the store only, and no view hears of it.
    announcements.clear();
    runTask(ops().updateQueryThreadTargetAnswer(QStringLiteral("o1"),
                                                {ThreadNo("O"), ItemRefNo("o1"), MessageRefNo("mo1")}, "!"));
    EXPECT_EQ(textOf(shownOf(stored("O")->threadItems[0])), "Else!");
    EXPECT_TRUE(announcements.empty());
    EXPECT_EQ(refsOf(shown()), (QStringList{"q1", "a1", "q2", "a2"}));

    // A write that fails ends the streaming.
    chat->streamingStart();
    users->changeUser(signedInUserPtr("no/box"));
    runTask(
        ops().updateQueryThreadTargetAnswer(std::nullopt, {ThreadNo("T"), ItemRefNo("a1"), MessageRefNo("ma1")}, "?"));
    EXPECT_FALSE(streaming());
    EXPECT_EQ(textOf(shownOf(shown()->threadItems[1])), "One more!");
}

TEST_F(ThreadOperationsTest, TitleAndEmojiGoToTheirThreadOnly) {
    store(makeThread("O"));
    const ThreadPtr quick = app->quickChat->heldQuickChatElement()->thread;
    ASSERT_NE(quick, nullptr);
    int userNotices = 0;
    QObject listening;
    users->listen(&listening, [&] { ++userNotices; });
    struct Row {
        std::optional<ThreadNo> threadNo;
        bool shownTakes, otherTakes, quickTakes;
    };
    const Row rows[] = {{ThreadNo("T"), true, false, false},
                        {ThreadNo("O"), false, true, false},
                        {std::nullopt, false, false, true},
                        {ThreadNo(), false, false, true}};
    for (const bool emoji : {false, true}) {
        QString Thread::*const field = emoji ? &Thread::threadEmoji : &Thread::threadTitle;
        int n = 0;
        for (const Row& row : rows) {
            const QString value = QStringLiteral("v%1").arg(++n);
            SCOPED_TRACE(((emoji ? "emoji " : "title ") + value).toStdString());
            const QString shownBefore = (*shown()).*field, otherBefore = (*stored("O")).*field,
                          quickBefore = (*quick).*field;
            const int noticesBefore = userNotices;
            runTask(emoji ? ops().updateTargetThreadEmoji(row.threadNo, value)
                          : ops().titleUpdateTargetThread(row.threadNo, value));
            EXPECT_EQ((*shown()).*field, row.shownTakes ? value : shownBefore);
            EXPECT_EQ((*stored("T")).*field, row.shownTakes ? value : shownBefore);
            EXPECT_EQ((*stored("O")).*field, row.otherTakes ? value : otherBefore);
            EXPECT_EQ((*quick).*field, row.quickTakes ? value : quickBefore);
            // The user controller announces a stored emoji.
            EXPECT_EQ(userNotices - noticesBefore, emoji && !row.quickTakes ? 1 : 0);
        }
    }
}

TEST_F(ThreadOperationsTest, StoreCallsThatThrowAreReportedAndTheChatKeepsItsChange) {
    FakeCrashReporter reporter;
    ConsoleCapture console;
    int userNotices = 0;
    QObject listening;
    users->listen(&listening, [&] { ++userNotices; });
    users->changeUser(signedInUserPtr("no/box"));  // names no thread box: every store call throws
    const int noticesBefore = userNotices;
    struct Row {
        const char* failure;
        std::function<QCoro::Task<>()> call;
    };
    const Row rows[] = {
        {"saving the chat failed", [&] { return ops().setTargetThreadToQueryThreads(shown()); }},
        {"saving the chat's title failed", [&] { return ops().titleUpdateTargetThread(ThreadNo("T"), "Renamed"); }},
        {"saving the chat's emoji failed", [&] { return ops().updateTargetThreadEmoji(ThreadNo("T"), "E"); }},
        {"a chat change failed", [&] { return ops().deleteTargetThreadToLocal(ThreadNo("T")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failure);
        const std::size_t before = reporter.messages.size();
        runTask(row.call());
        EXPECT_EQ(reporter.messages.size(), before + 1);
        EXPECT_TRUE(console.contains(row.failure));
    }
    EXPECT_EQ(shown()->threadTitle, "Renamed");
    EXPECT_EQ(shown()->threadEmoji, "E");
    EXPECT_EQ(userNotices - noticesBefore, 1);  // the emoji's announcement follows the failed write too
    // Reads fail quietly.
    EXPECT_TRUE(runTask(ops().getThreadsFromQueryThreads()).threads.isEmpty());
    EXPECT_EQ(runTask(ops().getTargetThreadFromQueryThreads(ThreadNo("T"))), nullptr);
    EXPECT_EQ(runTask(ops().targetThreadDuplicateToLocal(ThreadNo("T"))), nullptr);
    EXPECT_EQ(reporter.messages.size(), 4u);
    users->changeUser(signedInUserPtr());
    EXPECT_NE(stored("T"), nullptr);
}

TEST_F(ThreadOperationsTest, AfterTheRootHasGoneTheStoreStillTakesTheWrites) {
    // As while the app comes down: detached work keeps the operations it
    // holds, and they keep what they write through.
    const std::shared_ptr<QueryThreadsOperations> late = app->queryThreads;
    actions.reset();
    app.reset();
    runTask(late->titleUpdateTargetThread(ThreadNo("T"), "Late"));
    runTask(late->updateQueryThreadTargetAnswer(std::nullopt, {ThreadNo("T"), ItemRefNo("a1"), MessageRefNo("ma1")},
                                                " late"));
    runTask(late->updateBotAssistantMessageThreadItemSelectedIndex());
    EXPECT_EQ(stored("T")->threadTitle, "Late");
    EXPECT_EQ(textOf(shownOf(stored("T")->threadItems[1])), "One late");
}
