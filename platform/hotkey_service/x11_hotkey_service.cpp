#include "platform/hotkey_service/x11_hotkey_service.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <exception>

#include "platform/hotkey_service/in_app_key_area.h"
#include "platform/hotkey_service/x11_display.h"
#include "platform/hotkey_service/x11_key_codes.h"

namespace orvina::platform {

namespace {

// Keysyms looked for in the modifier map.
constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kSuperL = 0xffeb;

// The modifier bits a grab compares: Shift, Lock, Control, Mod1..Mod5.
constexpr quint16 kModifierBits = 0xff;

// How often a held system hotkey is checked for a release that went
// elsewhere.
constexpr int kHeldCheckMs = 40;

QString describe(const HotKey& hotKey) {
    return (hotKey.modifiers.isEmpty() ? QString() : hotKey.modifiers.join('+') + '+') + hotKey.keyCode;
}

quint32 grabKey(quint8 keyCode, quint16 modifiers) { return (quint32(modifiers) << 8) | keyCode; }

}  // namespace

struct X11HotKeyService::X11 {
    X11Display display;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    quint16 numLockMask = XCB_MOD_MASK_2;
    quint16 altMask = XCB_MOD_MASK_1;
    quint16 superMask = XCB_MOD_MASK_4;
    // Our grabs: keycode and exact modifier state.
    QSet<quint32> grabs;

    // The modifier bits that carry NumLock, Alt and Super, from one reading
    // of the keymap and the modifier map (both asked at once); a keysym no
    // key of the modifier map has keeps its usual bit.
    void readModifierMasks() {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const auto mappingCookie = xcb_get_keyboard_mapping(c, setup->min_keycode, quint8(count));
        const auto modifiersCookie = xcb_get_modifier_mapping(c);
        auto* map = xcb_get_keyboard_mapping_reply(c, mappingCookie, nullptr);
        auto* mods = xcb_get_modifier_mapping_reply(c, modifiersCookie, nullptr);
        auto maskOf = [&](xcb_keysym_t keysym, quint16 fallback) {
            quint16 mask = 0;
            if (map && mods) {
                const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
                const int perCode = map->keysyms_per_keycode;
                const xcb_keycode_t* modCodes = xcb_get_modifier_mapping_keycodes(mods);
                const int perMod = mods->keycodes_per_modifier;
                for (int bit = 0; bit < 8 && !mask; ++bit) {
                    for (int k = 0; k < perMod && !mask; ++k) {
                        const xcb_keycode_t code = modCodes[bit * perMod + k];
                        if (code < setup->min_keycode || code > setup->max_keycode) continue;
                        for (int s = 0; s < perCode; ++s)
                            if (syms[(code - setup->min_keycode) * perCode + s] == keysym) mask = quint16(1u << bit);
                    }
                }
            }
            return mask ? mask : fallback;
        };
        numLockMask = maskOf(kNumLock, XCB_MOD_MASK_2);
        altMask = maskOf(kAltL, XCB_MOD_MASK_1);
        superMask = maskOf(kSuperL, XCB_MOD_MASK_4);
        std::free(map);
        std::free(mods);
    }

    // The lock states a grab is repeated for: none, NumLock, CapsLock and
    // both (CapsLock only when the hotkey does not itself ask for it).
    QList<quint16> lockVariants(bool needsCapsLock) const {
        QList<quint16> v{0, numLockMask};
        if (!needsCapsLock) v << quint16(XCB_MOD_MASK_LOCK) << quint16(XCB_MOD_MASK_LOCK | numLockMask);
        return v;
    }

