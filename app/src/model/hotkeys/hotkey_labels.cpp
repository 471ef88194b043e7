#include "src/model/hotkeys/hotkey_labels.h"

#include "platform/hotkey_service/desktop_key_names.h"
#include "src/model/hotkeys/hotkey_keys.h"

namespace orvina {

namespace {

const QString kRecordHotkey = QStringLiteral("Record Hotkey");
const QString kModifierGap = QStringLiteral("+");
// Host of the help pages' short links.
const QString kShortLinkHost = QStringLiteral("https://orvina.link");

const UserHotkey* firstOfType(const QList<UserHotkey>& hotkeys, HotkeyType type) {
    for (const auto& h : hotkeys)
        if (h.hotkeyType == type) return &h;
    return nullptr;
}

// The label of a hotkey text that holds a hotkey, or nothing.
std::optional<QString> labelOfPromptHotkey(const QString& text) {
    if (!text.contains(QLatin1String("identifier"))) return std::nullopt;
    auto hotkey = decodeHotkey(text);
    if (!hotkey) return std::nullopt;
    return FormatterFunctions::hotkeyRecordButtonTextCreator(*hotkey);
}

}  // namespace

QString FormatterFunctions::hotkeyRecordButtonTextCreator(const HotkeyMacro& hotkey) {
    QString label;
    for (const auto& m : platform::modifiersInLabelOrder(hotkey.modifiers)) {
        auto symbol = modifierSymbol(m);
        if (!symbol) return kRecordHotkey;
        label += *symbol + kModifierGap;
    }
    auto key = keyLabel(hotkey.keyCode);
    if (!key) return kRecordHotkey;
    return label + *key;
}

std::optional<QString> hotkeyPreview(HotkeyType type, const QList<UserHotkey>& hotkeys, bool returnNull) {
    if (const UserHotkey* h = firstOfType(hotkeys, type)) {
        if (auto hotkey = decodeHotkey(h->hotkeyMacro))
            return FormatterFunctions::hotkeyRecordButtonTextCreator(*hotkey);
    }
    if (returnNull) return std::nullopt;
    return QStringLiteral("  Record Hotkey  ");
}

QString promptHotkeyPreview(const QString& text) { return labelOfPromptHotkey(text).value_or(kRecordHotkey); }

QString hotkeyPreviewInSearchList(const QString& text) { return labelOfPromptHotkey(text).value_or(QString()); }

std::optional<QString> hotkeyMacroReturn(const QList<UserHotkey>& hotkeys, HotkeyType type) {
    if (const UserHotkey* h = firstOfType(hotkeys, type)) return h->hotkeyMacro;
    return std::nullopt;
}

bool promptHotkeyIsExist(const PromptModel& prompt) { return prompt.promptHotkey != QLatin1String("empty"); }

QString HotkeyTypeGeneralExt::howToUseLink(HotkeyType type) {
    switch (type) {
    case HotkeyType::ovWindowOpen: return QStringLiteral("ovButton");
    case HotkeyType::quickChat: return kShortLinkHost + "/quick-chat";
    case HotkeyType::quickVoiceChat: return kShortLinkHost + "/quick-voice";
    case HotkeyType::textAction: return kShortLinkHost + "/text-actions";
    case HotkeyType::inlineWriter: return kShortLinkHost + "/inline-writer";
    case HotkeyType::promptHotkey: return QStringLiteral("prompthotkey");
    case HotkeyType::visionHotkey: return kShortLinkHost + "/screen-capture";
    }
    return {};
}

}  // namespace orvina
