#include "os/audio_input_microphone_access.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace orvina::host {

MicrophoneStatus AudioInputMicrophoneAccess::status() {
    return QMediaDevices::audioInputs().isEmpty() ? MicrophoneStatus::Restricted : MicrophoneStatus::Authorized;
}

void AudioInputMicrophoneAccess::requestAccess(std::function<void(bool granted)> onAnswer) {
    onAnswer(status() == MicrophoneStatus::Authorized);
}

}  // namespace orvina::host
