#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvina::platform {

// The hotkey actions a command line can ask the running program for
// ("Orvina --action=quick-chat"), for desktops whose own settings bind keys
// to commands. Names are a fixed set: nothing the user gives is passed on
// beyond matching one of them.
struct CommandLineAction {
    QString name;        // "main-window"
    QString hotkeyType;  // the hotkey type it runs ("ovWindowOpen")
    QString what;        // for --help and Settings
    QString title;       // its name in the desktop's shortcut settings ("Open the main window")
};

const QList<CommandLineAction>& commandLineActions();
const CommandLineAction* commandLineAction(const QString& name);

// What an argument list asks: none without "--action"; otherwise the name
// given ("--action=NAME" or "--action NAME"), known or not; an empty name
// when "--action" has none.
std::optional<QString> requestedAction(const QStringList& arguments);

// The command that runs an action, for the user to bind ("Orvina
// --action=quick-chat").
QString actionCommand(const CommandLineAction& action);

// The --help lines that list the actions.
QString actionsUsage();

}  // namespace orvina::platform
