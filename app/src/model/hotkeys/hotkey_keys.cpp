#include "src/model/hotkeys/hotkey_keys.h"

#include <QHash>
#include <QSet>

namespace orvina {

namespace {

// clang-format off
QStringList buildKeyCodes() {
    QStringList codes;
    // Writing-system keys.
    codes << "backquote" << "backslash" << "bracketLeft" << "bracketRight" << "comma";
    for (char d = '0'; d <= '9'; ++d) codes << QStringLiteral("digit") + QChar(d);
    codes << "equal" << "intlBackslash" << "intlRo" << "intlYen";
    for (char c = 'A'; c <= 'Z'; ++c) codes << QStringLiteral("key") + QChar(c);
    codes << "minus" << "period" << "quote" << "semicolon" << "slash";
    // Functional keys.
    codes << "altLeft" << "altRight" << "backspace" << "capsLock" << "contextMenu" << "controlLeft"
          << "controlRight" << "enter" << "metaLeft" << "metaRight" << "shiftLeft" << "shiftRight" << "space"
          << "tab" << "convert" << "kanaMode" << "lang1" << "lang2" << "lang3" << "lang4" << "lang5"
          << "nonConvert";
    // Control pad and arrows.
    codes << "delete" << "end" << "help" << "home" << "insert" << "pageDown" << "pageUp";
    codes << "arrowDown" << "arrowLeft" << "arrowRight" << "arrowUp";
    // Numeric keypad.
    codes << "numLock";
    for (char d = '0'; d <= '9'; ++d) codes << QStringLiteral("numpad") + QChar(d);
    codes << "numpadAdd" << "numpadBackspace" << "numpadClear" << "numpadClearEntry" << "numpadComma"
          << "numpadDecimal" << "numpadDivide" << "numpadEnter" << "numpadEqual" << "numpadHash"
          << "numpadMemoryAdd" << "numpadMemoryClear" << "numpadMemoryRecall" << "numpadMemoryStore"
          << "numpadMemorySubtract" << "numpadMultiply" << "numpadParenLeft" << "numpadParenRight"
          << "numpadStar" << "numpadSubtract";
    // Function row.
    codes << "escape";
    for (int i = 1; i <= 24; ++i) codes << QStringLiteral("f%1").arg(i);
    codes << "fn" << "fnLock" << "printScreen" << "scrollLock" << "pause";
    // Media and system keys.
    codes << "browserBack" << "browserFavorites" << "browserForward" << "browserHome" << "browserRefresh"
          << "browserSearch" << "browserStop" << "eject" << "launchApp1" << "launchApp2" << "launchMail"
          << "mediaPlayPause" << "mediaSelect" << "mediaStop" << "mediaTrackNext" << "mediaTrackPrevious"
          << "power" << "sleep" << "audioVolumeDown" << "audioVolumeMute" << "audioVolumeUp" << "wakeUp";
    // Legacy keys ("super" is spelled "superKey").
    codes << "hyper" << "superKey" << "turbo" << "abort" << "resume" << "suspend" << "again" << "copy" << "cut"
          << "find" << "open" << "paste" << "props" << "select" << "undo" << "hiragana" << "katakana";
    // Generic names of keys that have left and right variants or several places.
    codes << "control" << "shift" << "alt" << "meta" << "numberSign" << "multiply" << "add";
    return codes;
}
// clang-format on

const QSet<QString>& keyCodeSet() {
    static const QSet<QString> set = [] {
        const QStringList& codes = hotkeyKeyCodes();
        return QSet<QString>(codes.begin(), codes.end());
    }();
    return set;
}

const QHash<QString, QString>& fixedLabels() {
    static const QHash<QString, QString> labels = [] {
        QHash<QString, QString> l;
        l.insert("enter", QStringLiteral("Enter"));
        l.insert("escape", QStringLiteral("Esc"));
        l.insert("tab", QStringLiteral("Tab"));
        l.insert("space", QStringLiteral("Space"));
        l.insert("capsLock", QStringLiteral("Caps Lock"));
        l.insert("backspace", QStringLiteral("Backspace"));
        l.insert("delete", QStringLiteral("Delete"));
        l.insert("home", QStringLiteral("Home"));
        l.insert("end", QStringLiteral("End"));
        l.insert("pageUp", QStringLiteral("Page Up"));
        l.insert("pageDown", QStringLiteral("Page Down"));
        l.insert("arrowLeft", QStringLiteral("\u2190"));
        l.insert("arrowRight", QStringLiteral("\u2192"));
        l.insert("arrowUp", QStringLiteral("\u2191"));
        l.insert("arrowDown", QStringLiteral("\u2193"));
        l.insert("numberSign", "#");
        l.insert("minus", "-");
        l.insert("multiply", "*");
        l.insert("add", "+");
        l.insert("equal", "=");
        l.insert("bracketLeft", "[");
        l.insert("bracketRight", "]");
        l.insert("semicolon", ";");
        l.insert("comma", ",");
        l.insert("period", ".");
        l.insert("slash", "/");
        l.insert("backslash", "\\");
        l.insert("quote", "\"");
        l.insert("backquote", "`");
        for (const char* k : {"control", "controlLeft", "controlRight"}) l.insert(k, QStringLiteral("Super"));
        for (const char* k : {"shift", "shiftLeft", "shiftRight"}) l.insert(k, QStringLiteral("Shift"));
        for (const char* k : {"alt", "altLeft", "altRight"}) l.insert(k, QStringLiteral("Alt"));
        for (const char* k : {"meta", "metaLeft", "metaRight"}) l.insert(k, QStringLiteral("Ctrl"));
        l.insert("fn", "fn");
        return l;
    }();
    return labels;
}

// "numpadMemoryAdd" -> "Numpad Memory Add", "launchApp1" -> "Launch App 1",
// "f13" -> "F13".
QString readableName(const QString& code) {
    if (code.size() >= 2 && code[0] == 'f' && code[1].isDigit()) return code.toUpper();
    QString out;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        const bool boundary =
            i > 0 && ((c.isUpper() && !code[i - 1].isUpper()) || (c.isDigit() && !code[i - 1].isDigit()));
        if (boundary) out += ' ';
        out += (i == 0) ? c.toUpper() : c;
    }
    return out;
}

}  // namespace

