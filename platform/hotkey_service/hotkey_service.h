#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace orvina::platform {

enum class HotKeyScope { system, inapp };

// A key as the hotkey service sees it: a key name ("keyA", "digit1",
// "enter", "escape", "tab", "arrowUp", ...), the modifiers in order
// ("control", "shift", "alt", "meta", "capsLock", "fn"), an identifier and
// a scope.
struct HotKey {
    QString keyCode;
    QStringList modifiers;
    QString identifier;  // a fresh version-4 UUID unless one is given
    HotKeyScope scope = HotKeyScope::system;
    // The command-line action the hotkey runs ("quick-chat"), for desktops
    // that bind keys to commands; empty when it runs none (a prompt's hotkey).
    QString action = {};
    // The name the desktop's shortcut services keep the hotkey under, the
    // same from one run to the next ("main-window", a prompt's id); empty:
    // the identifier, which is new every run.
    QString desktopId = {};
    // What the hotkey does, as the desktop's shortcut settings list it
    // ("Open the main window"); empty: its keys.
    QString title = {};
};

// The hotkey's name on the desktop's shortcut services: desktopId, or the
// identifier where it has none.
inline const QString& desktopIdOf(const HotKey& hotKey) {
    return hotKey.desktopId.isEmpty() ? hotKey.identifier : hotKey.desktopId;
}

// A registration the service refused (unknown key name, a key combination
// another program holds, no X server).
class HotKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using HotKeyHandler = std::function<void(const HotKey&)>;
// Whether a hotkey acts on this press; when it gives false the key goes on
// as if it were not registered.
using HotKeyCondition = std::function<bool()>;

// The global hotkey service. System hotkeys fire whichever program is in
// front; in-app hotkeys fire only while one of our windows has the keyboard,
// the first registered match wins and the key event is consumed.
class HotKeyService {
public:
    virtual ~HotKeyService() = default;
    // Registers a key; keyUp may be empty. Throws HotKeyError when refused.
    // A hotkey with a condition is passed on when the condition fails: a
    // system one to the program in front, an in-app one to the next match or
    // the focused widget.
    virtual QCoro::Task<> registerHotKey(HotKey hotKey, HotKeyHandler keyDown, HotKeyHandler keyUp,
                                         HotKeyCondition acts = {}) = 0;
    // Removes the registrations with these identifiers.
    virtual QCoro::Task<> unregisterHotKeys(QStringList identifiers) = 0;
    // Removes every registration, system-wide and in-app.
    virtual QCoro::Task<> unregisterAll() = 0;
    // The desktop's service that takes the calls: this one, unless it only
    // hands them on to another. What the desktop says of its keys (the path,
    // their keys, a refusal) is read from it.
    virtual HotKeyService& desktopService() { return *this; }
};

// Runs a handler of hotKey; one that throws is reported to the crash
// reporter (handlers run from the services' event handling).
void runHotKeyHandler(const HotKeyHandler& handler, const HotKey& hotKey);

// A new hotkey with a fresh identifier.
HotKey makeHotKey(QString keyCode, QStringList modifiers, HotKeyScope scope);

}  // namespace orvina::platform