    // Grabs every state at once; on any refusal releases what this call
    // grabbed and gives false.
    bool grab(const QList<quint32>& keys) {
        QList<std::pair<quint32, xcb_void_cookie_t>> sent;
        for (quint32 key : keys) {
            if (grabs.contains(key)) continue;
            sent.append({key, xcb_grab_key_checked(c, 0, root, quint16(key >> 8), xcb_keycode_t(key & 0xff),
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC)});
        }
        bool refused = false;
        QList<quint32> taken;
        for (const auto& [key, cookie] : sent) {
            if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
                refused = true;
                std::free(error);
            } else {
                taken.append(key);
            }
        }
        if (refused) {
            for (quint32 key : taken) xcb_ungrab_key(c, xcb_keycode_t(key & 0xff), root, quint16(key >> 8));
            sync();
            return false;
        }
        for (quint32 key : keys) grabs.insert(key);
        return true;
    }

    void ungrab(const QList<quint32>& keys) {
        for (quint32 key : keys) {
            if (!grabs.remove(key)) continue;
            xcb_ungrab_key(c, xcb_keycode_t(key & 0xff), root, quint16(key >> 8));
        }
        sync();
    }

    void ungrabAll() {
        for (quint32 key : std::as_const(grabs)) xcb_ungrab_key(c, xcb_keycode_t(key & 0xff), root, quint16(key >> 8));
        grabs.clear();
        sync();
    }

    // A round trip: what was sent before is done once it returns.
    void sync() const { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
};

X11HotKeyService::X11HotKeyService(const char* displayName, QObject* parent) : QObject(parent) {
    X11Display display = openX11Display(displayName);
    if (display.connection && !xcb_connection_has_error(display.connection)) {
        _x = std::make_unique<X11>();
        _x->display = display;
        _x->c = display.connection;
        _x->root = xcb_setup_roots_iterator(xcb_get_setup(_x->c)).data->root;
        _x->readModifierMasks();
        _notifier = new QSocketNotifier(xcb_get_file_descriptor(_x->c), QSocketNotifier::Read, this);
        connect(_notifier, &QSocketNotifier::activated, this, &X11HotKeyService::readX11Events);
        _heldCheck = new QTimer(this);
        _heldCheck->setInterval(kHeldCheckMs);
        connect(_heldCheck, &QTimer::timeout, this, &X11HotKeyService::checkHeldSystemKeys);
    } else {
        closeX11Display(display);
    }
    qApp->installEventFilter(this);
}

X11HotKeyService::~X11HotKeyService() {
    if (qApp) qApp->removeEventFilter(this);
    if (_x) {
        delete _notifier;
        _notifier = nullptr;
        _x->ungrabAll();
        closeX11Display(_x->display);
    }
}

bool X11HotKeyService::hasDisplay() const { return bool(_x); }

QCoro::Task<> X11HotKeyService::registerHotKey(HotKey hotKey, HotKeyHandler keyDown, HotKeyHandler keyUp,
                                               HotKeyCondition acts) {
    if (!isKnownKeyName(hotKey.keyCode)) throw HotKeyError("unknown key name: " + hotKey.keyCode.toStdString());
    Registration r{hotKey, std::move(keyDown), std::move(keyUp), std::move(acts), x11KeyCodesOf(hotKey.keyCode)};
    if (r.keyCodes.isEmpty())
        throw HotKeyError("the key " + hotKey.keyCode.toStdString() + " cannot be seen on this system");
    for (const QString& modifier : hotKey.modifiers) {
        if (modifier == QLatin1String("meta")) {
            r.x11Modifiers |= XCB_MOD_MASK_CONTROL;
            r.qtModifiers |= Qt::ControlModifier;
        } else if (modifier == QLatin1String("control")) {
            r.x11Modifiers |= _x ? _x->superMask : quint16(XCB_MOD_MASK_4);
            r.qtModifiers |= Qt::MetaModifier;
        } else if (modifier == QLatin1String("alt")) {
            r.x11Modifiers |= _x ? _x->altMask : quint16(XCB_MOD_MASK_1);
            r.qtModifiers |= Qt::AltModifier;
        } else if (modifier == QLatin1String("shift")) {
            r.x11Modifiers |= XCB_MOD_MASK_SHIFT;
            r.qtModifiers |= Qt::ShiftModifier;
        } else if (modifier == QLatin1String("capsLock")) {
            r.x11Modifiers |= XCB_MOD_MASK_LOCK;
            r.needsCapsLock = true;
        } else {
            // "fn" is handled inside the keyboard and never reaches X.
            throw HotKeyError("the modifier " + modifier.toStdString() + " cannot be used on this system");
        }
    }
    if (hotKey.scope == HotKeyScope::inapp)
        _inApp.push_back(std::move(r));
    else
        registerSystem(std::move(r));
    co_return;
}

QList<quint32> X11HotKeyService::grabsOf(const Registration& registration) const {
    QList<quint32> keys;
    for (quint8 code : registration.keyCodes)
        for (quint16 lock : _x->lockVariants(registration.needsCapsLock))
            keys.append(grabKey(code, registration.x11Modifiers | lock));
    return keys;
}

void X11HotKeyService::registerSystem(Registration registration) {
    if (!_x) throw HotKeyError("no X server for system hotkeys");
    const bool granted = _x->grab(grabsOf(registration));
    // Replies may have brought key events into xcb's queue that the socket
    // no longer signals.
    QMetaObject::invokeMethod(this, &X11HotKeyService::readX11Events, Qt::QueuedConnection);
    if (!granted)
        throw HotKeyError("the key combination " + describe(registration.hotKey).toStdString() +
                          " is taken by another program");
    _system.push_back(std::move(registration));
}

QCoro::Task<> X11HotKeyService::unregisterHotKeys(QStringList identifiers) {
    auto named = [&identifiers](const Registration& r) { return identifiers.contains(r.hotKey.identifier); };
    std::erase_if(_inApp, named);
    QList<quint32> released;
    for (const Registration& r : _system)
        if (named(r)) released << grabsOf(r);
    std::erase_if(_system, named);
    // A grab another registration still needs stays.
    for (const Registration& r : _system)
        for (quint32 key : grabsOf(r)) released.removeAll(key);
    if (_x) _x->ungrab(released);
    co_return;
}

QCoro::Task<> X11HotKeyService::unregisterAll() {
    _system.clear();
    _inApp.clear();
    if (_x) _x->ungrabAll();
    co_return;
}

void X11HotKeyService::readX11Events() {
    if (!_x) return;
    QPointer<X11HotKeyService> alive(this);
    while (xcb_generic_event_t* event = xcb_poll_for_event(_x->c)) {
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            onSystemKey(type == XCB_KEY_PRESS, key->detail, key->state, key->time);
        }
        std::free(event);
        if (!alive) return;
    }
}

