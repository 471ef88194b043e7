#include "tests/app/quick_chat/quick_chat_fixture.h"

#include <QClipboard>

#include <algorithm>

#include "src/model/accesses/accesses_controller.h"
#include "src/model/clipboard/clipboard_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "tests/support/fake_audio.h"
#include "tests/support/fake_hotkey_service.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

TEST_F(QuickChatTest, QuestionGoesFromShortToLongToAStreamedAnswerInMemoryThenTheResultWindow) {
    writer->updateInlineDataModel({"Say hi to world", "world", QString()});
    ask("  Hello  ", std::nullopt, true);
    EXPECT_EQ(windowType(), WindowType::quickWindowLong);
    EXPECT_TRUE(windowManager.visible);
    EXPECT_TRUE(windowManager.alwaysOnTop);
    EXPECT_EQ(quick->getQuickChatText(), "");
    // Stored at the start: the question and the empty answer, nothing else.
    const QString no = quickThreadNo();
    ThreadPtr saved = storedQuick(no);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->threadItems.size(), 2);
    EXPECT_EQ(textOf(shownOf(saved->threadItems[0])), "Hello");
    EXPECT_EQ(textOf(shownOf(saved->threadItems[1])), "");
    // The question went alone, without a thread.
    const auto form = relay.seen().front().form();
    for (const auto& [k, v] : form)
        if (k == "thread_data" || k == "thread_item") {
            EXPECT_EQ(v, "") << k.toStdString();
        }

    ASSERT_TRUE(waitUntil([&] { return quick->messageFlowText() == "abc"; }));
    EXPECT_TRUE(quickStreaming());
    ASSERT_TRUE(advanceUntil([&] { return quick->getBotAnswerText() == "abc"; }));
    // groqLlma's pace, though gpt35's parser reads the lines: each character
    // the base wait, then base / (remaining / 100), 0.01 for the last.
    const std::vector<qint64> paced{2000, 100000, 2000, 200000, 2000, 200000};
    ASSERT_GE(clock.sleeps.size(), paced.size());
    EXPECT_EQ(std::vector<qint64>(clock.sleeps.begin(), clock.sleeps.begin() + 6), paced);
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }));
    EXPECT_EQ(quick->getBotAnswerText(), "abcde");
    EXPECT_EQ(requestText(), "Say hi to abcde");
    for (const QString& method : peer.methods()) EXPECT_NE(method, QString(channels::kForgetTextCapture));
    EXPECT_EQ(windowManager.windowSize, QSizeF(360, 314));
    // No character was stored: the record still holds the empty answer.
    saved = storedQuick(no);
    EXPECT_EQ(textOf(shownOf(saved->threadItems[1])), "");
    ASSERT_TRUE(waitUntil([&] { return relay.count("/quota") == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(relay.count("/quota"), 1u);
    // The usage is the parser's model's, the one the relay named.
    QString action;
    for (const auto& [k, v] : relay.seen("/quota").back().form())
        if (k == "action_type") action = v;
    EXPECT_EQ(action, "OrvinaAssistant-gpt35");
}

// A quick chat that did not come from the text action's capture drops it,
// in the library and in the host: its answer is written as it is, never into
// the old field's selection. One that asks about the capture keeps it.
TEST_F(QuickChatTest, AQuickChatNotFromTheCaptureDropsItHereAndInTheHost) {
    writer->updateInlineDataModel({"alpha bravo charlie", "bravo", QString()});
    ask("  4  ");
    EXPECT_EQ(writer->inlineDataModel(), InlineDataModel{});
    drainEvents();
    const std::vector<QString> sent = peer.methods();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), QString(channels::kForgetTextCapture)), 1);
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }));
    EXPECT_EQ(requestText(), "abcde");
}

