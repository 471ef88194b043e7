#include "platform/hotkey_service/x11_key_codes.h"

#include <QHash>

#include <linux/input-event-codes.h>

namespace orvina::platform {

namespace {

const QHash<QString, QList<int>>& table() {
    static const QHash<QString, QList<int>> t = [] {
        QHash<QString, QList<int>> m;
        auto add = [&m](const char* name, QList<int> codes) { m.insert(QString::fromLatin1(name), std::move(codes)); };
        // Writing-system keys.
        add("backquote", {KEY_GRAVE});
        add("backslash", {KEY_BACKSLASH});
        add("bracketLeft", {KEY_LEFTBRACE});
        add("bracketRight", {KEY_RIGHTBRACE});
        add("comma", {KEY_COMMA});
        const int digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
        for (int d = 0; d <= 9; ++d) m.insert(QStringLiteral("digit%1").arg(d), {digits[d]});
        add("equal", {KEY_EQUAL});
        add("intlBackslash", {KEY_102ND});
        add("intlRo", {KEY_RO});
        add("intlYen", {KEY_YEN});
        const int letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                               KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                               KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
        for (int c = 0; c < 26; ++c) m.insert(QStringLiteral("key") + QChar('A' + c), {letters[c]});
        add("minus", {KEY_MINUS});
        add("period", {KEY_DOT});
        add("quote", {KEY_APOSTROPHE});
        add("semicolon", {KEY_SEMICOLON});
        add("slash", {KEY_SLASH});
        // Functional keys (Command = Ctrl, Control = Super).
        add("altLeft", {KEY_LEFTALT});
        add("altRight", {KEY_RIGHTALT});
        add("backspace", {KEY_BACKSPACE});
        add("capsLock", {KEY_CAPSLOCK});
        add("contextMenu", {KEY_COMPOSE});
        add("controlLeft", {KEY_LEFTMETA});
        add("controlRight", {KEY_RIGHTMETA});
        add("enter", {KEY_ENTER});
        add("metaLeft", {KEY_LEFTCTRL});
        add("metaRight", {KEY_RIGHTCTRL});
        add("shiftLeft", {KEY_LEFTSHIFT});
        add("shiftRight", {KEY_RIGHTSHIFT});
        add("space", {KEY_SPACE});
        add("tab", {KEY_TAB});
        add("convert", {KEY_HENKAN});
        add("kanaMode", {KEY_KATAKANAHIRAGANA});
        add("lang1", {KEY_HANGEUL});
        add("lang2", {KEY_HANJA});
        add("lang3", {KEY_KATAKANA});
        add("lang4", {KEY_HIRAGANA});
        add("lang5", {KEY_ZENKAKUHANKAKU});
        add("nonConvert", {KEY_MUHENKAN});
        // Control pad and arrows.
        add("delete", {KEY_DELETE});
        add("end", {KEY_END});
        add("help", {KEY_HELP});
        add("home", {KEY_HOME});
        add("insert", {KEY_INSERT});
        add("pageDown", {KEY_PAGEDOWN});
        add("pageUp", {KEY_PAGEUP});
        add("arrowDown", {KEY_DOWN});
        add("arrowLeft", {KEY_LEFT});
        add("arrowRight", {KEY_RIGHT});
        add("arrowUp", {KEY_UP});
        // Numeric keypad.
        add("numLock", {KEY_NUMLOCK});
        const int pad[] = {KEY_KP0, KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4, KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9};
        for (int d = 0; d <= 9; ++d) m.insert(QStringLiteral("numpad%1").arg(d), {pad[d]});
        add("numpadAdd", {KEY_KPPLUS});
        add("numpadComma", {KEY_KPCOMMA});
        add("numpadDecimal", {KEY_KPDOT});
        add("numpadDivide", {KEY_KPSLASH});
        add("numpadEnter", {KEY_KPENTER});
        add("numpadEqual", {KEY_KPEQUAL});
        add("numpadMultiply", {KEY_KPASTERISK});
        add("numpadParenLeft", {KEY_KPLEFTPAREN});
        add("numpadParenRight", {KEY_KPRIGHTPAREN});
        add("numpadSubtract", {KEY_KPMINUS});
        for (const char* none :
             {"numpadBackspace", "numpadClear", "numpadClearEntry", "numpadHash", "numpadMemoryAdd",
              "numpadMemoryClear", "numpadMemoryRecall", "numpadMemoryStore", "numpadMemorySubtract", "numpadStar"})
            add(none, {});
        // Function row.
        add("escape", {KEY_ESC});
        const int fkeys[] = {KEY_F1,  KEY_F2,  KEY_F3,  KEY_F4,  KEY_F5,  KEY_F6,  KEY_F7,  KEY_F8,
                             KEY_F9,  KEY_F10, KEY_F11, KEY_F12, KEY_F13, KEY_F14, KEY_F15, KEY_F16,
                             KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24};
        for (int i = 0; i < 24; ++i) m.insert(QStringLiteral("f%1").arg(i + 1), {fkeys[i]});
        add("fn", {});  // handled inside the keyboard; X never sees it
        add("fnLock", {});
        add("printScreen", {KEY_SYSRQ});
        add("scrollLock", {KEY_SCROLLLOCK});
        add("pause", {KEY_PAUSE});
        // Media and system keys.
        add("browserBack", {KEY_BACK});
        add("browserFavorites", {KEY_BOOKMARKS});
        add("browserForward", {KEY_FORWARD});
        add("browserHome", {KEY_HOMEPAGE});
        add("browserRefresh", {KEY_REFRESH});
        add("browserSearch", {KEY_SEARCH});
        add("browserStop", {KEY_STOP});
        add("eject", {KEY_EJECTCD});
        add("launchApp1", {KEY_COMPUTER});
        add("launchApp2", {KEY_CALC});
        add("launchMail", {KEY_MAIL});
        add("mediaPlayPause", {KEY_PLAYPAUSE});
        add("mediaSelect", {KEY_MEDIA});
        add("mediaStop", {KEY_STOPCD});
        add("mediaTrackNext", {KEY_NEXTSONG});
        add("mediaTrackPrevious", {KEY_PREVIOUSSONG});
        add("power", {KEY_POWER});
        add("sleep", {KEY_SLEEP});
        add("audioVolumeDown", {KEY_VOLUMEDOWN});
        add("audioVolumeMute", {KEY_MUTE});
        add("audioVolumeUp", {KEY_VOLUMEUP});
        add("wakeUp", {KEY_WAKEUP});
        // Legacy keys.
        add("superKey", {KEY_LEFTMETA});
        add("again", {KEY_AGAIN});
        add("copy", {KEY_COPY});
        add("cut", {KEY_CUT});
        add("find", {KEY_FIND});
        add("open", {KEY_OPEN});
        add("paste", {KEY_PASTE});
        add("props", {KEY_PROPS});
        add("select", {KEY_SELECT});  // past the X keycode range
        add("undo", {KEY_UNDO});
        add("hiragana", {KEY_HIRAGANA});
        add("katakana", {KEY_KATAKANA});
        for (const char* none : {"hyper", "turbo", "abort", "resume", "suspend"}) add(none, {});
        // Generic names.
        add("control", {KEY_LEFTMETA, KEY_RIGHTMETA});
        add("shift", {KEY_LEFTSHIFT, KEY_RIGHTSHIFT});
        add("alt", {KEY_LEFTALT, KEY_RIGHTALT});
        add("meta", {KEY_LEFTCTRL, KEY_RIGHTCTRL});
        add("numberSign", {KEY_BACKSLASH});  // the '#' key of ISO layouts sits where ANSI has backslash
        add("multiply", {KEY_KPASTERISK});
        add("add", {KEY_KPPLUS});
        return m;
    }();
    return t;
}

}  // namespace

bool isKnownKeyName(const QString& name) { return table().contains(name); }

QList<quint8> x11KeyCodesOf(const QString& name) {
    QList<quint8> codes;
    for (int evdev : table().value(name))
        if (evdev + 8 <= 255) codes.append(quint8(evdev + 8));
    return codes;
}

QString keyNameOfX11Code(quint8 keyCode) {
    static const QHash<int, QString> byCode = [] {
        static const QStringList generic{"control",    "shift",    "alt", "meta",
                                         "numberSign", "multiply", "add", "superKey"};
        QHash<int, QString> m;
        for (auto it = table().cbegin(); it != table().cend(); ++it) {
            if (generic.contains(it.key())) continue;
            for (int evdev : it.value()) m.insert(evdev + 8, it.key());
        }
        return m;
    }();
    return byCode.value(keyCode);
}

QStringList knownKeyNames() { return table().keys(); }

}  // namespace orvina::platform