void X11HotKeyService::onSystemKey(bool press, quint8 keyCode, quint16 state, quint32 time) {
    // A press that activated a grab holds the keyboard frozen until we say
    // whether it is ours (async) or goes on to the program in front (replay).
    auto release = [this, time](bool replay) {
        xcb_allow_events(_x->c, replay ? XCB_ALLOW_REPLAY_KEYBOARD : XCB_ALLOW_ASYNC_KEYBOARD, time);
        xcb_flush(_x->c);
    };
    if (!press) {
        auto it = _heldSystem.find(keyCode);
        if (it == _heldSystem.end()) return;
        const Held held = it.value();
        _heldSystem.erase(it);
        runHotKeyHandler(held.keyUp, held.hotKey);
        return;
    }
    if (_heldSystem.contains(keyCode)) {  // auto-repeat of a held key
        release(false);
        return;
    }
    for (const Registration& r : _system) {
        const quint16 ignored = _x->numLockMask | (r.needsCapsLock ? 0 : XCB_MOD_MASK_LOCK);
        if (r.keyCodes.contains(keyCode) && (state & kModifierBits & ~ignored) == r.x11Modifiers) {
            const Registration copy = r;  // the handler may unregister everything
            if (copy.acts && !copy.acts()) {
                release(true);
                return;
            }
            release(false);
            _heldSystem.insert(keyCode, {copy.hotKey, copy.keyUp});
            if (_heldCheck && !_heldCheck->isActive()) _heldCheck->start();
            runHotKeyHandler(copy.keyDown, copy.hotKey);
            return;
        }
    }
    // A grab left from a removed registration: the key is not ours.
    release(true);
}