// Alt+R on the result window asks the same question again.
TEST_F(QuickChatTest, AskAgainKeySendsTheQuestionOnceMore) {
    static ScopedFakeAudio audio;  // outlives the app's recorder, which lives to the fixture's end
    FakeHotKeyService keys;
    const ScopedHotKeyTarget keysInRoot(hotKeySlot, keys);
    runTask(app->hotkeyOperations->quickLongScreenWindowSystemHotkeys());
    ask();
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }));
    const QString first = quickThreadNo();
    ASSERT_TRUE(keys.press("keyR", {"alt"}));
    ASSERT_TRUE(waitUntil([&] { return quickThreadNo() != first; }));
    EXPECT_EQ(quick->getUserQuestionText(), "Hello");
    ASSERT_TRUE(advanceUntil([&] { return quick->getBotAnswerText() == "XYZ"; }));
    EXPECT_EQ(textOf(shownOf(storedQuick(quickThreadNo())->threadItems[0])), "Hello");
}

TEST_F(QuickChatTest, ABacklogIsRevealedFasterThanTheBaseWait) {
    GatedStream backlog{{{gptChunk(std::string(250, 'x'))}, {"data: [DONE]"}}};
    relay.chatEndpoint = backlog.url();
    ask();
    ASSERT_TRUE(waitUntil([&] { return quick->messageFlowText().size() == 250 && !clock.sleeps.empty(); }));
    // The characters of a frame are shown together; the pace is the waits'.
    ASSERT_TRUE(advanceUntil([&] { return quick->getBotAnswerText().size() >= 3; }));
    // 249, 248 and 247 left: 2000 / 2.49, / 2.48, / 2.47, truncated.
    const std::vector<qint64> paced{2000, 803, 2000, 806, 2000, 809};
    ASSERT_GE(clock.sleeps.size(), paced.size());
    EXPECT_EQ(std::vector<qint64>(clock.sleeps.begin(), clock.sleeps.begin() + 6), paced);
    quick->streamingStop();
}

// The quick question takes the main window's creativity, not its own
// thread's (which is the user's setting), unless a prompt brings one.
TEST_F(QuickChatTest, CreativityComesFromTheMainWindowsThreadOrThePrompt) {
    const ThreadPtr main = makeThread("M", {});
    main->threadAICreativity = AICreativity::creative;
    show(main);
    struct Case {
        const char* name;
        std::optional<PromptModel> prompt;
        QString model, creativity;
    };
    const Case cases[] = {
        {"typed question", std::nullopt, "groqLlma", "creative"},
        {"with a prompt", gpt4Prompt(), "gpt4", "determinist"},
    };
    relay.chatEndpoint.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        relay.attempts = {RelayStandIn::Attempt{false, 200, RelayStandIn::gptStream({"Ok"})}};
        window->setQuickWindow(true, WindowType::quickWindowShort);
        ask("Question", c.prompt);
        ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
        EXPECT_EQ(quick->heldQuickChatElement()->thread->threadAICreativity, AICreativity::determinist);
        EXPECT_EQ(relayField("api_type"), c.model);
        EXPECT_EQ(relayField("api_creativity"), c.creativity);
        ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }));
    }
}

TEST_F(QuickChatTest, NothingToAskDoesNothing) {
    ask("   ");
    EXPECT_EQ(windowType(), WindowType::quickWindowShort);
    EXPECT_EQ(storedQuickCount(), 0);
    EXPECT_TRUE(relay.seen().empty());
}

TEST_F(QuickChatTest, FailedAnswersAreWrittenAsTheirErrorAndStored) {
    struct Case {
        const char* name;
        int providerStatus;
        std::vector<std::string> lines;
        QString expected;
        MessageType type;
    };
    const QString general = "There was an error generating a response";
    const Case cases[] = {
        {"refused",
         400,
         {},
         "The message you submitted was too long, please reload the conversation and submit something shorter.",
         MessageType::lengthError},
        {"server error", 500, {}, general, MessageType::generalError},
        {"error inside the answer",
         200,
         {gptChunk("Hi"), R"(data: {"error":{"type":"server_error","message":"secret detail"}})"},
         "Hi\n\n" + general,
         MessageType::generalError},
    };
    relay.chatEndpoint.clear();
    for (const Case& c : cases) {
        relay.attempts = {RelayStandIn::Attempt{false, c.providerStatus, c.lines}};
        window->setQuickWindow(true, WindowType::quickWindowShort);
        ask("Question");
        ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); })) << c.name;
        advanceUntil([&] { return quick->getBotAnswerText() == c.expected; }, 200);
        drainEvents();
        const ThreadItemPtr answer = quick->quickBotItem();
        EXPECT_EQ(textOf(shownOf(answer)), c.expected) << c.name;
        EXPECT_EQ(answer->messageOwner, MessageOwner::system) << c.name;
        EXPECT_EQ(shownOf(answer)->messageType, c.type) << c.name;
        ASSERT_TRUE(waitUntil([&] {
            const ThreadPtr saved = storedQuick(quickThreadNo());
            return saved && textOf(shownOf(saved->threadItems[1])) == c.expected;
        })) << c.name;
        EXPECT_NE(requestText(), c.expected) << c.name;  // an error is nothing to write back
    }
}

