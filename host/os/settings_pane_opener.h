#pragma once

namespace orvina::host {

enum class SettingsPane { Accessibility, Microphone };

// Opens the desktop's settings at the pane that grants a permission.
class SettingsPaneOpener {
public:
    virtual ~SettingsPaneOpener() = default;
    virtual void open(SettingsPane pane) = 0;
};

}  // namespace orvina::host