void X11HotKeyService::checkHeldSystemKeys() {
    // A window shown or hidden by the key-down can take the focus with the
    // key still down, and its release then goes to that window (XWayland
    // does so): a held key the server has up again was released.
    QPointer<X11HotKeyService> alive(this);
    for (quint8 code : _heldSystem.keys()) {
        auto it = _heldSystem.find(code);
        if (it == _heldSystem.end() || isKeyDown(code)) continue;
        const Held held = it.value();
        _heldSystem.erase(it);
        runHotKeyHandler(held.keyUp, held.hotKey);
        if (!alive) return;
    }
    if (_heldSystem.isEmpty()) _heldCheck->stop();
}

bool X11HotKeyService::isKeyDown(quint8 keyCode) {
    if (!_x) return false;
    auto* reply = xcb_query_keymap_reply(_x->c, xcb_query_keymap(_x->c), nullptr);
    const bool down = reply && (reply->keys[keyCode / 8] & (1u << (keyCode % 8)));
    std::free(reply);
    // Waiting for the reply may have read key events into xcb's queue, where
    // the socket notifier no longer sees them (a grabbed press left there
    // keeps the keyboard frozen): read them on the next turn.
    QMetaObject::invokeMethod(this, &X11HotKeyService::readX11Events, Qt::QueuedConnection);
    return down;
}

bool X11HotKeyService::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const quint32 code = key->nativeScanCode();
    if (code == 0 || code > 255) return false;

    // Qt tells auto-repeat from a release only when the repeated press is
    // already queued behind it; a release of a key that is still down is
    // taken for a repeat all the same.
    if (type == QEvent::KeyRelease) {
        auto it = _heldInApp.find(code);
        if (it == _heldInApp.end()) return false;
        if (key->isAutoRepeat()) return true;
        if (isKeyDown(quint8(code))) {
            it->repeating = true;
            return true;
        }
        const Held held = it.value();
        _heldInApp.erase(it);
        runHotKeyHandler(held.keyUp, held.hotKey);
        return true;
    }

    if (auto it = _heldInApp.find(code); it != _heldInApp.end()) {
        if (key->isAutoRepeat() || it->repeating) {
            if (type == QEvent::ShortcutOverride)
                event->accept();
            else
                it->repeating = false;
            return true;
        }
        if (type == QEvent::KeyPress) {
            // A fresh press of a key whose release went to another program:
            // the key-up owed comes first.
            const Held held = it.value();
            _heldInApp.erase(it);
            runHotKeyHandler(held.keyUp, held.hotKey);
        }
    }
    // Only the program's own windows take in-app keys; a dialog, menu,
    // pop-up or panel over them keeps its keys (in_app_key_area.h).
    if (inAppKeyAreaOf(watched) == InAppKeyArea::none) return false;
    const int held = int(key->modifiers());
    const bool capsLock = key->nativeModifiers() & XCB_MOD_MASK_LOCK;
    for (const Registration& r : _inApp) {
        if (!r.keyCodes.contains(quint8(code)) || (held & r.qtModifiers) != r.qtModifiers) continue;
        if (r.needsCapsLock && !capsLock) continue;
        // Not acting here: the next match, or the focused widget, gets the key.
        if (r.acts && !r.acts()) continue;
        if (type == QEvent::ShortcutOverride) {
            // Claims the key for the coming key press, ahead of any shortcut.
            event->accept();
            return true;
        }
        const Registration copy = r;
        _heldInApp.insert(code, {copy.hotKey, copy.keyUp});
        runHotKeyHandler(copy.keyDown, copy.hotKey);
        return true;
    }
    return false;
}

}  // namespace orvina::platform