// A text action's answer cut at the length limit: the quick window shows
// the notice after it, and the text written back into the user's field is
// the answer alone, without the notice.
TEST_F(QuickChatTest, ACutAnswerIsWrittenBackWithoutItsNotice) {
    std::vector<std::string> flood;
    for (int i = 0; i < 11; ++i) flood.push_back(gptChunk(std::string(100'000, 'y')));
    GatedStream provider{{flood, {"data: [DONE]"}}};
    relay.chatEndpoint = provider.url();
    writer->updateInlineDataModel({"Say hi to world", "world", QString()});
    ask("Hello", std::nullopt, true);
    ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }, 30000));
    ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }, 200000));
    const QString answer(1'000'000, u'y');
    // Compared whole without printing a million characters on failure.
    EXPECT_TRUE(quick->getBotAnswerText() == answer +
                                                 "\n\nThe answer was cut here: it reached the length limit of "
                                                 "1,000,000 characters.");
    ASSERT_TRUE(requestText().has_value());
    EXPECT_EQ(requestText()->size(), 10 + answer.size());
    EXPECT_TRUE(*requestText() == "Say hi to " + answer);
}

TEST_F(QuickChatTest, StopRevealsTheRestAtOnceAndTheResultFollowsWithTheWholeAnswer) {
    writer->updateInlineDataModel({"x", "x", QString()});
    ask("Hello", gpt4Prompt());
    ASSERT_TRUE(waitUntil([&] { return quick->messageFlowText() == "abc"; }));
    ASSERT_TRUE(advanceUntil([&] { return quick->getBotAnswerText() == "a"; }));
    EXPECT_EQ(clock.sleeps.front(), 4000);  // the prompt's model sets the pace
    quick->streamingStop();
    const std::size_t sleepsAtStop = clock.sleeps.size();
    advance(4ms);
    EXPECT_EQ(quick->getBotAnswerText(), "abc");
    EXPECT_EQ(clock.sleeps.size(), sleepsAtStop);  // no waits after a stop
    EXPECT_EQ(windowType(), WindowType::quickWindowResult);
    EXPECT_EQ(requestText(), "abc");
    // A line after the stop ends the reading with one usage report.
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return relay.count("/quota") == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(relay.count("/quota"), 1u);
    EXPECT_EQ(quick->getBotAnswerText(), "abc");
}

TEST_F(QuickChatTest, LeavingTheLongWindowWhileItStreamsEndsTheStreaming) {
    writer->updateInlineDataModel({"Say hi to world", "world", QString()});
    ask("Hello", std::nullopt, true);
    ASSERT_TRUE(waitUntil([&] { return quick->messageFlowText() == "abc"; }));
    // A change of the window that stays on the long window goes on streaming.
    window->setQuickWindow(true, WindowType::quickWindowLong);
    EXPECT_TRUE(quickStreaming());
    window->setQuickWindow(true, WindowType::quickWindowShort);
    EXPECT_FALSE(quickStreaming());
    // The answer left behind does not bring its result window back, nor is
    // it written into the captured field.
    advance(4ms);
    EXPECT_EQ(windowType(), WindowType::quickWindowShort);
    EXPECT_EQ(requestText(), QString());
    // So a new question can go at once.
    relay.chatEndpoint.clear();
    relay.attempts = {RelayStandIn::Attempt{false, 200, RelayStandIn::gptStream({"Second"})}};
    ask("Again");
    ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }));
    EXPECT_EQ(quick->getUserQuestionText(), "Again");
    EXPECT_EQ(quick->getBotAnswerText(), "Second");
}

