#include <gtest/gtest.h>

#include <QRegularExpression>

#include "src/model/chat/chat_state.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/new_chat.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/formatter/formatter_functions.h"
#include "src/model/window_features/window_features_controller.h"
#include "tests/app/chat_state/scripted_random.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace orvina::test;

namespace {

// Records which ids each announcement of the controller went to.
struct ChatFixture : ::testing::Test {
    VirtualClock clock;
    QueryChatElementController chat{clock};
    QList<QStringList> announced;
    void SetUp() override {
        QObject::connect(&chat, &Notifier::changed, [this](const QStringList& ids) { announced.append(ids); });
    }
    void type(const QString& text) {
        chat.chatTextController().setText(text);
        chat.setLastFieldText(text);
    }
    QString field() { return chat.chatTextController().text(); }
};

ThreadPtr threadWith(const QString& no, QList<ThreadItemPtr> items = {}) { return makeThread(no, std::move(items)); }

}  // namespace

TEST_F(ChatFixture, StartsOnANewChatThatIsNotStreaming) {
    const ThreadPtr t = chat.queryChatElement()->thread;
    EXPECT_FALSE(chat.queryChatElement()->isStreaming);
    EXPECT_EQ(t->threadTitle, "New Chat");
    EXPECT_EQ(t->threadAICreativity, AICreativity::medium);
    EXPECT_EQ(t->threadAIModel, AIModel::claudeHaiku);
    EXPECT_EQ(chat.totalThreadAmount(), 0);
    EXPECT_FALSE(chat.isVoiceGenerating());
    EXPECT_TRUE(chat.threadTextDrafts().isEmpty());
    EXPECT_EQ(chat.lastFieldText(), "");
    EXPECT_FALSE(chat.getStarterElements().firstElement.text.isEmpty());
}

TEST_F(ChatFixture, NewChatDefaultsAndGivenValues) {
    clock.advance(std::chrono::milliseconds(1234));
    chat.setNewChat();
    const ThreadPtr t = chat.queryChatElement()->thread;
    EXPECT_EQ(compactJsonText(t->toJson()),
              QString(R"({"threadTitle":"New Chat","threadNo":"%1","threadItems":[],"lastActivityTime":1700000001234,)"
                      R"("targetPlatform":"","threadAICreativity":"medium","threadAIModel":"claudeHaiku",)"
                      R"("threadInstructions":"","threadSideVisibility":true,"threadEmoji":"%2"})")
                  .arg(t->threadNo, QString::fromUtf8("\xF0\x9F\x92\xAC")));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(t->threadNo)
                    .hasMatch());

    chat.setNewChat(AICreativity::creative, AIModel::gpt4);
    EXPECT_EQ(chat.queryChatElement()->thread->threadAICreativity, AICreativity::creative);
    EXPECT_EQ(chat.queryChatElement()->thread->threadAIModel, AIModel::gpt4);
    EXPECT_NE(chat.queryChatElement()->thread->threadNo, t->threadNo);
    chat.setNewChat(std::nullopt, AIModel::gemini);
    EXPECT_EQ(chat.queryChatElement()->thread->threadAICreativity, AICreativity::medium);
    EXPECT_EQ(chat.queryChatElement()->thread->threadAIModel, AIModel::gemini);
}

TEST_F(ChatFixture, DraftsFollowTheirThreadWithTheAttachments) {
    ChatSwipableGridViewController strip;
    const ThreadPtr a = threadWith("A"), b = threadWith("B");
    chat.changeQueryThreadElement(a);
    strip.updateTargetThreadNo("A");
    type("unsent on A  ");
    strip.addSwipableClipboardContentItem("pasted on A");

    chat.changeQueryThreadElement(b);
    strip.updateTargetThreadNo("B");
    EXPECT_EQ(field(), "");
    EXPECT_EQ(chat.lastFieldText(), "");
    EXPECT_EQ(chat.threadTextDrafts().value("A"), "unsent on A  ");
    EXPECT_TRUE(strip.getSwipableItemsByThreadNo().isEmpty());
    type("on B");
    strip.addSwipableVisionContentItem("/img/b.png");

    chat.changeQueryThreadElement(a);
    strip.updateTargetThreadNo("A");
    EXPECT_EQ(field(), "unsent on A  ");
    EXPECT_EQ(chat.lastFieldText(), "unsent on A  ");  // the paste rule measures from the restored text
    EXPECT_FALSE(chat.threadTextDrafts().contains("A"));
    EXPECT_EQ(chat.threadTextDrafts().value("B"), "on B");
    EXPECT_EQ(strip.getSwipableClipboardContents(), QStringList{"pasted on A"});

    chat.changeQueryThreadElement(b);
    strip.updateTargetThreadNo("B");
    EXPECT_EQ(field(), "on B");
    EXPECT_EQ(strip.getSwipableVisionContents(), QStringList{"/img/b.png"});
    EXPECT_EQ(chat.threadTextDrafts().keys(), QStringList{"A"});
}

