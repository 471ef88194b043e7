#include "platform/single_instance/command_line_actions.h"

#include <iterator>

#include "platform/single_instance/launch_handover.h"

namespace orvina::platform {

const QList<CommandLineAction>& commandLineActions() {
    // In the order of kCommandLineActionNames, which the entry point checks
    // names against before Qt is loaded.
    struct Entry {
        const char* hotkeyType;
        const char* what;
        const char* title;
    };
    static constexpr Entry kEntries[] = {
        {"ovWindowOpen", "open the main window, or hide it when it is in front", "Open the main window"},
        {"quickChat", "open the quick chat", "Open the quick chat"},
        {"quickVoiceChat", "ask a question by voice", "Ask a question by voice"},
        {"textAction", "act on the text selected in the program in front", "Act on the selected text"},
        {"visionHotkey", "capture a region of the screen into a chat", "Capture a region of the screen"},
    };
    static_assert(std::size(kEntries) == std::size(kCommandLineActionNames));
    static const QList<CommandLineAction> actions = [] {
        QList<CommandLineAction> list;
        for (std::size_t i = 0; i < std::size(kEntries); ++i)
            list.push_back({QString::fromLatin1(kCommandLineActionNames[i]),
                            QString::fromLatin1(kEntries[i].hotkeyType), QString::fromLatin1(kEntries[i].what),
                            QString::fromLatin1(kEntries[i].title)});
        return list;
    }();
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