const QStringList& hotkeyKeyCodes() {
    static const QStringList codes = buildKeyCodes();
    return codes;
}

bool isHotkeyKeyCode(const QString& keyCode) { return keyCodeSet().contains(keyCode); }

std::optional<HotkeyMacro> decodeHotkey(const QString& text) {
    auto hotkey = HotkeyMacro::fromText(text);
    if (!hotkey || !isHotkeyKeyCode(hotkey->keyCode)) return std::nullopt;
    return hotkey;
}

std::optional<QString> modifierSymbol(const QString& modifier) {
    // The stored names are the other keyboard's: its Command ("meta") is Ctrl
    // here and its Control ("control") is Super.
    if (modifier == QLatin1String("capsLock")) return QStringLiteral("Caps Lock");
    if (modifier == QLatin1String("shift")) return QStringLiteral("Shift");
    if (modifier == QLatin1String("control")) return QStringLiteral("Super");
    if (modifier == QLatin1String("alt")) return QStringLiteral("Alt");
    if (modifier == QLatin1String("meta")) return QStringLiteral("Ctrl");
    if (modifier == QLatin1String("fn")) return QStringLiteral("fn");
    return std::nullopt;
}

std::optional<QString> keyLabel(const QString& keyCode) {
    if (!isHotkeyKeyCode(keyCode)) return std::nullopt;
    auto fixed = fixedLabels().constFind(keyCode);
    if (fixed != fixedLabels().constEnd()) return *fixed;
    if (keyCode.size() == 4 && keyCode.startsWith(QLatin1String("key"))) return keyCode.right(1);
    if (keyCode.size() == 6 && keyCode.startsWith(QLatin1String("digit"))) return keyCode.right(1);
    return readableName(keyCode);
}

std::optional<QString> hostHotkeyText(const HotkeyMacro& hotkey) {
    static const QHash<QString, QString> modifierGlyphs = {
        {"capsLock", QStringLiteral("\u21EA")}, {"shift", QStringLiteral("\u21E7")},
        {"control", QStringLiteral("\u2303")},  {"alt", QStringLiteral("\u2325")},
        {"meta", QStringLiteral("\u2318")},     {"fn", QStringLiteral("fn")}};
    static const QHash<QString, QString> keyGlyphs = {
        {"enter", QStringLiteral("\u21A9\uFE0E")}, {"escape", QStringLiteral("\u238B")},
        {"tab", QStringLiteral("\u21E5")},         {"space", QStringLiteral("\u2423")},
        {"capsLock", QStringLiteral("\u21EA")},    {"backspace", QStringLiteral("\u2190")},
        {"delete", QStringLiteral("\u232B")},      {"home", QStringLiteral("\u2196")},
        {"end", QStringLiteral("\u2198")},         {"pageUp", QStringLiteral("\u21DE")},
        {"pageDown", QStringLiteral("\u21DF")}};
    QString text;
    for (const QString& m : hotkey.modifiers) {
        auto glyph = modifierGlyphs.constFind(m);
        if (glyph == modifierGlyphs.constEnd()) return std::nullopt;
        text += *glyph;
    }
    if (auto glyph = keyGlyphs.constFind(hotkey.keyCode); glyph != keyGlyphs.constEnd()) return text + *glyph;
    auto key = keyLabel(hotkey.keyCode);
    if (!key) return std::nullopt;
    text += *key;
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text.toLower();
}

}  // namespace orvina
