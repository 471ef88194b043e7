#include "platform/hotkey_service/desktop_key_names.h"

#include <QHash>
#include <QKeySequence>

namespace orvina::platform {

namespace {

// Physical key name -> Qt key (US layout) and its name in portal triggers.
struct DesktopKey {
    int qtKey;
    const char* trigger;
};

const QHash<QString, DesktopKey>& desktopKeys() {
    static const QHash<QString, DesktopKey> t = [] {
        QHash<QString, DesktopKey> m;
        static const char* const kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                               "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
        for (int c = 0; c < 26; ++c) m.insert(QStringLiteral("key") + QChar('A' + c), {Qt::Key_A + c, kLetters[c]});
        static const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        for (int d = 0; d <= 9; ++d) m.insert(QStringLiteral("digit%1").arg(d), {Qt::Key_0 + d, kDigits[d]});
        static const char* const kF[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                         "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                         "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
        for (int f = 0; f < 24; ++f) m.insert(QStringLiteral("f%1").arg(f + 1), {Qt::Key_F1 + f, kF[f]});
        auto add = [&m](const char* name, int key, const char* trigger) {
            m.insert(QString::fromLatin1(name), {key, trigger});
        };
        add("backquote", Qt::Key_QuoteLeft, "grave");
        add("backslash", Qt::Key_Backslash, "backslash");
        add("bracketLeft", Qt::Key_BracketLeft, "bracketleft");
        add("bracketRight", Qt::Key_BracketRight, "bracketright");
        add("comma", Qt::Key_Comma, "comma");
        add("equal", Qt::Key_Equal, "equal");
        add("minus", Qt::Key_Minus, "minus");
        add("period", Qt::Key_Period, "period");
        add("quote", Qt::Key_Apostrophe, "apostrophe");
        add("semicolon", Qt::Key_Semicolon, "semicolon");
        add("slash", Qt::Key_Slash, "slash");
        add("backspace", Qt::Key_Backspace, "BackSpace");
        add("enter", Qt::Key_Return, "Return");
        add("space", Qt::Key_Space, "space");
        add("tab", Qt::Key_Tab, "Tab");
        add("escape", Qt::Key_Escape, "Escape");
        add("delete", Qt::Key_Delete, "Delete");
        add("end", Qt::Key_End, "End");
        add("home", Qt::Key_Home, "Home");
        add("insert", Qt::Key_Insert, "Insert");
        add("pageDown", Qt::Key_PageDown, "Page_Down");
        add("pageUp", Qt::Key_PageUp, "Page_Up");
        add("arrowDown", Qt::Key_Down, "Down");
        add("arrowLeft", Qt::Key_Left, "Left");
        add("arrowRight", Qt::Key_Right, "Right");
        add("arrowUp", Qt::Key_Up, "Up");
        add("printScreen", Qt::Key_Print, "Print");
        add("scrollLock", Qt::Key_ScrollLock, "Scroll_Lock");
        add("pause", Qt::Key_Pause, "Pause");
        add("contextMenu", Qt::Key_Menu, "Menu");
        return m;
    }();
    return t;
}

struct Modifier {
    const char* name;  // ours
    int qtModifier;    // Qt's
    const char* trigger;
    const char* readable;
};
// In the order a desktop writes them.
constexpr Modifier kModifiers[] = {
    {"meta", int(Qt::ControlModifier), "CTRL", "Ctrl"},
    {"alt", int(Qt::AltModifier), "ALT", "Alt"},
    {"shift", int(Qt::ShiftModifier), "SHIFT", "Shift"},
    {"control", int(Qt::MetaModifier), "LOGO", "Super"},
};

// The modifier bits, or none when one of them has no desktop name.
std::optional<int> modifierBits(const HotKey& hotKey) {
    int bits = 0;
    for (const QString& name : hotKey.modifiers) {
        const Modifier* found = nullptr;
        for (const Modifier& m : kModifiers)
            if (name == QLatin1String(m.name)) found = &m;
        if (!found) return std::nullopt;
        bits |= found->qtModifier;
    }
    return bits;
}

}  // namespace

std::optional<int> qtKeyCodeOf(const HotKey& hotKey) {
    const auto key = desktopKeys().constFind(hotKey.keyCode);
    const std::optional<int> bits = modifierBits(hotKey);
    if (key == desktopKeys().constEnd() || !bits) return std::nullopt;
    return key->qtKey | *bits;
}

std::optional<QString> portalTriggerOf(const HotKey& hotKey) {
    const auto key = desktopKeys().constFind(hotKey.keyCode);
    const std::optional<int> bits = modifierBits(hotKey);
    if (key == desktopKeys().constEnd() || !bits) return std::nullopt;
    QString trigger;
    for (const Modifier& m : kModifiers)
        if (*bits & m.qtModifier) trigger += QLatin1String(m.trigger) + '+';
    return trigger + QLatin1String(key->trigger);
}

QStringList modifiersInLabelOrder(const QStringList& modifiers) {
    static const QStringList kOrder = {QStringLiteral("control"), QStringLiteral("meta"), QStringLiteral("alt"),
                                       QStringLiteral("shift")};
    QStringList out;
    for (const QString& m : kOrder)
        if (modifiers.contains(m)) out << m;
    for (const QString& m : modifiers)
        if (!kOrder.contains(m)) out << m;
    return out;
}

QString readableKeysOf(const HotKey& hotKey) {
    if (const std::optional<int> code = qtKeyCodeOf(hotKey))
        return QKeySequence(*code)
            .toString(QKeySequence::PortableText)
            .replace(QLatin1String("Meta+"), QLatin1String("Super+"));
    return (hotKey.modifiers.isEmpty() ? QString() : hotKey.modifiers.join('+') + '+') + hotKey.keyCode;
}

}  // namespace orvina::platform
