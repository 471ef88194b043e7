#pragma once

#include <QHash>
#include <QObject>

#include <memory>
#include <vector>

#include "platform/hotkey_service/hotkey_service.h"

class QSocketNotifier;
class QTimer;

namespace orvina::platform {

// The hotkey service on X11.
//
// System hotkeys are passive key grabs on the root window of a connection of
// its own, one grab per physical key and per NumLock/CapsLock state so a lit
// lock light does not stop them. A grab that another program already holds
// refuses the registration with HotKeyError. A held key fires its key-down
// once (repeats are ignored) and its key-up when released.
//
// In-app hotkeys are matched by an application event filter on the physical
// key (the X keycode of the key event): the first registered in-app hotkey
// for the key whose modifiers are all held wins (further held modifiers do
// not matter), its key-down runs and the event is consumed; the release of
// that key runs the same hotkey's key-up and is consumed too. In-app hotkeys
// act only while the keyboard is in an area the program marked as its own
// (in_app_key_area.h): in a dialog, menu or pop-up the key is the focused
// control's.
//
// A system hotkey's condition is asked on each press while the keyboard is
// held frozen by the grab: when it fails, the press is replayed to the
// program in front (as if nothing were grabbed) and no action runs. An
// in-app hotkey whose condition fails is passed over: the next match, or
// the focused widget, gets the key.
//
// Modifier names map as "meta" = Ctrl, "control" = Super, "alt" = Alt,
// "shift" = Shift, "capsLock" = Caps Lock; "fn" never reaches X11 and is
// refused. Key names are those of x11_key_codes.h; a name without a key is
// refused.
//
// A key-up is delivered to the hotkey whose key-down fired even when
// unregisterAll ran in between, so every key-down gets its key-up. While a
// system hotkey is held, the server's key state is checked every 40 ms: a
// release that reached another window (one the key-down brought up took the
// focus) still gives the key-up, and the next press fires again instead of
// being taken for a repeat.
// Handlers run on the GUI thread; one that throws is reported to the crash
// reporter.
class X11HotKeyService final : public QObject, public HotKeyService {
    Q_OBJECT
public:
    // Connects to the X server of displayName (nullptr: $DISPLAY). Without
    // one, in-app hotkeys still work and system ones are refused. Needs the
    // QApplication to exist.
    explicit X11HotKeyService(const char* displayName = nullptr, QObject* parent = nullptr);
    ~X11HotKeyService() override;

    QCoro::Task<> registerHotKey(HotKey hotKey, HotKeyHandler keyDown, HotKeyHandler keyUp,
                                 HotKeyCondition acts = {}) override;
    QCoro::Task<> unregisterHotKeys(QStringList identifiers) override;
    QCoro::Task<> unregisterAll() override;

    // True when connected to an X server.
    bool hasDisplay() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct X11;
    struct Registration {
        HotKey hotKey;
        HotKeyHandler keyDown;
        HotKeyHandler keyUp;
        HotKeyCondition acts;
        QList<quint8> keyCodes;
        quint16 x11Modifiers = 0;  // system: the exact modifier state grabbed, locks aside
        int qtModifiers = 0;       // in-app: the Qt modifiers that must be held
        bool needsCapsLock = false;
    };
    // The key-up owed to a pressed key.
    struct Held {
        HotKey hotKey;
        HotKeyHandler keyUp;
        bool repeating = false;  // a release came while the key stayed down: the next press repeats
    };

    void registerSystem(Registration registration);
    void readX11Events();
    void onSystemKey(bool press, quint8 keyCode, quint16 state, quint32 time);
    // Delivers the key-up of held system keys the server has up.
    void checkHeldSystemKeys();
    // The grabs every system registration needs, locks included.
    QList<quint32> grabsOf(const Registration& registration) const;
    // Whether the server has the key down now; false without a server.
    bool isKeyDown(quint8 keyCode);

    // Tests feed key events that a real desktop loses.
    friend struct X11HotKeyServiceProbe;

    std::unique_ptr<X11> _x;
    QSocketNotifier* _notifier = nullptr;
    QTimer* _heldCheck = nullptr;
    std::vector<Registration> _system;
    std::vector<Registration> _inApp;
    QHash<quint8, Held> _heldSystem;
    QHash<quint32, Held> _heldInApp;
};

}  // namespace orvina::platform
