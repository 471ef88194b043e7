#include "main/window_parts_made.h"
#include "tests/app/voice/voice_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>

#include "src/components/buttons/button_chip.h"
#include "src/components/kit_accessible.h"
#include "src/screen/listening/listening_screen.h"
#include "src/utils/hotkeys/screen_hotkey_sets.h"
#include "tests/support/fake_hotkey_service.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

// The listening window as its openers bring it up: the recording runs on
// the fake microphone and the window type is the listening window.
class ListeningScreenTest : public VoiceFixture {
protected:
    void open(ListeningScreenCreator creator) {
        runTask(recorder->audioRecordStart());
        writeRecording();
        window->setListeningWindow(users->orviUser(), creator);
        screen = std::make_unique<ListeningScreen>(listeningWindowParts(*app), WindowType::listeningWindow);
    }
    int refreshes() const {
        const auto methods = peer.methods();
        return int(std::count(methods.begin(), methods.end(), QString("hotkeyRegisterRefreshMacSide")));
    }
    std::unique_ptr<ListeningScreen> screen;
};

TEST_F(ListeningScreenTest, TheLevelDrivesTheWaveformAndClosingRefreshesTheHotkeysOnce) {
    audio.state().levels = {-27.5};
    open(ListeningScreenCreator::direct);
    EXPECT_EQ(recorder->waveformController().frequency, 2);
    EXPECT_EQ(audio.state().starts.size(), 1u);  // the opener's recording, no second one
    EXPECT_EQ(screen->askAiChip()->labelView()->text(), "Ask AI ");
    EXPECT_EQ(screen->copyChip()->labelView()->text(), "Copy ");
    EXPECT_EQ(screen->cancelChip()->labelView()->text(), "Cancel ");
    EXPECT_EQ(kitAccessibleName(screen->askAiChip()), "Ask AI");
    EXPECT_TRUE(screen->noMicrophoneLabel()->isHidden());
    advance(200ms);
    // The first level report falls at 200 ms.
    EXPECT_NEAR(recorder->waveformController().amplitude, 0.65, 1e-12);

    peer.clear();
    screen.reset();
    drainEvents();
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(recorder->amplitudeLevel(), 0.0);
    EXPECT_FALSE(recorder->isFollowingAmplitude());
}

