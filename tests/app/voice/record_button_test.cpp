#include "main/window_parts_made.h"
#include "tests/app/voice/voice_fixture.h"

#include "src/model/text_editing_controller.h"
#include "src/components/record_button/record_button.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/screen/quick/screens/quick_short/quick_short_screen.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "tests/support/fake_hotkey_service.h"

#include <QLayout>
#include <QTest>

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

using Layout = RecordButton::Layout;

// The chip of the main window's chat field, on the fake microphone and the
// virtual clock.
class RecordButtonTest : public VoiceFixture {
protected:
    RecordButtonTest() {
        window->setQueryWindow(1, true, 0);
        button = std::make_unique<RecordButton>(chat->chatTextController(), mainWindowParts(*app).recordButton());
    }
    void tap() { runTask(button->microphoneTap()); }
    // Taps the microphone and lets the chip finish widening and show its cancel.
    void record() {
        tap();
        advance(RecordButton::kWidthAnimation + RecordButton::kCancelDelay);
    }
    std::unique_ptr<RecordButton> button;
};

TEST_F(RecordButtonTest, ElapsedTimeText) {
    const std::pair<int, const char*> cases[] = {
        {0, "00:00"}, {59, "00:59"}, {60, "01:00"}, {65, "01:05"}, {6000, "100:00"}};
    for (auto [seconds, text] : cases) EXPECT_EQ(RecordButton::elapsedTextFor(seconds), text) << seconds;
}

TEST_F(RecordButtonTest, RecordStopPlayAndDiscardWalkTheStateTable) {
    EXPECT_EQ(button->layout(), Layout::microphone);
    EXPECT_EQ(button->width(), 32);
    EXPECT_EQ(button->height(), 32);
    // The whole chip takes the tap, not a smaller button inside it.
    QWidget* microphone = nullptr;
    for (QWidget* w : button->findChildren<QWidget*>())
        if (w->accessibleName() == "Record") microphone = w;
    ASSERT_NE(microphone, nullptr);
    static_cast<QWidget*>(button.get())->layout()->activate();
    EXPECT_EQ(microphone->geometry(), button->rect());

    tap();
    EXPECT_TRUE(recorder->isRecordAreaActive());
    EXPECT_EQ(audio.state().starts.size(), 1u);
    EXPECT_EQ(button->width(), 136);
    EXPECT_EQ(button->layout(), Layout::empty);  // until the 10 ms show animation has run
    advance(9ms);
    EXPECT_EQ(button->layout(), Layout::empty);
    advance(1ms);
    EXPECT_EQ(button->layout(), Layout::recording);
    // The cancel shows 155 ms after the 150 ms widening, not at once: both
    // sides of 305 ms from the tap.
    advance(305ms - 10ms - 1ms);
    EXPECT_FALSE(button->isCancelVisible());
    advance(1ms);
    EXPECT_TRUE(button->isCancelVisible());

    advance(65s - 305ms);
    EXPECT_EQ(button->elapsedText(), "01:05");

    runTask(button->stopTap());
    EXPECT_EQ(button->layout(), Layout::recorded);
    EXPECT_EQ(audio.state().stops, 1);
    advance(5s);
    EXPECT_EQ(button->elapsedText(), "01:05");  // the timer has stopped
    EXPECT_EQ(button->width(), 136);

    runTask(button->playPauseTap());
    ASSERT_EQ(audio.state().plays.size(), 1u);
    EXPECT_EQ(audio.state().plays[0].first, recorder->lastRecordingPath());
    // Minutes within the hour (1 h 2 min 3 s), in two decimal digits.
    for (auto [ms, text] : {std::pair{3'723'000, "02:03"}, std::pair{3'599'000, "59:59"}}) {
        audio.state().lastPlayer->moveTo(ms);
        EXPECT_EQ(button->shownTimeText(), text) << ms;
    }
    runTask(button->playPauseTap());
    EXPECT_EQ(audio.state().playerStops, 1);
    EXPECT_EQ(button->shownTimeText(), "01:05");

    button->discardTap();
    EXPECT_FALSE(recorder->isRecordAreaActive());
    EXPECT_EQ(button->layout(), Layout::microphone);
    advance(150ms);
    EXPECT_EQ(button->width(), 32);
    EXPECT_FALSE(button->isCancelVisible());
    EXPECT_EQ(button->elapsedText(), "00:00");
}

TEST_F(RecordButtonTest, WithoutThePermissionTheFirstTapOnlyAsks) {
    accesses->isMicrophoneGranted = false;
    tap();
    EXPECT_TRUE(audio.state().starts.empty());
    EXPECT_EQ(button->layout(), Layout::microphone);
    EXPECT_EQ(button->width(), RecordButton::kNarrowWidth);
    // The check the tap started grants it; the next tap records.
    ASSERT_TRUE(waitUntil([&] { return accesses->isMicrophoneGranted; }));
    tap();
    EXPECT_EQ(audio.state().starts.size(), 1u);
}

