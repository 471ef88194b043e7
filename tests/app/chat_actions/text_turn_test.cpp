#include "tests/app/chat_actions/chat_actions_fixture.h"

#include "src/model/enums/enum_names.h"
#include "src/model/thread/basic_thread_functions.h"
#include "src/base/error_guard.h"
#include "tests/support/user_builders.h"

#include <sstream>

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

std::string gptChunk(const std::string& text) { return RelayStandIn::gptStream({text}).front(); }

QString quotaAction(const RelayStandIn& relay) {
    for (const auto& [k, v] : relay.seen("/quota").back().form())
        if (k == "action_type") return v;
    return {};
}

// A thread on gpt35 (1000 µs per character) whose last answer is an empty
// placeholder left by an earlier stop.
class TextTurnTest : public ChatActionsFixture {
protected:
    TextTurnTest() {
        relay.relayModel = "\"gpt35\"";
        relay.chatEndpoint = gate.url();
        thread = makeThread("T", {makeItem("u0", MessageOwner::user,
                                           {makeMessage("mu0", MessageOwner::user, {{"messageContent", "Old"}}, 10)}),
                                  makeItem("b0", MessageOwner::bot,
                                           {makeMessage("mb0", MessageOwner::bot, {{"messageContent", ""}}, 11)})});
        thread->threadAIModel = AIModel::gpt35;
        show(thread);
        actions->threadsOperations().vornHelper().onDataChanged().listen(&ctx, [this](const QString&) { ++writes; });
    }
    // Sends "Hello" and waits until the first batch ("abc") is pending.
    void ask() {
        chat->chatTextController().setText("  Hello  ");
        runTask(actions->messageTypeRouter());
        ASSERT_TRUE(waitUntil([&] { return chat->messageFlowText() == "abc"; }));
    }
    QString answerText() { return textOf(shownOf(shown()->threadItems.last())); }
    QString storedAnswer(const QString& no = "T") { return textOf(shownOf(stored(no)->threadItems.last())); }
    // Advances in 1 ms steps until pred holds.
    bool advanceUntil(const std::function<bool()>& pred, int steps = 2000) {
        for (int i = 0; i < steps && !pred(); ++i) advance(1ms);
        return pred();
    }

    GatedStream gate{{{gptChunk("abc")}, {gptChunk("de"), "data: [DONE]"}}, RelayStandIn::gptStream({"XYZ"})};
    ThreadPtr thread;
    int writes = 0;
};

}  // namespace

TEST_F(TextTurnTest, TypedQuestionIsStoredAndItsAnswerRevealedOneCharacterAtATime) {
    const qint64 now = clock.nowMs();
    ask();
    // The placeholder answer is gone; the question and an empty answer follow "Old".
    const ThreadPtr saved = stored("T");
    ASSERT_EQ(saved->threadItems.size(), 3);
    const MessageModelPtr question = shownOf(saved->threadItems[1]);
    const MessageModelPtr answer = shownOf(saved->threadItems[2]);
    EXPECT_EQ(textOf(question), "Hello");
    EXPECT_EQ(question->messageOwner, MessageOwner::user);
    EXPECT_EQ(question->messageType, MessageType::assistant);
    EXPECT_EQ(question->messageContents.value("audioContentPath", "absent"), "");
    EXPECT_EQ(question->messageTime, now - 2);
    EXPECT_EQ(answer->messageTime, now);
    EXPECT_EQ(saved->threadItems[2]->messageOwner, MessageOwner::bot);
    EXPECT_EQ(chat->chatTextController().text(), "");
    EXPECT_TRUE(streaming());

    // Each character: the base wait, then base / (remaining / 100).
    announcements.clear();
    ASSERT_TRUE(advanceUntil([&] { return answerText() == "abc"; }));
    const std::vector<qint64> expected{1000, 50000, 1000, 100000, 1000, 100000};
    ASSERT_GE(clock.sleeps.size(), expected.size());
    EXPECT_EQ(std::vector<qint64>(clock.sleeps.begin(), clock.sleeps.begin() + 6), expected);
    EXPECT_EQ(lastMessageAnnouncements(), 3);
    EXPECT_EQ(storedAnswer(), "abc");
    // With nothing pending the queue polls at base, base.
    advance(5ms);
    EXPECT_EQ(clock.sleeps.back(), 1000);

    // The rest arrives with the end: revealed at once and written once.
    drainEvents();
    const int writesBefore = writes;
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return !streaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return answerText() == "abcde"; }));
    const std::size_t sleepsAtEnd = clock.sleeps.size();
    advance(10ms);
    EXPECT_EQ(clock.sleeps.size(), sleepsAtEnd);
    drainEvents();
    EXPECT_EQ(storedAnswer(), "abcde");
    EXPECT_EQ(writes - writesBefore, 1);
    EXPECT_EQ(lastMessageAnnouncements(), 4);
    // The whole thread: the turn and the end (what was revealed 250 ms in
    // went to a piece of its own; the start changes no stored byte of its own).
    EXPECT_EQ(writes, 2);

    ASSERT_TRUE(waitUntil([&] { return relay.count("/quota") == 1; }));
    QTest::qWait(100);
    ASSERT_EQ(relay.count("/quota"), 1u);
    EXPECT_EQ(quotaAction(relay), "OrvinaAssistant-gpt35");
}

