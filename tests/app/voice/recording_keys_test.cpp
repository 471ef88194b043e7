// The keys while a recording runs: the in-app Return, Escape and Ctrl+W,
// the listening window's and the quick window's system-wide Escape, the
// voice hotkeys that start a recording and the Ask-AI list opened over one.
// Real controllers, the fake microphone, the dictation relay on the relay
// stand-in and Whisper on a loopback server.

#include <QLabel>

#include "src/model/is_logged/is_logged_controller.h"
#include "src/components/overlay/popup_service.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "src/model/formatter/formatter_functions.h"
#include "src/utils/hotkeys/hotkey_actions.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "tests/app/voice/voice_fixture.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/question_field_focus.h"

using namespace orvina;
using namespace orvina::test;

namespace {

class RecordingKeysTest : public VoiceFixture {
protected:
    RecordingKeysTest() {
        peer.listen(channels::kAuth);
        quick = &*app->quickChat;
        show(makeThread("T", {}));
    }
    ~RecordingKeysTest() override {
        if (!recorder->lastRecordingPath().isEmpty()) QFile::remove(recorder->lastRecordingPath());
    }

    QuestionFieldFocus keyboard;

    enum class KeySet { base, listening, quick };
    // Only the one set, so a press reaches the key under test.
    void registerOnly(KeySet set) {
        keys.registrations.clear();
        HotkeyOperations& ops = *app->hotkeyOperations;
        switch (set) {
        case KeySet::base: runTask(ops.registerInitialHotkeys({}, {})); break;
        case KeySet::listening: runTask(ops.listeningScreenSystemHotkeys()); break;
        case KeySet::quick: runTask(ops.quickWindowSystemHotkeys()); break;
        }
    }
    void setWindow(WindowType type, bool shown) {
        window->windowFeatures.windowType = type;
        window->windowFeatures.isShow = shown;
        window->windowFeatures.indexModel->pageIndex = 1;
    }
    // What the chat field's record chip does: the record area opens and the
    // microphone records into a real file.
    void recordInTheField() {
        recorder->recordAreaActivityCallBack(true);
        ASSERT_TRUE(runTask(recorder->audioRecordStart()));
        writeRecording();
    }
    // A voice turn being transcribed: its question stored as dictated.
    void transcribing() {
        show(makeThread(
            "T",
            {makeItem("u", MessageOwner::user,
                      {makeMessage("m", MessageOwner::user, {{"messageContent", ""}}, 1, MessageType::transcribe)}),
             makeItem("b", MessageOwner::bot, {makeMessage("n", MessageOwner::bot, {{"messageContent", ""}}, 2)})}));
        chat->startVoiceGenerating();
    }
    QString firstQuestion() const {
        const auto& items = shown()->threadItems;
        return items.isEmpty() ? QString() : textOf(shownOf(items.first()));
    }
    // Waits for the answer of a turn that was sent (the store and the
    // dictation work off the event loop) and lets it run to its end; gives
    // one that was not a moment to go out.
    void settle(bool answered, std::size_t answersBefore) {
        drainEvents();
        if (answered) {
            EXPECT_TRUE(waitUntil([&] { return relay.count("/provider") > answersBefore; }, 5000));
            settleAnswer();
        } else {
            QTest::qWait(50);
            drainEvents();
        }
    }

    FakeHotKeyService keys;
    const ScopedHotKeyTarget keysInRoot{hotKeySlot, keys};
    QuickChatElementController* quick = nullptr;
};

}  // namespace