TEST_F(RecordButtonTest, CancelAFailedStartAndAClearedFlagReturnToTheMicrophone) {
    record();
    runTask(button->cancelTap());
    EXPECT_EQ(audio.state().stops, 1);
    EXPECT_FALSE(recorder->isRecordAreaActive());
    EXPECT_EQ(button->layout(), Layout::microphone);
    EXPECT_EQ(button->elapsedText(), "00:00");

    audio.state().failStart = true;
    tap();
    EXPECT_FALSE(recorder->isRecordAreaActive());
    EXPECT_EQ(button->layout(), Layout::microphone);
    advance(2s);
    EXPECT_EQ(button->elapsedText(), "00:00");  // no timer runs

    audio.state().failStart = false;
    record();
    // Escape elsewhere, or a send of the recording, clears the flag.
    recorder->recordAreaActivityCallBack(false);
    EXPECT_EQ(button->layout(), Layout::microphone);
    EXPECT_FALSE(button->isRecordingLayout());
}

TEST_F(RecordButtonTest, ToTextReplacesTheFieldAndResetsTheChip) {
    // The chat of the window the chip is in shows the transcribing while it
    // runs and takes sends again after; the other chat is left alone.
    QuickChatElementController* quick = app->quickChat.get();
    const struct {
        WindowType window;
        bool quickChat;
    } cases[] = {{WindowType::queryWindow, false},
                 {WindowType::quickWindowShort, true},
                 {WindowType::quickWindowLong, true},
                 {WindowType::quickWindowResult, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.window));
        if (c.quickChat)
            window->setQuickWindow(true, c.window);
        else
            window->setQueryWindow(1, true, 0);
        record();
        runTask(button->stopTap());
        writeRecording();
        speech.answers = {{200, R"({"text":"spoken words"})"}};
        chat->chatTextController().setText("old text");
        std::vector<std::pair<bool, bool>> voiceFlags;  // the main chat's, the quick chat's
        QObject watcher;
        for (Notifier* n : std::initializer_list<Notifier*>{chat, quick})
            QObject::connect(n, &Notifier::changed, &watcher,
                             [&] { voiceFlags.emplace_back(chat->isVoiceGenerating(), quick->isVoice()); });

        runTask(button->toTextTap());
        EXPECT_EQ(chat->chatTextController().text(), "spoken words");
        const std::pair<bool, bool> transcribing{!c.quickChat, c.quickChat};
        EXPECT_NE(std::find(voiceFlags.begin(), voiceFlags.end(), transcribing), voiceFlags.end());
        for (auto [main, quickFlag] : voiceFlags) EXPECT_FALSE(c.quickChat ? main : quickFlag);
        EXPECT_FALSE(chat->isVoiceGenerating());
        EXPECT_FALSE(quick->isVoice());
        EXPECT_FALSE(recorder->isRecordAreaActive());
        EXPECT_EQ(button->layout(), Layout::microphone);
    }
}

TEST_F(RecordButtonTest, ToTextWhileAChatStreamsOrWithoutATranscriptKeepsTheRecording) {
    record();
    runTask(button->stopTap());
    writeRecording();
    // Either chat streaming holds the recording back: each side of the guard.
    QuickChatElementController& quick = *app->quickChat;
    const struct {
        const char* streaming;
        std::function<void(bool)> set;
    } streams[] = {
        {"the main chat", [&](bool on) { on ? chat->streamingStart() : chat->streamingStop(); }},
        {"the quick chat", [&](bool on) { on ? quick.streamingStart() : quick.streamingStop(); }},
    };
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.streaming);
        stream.set(true);
        runTask(button->toTextTap());
        EXPECT_EQ(speech.uploadCount(), 0u);
        EXPECT_EQ(button->layout(), Layout::recorded);
        stream.set(false);
    }

    speech.answers = {{500, "{}"}};
    chat->chatTextController().setText("kept");
    runTask(button->toTextTap());
    EXPECT_EQ(speech.uploadCount(), 1u);
    EXPECT_EQ(chat->chatTextController().text(), "kept");
    EXPECT_EQ(button->layout(), Layout::recorded);
    EXPECT_TRUE(recorder->isRecordAreaActive());
    EXPECT_FALSE(chat->isVoiceGenerating());  // the chat takes sends again
}

