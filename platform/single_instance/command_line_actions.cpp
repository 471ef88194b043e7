#include "platform/single_instance/command_line_actions.h"

namespace orvina::platform {

const QList<CommandLineAction>& commandLineActions() {
    static const QList<CommandLineAction> actions{
        {QStringLiteral("main-window"), QStringLiteral("ovWindowOpen"),
         QStringLiteral("open the main window, or hide it when it is in front")},
        {QStringLiteral("quick-chat"), QStringLiteral("quickChat"), QStringLiteral("open the quick chat")},
        {QStringLiteral("quick-voice"), QStringLiteral("quickVoiceChat"), QStringLiteral("ask a question by voice")},
        {QStringLiteral("text-action"), QStringLiteral("textAction"),
         QStringLiteral("act on the text selected in the program in front")},
        {QStringLiteral("screen-capture"), QStringLiteral("visionHotkey"),
         QStringLiteral("capture a region of the screen into a chat")},
    };
    return actions;
}

const CommandLineAction* commandLineAction(const QString& name) {
    for (const CommandLineAction& a : commandLineActions())
        if (a.name == name) return &a;
    return nullptr;
}

std::optional<QString> requestedAction(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.startsWith(QLatin1String("--action="))) return argument.mid(int(qstrlen("--action=")));
        if (argument == QLatin1String("--action")) return i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
    }
    return std::nullopt;
}

QString actionCommand(const CommandLineAction& action) { return QStringLiteral("Orvina --action=") + action.name; }

QString actionsUsage() {
    QString text;
    for (const CommandLineAction& a : commandLineActions())
        text += QStringLiteral("                  %1  %2\n").arg(a.name, -15).arg(a.what);
    return text;
}

}  // namespace orvina::platform