TEST_F(ChatFixture, BlankFieldsAreNotKeptAndANewChatDropsTheDraft) {
    chat.changeQueryThreadElement(threadWith("A"));
    type("  \n ");
    chat.changeQueryThreadElement(threadWith("B"));
    EXPECT_TRUE(chat.threadTextDrafts().isEmpty());
    EXPECT_EQ(field(), "");

    type("lost text");
    chat.setNewChat();
    EXPECT_EQ(field(), "");
    EXPECT_EQ(chat.lastFieldText(), "");
    EXPECT_TRUE(chat.threadTextDrafts().isEmpty());
}

TEST_F(ChatFixture, SameThreadSwitchKeepsTheFieldAndTellsOnlyTheFocusedViews) {
    const ThreadPtr a = threadWith("A");
    chat.changeQueryThreadElement(a, {}, 4);
    type("half a question");
    announced.clear();
    chat.changeQueryThreadElement(a, "lastMessage");
    EXPECT_EQ(field(), "half a question");
    EXPECT_EQ(chat.lastFieldText(), "half a question");
    EXPECT_TRUE(chat.threadTextDrafts().isEmpty());
    EXPECT_EQ(chat.totalThreadAmount(), 4);  // kept when not given
    EXPECT_EQ(announced, (QList<QStringList>{{"lastMessage"}}));

    int lastMessageViews = 0, allViews = 0;
    QObject context;
    chat.listen(
        &context, [&] { ++lastMessageViews; }, "lastMessage");
    chat.listen(&context, [&] { ++allViews; });
    chat.changeQueryThreadElement(a, "lastMessage", 7);
    chat.notChanged("lastMessage");
    EXPECT_EQ(lastMessageViews, 2);
    EXPECT_EQ(allViews, 0);
    chat.notChanged();
    EXPECT_EQ(allViews, 1);
    EXPECT_EQ(lastMessageViews, 3);
    EXPECT_EQ(chat.totalThreadAmount(), 7);
}

TEST_F(ChatFixture, StreamingFlagByOperation) {
    struct Case {
        const char* name;
        std::function<void()> op;
        bool fromFalse, fromTrue;  // the flag afterwards, starting from false / true
    };
    const ThreadPtr other = threadWith("other");
    const QList<Case> cases = {
        {"streamingStart", [&] { chat.streamingStart(); }, true, true},
        {"streamingStop", [&] { chat.streamingStop(); }, false, false},
        {"titleUpdate", [&] { chat.titleUpdate("T"); }, false, true},
        {"updateThreadEmoji", [&] { chat.updateThreadEmoji("E"); }, false, true},
        {"aiModelUpdate", [&] { chat.aiModelUpdate(AIModel::gpt35); }, false, true},
        {"instructionsUpdate", [&] { chat.instructionsUpdate("I"); }, false, true},
        {"aiCreativityUpdate", [&] { chat.aiCreativityUpdate(AICreativity::determinist); }, false, true},
        {"setNewChat", [&] { chat.setNewChat(); }, false, false},
        {"changeQueryThreadElement", [&] { chat.changeQueryThreadElement(other); }, false, true},
    };
    for (const Case& c : cases) {
        for (bool start : {false, true}) {
            start ? chat.streamingStart() : chat.streamingStop();
            announced.clear();
            c.op();
            EXPECT_EQ(chat.queryChatElement()->isStreaming, start ? c.fromTrue : c.fromFalse) << c.name << start;
            EXPECT_EQ(announced, QList<QStringList>{{}}) << c.name;  // once, to all views
        }
    }
}

