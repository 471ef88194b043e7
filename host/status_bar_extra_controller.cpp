#include "status_bar_extra_controller.h"

#include <QPointer>
#include <QTextBoundaryFinder>


namespace orvina::host {

ParsedShortcut parseShortcut(const QString& text) {
    ParsedShortcut out;
    // The library's stand-in for a hotkey that is not set: no key at all.
    if (text == QLatin1String(kNoHotkeyText)) return out;
    if (text.contains(QChar(0x21E7))) out.modifiers |= kModifierShift;
    if (text.contains(QChar(0x2303))) out.modifiers |= kModifierControl;
    if (text.contains(QChar(0x2325))) out.modifiers |= kModifierOption;
    if (text.contains(QChar(0x2318))) out.modifiers |= kModifierCommand;
    if (text.isEmpty()) return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype end = text.size();
    const qsizetype start = finder.toPreviousBoundary();
    out.keyEquivalent = text.mid(start, end - start);
    return out;
}

StatusBarExtraController::StatusBarExtraController(std::unique_ptr<TrayPresenter> statusItem,
                                                   const HostState& state, ChannelHolder& library)
    : _statusItem(std::move(statusItem)), _state(state), _library(library) {
    buildMenu(_state.isUserSignedIn());
    observeUserAuth();
}

std::vector<TrayMenuEntry> StatusBarExtraController::menuEntries(bool signedIn, const HostState& s) {
    auto entry = [](const QString& title, const QString& shortcut, const QString& action) {
        const ParsedShortcut p = parseShortcut(shortcut);
        return TrayMenuEntry{false, title, p.keyEquivalent, p.modifiers, action};
    };
    const TrayMenuEntry separator{true, {}, {}, 0, {}};
    std::vector<TrayMenuEntry> menu;
    menu.push_back(entry(QStringLiteral("Open Orvina"), s.openShortcutText, QStringLiteral("openOrvina")));
    if (signedIn) {
        menu.push_back(separator);
        menu.push_back(entry(QStringLiteral("Quick Chat"), s.quickChatShortcutText, QStringLiteral("quickChat")));
        menu.push_back(entry(QStringLiteral("Quick Voice"), s.quickVoiceShortcutText, QStringLiteral("quickVoice")));
        menu.push_back(separator);
        menu.push_back(entry(QStringLiteral("Check for Updates..."), {}, QStringLiteral("checkForUpdates")));
        menu.push_back(entry(QStringLiteral("Settings..."), {}, QStringLiteral("openSettings")));
    }
    menu.push_back(entry(QStringLiteral("Quit"), {}, QStringLiteral("quitApp")));
    return menu;
}

void StatusBarExtraController::buildMenu(bool signedIn) {
    QPointer<StatusBarExtraController> self(this);
    _statusItem->setMenu(menuEntries(signedIn, _state), [self](const QString& action) {
        if (self) self->perform(action);
    });
}

void StatusBarExtraController::observeUserAuth() {
    connect(&_state.userAuth, &GlobalUserAuth::userAuthChanged, this,
            [this](bool value) { buildMenu(value); });
}

void StatusBarExtraController::perform(const QString& action) {
    if (action == QLatin1String("openOrvina"))
        openOrvina();
    else if (action == QLatin1String("quickChat"))
        quickChat();
    else if (action == QLatin1String("quickVoice"))
        quickVoice();
    else if (action == QLatin1String("checkForUpdates"))
        checkForUpdates();
    else if (action == QLatin1String("openSettings"))
        openSettings();
    else if (action == QLatin1String("quitApp"))
        quitApp();
}

}  // namespace orvina::host
