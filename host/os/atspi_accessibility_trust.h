#pragma once

#include <functional>

#include "os/accessibility_trust.h"

namespace orvina::host {

// Trusted means the desktop's accessibility bus is reachable and switched on
// (the session's org.a11y.Status IsEnabled), which makes applications expose
// their text to it. The prompt switches it on for the whole desktop, but only
// after the user agreed to that in a dialog.
class AtspiAccessibilityTrust final : public AccessibilityTrust {
public:
    // askConsent: asks the user whether to switch accessibility on; a dialog
    // when not given.
    explicit AtspiAccessibilityTrust(std::function<bool()> askConsent = {});
    bool isProcessTrusted(bool prompt) override;

    // The consent dialog: true when the user chose to switch it on.
    static bool askWithDialog();

private:
    std::function<bool()> _askConsent;
};

}  // namespace orvina::host
