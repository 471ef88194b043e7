#include "src/model/hotkeys/basic_hotkey_functions.h"

#include <algorithm>

namespace orvina {

namespace {

const QLatin1String kIdentifier("identifier");

QStringView combinationPart(const QString& text) {
    const qsizetype at = text.indexOf(kIdentifier);
    return at < 0 ? QStringView(text) : QStringView(text).left(at);
}

}  // namespace

bool BasicHotkeyFunctions::sameKeyCombination(const QString& a, const QString& b) {
    return combinationPart(a) == combinationPart(b);
}

BasicHotkeyFunctions::SimilarityCheckResult BasicHotkeyFunctions::hotkeyAndPromptSimilarityChecker(
    const std::optional<PromptModel>& prompt, const UserHotkey& hotkey, QList<UserHotkey>& hotkeys,
    QList<PromptModel>& prompts) {
    const QString& text = hotkey.hotkeyMacro;

    hotkeys.removeIf([&](const UserHotkey& h) { return sameKeyCombination(h.hotkeyMacro, text); });

    for (auto& p : prompts) {
        if (p.promptHotkey.contains(kIdentifier) && sameKeyCombination(p.promptHotkey, text)) {
            p.promptHotkey = QStringLiteral("empty");
            break;
        }
    }

    if (!prompt) {
        auto it = std::find_if(hotkeys.begin(), hotkeys.end(),
                               [&](const UserHotkey& h) { return h.hotkeyType == hotkey.hotkeyType; });
        if (it != hotkeys.end())
            it->hotkeyMacro = text;
        else
            hotkeys.append(hotkey);
    } else {
        PromptModel copy = *prompt;
        copy.promptHotkey = text;
        auto it = std::find_if(prompts.begin(), prompts.end(),
                               [&](const PromptModel& p) { return p.promptId == prompt->promptId; });
        if (it != prompts.end())
            *it = std::move(copy);
        else
            prompts.append(std::move(copy));
    }
    return {prompts, hotkeys};
}

}  // namespace orvina
