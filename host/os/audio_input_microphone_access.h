#pragma once

#include "os/microphone_access.h"

namespace orvina::host {

// The desktop grants audio input to every program, so access is authorised
// whenever an audio input exists, and restricted when there is none.
class AudioInputMicrophoneAccess final : public MicrophoneAccess {
public:
    MicrophoneStatus status() override;
    void requestAccess(std::function<void(bool granted)> onAnswer) override;
};

}  // namespace orvina::host
