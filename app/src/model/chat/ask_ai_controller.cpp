#include "src/model/chat/ask_ai_controller.h"

#include <algorithm>

namespace orvina {

void AskAiController::updateIsAskAiWindowActive(bool isAudioMessage, bool isMessageAskAi, bool isActive,
                                                std::optional<QString> askAiMessageValue) {
    _askAiMessageValue = isActive && askAiMessageValue ? *askAiMessageValue : QString();
    _isAudioMessage = isAudioMessage;
    _isMessageAskAi = isMessageAskAi;
    _isAskAiWindowActive = isActive;
    notify();
}

std::optional<QString> AskAiController::getAskAiMessageValue() const {
    if (_askAiMessageValue.isEmpty()) return std::nullopt;
    return _askAiMessageValue;
}

std::optional<PromptModel> AskAiController::getAskAiPrompt() const {
    if (_askAiIndex < 1 || _askAiIndex > _askAiPrompts.size()) return std::nullopt;
    return _askAiPrompts[_askAiIndex - 1];
}

void AskAiController::updateAllPrompts(const QList<PromptModel>& prompts) {
    _askAiIndex = !_askAiPrompts.isEmpty() && !prompts.isEmpty() ? 1 : firstEntry();
    QList<PromptModel> sorted = prompts;
    std::stable_partition(sorted.begin(), sorted.end(),
                          [](const PromptModel& p) { return p.isPinned.value_or(false); });
    _askAiPrompts = std::move(sorted);
    _askAiElementsCount = int(_askAiPrompts.size()) + 1;
    // The selection is back at the top, and so is the list.
    _askAiScrollController.offset = 0;
    notify();
}

void AskAiController::resetPrompts() {
    _askAiPrompts.clear();
    _askAiElementsCount = firstEntry();
    _askAiIndex = firstEntry();
    notify();
}

void AskAiController::moveUpAskAiElementsIndex() {
    if (_askAiIndex < _askAiElementsCount - 1) {
        if (_askAiIndex > scrollThreshold()) _askAiScrollController.offset += kRowScrollStep;
        ++_askAiIndex;
    } else {
        _askAiIndex = firstEntry();
        _askAiScrollController.offset = 0;
    }
    notify();
}

void AskAiController::moveToEdgeAskAiElement(bool last) {
    _askAiIndex = last ? std::max(firstEntry(), _askAiElementsCount - 1) : firstEntry();
    _askAiScrollController.offset = last ? _askAiScrollController.maxOffset : 0;
    notify();
}

void AskAiController::moveDownAskAiElementsIndex() {
    if (_askAiIndex == firstEntry()) {
        _askAiIndex = _askAiElementsCount - 1;
        _askAiScrollController.offset = _askAiScrollController.maxOffset;
    } else {
        // Not above the top, so the way back down scrolls from there.
        if (_askAiIndex > scrollThreshold())
            _askAiScrollController.offset = std::max(0.0, _askAiScrollController.offset - kRowScrollStep);
        --_askAiIndex;
    }
    notify();
}

}  // namespace orvina