TEST_F(TextTurnTest, RelayModelChoosesTheParserAndTheUsageNameTheRequestedOneThePace) {
    relay.relayModel = "\"gemini\"";
    const std::vector<std::string> lines = RelayStandIn::geminiStream({"Hel", "lo ", "again"});
    const auto firstElementEnd = std::find(lines.begin(), lines.end(), ",") + 1;
    GatedStream gemini{{{lines.begin(), firstElementEnd}, {firstElementEnd, lines.end()}}};
    relay.chatEndpoint = gemini.url();
    chat->chatTextController().setText("Hello");
    runTask(actions->messageTypeRouter());
    ASSERT_TRUE(waitUntil([&] { return chat->messageFlowText() == "Hel" && !clock.sleeps.empty(); }));
    gemini.open(1);
    settleAnswer();
    EXPECT_EQ(answerText(), "Hello again");
    EXPECT_EQ(storedAnswer(), "Hello again");
    EXPECT_EQ(clock.sleeps.at(0), 1000);
    ASSERT_TRUE(waitUntil([&] { return relay.count("/quota") == 1; }));
    EXPECT_EQ(quotaAction(relay), "OrvinaAssistant-gemini");
}

TEST_F(TextTurnTest, ChatPageShowsTheFirstThreadHalfASecondAfterTheAnswerStarts) {
    ask();
    window->windowFeatures.indexModel->activeSubIndex = 0;
    advance(499ms);
    EXPECT_EQ(window->windowFeatures.indexModel->activeSubIndex, 0);
    advance(1ms);  // exactly half a second
    EXPECT_EQ(window->windowFeatures.indexModel->pageIndex, 1);
    EXPECT_EQ(window->windowFeatures.indexModel->activeSubIndex, 1);
}

TEST_F(TextTurnTest, QuickWindowIsLeftAloneWhenTheAnswerStarts) {
    ask();
    window->windowFeatures.windowType = WindowType::quickWindowLong;
    window->windowFeatures.indexModel->activeSubIndex = 0;
    advance(600ms);
    EXPECT_EQ(window->windowFeatures.windowType, WindowType::quickWindowLong);
    EXPECT_EQ(window->windowFeatures.indexModel->activeSubIndex, 0);
}

TEST_F(TextTurnTest, StopRevealsWhatIsPendingAtOnceAndReportsUsageOnce) {
    ask();
    chat->streamingStop();
    const std::size_t sleeps = clock.sleeps.size();
    ASSERT_TRUE(advanceUntil([&] { return answerText() == "abc"; }));
    EXPECT_LE(clock.sleeps.size(), sleeps + 1);  // at most the wait already begun
    gate.open(1);                                // the next line finds the answer stopped
    ASSERT_TRUE(waitUntil([&] { return relay.count("/quota") == 1; }));
    advance(50ms);
    QTest::qWait(100);
    EXPECT_EQ(relay.count("/quota"), 1u);
    EXPECT_EQ(storedAnswer(), "abc");
}

TEST_F(TextTurnTest, EscapeDropsThePendingTextAndKeepsWhatWasRevealed) {
    ask();
    ASSERT_TRUE(advanceUntil([&] { return answerText() == "a"; }));
    chat->streamingStop();
    chat->resetMessageFlow();
    advance(200ms);
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return relay.count("/quota") == 1; }));
    advance(200ms);
    EXPECT_EQ(answerText(), "a");
    EXPECT_EQ(storedAnswer(), "a");
    EXPECT_TRUE(chat->messageFlowText().isEmpty());
}