TEST_F(ListeningScreenTest, CancelStopsTheRecorderBeforeTheWindowChangesAndSendsNothing) {
    open(ListeningScreenCreator::direct);
    int stopsWhenTheWindowChanged = -1;
    QObject watcher;
    window->listen(&watcher, [&] {
        if (stopsWhenTheWindowChanged < 0) stopsWhenTheWindowChanged = audio.state().stops;
    });
    runTask(screen->cancel());
    EXPECT_EQ(stopsWhenTheWindowChanged, 1);
    EXPECT_EQ(window->windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_FALSE(window->windowFeatures.isShow);
    EXPECT_EQ(relay.count("/dictation"), 0u);
}

TEST_F(ListeningScreenTest, AskAiEmptiesTheClipboardOnlyWhenOpenedDirectly) {
    speech.answers = {{200, R"({"text":"hello"})"}};
    for (ListeningScreenCreator creator : {ListeningScreenCreator::textAction, ListeningScreenCreator::direct}) {
        SCOPED_TRACE(int(creator));
        QApplication::clipboard()->setText("selected elsewhere");
        open(creator);
        runTask(screen->askAi());
        EXPECT_EQ(QApplication::clipboard()->text(),
                  creator == ListeningScreenCreator::direct ? QString() : QString("selected elsewhere"));
        // The quick window answers the transcript (its long or, once typed out, result screen).
        const WindowType type = window->windowFeatures.windowType;
        EXPECT_TRUE(type == WindowType::quickWindowLong || type == WindowType::quickWindowResult) << int(type);
        EXPECT_EQ(relay.seen("/dictation").size(), creator == ListeningScreenCreator::direct ? 2u : 1u);
        EXPECT_FALSE(recorder->isRecording());
        screen.reset();
    }
    // Not the listening window any more: nothing happens.
    screen = std::make_unique<ListeningScreen>(listeningWindowParts(*app), WindowType::listeningWindow);
    const std::size_t asked = relay.count("/dictation");
    runTask(screen->askAi());
    EXPECT_EQ(relay.count("/dictation"), asked);
}

TEST_F(ListeningScreenTest, CopyPutsTheTranscriptOnTheClipboardAsAFreshQuickQuestion) {
    speech.answers = {{200, R"({"text":"note this down"})"}};
    auto* quick = &*app->quickChat;
    quick->setQuickThreadItems(AICreativity::medium, AIModel::gpt35, false, "an earlier question");
    const QString earlierThread = quick->composeQuickChatElement()->thread->threadNo;
    open(ListeningScreenCreator::direct);
    runTask(screen->copy());
    EXPECT_EQ(QApplication::clipboard()->text(), "note this down");
    EXPECT_EQ(audio.state().stops, 1);
    EXPECT_EQ(window->windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_FALSE(window->windowFeatures.isShow);
    // The earlier quick question is left as it was.
    EXPECT_NE(quick->composeQuickChatElement()->thread->threadNo, earlierThread);
    EXPECT_EQ(quick->quickUserItem()->messages.at(0)->messageContents.value("messageContent"), "note this down");
    // Once the copied transcript's turn is stored, the completion sound plays once, at 0.35.
    ASSERT_TRUE(waitUntil([&] { return !audio.state().sounds.empty(); }));
    ASSERT_EQ(audio.state().sounds.size(), 1u);
    EXPECT_EQ(audio.state().sounds[0].first, "qrc:/voices/voice_to_clipboard_completed.wav");
    EXPECT_DOUBLE_EQ(audio.state().sounds[0].second, 0.35);
}

TEST_F(ListeningScreenTest, ItsKeysActSystemWideFrom200msAfterItOpensAndRunTheChipsActions) {
    FakeHotKeyService keys;
    const ScopedHotKeyTarget keysInRoot(hotKeySlot, keys);
    // The root's key sets (made with the controllers) register on it.
    auto systemKeys = [&] {
        QStringList out;
        for (const auto& r : keys.registrations)
            if (r.hotKey.scope == platform::HotKeyScope::system) out << FakeHotKeyService::describe(r.hotKey);
        return out;
    };
    // Opens the window and waits for its keys; the window has no keyboard focus.
    auto openWithKeys = [&](ListeningScreenCreator creator) {
        open(creator);
        advance(199ms);
        EXPECT_TRUE(systemKeys().isEmpty());
        advance(1ms);
        EXPECT_EQ(systemKeys(), (QStringList{"meta+enter", "meta+keyC", "escape"}));
    };

    // Escape is "Cancel ": the recording stops, the window goes to the hidden
    // main window, nothing is sent, and the keys go with the window.
    openWithKeys(ListeningScreenCreator::direct);
    ASSERT_TRUE(keys.press("escape"));
    drainEvents();
    EXPECT_EQ(audio.state().stops, 1);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(window->windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_FALSE(window->windowFeatures.isShow);
    EXPECT_EQ(relay.count("/dictation"), 0u);
    EXPECT_TRUE(systemKeys().isEmpty());
    screen.reset();

    // Ctrl+C is "Copy ": the transcript goes to the clipboard.
    speech.answers = {{200, R"({"text":"from the key"})"}};
    openWithKeys(ListeningScreenCreator::direct);
    ASSERT_TRUE(keys.press("keyC", {"meta"}));
    ASSERT_TRUE(waitUntil([&] { return QApplication::clipboard()->text() == "from the key"; }));
    EXPECT_EQ(window->windowFeatures.windowType, WindowType::queryWindow);
    screen.reset();

    // Ctrl+Return is "Ask AI ": opened by a text action, the clipboard and
    // the captured field stay, for the answer to go back into it; opened by
    // its own key, the clipboard is emptied and the capture forgotten, so
    // the answer is written into no field captured before.
    for (const auto& [creator, kept] : {std::pair{ListeningScreenCreator::textAction, "selected elsewhere"},
                                        std::pair{ListeningScreenCreator::direct, ""}}) {
        SCOPED_TRACE(kept);
        QApplication::clipboard()->setText("selected elsewhere");
        openWithKeys(creator);
        const std::size_t asked = relay.count("/dictation");
        peer.clear();
        ASSERT_TRUE(keys.press("enter", {"meta"}));
        ASSERT_TRUE(waitUntil([&] { return relay.count("/dictation") > asked; }));
        EXPECT_TRUE(isQuickWindow(window->windowFeatures.windowType));
        EXPECT_EQ(QApplication::clipboard()->text(), kept);
        drainEvents();
        const auto methods = peer.methods();
        EXPECT_EQ(std::count(methods.begin(), methods.end(), QString(channels::kForgetTextCapture)),
                  creator == ListeningScreenCreator::direct ? 1 : 0);
        screen.reset();
    }
}

TEST_F(ListeningScreenTest, WithoutAMicrophoneTheWindowSaysSo) {
    audio.state().permission = false;
    window->setListeningWindow(users->orviUser(), ListeningScreenCreator::direct);
    screen = std::make_unique<ListeningScreen>(listeningWindowParts(*app), WindowType::listeningWindow);
    EXPECT_FALSE(screen->noMicrophoneLabel()->isHidden());
    EXPECT_TRUE(audio.state().starts.empty());
    runTask(screen->cancel());
    EXPECT_EQ(window->windowFeatures.windowType, WindowType::queryWindow);
}

}  // namespace
