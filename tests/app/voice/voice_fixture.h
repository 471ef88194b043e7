#pragma once

// The chat actions' world (controllers, store, relay stand-in, virtual
// clock) with a fake microphone installed before the recorder is made,
// Whisper on a loopback server and a granted microphone.

#include "src/model/accesses/accesses_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "tests/app/chat_actions/chat_actions_fixture.h"
#include "tests/app/voice/speech_provider.h"
#include "tests/support/fake_audio.h"

namespace orvina::test {

class VoiceFixture : public FakeMicrophoneFirst, public ChatActionsFixture {
protected:
    VoiceFixture() {
        peer.listen(channels::kPermission);
        peer.reply(channels::kPermission, "/checkPermission/microphone", engine::Value(true));
        recorder = app->recorder;
        accesses = app->accesses.get();
        accesses->isMicrophoneGranted = true;
        relay.dictationAnswer = speech.relayAnswer("whisper");
    }
    // The fake recorder writes nothing: the file of the last recording.
    void writeRecording(const QByteArray& bytes = "recorded speech") {
        QFile f(recorder->lastRecordingPath());
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }

    SpeechProvider speech;
    std::shared_ptr<RecorderController> recorder;
    AccessesController* accesses = nullptr;
};

}  // namespace orvina::test
