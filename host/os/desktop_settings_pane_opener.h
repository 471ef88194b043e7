#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "os/settings_pane_opener.h"

namespace orvina::host {

// Opens the pane in the first desktop settings program found on PATH. The
// program is started directly with fixed arguments, never through a shell.
class DesktopSettingsPaneOpener final : public SettingsPaneOpener {
public:
    struct Command {
        QString program;
        QStringList arguments;
    };
    static std::vector<Command> candidates(SettingsPane pane);

    void open(SettingsPane pane) override;
};

}  // namespace orvina::host