TEST_F(ChatFixture, AChangeNeverEditsTheElementAScreenHolds) {
    auto turn = makeItem("t1", MessageOwner::user, {makeMessage("m1", MessageOwner::user, {{"messageContent", "q"}})});
    const ThreadPtr a = threadWith("A", {turn});
    chat.changeQueryThreadElement(a);
    const QueryChatElementPtr held = chat.queryChatElement();
    const QString heldJson = compactJsonText(held->toJson());

    chat.streamingStart();
    chat.titleUpdate("Renamed");
    chat.updateThreadEmoji("E");
    chat.aiModelUpdate(AIModel::gpt4);
    chat.instructionsUpdate("Be brief.");
    chat.aiCreativityUpdate(AICreativity::creative);

    EXPECT_EQ(compactJsonText(held->toJson()), heldJson);
    EXPECT_EQ(held->thread, a);
    EXPECT_FALSE(held->isStreaming);
    const ThreadPtr now = chat.queryChatElement()->thread;
    EXPECT_NE(now, a);
    EXPECT_EQ(now->threadTitle, "Renamed");
    EXPECT_EQ(now->threadEmoji, "E");
    EXPECT_EQ(now->threadAIModel, AIModel::gpt4);
    EXPECT_EQ(now->threadInstructions, "Be brief.");
    EXPECT_EQ(now->threadAICreativity, AICreativity::creative);
    EXPECT_EQ(now->threadNo, "A");
    EXPECT_EQ(now->lastActivityTime, a->lastActivityTime);
    // The turns are the same objects: a write into a turn shows in both.
    ASSERT_EQ(now->threadItems.size(), 1);
    EXPECT_EQ(now->threadItems.first(), turn);
    // A screen's held element stays valid after a new chat replaces it.
    chat.setNewChat();
    EXPECT_EQ(compactJsonText(held->toJson()), heldJson);
}

TEST_F(ChatFixture, AnswerCountsAsCompleteFromItsEndUntilTheNextStart) {
    struct Step {
        const char* name;
        std::function<void()> op;
        bool completed;
    };
    const QList<Step> steps = {
        {"complete", [&] { chat.streamingComplete(); }, true},
        {"next answer starts", [&] { chat.streamingStart(); }, false},
        {"voice cancelled", [&] { chat.voiceEscaped(); }, false},  // ends the stream, not the answer
        {"complete", [&] { chat.streamingComplete(); }, true},
        {"stopped", [&] { chat.streamingStop(); }, false},
    };
    for (const Step& s : steps) {
        s.op();
        EXPECT_EQ(chat.answerCompleted(), s.completed) << s.name;
    }
}

TEST_F(ChatFixture, ElementJsonForm) {
    const ThreadPtr a = threadWith("A");
    chat.changeQueryThreadElement(a);
    chat.streamingStart();
    const Json j = chat.queryChatElement()->toJson();
    EXPECT_EQ(compactJsonText(j), QString(R"({"thread":%1,"isStreaming":true})").arg(compactJsonText(a->toJson())));
}