TEST_F(RecordingKeysTest, EachKeyWithAndWithoutARecording) {
    using W = WindowType;
    struct Case {
        const char* name;
        KeySet set;
        QString key;
        QStringList modifiers;
        W type;
        bool recording;  // the chat field records (listening: the microphone records)
        bool voiceTurn;  // a voice turn is being transcribed
        bool streaming;  // the quick chat streams
        // Expected:
        bool recorderStopped;
        bool flagAfter;
        bool sentAsVoice;  // the router sent a voice question (a dictation went out)
        bool sentAsText;   // the router sent the typed text
        bool voiceEscaped;
        bool shownAfter;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {"Return sends the recording as a voice question", KeySet::base, "enter", {}, W::queryWindow,
         true, false, false, true, false, true, false, false, true},
        {"Return without a recording sends the typed text", KeySet::base, "enter", {}, W::queryWindow,
         false, false, false, false, false, false, true, false, true},
        {"Return while an answer streams leaves the recording running", KeySet::base, "enter", {}, W::queryWindow,
         true, false, true, false, true, false, false, false, true},
        {"Escape stops the recording and keeps the window", KeySet::base, "escape", {}, W::queryWindow,
         true, false, false, true, false, false, false, false, true},
        {"Escape cancels a voice turn before the recording", KeySet::base, "escape", {}, W::queryWindow,
         true, true, false, false, true, false, false, true, true},
        {"Escape without either hides the window", KeySet::base, "escape", {}, W::queryWindow,
         false, false, false, false, false, false, false, false, false},
        {"Ctrl+W stops the recording and keeps the window", KeySet::base, "keyW", {"meta"}, W::queryWindow,
         true, false, false, true, false, false, false, false, true},
        {"Ctrl+W cancels a voice turn", KeySet::base, "keyW", {"meta"}, W::queryWindow,
         false, true, false, false, false, false, false, true, true},
        {"listening Escape stops the recording, then hides", KeySet::listening, "escape", {}, W::listeningWindow,
         true, false, false, true, false, false, false, false, false},
        {"quick Escape stops the field's recording and keeps the window", KeySet::quick, "escape", {},
         W::quickWindowShort, true, false, false, true, false, false, false, false, true},
        {"quick Escape without one hides the quick window", KeySet::quick, "escape", {}, W::quickWindowShort,
         false, false, false, false, false, false, false, false, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registerOnly(c.set);
        show(makeThread("T", {}));
        chat->chatTextController().setText("typed");
        setWindow(c.type, true);
        if (c.recording) {
            recordInTheField();
            // The listening window's recording is not the chat field's.
            if (c.set == KeySet::listening) recorder->recordAreaActivityCallBack(false);
        }
        if (c.voiceTurn) transcribing();
        if (c.streaming) quick->streamingStart();
        const int stopsBefore = audio.state().stops;
        const std::size_t dictationsBefore = relay.count("/dictation");
        const std::size_t chatsBefore = relay.count("/provider");

        ASSERT_TRUE(keys.press(c.key, c.modifiers));
        if (c.streaming) quick->streamingStop();
        settle(c.sentAsText || c.sentAsVoice, chatsBefore);

        EXPECT_EQ(audio.state().stops > stopsBefore, c.recorderStopped);
        EXPECT_EQ(recorder->isRecordAreaActive(), c.flagAfter);
        EXPECT_EQ(relay.count("/dictation") > dictationsBefore, c.sentAsVoice);
        EXPECT_EQ(relay.count("/provider") > chatsBefore, c.sentAsText || c.sentAsVoice);
        if (c.sentAsVoice) {
            EXPECT_EQ(firstQuestion(), "typedhello there");
            EXPECT_EQ(shownOf(shown()->threadItems.first())->messageContents.value("audioContentPath"),
                      recorder->lastRecordingPath());
        }
        if (c.sentAsText) {
            EXPECT_EQ(firstQuestion(), "typed");
        }
        EXPECT_EQ(firstQuestion() == FormatterFunctions::kGeneratingCancelledText, c.voiceEscaped);
        EXPECT_EQ(window->windowFeatures.isShow, c.shownAfter);

        // The next case starts without a recording or a voice turn.
        runTask(recorder->audioRecordStop());
        recorder->recordAreaActivityCallBack(false);
        chat->stopVoiceGenerating();
    }
}

TEST_F(RecordingKeysTest, TheVoiceKeysStartOneRecordingBeforeTheListeningWindowComesUp) {
    // The quick-voice hotkey.
    setWindow(WindowType::queryWindow, false);
    runTask(app->hotkeyActions->quickVoiceChatKeyDownFunction());
    EXPECT_EQ(window->windowFeatures.windowType, WindowType::listeningWindow);
    EXPECT_EQ(audio.state().starts.size(), 1u);
    EXPECT_TRUE(recorder->isRecording());
    runTask(recorder->audioRecordStop());

    // Return on the quick result's voice row.
    registerOnly(KeySet::base);
    setWindow(WindowType::quickWindowResult, true);
    quick->updateResultSectionToDown();  // 0 -> 2
    ASSERT_EQ(quick->resultSectionIndex(), 2);
    ASSERT_TRUE(keys.press("enter"));
    ASSERT_TRUE(waitUntil([&] { return window->windowFeatures.windowType == WindowType::listeningWindow; }));
    EXPECT_EQ(audio.state().starts.size(), 2u);
    EXPECT_TRUE(recorder->isRecording());
}

TEST_F(RecordingKeysTest, TheQuickVoiceHotkeyWithoutAMicrophoneBringsUpTheListeningWindowWithoutRecording) {
    // No audio input at all: the host answers the check with "not granted".
    audio.state().permission = false;
    accesses->isMicrophoneGranted = false;
    peer.reply(channels::kPermission, "/checkPermission/microphone", engine::Value(false));
    setWindow(WindowType::queryWindow, false);
    runTask(app->hotkeyActions->quickVoiceChatKeyDownFunction());
    // The listening window shows its notice that a microphone is missing.
    EXPECT_EQ(window->windowFeatures.windowType, WindowType::listeningWindow);
    EXPECT_TRUE(audio.state().starts.empty());
    EXPECT_FALSE(recorder->isRecording());

    // A microphone whose permission is not known yet: the first press only asks.
    audio.state().permission = true;
    setWindow(WindowType::queryWindow, false);
    runTask(app->hotkeyActions->quickVoiceChatKeyDownFunction());
    EXPECT_EQ(window->windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_TRUE(audio.state().starts.empty());
}

TEST_F(RecordingKeysTest, TheAskAiListOpenedOverARecordingStopsItAndSendsAVoiceQuestion) {
    QWidget mainWindow;
    mainWindow.resize(760, 480);
    *app->askAiMenu =
        AskAiMenuHost{[&] { return &mainWindow; }, [](const QList<PromptModel>&, bool) { return new QLabel("list"); }};
    registerOnly(KeySet::base);
    setWindow(WindowType::queryWindow, true);

    // Nothing typed or attached: the recording alone opens the list.
    recordInTheField();
    const int stopsBefore = audio.state().stops;
    app->messageMenuActions->openChatPromptMenu(false);
    EXPECT_TRUE(askAi->getIsAskAiWindowActive());
    EXPECT_TRUE(askAi->isAudioMessage());
    EXPECT_EQ(audio.state().stops, stopsBefore + 1);
    EXPECT_FALSE(recorder->isRecordAreaActive());

    // Return on its Send row sends the recording as a voice question.
    const std::size_t answersBefore = relay.count("/provider");
    ASSERT_TRUE(keys.press("enter"));
    settle(true, answersBefore);
    EXPECT_EQ(relay.count("/dictation"), 1u);
    EXPECT_EQ(firstQuestion(), "hello there");
    EXPECT_FALSE(askAi->getIsAskAiWindowActive());
}
