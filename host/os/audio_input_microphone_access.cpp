#include "os/audio_input_microphone_access.h"

#include "platform/recorder/audio_system.h"

namespace orvina::host {

MicrophoneStatus AudioInputMicrophoneAccess::status() {
    platform::AudioSystem* audio = platform::audioSystem();
    return audio && audio->hasInput() ? MicrophoneStatus::Authorized : MicrophoneStatus::Restricted;
}

void AudioInputMicrophoneAccess::requestAccess(std::function<void(bool granted)> onAnswer) {
    onAnswer(status() == MicrophoneStatus::Authorized);
}

}  // namespace orvina::host