TEST_F(RecordButtonTest, EachLayoutShowsItsNamedControlsAndTheirTapsRunThem) {
    // The controls as a screen reader names them and a click reaches them.
    auto control = [&](const QString& name) -> KitTappable* {
        for (KitTappable* c : button->findChildren<KitTappable*>())
            if (c->accessibleName() == name) return c;
        return nullptr;
    };
    auto shown = [&] {
        QStringList names;
        for (KitTappable* c : button->findChildren<KitTappable*>())
            if (c->isVisibleTo(button.get())) names << c->accessibleName();
        names.sort();
        return names;
    };
    const QStringList microphone{"Record"};
    const QStringList recording{"Cancel recording", "Stop recording"};
    const QStringList recorded{"Discard recording", "Play recording", "Turn into text"};
    speech.answers = {{200, R"({"text":"spoken words"})"}};
    const struct {
        const char* tap;
        std::function<bool()> done;
        QStringList after;
    } steps[] = {
        {"Record", [&] { return audio.state().starts.size() == 1; }, recording},
        {"Cancel recording", [&] { return !recorder->isRecordAreaActive(); }, microphone},
        {"Record", [&] { return audio.state().starts.size() == 2; }, recording},
        {"Stop recording", [&] { return audio.state().stops == 2; }, recorded},
        {"Play recording", [&] { return audio.state().plays.size() == 1; }, recorded},
        {"Play recording", [&] { return audio.state().playerStops == 1; }, recorded},
        {"Discard recording", [&] { return !recorder->isRecordAreaActive(); }, microphone},
        {"Record", [&] { return audio.state().starts.size() == 3; }, recording},
        {"Stop recording", [&] { return audio.state().stops == 3; }, recorded},
        {"Turn into text", [&] { return chat->chatTextController().text() == "spoken words"; }, microphone},
    };
    EXPECT_EQ(shown(), microphone);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tap);
        KitTappable* c = control(step.tap);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(c->isVisibleTo(button.get()));
        if (std::string_view(step.tap) == "Turn into text") writeRecording();
        c->tap();
        ASSERT_TRUE(waitUntil(step.done));
        advance(RecordButton::kWidthAnimation + RecordButton::kCancelDelay);
        EXPECT_EQ(shown(), step.after);
    }
}

}  // namespace

namespace {

// The short quick window's field with its chip, as the root shows it.
class QuickShortRecordingTest : public VoiceFixture {
protected:
    QuickShortRecordingTest() {
        window->setQuickWindow(true, WindowType::quickWindowShort);
        screen = std::make_unique<QuickShortScreen>(quickWindowParts(*app));
        screen->resize(360, 60);
        screen->show();
        drainEvents();
    }
    RecordButton* chip() const { return screen->findChild<RecordButton*>(); }
    std::unique_ptr<QuickShortScreen> screen;
};

}  // namespace

TEST_F(QuickShortRecordingTest, ARecordingMakesTheFieldReadOnlyAndTheArrowSendsItAsAVoiceQuestion) {
    MacosTextField* field = screen->field();
    EXPECT_EQ(field->placeholderText(), QuickShortScreen::kPlaceholder);
    EXPECT_FALSE(field->editor()->isReadOnly());
    ASSERT_TRUE(chip());

    runTask(chip()->microphoneTap());
    writeRecording();
    ASSERT_TRUE(recorder->isRecordAreaActive());
    EXPECT_EQ(field->placeholderText(), "  Esc to discard");
    EXPECT_TRUE(field->isPlaceholderShown());
    EXPECT_TRUE(field->editor()->isReadOnly());
    QTest::keyClicks(field->editor(), "typed over");
    EXPECT_EQ(app->quickChat->getQuickChatText(), "");

    speech.answers = {{200, R"({"text":"what is the time"})"}};
    screen->sendButton()->tap();
    ASSERT_TRUE(waitUntil([&] { return relay.count("/dictation") == 1; }));
    EXPECT_EQ(audio.state().stops, 1);
    EXPECT_FALSE(recorder->isRecordAreaActive());
    EXPECT_EQ(window->windowFeatures.windowType, WindowType::quickWindowLong);
    // With the recording gone the field takes typing again.
    EXPECT_EQ(field->placeholderText(), QuickShortScreen::kPlaceholder);
    EXPECT_FALSE(field->editor()->isReadOnly());
    drainEvents();
}

TEST_F(QuickShortRecordingTest, EscapeDiscardsTheRecordingAndLeavesTheWindowUp) {
    FakeHotKeyService keys;
    const ScopedHotKeyTarget keysInRoot(hotKeySlot, keys);
    runTask(app->hotkeyOperations->quickWindowSystemHotkeys());
    runTask(chip()->microphoneTap());
    ASSERT_TRUE(recorder->isRecordAreaActive());
    ASSERT_TRUE(keys.press("escape"));
    drainEvents();
    EXPECT_EQ(audio.state().stops, 1);
    EXPECT_FALSE(recorder->isRecordAreaActive());
    EXPECT_EQ(chip()->layout(), Layout::microphone);
    EXPECT_EQ(screen->field()->placeholderText(), QuickShortScreen::kPlaceholder);
    EXPECT_TRUE(window->windowFeatures.isShow);
    EXPECT_EQ(relay.count("/dictation"), 0u);
    // The next Escape, with nothing recording, hides the window.
    ASSERT_TRUE(keys.press("escape"));
    drainEvents();
    EXPECT_FALSE(window->windowFeatures.isShow);
}