TEST_F(ChatFixture, LastTurnGetters) {
    EXPECT_EQ(chat.getQueryThreadLastMessageText(), std::nullopt);
    EXPECT_EQ(chat.getQueryThreadLastBotThreadItemRefNo(), std::nullopt);
    EXPECT_EQ(chat.getQueryLastBotItemSubMessageRefNo(), std::nullopt);
    EXPECT_EQ(chat.getQueryThreadLastOrviThreadItemRefNo(), std::nullopt);
    EXPECT_EQ(chat.getQueryLastOrviItemSubMessageRefNo(), std::nullopt);

    auto user = [](const QString& ref, const QString& msg) {
        return makeItem(ref, MessageOwner::user, {makeMessage(msg, MessageOwner::user, {{"messageContent", msg}})});
    };
    auto bot = makeItem("b2", MessageOwner::bot,
                        {makeMessage("alt1", MessageOwner::bot, {{"messageContent", "first"}}),
                         makeMessage("alt2", MessageOwner::bot, {{"messageContent", "second"}}),
                         makeMessage("alt3", MessageOwner::bot, {{"messageContent", "third"}})},
                        1);
    auto userOnly = threadWith("U", {user("u1", "only question")});
    chat.changeQueryThreadElement(userOnly);
    EXPECT_EQ(chat.getQueryThreadLastOrviThreadItemRefNo(), "u1");
    EXPECT_EQ(chat.getQueryThreadLastBotThreadItemRefNo(), std::nullopt);

    auto error =
        makeItem("e3", MessageOwner::system, {makeMessage("err", MessageOwner::system, {{"messageContent", "x"}})});
    chat.changeQueryThreadElement(
        threadWith("T", {user("u0", "q0"), makeItem("b0", MessageOwner::bot, {}), user("u1", "q1"), bot, error}));
    EXPECT_EQ(chat.getQueryThreadLastBotThreadItemRefNo(), "b2");
    EXPECT_EQ(chat.getQueryLastBotItemSubMessageRefNo(), "alt2");  // the selected alternative
    ASSERT_TRUE(chat.getQueryThreadLastMessageText().has_value());
    EXPECT_EQ(chat.getQueryThreadLastMessageText()->value("messageContent"), "third");  // the last alternative
    EXPECT_EQ(chat.getQueryThreadLastOrviThreadItemRefNo(), "u1");
    EXPECT_EQ(chat.getQueryLastOrviItemSubMessageRefNo(), "q1");

    // A stored selection past the turn's alternatives (the store reads it
    // unchecked) names no alternative: the turn's reference still does.
    for (qint64 past : {2, 3}) {
        SCOPED_TRACE(past);
        chat.changeQueryThreadElement(
            threadWith("P", {makeItem("b4", MessageOwner::bot,
                                      {makeMessage("x1", MessageOwner::bot, {{"messageContent", "one"}}),
                                       makeMessage("x2", MessageOwner::bot, {{"messageContent", "two"}})},
                                      past)}));
        EXPECT_EQ(chat.getQueryThreadLastBotThreadItemRefNo(), "b4");
        EXPECT_EQ(chat.getQueryLastBotItemSubMessageRefNo(), std::nullopt);
    }

    type("  question  \n");
    EXPECT_EQ(chat.getQueryChatText(), "question");
}

