#include "tests/app/voice/voice_fixture.h"

#include <QFile>

#include "src/model/formatter/formatter_functions.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

// A dictated question in the main window: a recording made on the fake
// microphone (a real file), the dictation relay on the relay stand-in and
// Whisper on a loopback server.
class VoiceTurnTest : public VoiceFixture {
protected:
    VoiceTurnTest() {
        path = *runTask(recorder->audioRecordStart());
        runTask(recorder->audioRecordStop());
        writeRecording();
        thread = makeThread("T", {});
        show(thread);
        chat->chatTextController().setText("  Briefly:  ");
    }
    ~VoiceTurnTest() override { QFile::remove(path); }
    MessageModelPtr question() { return shownOf(shown()->threadItems.at(0)); }

    QString path;
    ThreadPtr thread;
};

TEST_F(VoiceTurnTest, TheTranscriptIsAddedToTheStoredQuestionAndAnswered) {
    speech.answers = {{200, R"({"text":"what is two plus two?"})"}};
    relay.attempts = {RelayStandIn::Attempt{false, 200, RelayStandIn::gptStream({"Four."})}};
    std::vector<bool> voiceFlags;
    QObject watcher;
    QObject::connect(chat, &Notifier::changed, &watcher, [&] { voiceFlags.push_back(chat->isVoiceGenerating()); });

    runTask(actions->messageTypeRouter(std::nullopt, true));
    settleAnswer();

    EXPECT_NE(std::find(voiceFlags.begin(), voiceFlags.end(), true), voiceFlags.end());
    EXPECT_FALSE(chat->isVoiceGenerating());
    const ThreadPtr saved = stored("T");
    ASSERT_EQ(saved->threadItems.size(), 2);
    const MessageModelPtr q = shownOf(saved->threadItems[0]);
    EXPECT_EQ(textOf(q), "Briefly:what is two plus two?");
    EXPECT_EQ(q->messageContents.value(ContentTypesExtension::mapKey(ContentTypes::audio)), path);
    EXPECT_EQ(textOf(shownOf(saved->threadItems[1])), "Four.");
    ASSERT_EQ(relay.count("/relay"), 1u);
    EXPECT_NE(relay.seen("/relay").back().body.find("two+plus"), std::string::npos);
    EXPECT_EQ(relay.seen("/dictation").back().form(), (FormList{{"userNo", "A1"}, {"service", "whisper"}}));
}

TEST_F(VoiceTurnTest, StopWhileTranscribingCancelsTheTurnAndSendsNothing) {
    speech.answers = {{200, R"({"text":"too late"})", true}};
    auto sending = actions->messageTypeRouter(std::nullopt, true);
    ASSERT_TRUE(waitUntil([&] { return chat->isVoiceGenerating() && speech.uploadCount() == 1; }));
    // Stored as a dictated question while it is transcribed.
    EXPECT_EQ(shownOf(stored("T")->threadItems.at(0))->messageType, MessageType::transcribe);
    EXPECT_EQ(textOf(shownOf(stored("T")->threadItems.at(0))), "Briefly:");
    // The chat refuses sends meanwhile.
    chat->chatTextController().setText("typed");
    runTask(actions->messageTypeRouter());
    EXPECT_EQ(shown()->threadItems.size(), 2);

    chat->voiceEscaped();
    EXPECT_FALSE(chat->isVoiceGenerating());
    EXPECT_EQ(textOf(question()), FormatterFunctions::kGeneratingCancelledText);
    EXPECT_EQ(question()->messageType, MessageType::assistant);
    EXPECT_EQ(shown()->threadItems.size(), 1);  // the empty answer is gone
    speech.release(0);
    runTask(std::move(sending));
    drainEvents();
    EXPECT_EQ(textOf(question()), "Generating cancelled!");
    EXPECT_EQ(relay.count("/relay"), 0u);
    EXPECT_FALSE(streaming());
}

TEST_F(VoiceTurnTest, AFailedTranscriptionEndsTheTurnAndTheChatTakesSendsAgain) {
    speech.answers = {{500, R"({"error":"down"})"}};
    runTask(actions->messageTypeRouter(std::nullopt, true));
    EXPECT_FALSE(chat->isVoiceGenerating());
    EXPECT_EQ(relay.count("/relay"), 0u);
    EXPECT_EQ(textOf(question()), "Generating cancelled!");

    relay.attempts = {RelayStandIn::Attempt{false, 200, RelayStandIn::gptStream({"Ok."})}};
    chat->chatTextController().setText("typed instead");
    runTask(actions->messageTypeRouter());
    settleAnswer();
    EXPECT_EQ(relay.count("/relay"), 1u);
}

}  // namespace