TEST_F(TextTurnTest, ThreadSwitchedMidAnswerKeepsTheAnswerInItsOwnThread) {
    ask();
    ASSERT_TRUE(advanceUntil([&] { return answerText() == "a"; }));
    const ThreadPtr other = makeThread(
        "U", {makeItem("x", MessageOwner::user, {makeMessage("mx", MessageOwner::user, {{"messageContent", "Q"}})}),
              makeItem("y", MessageOwner::bot, {makeMessage("my", MessageOwner::bot, {{"messageContent", "A"}})})});
    show(other);
    announcements.clear();
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return !streaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return storedAnswer("T") == "abcde"; }));
    EXPECT_EQ(shown()->threadNo, "U");
    EXPECT_EQ(shown()->threadItems, other->threadItems);
    EXPECT_EQ(textOf(shownOf(other->threadItems[1])), "A");
    EXPECT_EQ(lastMessageAnnouncements(), 0);
    EXPECT_EQ(textOf(shownOf(stored("U")->threadItems[1])), "A");
}

TEST_F(TextTurnTest, RefusedAndFailedRequestsWriteTheErrorIntoTheAnswer) {
    relay.chatEndpoint.clear();
    struct Case {
        int relayStatus;
        int providerStatus;
        QString text;
        MessageType type;
    };
    const QString tooLong =
        "The message you submitted was too long, please reload the conversation and submit something shorter.";
    const QString failed = "There was an error generating a response";
    const Case cases[] = {
        {200, 400, tooLong, MessageType::lengthError},
        {200, 500, failed, MessageType::generalError},
        {500, 200, failed, MessageType::generalError},
    };
    for (const Case& c : cases) {
        relay.relayStatus = c.relayStatus;
        relay.attempts = {{false, c.providerStatus, {}}};
        chat->chatTextController().setText("Hello");
        runTask(actions->messageTypeRouter());
        for (const ThreadPtr& t : {shown(), stored("T")}) {
            const MessageModelPtr answer = shownOf(t->threadItems.last());
            EXPECT_EQ(textOf(answer), c.text) << c.providerStatus;
            EXPECT_EQ(answer->messageOwner, MessageOwner::system);
            EXPECT_EQ(answer->messageType, c.type);
        }
        EXPECT_FALSE(streaming());
    }
    QTest::qWait(100);
    EXPECT_EQ(relay.count("/quota"), 0u);
}

TEST_F(TextTurnTest, PromptModelDrivesTheRequestTheTypingPaceAndTheStoredThread) {
    relay.relayModel = "\"gemini\"";
    PromptModel prompt = makePrompt("p1", "Fix");
    prompt.promptCreativity = AICreativity::creative;
    chat->chatTextController().setText("Hello");
    runTask(actions->messageTypeRouter(prompt));
    const FormList form = relay.seen("/relay").back().form();
    EXPECT_EQ(form[0], (std::pair<QString, QString>{"api_type", "gpt4"}));
    EXPECT_EQ(form[1], (std::pair<QString, QString>{"api_creativity", "creative"}));
    ASSERT_TRUE(waitUntil([&] { return !clock.sleeps.empty(); }));
    EXPECT_EQ(clock.sleeps.at(0), 4000);
    EXPECT_EQ(stored("T")->threadAIModel, AIModel::gpt4);
    chat->streamingStop();
}

// The typing pace per requested model, whatever model the relay names for
// the parser: the base wait, then base / (remaining / 100).
TEST_F(TextTurnTest, EachModelTypesAtItsOwnBaseDelay) {
    const std::pair<AIModel, qint64> table[] = {
        {AIModel::gpt35, 1000},      {AIModel::claudeHaiku, 1000},  {AIModel::gpt4, 4000},
        {AIModel::gemini, 4000},     {AIModel::groqMixtral, 1000},  {AIModel::groqLlma, 2000},
        {AIModel::claudeOpus, 4000}, {AIModel::claudeSonnet, 2000},
    };
    for (const auto& [model, base] : table) {
        SCOPED_TRACE(enumName(model).toStdString());
        GatedStream answer{{{gptChunk("abc")}, {"data: [DONE]"}}};
        relay.chatEndpoint = answer.url();
        const ThreadPtr t = makeThread(enumName(model), {});
        t->threadAIModel = model;
        show(t);
        clock.sleeps.clear();
        chat->chatTextController().setText("Hello");
        runTask(actions->messageTypeRouter());
        ASSERT_TRUE(waitUntil([&] { return chat->messageFlowText() == "abc" && !clock.sleeps.empty(); }));
        ASSERT_TRUE(advanceUntil([&] { return answerText() == "a"; }));
        ASSERT_GE(clock.sleeps.size(), 2u);
        EXPECT_EQ(clock.sleeps[0], base);
        EXPECT_EQ(clock.sleeps[1], base * 50);  // two of three left
        // The answer ends before the next one starts.
        const std::size_t reports = relay.count("/quota");
        answer.open(1);
        settleAnswer();
        EXPECT_EQ(answerText(), "abc");
        ASSERT_TRUE(waitUntil([&] { return relay.count("/quota") == reports + 1; }));
    }
}

