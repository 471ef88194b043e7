#pragma once

#include "platform/accessibility_trust.h"

namespace orvina::host {

// Trusted means the desktop's accessibility bus is reachable and switched on
// (the session's org.a11y.Status IsEnabled), which makes applications expose
// their text to it. The prompt switches it on.
class AtspiAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isProcessTrusted(bool prompt) override;
};

}  // namespace orvina::host
