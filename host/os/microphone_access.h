#pragma once

#include <functional>

namespace orvina::host {

enum class MicrophoneStatus { NotDetermined, Restricted, Denied, Authorized };

// Access to audio input.
class MicrophoneAccess {
public:
    virtual ~MicrophoneAccess() = default;
    virtual MicrophoneStatus status() = 0;
    // Asks for access. The answer may come later and on another thread.
    virtual void requestAccess(std::function<void(bool granted)> onAnswer) = 0;
};

}  // namespace orvina::host
