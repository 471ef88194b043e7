#include "os/desktop_settings_pane_opener.h"

#include <QProcess>
#include <QStandardPaths>

namespace orvina::host {

std::vector<DesktopSettingsPaneOpener::Command> DesktopSettingsPaneOpener::candidates(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::Accessibility:
        return {{QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")}},
                {QStringLiteral("systemsettings"), {QStringLiteral("kcm_access")}},
                {QStringLiteral("xfce4-accessibility-settings"), {}}};
    case SettingsPane::Microphone:
        return {{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
                {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
                {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}}};
    }
    return {};
}

void DesktopSettingsPaneOpener::open(SettingsPane pane) {
    for (const Command& c : candidates(pane)) {
        const QString path = QStandardPaths::findExecutable(c.program);
        if (path.isEmpty()) continue;
        if (QProcess::startDetached(path, c.arguments)) return;
    }
}

}  // namespace orvina::host