TEST_F(QuickChatTest, ContinueInTheMainWindowKeepsTheThreadNumber) {
    ask();
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }));
    const QString no = quickThreadNo();
    runTask(quickActions->continueInQueryChat());
    EXPECT_EQ(windowType(), WindowType::queryWindow);
    EXPECT_TRUE(window->windowFeatures.isShow);
    EXPECT_EQ(window->windowFeatures.indexModel->pageIndex, 1);
    EXPECT_EQ(window->windowFeatures.indexModel->activeSubIndex, 1);
    EXPECT_EQ(shown()->threadNo, no);
    const ThreadPtr query = stored(no);
    ASSERT_TRUE(query);
    ASSERT_EQ(query->threadItems.size(), 2);
    EXPECT_EQ(textOf(shownOf(query->threadItems[1])), "abcde");
    EXPECT_TRUE(storedQuick(no));
}

TEST_F(QuickChatTest, PromptHotkeyContinuesTheAnswerWithThePromptUnlessADictationIsPending) {
    ask();
    gate.open(1);
    ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return windowType() == WindowType::quickWindowResult; }));

    quick->startVoiceGenerating();
    const QString before = shown()->threadNo;
    runTask(quickActions->quickChatPromptHotkeyFunction(gpt4Prompt()));
    EXPECT_EQ(shown()->threadNo, before);
    EXPECT_EQ(windowType(), WindowType::quickWindowResult);
    quick->stopVoiceGenerating();

    runTask(quickActions->quickChatPromptHotkeyFunction(gpt4Prompt()));
    EXPECT_NE(shown()->threadNo, before);
    EXPECT_EQ(windowType(), WindowType::queryWindow);
    EXPECT_EQ(shown()->threadAIModel, AIModel::gpt4);
    ASSERT_GE(shown()->threadItems.size(), 2);
    const MessageModelPtr question = shownOf(shown()->threadItems[0]);
    EXPECT_EQ(textOf(question), "abcde");
    EXPECT_EQ(question->messageContents.value("promptContent"), "Make it shorter");
    // The main request answers the new turn.
    EXPECT_TRUE(advanceUntil([&] { return textOf(shownOf(shown()->threadItems.last())) == "XYZ"; }));
}

TEST_F(QuickChatTest, APromptHotkeyDuringAnAnswerEndsItFirst) {
    // The main chat answering while the short quick window is up: it stops,
    // and nothing else happens there.
    window->setQuickWindow(true, WindowType::quickWindowShort);
    chat->streamingStart();
    runTask(quickActions->quickChatPromptHotkeyFunction(gpt4Prompt()));
    EXPECT_FALSE(streaming());
    EXPECT_EQ(windowType(), WindowType::quickWindowShort);

    // A quick answer under way stops too, also where the prompt then waits
    // for a dictation and the long window stays.
    ask();
    ASSERT_TRUE(waitUntil([&] { return quick->messageFlowText() == "abc"; }));
    ASSERT_TRUE(quickStreaming());
    quick->startVoiceGenerating();
    runTask(quickActions->quickChatPromptHotkeyFunction(gpt4Prompt()));
    EXPECT_FALSE(quickStreaming());
    EXPECT_EQ(windowType(), WindowType::quickWindowLong);
    quick->stopVoiceGenerating();
}

namespace {

// Quick actions whose last recording is understood as a fixed transcript
// (the recorder and the dictation request are platform layers).
class TranscribingActions : public QuickChatActions {
public:
    explicit TranscribingActions(const ComposedApp& c)
        : QuickChatActions(c.platform.clock, c.clipboard, c.inlineWriter, c.host, c.windowFeatures, c.recorder,
                           c.quickChat, c.quickThreads, c.queryThreads, c.queryChatActions, c.queryChat, c.users,
                           c.chatState, c.newestAnswers) {}
    std::optional<QString> transcript;

protected:
    QCoro::Task<std::optional<QString>> transcribeLastRecording() override {
        const std::optional<QString> copy = transcript;  // never moved from the member
        co_return copy;
    }
};

}  // namespace

