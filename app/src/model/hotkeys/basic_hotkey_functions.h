#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "src/model/orvi_user/components/user_hotkey.h"
#include "src/model/prompts/prompt_model.h"

namespace orvina {

namespace BasicHotkeyFunctions {

// Two hotkey texts use the same key combination when their text up to the
// first "identifier" is equal: the key code and the modifiers in their order
// count, the identifier and the scope do not. A text without "identifier"
// (not one the library wrote) is compared whole.
bool sameKeyCombination(const QString& a, const QString& b);

// The two lists the checker was given, changed in place.
struct SimilarityCheckResult {
    QList<PromptModel>& userPrompts;
    QList<UserHotkey>& userHotkeys;
};

// Keeps the user's hotkeys and the prompts' hotkeys free of duplicate
// combinations when hotkey is stored, for prompt when one is given:
//  1. every user hotkey with hotkey's combination is removed;
//  2. the first prompt holding a hotkey with that combination gets "empty";
//  3. no prompt: the first remaining hotkey of hotkey's type takes its text
//     in place, or hotkey is appended;
//  4. a prompt: a copy of it carrying hotkey's text replaces the first prompt
//     with its id in place, or is appended.
SimilarityCheckResult hotkeyAndPromptSimilarityChecker(const std::optional<PromptModel>& prompt,
                                                       const UserHotkey& hotkey, QList<UserHotkey>& hotkeys,
                                                       QList<PromptModel>& prompts);

}  // namespace BasicHotkeyFunctions

}  // namespace orvina