TEST_F(TextTurnTest, NothingIsSentForAnEmptyFieldOrWhileStreaming) {
    chat->chatTextController().setText("   ");
    runTask(actions->messageTypeRouter());
    EXPECT_EQ(shown()->threadItems.size(), 2);
    EXPECT_EQ(stored("T")->threadItems.size(), 2);
    EXPECT_EQ(relay.count("/relay"), 0u);
    // A blank field with a clipboard attachment is a question of its own.
    strip->addSwipableClipboardContentItem("int x;");
    relay.chatEndpoint.clear();
    runTask(actions->messageTypeRouter());
    ASSERT_EQ(shown()->threadItems.size(), 3);
    const MessageModelPtr question = shownOf(shown()->threadItems[1]);
    EXPECT_EQ(question->messageType, MessageType::clipboard);
    EXPECT_EQ(textOf(question), "");
    EXPECT_EQ(question->messageContents.value("clipboardContent"), "\n#Clipboard Text \n'''\nint x;\n'''");
    EXPECT_TRUE(strip->getSwipableItemsByThreadNo().isEmpty());
    // While an answer streams, the field is left alone.
    ASSERT_TRUE(waitUntil([&] { return !streaming(); }));
    chat->streamingStart();
    const std::size_t relayCalls = relay.count("/relay");
    chat->chatTextController().setText("Again");
    runTask(actions->messageTypeRouter());
    runTask(actions->sendAssistantMessageToQueryChat(false));
    EXPECT_EQ(relay.count("/relay"), relayCalls);
    EXPECT_EQ(chat->chatTextController().text(), "Again");
    chat->streamingStop();
}

TEST_F(TextTurnTest, QuestionAskedWhileAStoppedAnswerIsStillRevealedKeepsBothAnswersApart) {
    ask();
    ASSERT_TRUE(advanceUntil([&] { return answerText() == "a"; }));
    chat->streamingStop();  // "bc" is still to be revealed into the first answer
    chat->chatTextController().setText("Next");
    runTask(actions->messageTypeRouter());
    settleAnswer();
    gate.open(1);  // the first answer's stream goes on, but nobody reads it into the chat
    ASSERT_TRUE(waitUntil([&] { return relay.count("/quota") == 2; }));
    advance(std::chrono::milliseconds(20));
    const ThreadPtr saved = stored("T");
    ASSERT_EQ(saved->threadItems.size(), 5);
    EXPECT_EQ(textOf(shownOf(saved->threadItems[2])), "abc");
    EXPECT_EQ(textOf(shownOf(saved->threadItems[3])), "Next");
    EXPECT_EQ(textOf(shownOf(saved->threadItems[4])), "XYZ");
    EXPECT_FALSE(streaming());
}

TEST_F(TextTurnTest, SurrogatePairIsRevealedAsOneCharacter) {
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600
    // The stream stays open while the answer types (an ended one is revealed at once).
    GatedStream held{{{gptChunk("a" + smile.toStdString() + "b")}, {"data: [DONE]"}}};
    relay.chatEndpoint = held.url();
    std::vector<QString> shownTexts;
    QObject listening;
    chat->listen(
        &listening, [&] { shownTexts.push_back(answerText()); }, "lastMessage");
    chat->chatTextController().setText("Hello");
    runTask(actions->messageTypeRouter());
    ASSERT_TRUE(waitUntil([&] { return !chat->messageFlowText().isEmpty(); }));
    ASSERT_TRUE(advanceUntil([&] { return answerText() == "a" + smile + "b"; }));
    held.open(1);
    settleAnswer();
    EXPECT_EQ(storedAnswer(), "a" + smile + "b");
    std::vector<QString> revealed;
    for (const QString& t : shownTexts)
        if (revealed.empty() || revealed.back() != t) revealed.push_back(t);
    // Every announcement after the first character shows whole code points.
    revealed.erase(std::remove(revealed.begin(), revealed.end(), QString()), revealed.end());
    EXPECT_EQ(revealed, (std::vector<QString>{"a", "a" + smile, "a" + smile + "b"}));
}