TEST_F(ChatFixture, TurnEditsOfTheShownThread) {
    const MessageOwner user = MessageOwner::user, bot = MessageOwner::bot;
    auto turn = [](const QString& ref, MessageOwner owner, const QString& text, qint64 time) {
        return makeItem(ref, owner, {makeMessage("m" + ref, owner, {{"messageContent", text}}, time)});
    };
    // Two questions and their answers, shown message times 1 to 4.
    auto show = [&] {
        chat.changeQueryThreadElement(threadWith("T", {turn("q1", user, "First", 1), turn("a1", bot, "One", 2),
                                                       turn("q2", user, "Second", 3), turn("a2", bot, "Two", 4)}));
        announced.clear();
    };
    auto refs = [&] {
        QStringList r;
        for (const ThreadItemPtr& i : chat.queryChatElement()->thread->threadItems) r << i->messagesRefNo;
        return r;
    };
    const QStringList all{"q1", "a1", "q2", "a2"};
    struct Case {
        const char* name;
        std::function<bool()> edit;
        bool done;
        QStringList refs;
    };
    const QList<Case> cases = {
        {"delete an answer", [&] { return chat.deleteTargetMessage("a1"); }, true, {"q1", "q2", "a2"}},
        {"delete an unknown turn", [&] { return chat.deleteTargetMessage("nope"); }, false, all},
        // Resending drops the turn and every newer one, keeping the older.
        {"resend the last question", [&] { return chat.resendEditedMessage("q2"); }, true, {"q1", "a1"}},
        {"resend the first question", [&] { return chat.resendEditedMessage("q1"); }, true, {}},
        {"resend an unknown turn", [&] { return chat.resendEditedMessage("nope"); }, false, all},
        {"edit a question", [&] { return chat.justEditTargetMessage("q2", "Edited"); }, true, all},
        {"edit an unknown turn", [&] { return chat.justEditTargetMessage("nope", "Edited"); }, false, all},
        {"rewrite", [&] { return chat.rewriteTargetMessage(); }, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show();
        const ThreadPtr before = chat.queryChatElement()->thread;
        EXPECT_EQ(c.edit(), c.done);
        EXPECT_EQ(refs(), c.refs);
        EXPECT_EQ(announced.size(), c.done ? 1 : 0);
        if (!c.done) {
            EXPECT_EQ(chat.queryChatElement()->thread, before);
        }
    }

    // Edits that need a turn the thread lacks change nothing, the field included.
    struct Refused {
        const char* name;
        QList<ThreadItemPtr> items;
        std::function<bool()> edit;
    };
    const QList<Refused> refused = {
        {"rewrite without a question", {turn("a1", bot, "One", 2)}, [&] { return chat.rewriteTargetMessage(); }},
        {"rewrite a question without a message",
         {makeItem("q1", user, {}), turn("a1", bot, "One", 2)},
         [&] { return chat.rewriteTargetMessage(); }},
        {"resend a question whose selection names no message",
         {makeItem("q1", user, {makeMessage("mq1", user, {{"messageContent", "First"}}, 1)}, 1),
          turn("a1", bot, "One", 2)},
         [&] { return chat.resendEditedMessage("q1"); }},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        chat.changeQueryThreadElement(threadWith("R", c.items));
        type("typed");
        announced.clear();
        const ThreadPtr before = chat.queryChatElement()->thread;
        EXPECT_FALSE(c.edit());
        EXPECT_EQ(chat.queryChatElement()->thread, before);
        EXPECT_TRUE(announced.isEmpty());
        EXPECT_EQ(field(), "typed");
        EXPECT_EQ(chat.lastFieldText(), "typed");
    }

    show();
    ASSERT_TRUE(chat.justEditTargetMessage("q2", "Edited"));
    EXPECT_EQ(
        chat.queryChatElement()->thread->threadItems.at(2)->messages.at(0)->messageContents.value("messageContent"),
        "Edited");

    // Rewriting puts the last question back into the field; the text the
    // paste rule measures against is emptied with it, so the next keystroke
    // is not taken for a paste.
    show();
    type("typed before");
    ASSERT_TRUE(chat.rewriteTargetMessage());
    EXPECT_EQ(field(), "Second");
    EXPECT_EQ(chat.lastFieldText(), "");

    // Sending a question drops a last turn left as a placeholder (a cancelled
    // answer) and keeps a real one.
    MessageContents question;
    question.set("messageContent", "Third");
    for (const auto& [last, kept] :
         {std::pair{QString("Two"), true}, std::pair{FormatterFunctions::kGeneratingCancelledText, false}}) {
        SCOPED_TRACE(last.toStdString());
        chat.changeQueryThreadElement(threadWith("S", {turn("q1", user, "First", 1), turn("a1", bot, last, 2)}));
        type("Third");
        chat.sendAssistantMessage(false, question);
        EXPECT_EQ(chat.lastFieldText(), "");  // the paste rule measures the next question from an empty field
        const QList<ThreadItemPtr>& items = chat.queryChatElement()->thread->threadItems;
        ASSERT_EQ(items.size(), kept ? 4 : 3);
        EXPECT_EQ(items.at(1)->messagesRefNo == "a1", kept);
        EXPECT_EQ(items.at(items.size() - 2)->messageOwner, user);
    }
}

TEST_F(ChatFixture, PagingAndRegeneratingTheLastAnswer) {
    auto question =
        makeItem("q1", MessageOwner::user, {makeMessage("mq", MessageOwner::user, {{"messageContent", "Q"}})});
    auto alt = [](const QString& ref) { return makeMessage(ref, MessageOwner::bot, {{"messageContent", ref}}); };
    chat.changeQueryThreadElement(
        threadWith("T", {question, makeItem("a1", MessageOwner::bot, {alt("x1"), alt("x2"), alt("x3")}, 1)}));
    auto next = [&] { return chat.increaseThreadSelectedIndex(); };
    auto back = [&] { return chat.decreaseThreadSelectedIndex(); };
    auto regenerate = [&] { return chat.regenerateTargetMessage(); };
    struct Step {
        const char* name;
        std::function<bool()> op;
        bool done;
        qint64 selected, alternatives;
    };
    // The ends hold; a regenerated alternative is the new last one, selected.
    const QList<Step> steps = {
        {"next", next, true, 2, 3},
        {"next at the last", next, false, 2, 3},
        {"back", back, true, 1, 3},
        {"back", back, true, 0, 3},
        {"back at the first", back, false, 0, 3},
        {"regenerate", regenerate, true, 3, 4},
        {"next at the new last", next, false, 3, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        announced.clear();
        EXPECT_EQ(s.op(), s.done);
        const ThreadItemPtr answer = chat.queryChatElement()->thread->threadItems.last();
        EXPECT_EQ(answer->selectedMessageIndex, s.selected);
        EXPECT_EQ(answer->messages.size(), s.alternatives);
        EXPECT_EQ(announced.size(), s.done ? 1 : 0);
    }

    // Nothing to page or regenerate without an answer.
    chat.changeQueryThreadElement(threadWith("Q", {question}));
    announced.clear();
    EXPECT_FALSE(next());
    EXPECT_FALSE(back());
    EXPECT_FALSE(regenerate());
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(ChatFixture, VoiceCancelMarksTheLastDictatedQuestion) {
    const MessageOwner user = MessageOwner::user, bot = MessageOwner::bot;
    auto turn = [](const QString& ref, MessageOwner owner, const QString& text, qint64 time,
                   MessageType type = MessageType::assistant) {
        return makeItem(ref, owner, {makeMessage("m" + ref, owner, {{"messageContent", text}}, time, type)});
    };
    struct Case {
        const char* name;
        QList<ThreadItemPtr> items;
        QStringList texts;  // each turn's shown text afterwards ("-" for a turn without a message)
    };
    const QString cancelled = FormatterFunctions::kGeneratingCancelledText;
    const QList<Case> cases = {
        {"the dictated question is the last turn",
         {turn("q1", user, "First", 1, MessageType::transcribe), turn("a1", bot, "One", 2),
          turn("q2", user, "Hi", 3, MessageType::transcribe)},
         {"First", "One", cancelled}},
        {"a later turn without messages is passed over",
         {turn("q1", user, "Hi", 1, MessageType::transcribe), makeItem("e", user, {})},
         {cancelled, "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chat.changeQueryThreadElement(threadWith("V", c.items));
        chat.startVoiceGenerating();
        chat.voiceEscaped();
        QStringList texts;
        for (const ThreadItemPtr& i : chat.queryChatElement()->thread->threadItems)
            texts << (i->messages.isEmpty() ? "-" : i->messages.last()->messageContents.value("messageContent"));
        EXPECT_EQ(texts, c.texts);
        EXPECT_FALSE(chat.isVoiceGenerating());
    }
}

TEST_F(ChatFixture, TypingQueueStepsAndVoiceFlag) {
    chat.addMessageToFlow("ab");
    chat.addMessageToFlow(
        QString::fromUtf8("\xF0\x9F\x98\x80"
                          "c"));  // an emoji (two UTF-16 units), then c
    EXPECT_EQ(chat.messageFlowText().size(), 5);
    const FlowModel first = takeFlowCharacter(chat.messageFlow());
    EXPECT_EQ(first.character, "a");
    EXPECT_DOUBLE_EQ(first.speedFactor, 0.04);
    takeFlowCharacter(chat.messageFlow());
    // The emoji comes whole, never as a lone surrogate.
    const FlowModel emoji = takeFlowCharacter(chat.messageFlow());
    EXPECT_EQ(emoji.character, QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_DOUBLE_EQ(emoji.speedFactor, 0.01);  // one unit left
    const FlowModel last = takeFlowCharacter(chat.messageFlow());
    EXPECT_EQ(last.character, "c");
    EXPECT_DOUBLE_EQ(last.speedFactor, 0.01);  // nothing left
    const FlowModel idle = takeFlowCharacter(chat.messageFlow());
    EXPECT_EQ(idle.character, "");
    EXPECT_DOUBLE_EQ(idle.speedFactor, 1.0);
    chat.addMessageToFlow("rest");
    chat.resetMessageFlow();
    EXPECT_EQ(chat.messageFlowText(), "");

    announced.clear();
    chat.startVoiceGenerating();
    EXPECT_TRUE(chat.isVoiceGenerating());
    chat.stopVoiceGenerating();
    EXPECT_FALSE(chat.isVoiceGenerating());
    EXPECT_EQ(announced.size(), 2);
}

namespace {

// The controllers a new chat changes, logging their announcements in one list.
struct NewChatFixture : ::testing::Test {
    VirtualClock clock;
    FakeWindowManager windows;
    QStringList log;
    std::shared_ptr<QueryChatElementController> chat = std::make_shared<QueryChatElementController>(clock);
    std::shared_ptr<ChatSwipableGridViewController> strip = std::make_shared<ChatSwipableGridViewController>();
    std::shared_ptr<WindowFeaturesController> pages = std::make_shared<WindowFeaturesController>(clock, windows, nullptr);
    NewChatTargets targets{*chat, *strip, *pages};
    QObject context;
    void SetUp() override {
        chat->listen(&context, [this] {
            log.append(
                QString("chat %1 %2")
                    .arg(chat->getStarterElements().firstElement.text, chat->queryChatElement()->thread->threadNo));
        });
        strip->listen(&context, [this] { log.append("strip " + strip->threadNo()); });
        pages->listen(&context, [this] {
            const WindowIndexModel& m = *pages->windowFeatures.indexModel;
            log.append(QString("page %1 %2").arg(m.pageIndex).arg(m.activeSubIndex));
        });
    }
};

}  // namespace

TEST_F(NewChatFixture, AddNewChatDrawsStartersThenMakesTheChatThenPointsTheStripThenShowsThePage) {
    chat->changeQueryThreadElement(makeThread("A"));
    chat->chatTextController().setText("draft of A");
    pages->changePageIndex(0, 0);
    log.clear();

    ScriptedRandom random({5, 0, 0, 0, 0, 0});  // society[0], science[0], life[0]
    StarterElementsManager starters(&random);
    addNewChat(targets, starters, AICreativity::determinist, AIModel::gpt35);

    const ThreadPtr t = chat->queryChatElement()->thread;
    EXPECT_EQ(log, (QStringList{"chat What makes us truly happy? A", "chat What makes us truly happy? " + t->threadNo,
                                "strip " + t->threadNo, "page 1 0"}));
    EXPECT_EQ(t->threadAICreativity, AICreativity::determinist);
    EXPECT_EQ(t->threadAIModel, AIModel::gpt35);
    EXPECT_EQ(chat->getStarterElements().thirdElement.text, "Can genetic engineering solve food scarcity?");
    EXPECT_EQ(chat->chatTextController().text(), "");
    EXPECT_TRUE(chat->threadTextDrafts().isEmpty());
}

// The one state query the actions and keys ask: each chat's streaming flag,
// the window shown, and the main window on its search (0) or chat (1) page.
TEST(ChatStateQuery, ReadsBothChatsAndTheWindow) {
    VirtualClock clock;
    QueryChatElementController query{clock};
    QuickChatElementController quick{clock};
    FakeWindowManager windows;
    WindowFeaturesController window{clock, windows, nullptr};
    const ChatState state(query, quick, window);
    EXPECT_FALSE(state.queryStreaming());
    EXPECT_FALSE(state.quickStreaming());
    EXPECT_FALSE(state.eitherStreaming());

    quick.streamingStart();
    EXPECT_FALSE(state.queryStreaming());
    EXPECT_TRUE(state.quickStreaming());
    EXPECT_TRUE(state.eitherStreaming());
    quick.streamingStop();
    query.streamingStart();
    EXPECT_TRUE(state.queryStreaming());
    EXPECT_FALSE(state.quickStreaming());
    EXPECT_TRUE(state.eitherStreaming());
    query.streamingStop();
    EXPECT_FALSE(state.eitherStreaming());

    struct Case {
        WindowType type;
        int page;
        bool shown;
        bool onChatPages;
    };
    const Case cases[] = {
        {WindowType::queryWindow, 0, true, true},         {WindowType::queryWindow, 1, false, true},
        {WindowType::queryWindow, 2, true, false},        {WindowType::quickWindowShort, 1, true, false},
        {WindowType::quickWindowResult, 0, false, false}, {WindowType::listeningWindow, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type) * 10 + c.page);
        window.windowFeatures.windowType = c.type;
        window.windowFeatures.indexModel->pageIndex = c.page;
        window.windowFeatures.isShow = c.shown;
        EXPECT_EQ(state.shown(), c.shown);
        EXPECT_EQ(state.onChatPages(), c.onChatPages);
    }
}
