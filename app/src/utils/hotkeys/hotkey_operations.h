#pragma once

#include <QList>

#include <qcoro/qcorotask.h>

#include "src/model/orvi_user/components/user_hotkey.h"
#include "src/model/prompts/prompt_model.h"

namespace orvina {

// Registers the library's keyboard shortcuts with the hotkey service.
// Holds no state: two instances behave alike.
class HotkeyOperations {
public:
    // Removes every registration, then registers each user hotkey and each
    // prompt hotkey (prompts whose hotkey is "empty" have none) system-wide,
    // in list order, each waited for. An entry that cannot be decoded or
    // registered is skipped without a word.
    //
    // The open-window, quick-chat and quick-voice keys run their actions
    // (HotkeyActions) when pressed; the other keys, and the fixed in-app key
    // set, are not part of this yet and do nothing.
    QCoro::Task<> registerInitialHotkeys(QList<UserHotkey> userHotkeys, QList<PromptModel> userPrompts);
};

}  // namespace orvina
