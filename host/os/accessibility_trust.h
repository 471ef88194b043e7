#pragma once

namespace orvina::host {

// Whether this process may read and write other applications' text through
// the accessibility bus.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    // With prompt, asks the desktop to switch accessibility on when it is off,
    // then reports the state that results.
    virtual bool isProcessTrusted(bool prompt) = 0;
};

}  // namespace orvina::host