TEST_F(QuickChatTest, DictatedQuestionFollowsTheTypedTextAndAMissingTranscriptLeavesItWaiting) {
    TranscribingActions voice(*app);
    relay.chatEndpoint.clear();
    relay.attempts = {RelayStandIn::Attempt{false, 200, RelayStandIn::gptStream({"Sure"})}};
    quick->getQuickChatTextEditingController().setText("Note:");
    runTask(voice.addNewQuickChat(true));
    // Nothing understood: the question waits, nothing is asked.
    EXPECT_TRUE(quick->isVoice());
    EXPECT_EQ(windowType(), WindowType::quickWindowLong);
    EXPECT_TRUE(relay.seen("/provider").empty());

    voice.transcript = " buy milk";
    quick->getQuickChatTextEditingController().setText("Note:");
    runTask(voice.addNewQuickChat(true));
    EXPECT_FALSE(quick->isVoice());
    EXPECT_EQ(quick->getUserQuestionText(), "Note: buy milk");
    ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return quick->getBotAnswerText() == "Sure"; }));
    // The dictated question is stored with the chat.
    EXPECT_EQ(textOf(shownOf(storedQuick(quickThreadNo())->threadItems[0])), "Note: buy milk");

    // With nothing typed the dictation alone is the question.
    relay.attempts = {RelayStandIn::Attempt{false, 200, RelayStandIn::gptStream({"Noon"})}};
    voice.transcript = "what time is it";
    quick->getQuickChatTextEditingController().setText("");
    runTask(voice.addNewQuickChat(true));
    EXPECT_EQ(quick->getUserQuestionText(), "what time is it");
    ASSERT_TRUE(waitUntil([&] { return !quickStreaming(); }));
    ASSERT_TRUE(advanceUntil([&] { return quick->getBotAnswerText() == "Noon"; }));
}

TEST_F(QuickChatTest, ListeningWindowCopiesTheTranscriptOrTheAnswerToIt) {
    std::shared_ptr<ClipboardController> clipboard = app->clipboard;
    TranscribingActions voice(*app);
    voice.transcript = "Say it in French";
    relay.completionBody =
        R"({"id":"c1","created":1700000000,"choices":[{"index":0,"message":{"role":"assistant","content":"Bonjour"},"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})";

    window->listeningScreenCreator = ListeningScreenCreator::direct;
    runTask(voice.listeningScreenClipboardOperation());
    EXPECT_EQ(QApplication::clipboard()->text(), "Say it in French");
    EXPECT_FALSE(window->windowFeatures.isShow);  // the window went first
    // The main window opens next on its chat page.
    EXPECT_EQ(window->windowFeatures.indexModel->pageIndex, 1);

    // A text action: the transcript is the prompt, the captured selection the message.
    clipboard->updateClipboard("Hello");
    window->listeningScreenCreator = ListeningScreenCreator::textAction;
    runTask(voice.listeningScreenClipboardOperation());
    ASSERT_TRUE(waitUntil([&] { return QApplication::clipboard()->text() == "Bonjour"; }, 3000))
        << QApplication::clipboard()->text().toStdString() << " " << relay.count("/completions");
    const auto form = relay.seen("/completions").back().form();
    QString messages;
    for (const auto& [k, v] : form)
        if (k == "messages") messages = v;
    // One user turn: the spoken prompt first, as the prompt, then the
    // selection as the text it acts on.
    EXPECT_EQ(messages.toStdString(), R"([{"role":"user","content":"Prompt: Say it in French\nHello\n"}])");

    // Nothing understood: nothing copied.
    QApplication::clipboard()->setText("kept");
    voice.transcript.reset();
    runTask(voice.listeningScreenClipboardOperation());
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}