TEST_F(TextTurnTest, ProviderErrorInsideAnAnswerKeepsTheTextAndAppendsTheGeneralError) {
    relay.chatEndpoint.clear();
    std::vector<std::string> lines = RelayStandIn::gptStream({"Hel", "lo"});
    lines.pop_back();  // no [DONE]: the provider gives up with an error object
    lines.push_back(R"(data: {"error":{"type":"server_error","message":"secret detail"}})");
    relay.attempts = {{false, 200, lines}};
    chat->chatTextController().setText("Hello");
    runTask(actions->messageTypeRouter());
    settleAnswer();
    for (const ThreadPtr& t : {shown(), stored("T")}) {
        const MessageModelPtr answer = shownOf(t->threadItems.last());
        EXPECT_EQ(textOf(answer), "Hello\n\nThere was an error generating a response");
        EXPECT_EQ(answer->messageOwner, MessageOwner::system);
        EXPECT_EQ(answer->messageType, MessageType::generalError);
    }
    EXPECT_FALSE(streaming());
    ASSERT_TRUE(waitUntil([&] { return relay.count("/quota") == 1; }));
}

// A backlog types many characters a frame: they reach the answer together,
// at most once every 16 ms, each within 16 ms of being revealed, while the
// waits between characters stay the typing pace.
TEST_F(TextTurnTest, ABacklogReachesTheAnswerOnceAFrameAtTheTypingPace) {
    GatedStream held{{{gptChunk(std::string(300, 'x'))}, {"data: [DONE]"}}};
    relay.chatEndpoint = held.url();
    std::vector<std::pair<qint64, qsizetype>> shown;  // when, and how much
    QObject listening;
    chat->listen(
        &listening, [&] { shown.emplace_back(clock.nowMs(), answerText().size()); }, "lastMessage");
    chat->chatTextController().setText("Hello");
    runTask(actions->messageTypeRouter());
    ASSERT_TRUE(waitUntil([&] { return chat->messageFlowText().size() == 300 && !clock.sleeps.empty(); }));
    shown.clear();
    const std::size_t firstSleep = clock.sleeps.size() - 1;
    qint64 unseenSince = -1;
    qint64 longestUnseen = 0;
    for (int ms = 0; ms < 200; ++ms) {
        advance(1ms);
        const qsizetype revealed = 300 - chat->messageFlowText().size();
        const bool unseen = revealed > answerText().size();
        if (unseen && unseenSince < 0) unseenSince = clock.nowMs();
        if (!unseen) unseenSince = -1;
        if (unseenSince >= 0) longestUnseen = std::max(longestUnseen, clock.nowMs() - unseenSince);
    }
    const qsizetype revealed = 300 - chat->messageFlowText().size();
    // About 1.3 ms a character: some 150 of them in 200 ms, in 12 or 13 updates.
    EXPECT_GT(revealed, 120);
    ASSERT_GE(shown.size(), 11u);
    EXPECT_LE(shown.size(), 14u);
    EXPECT_LE(longestUnseen, 16);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GT(shown[i].second, shown[i - 1].second) << i;
        EXPECT_GE(shown[i].first - shown[i - 1].first, 14) << i;
    }
    // The pace: the base wait, then 1000 / (remaining / 100), as before.
    ASSERT_GE(clock.sleeps.size(), firstSleep + 4);
    EXPECT_EQ(std::vector<qint64>(clock.sleeps.begin() + qsizetype(firstSleep), clock.sleeps.begin() + qsizetype(firstSleep) + 4),
              (std::vector<qint64>{1000, 334, 1000, 335}));
    held.open(1);
    settleAnswer();
    EXPECT_EQ(storedAnswer(), QString(300, 'x'));
    EXPECT_EQ(answerText(), QString(300, 'x'));
}
