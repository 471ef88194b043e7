#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "src/model/enums/enums.h"
#include "src/model/orvi_user/components/user_hotkey.h"
#include "src/model/prompts/prompt_model.h"

namespace orvina {

namespace FormatterFunctions {
// Each modifier's name followed by "+", in stored order, then the key's
// label: shift, meta with keyK give "Shift+Ctrl+K". "Record Hotkey" when the hotkey
// names a modifier or key that has no label.
QString hotkeyRecordButtonTextCreator(const HotkeyMacro& hotkey);
}  // namespace FormatterFunctions

// The label of the first hotkey of that type. When there is none, or its text
// does not decode: nothing with returnNull, otherwise "  Record Hotkey  ".
std::optional<QString> hotkeyPreview(HotkeyType type, const QList<UserHotkey>& hotkeys, bool returnNull = false);

// The label of a prompt's hotkey text; "Record Hotkey" when the text holds no
// hotkey ("empty", no "identifier") or does not decode.
QString promptHotkeyPreview(const QString& text);

// The same label for the prompt rows of the Ask-AI list, with the empty text
// as fallback.
QString hotkeyPreviewInSearchList(const QString& text);

// The stored hotkey text of the first hotkey of that type, or nothing.
std::optional<QString> hotkeyMacroReturn(const QList<UserHotkey>& hotkeys, HotkeyType type);

// True unless the prompt's hotkey text is "empty".
bool promptHotkeyIsExist(const PromptModel& prompt);

namespace HotkeyTypeGeneralExt {
// Where each feature's help page is ("ovButton" and "prompthotkey" are
// markers, not addresses: their link view opens nothing).
QString howToUseLink(HotkeyType type);
}  // namespace HotkeyTypeGeneralExt

}  // namespace orvina
