#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "src/model/prompts/prompt_model.h"
#include "src/base/notifier.h"

namespace orvina {

// Scroll position of the Ask-AI list. The list sets maxOffset when it lays
// out and follows offset whenever the controller announces.
struct AskAiScrollController {
    double offset = 0;
    double maxOffset = 0;
};

// State of the open Ask-AI prompt list and its keyboard selection. Entry 0
// is the Send row (only when opened from the chat field); entry i is
// askAiPrompts[i - 1]. One registered instance.
class AskAiController : public Notifier {
    Q_OBJECT
public:
    using Notifier::Notifier;

    // The list scrolls by this much per row the selection passes.
    static constexpr double kRowScrollStep = 32;

    bool getIsAskAiWindowActive() const { return _isAskAiWindowActive; }
    bool isMessageAskAi() const { return _isMessageAskAi; }
    // Opening the menu stopped a recording: the question is a voice turn.
    bool isAudioMessage() const { return _isAudioMessage; }
    int askAiIndex() const { return _askAiIndex; }
    int askAiElementsCount() const { return _askAiElementsCount; }
    const QList<PromptModel>& askAiPrompts() const { return _askAiPrompts; }
    AskAiScrollController& askAiScrollController() { return _askAiScrollController; }

    // Sets the three flags; the message value is kept only when opening
    // (isActive) with a value, else emptied. Announces.
    void updateIsAskAiWindowActive(bool isAudioMessage, bool isMessageAskAi, bool isActive,
                                   std::optional<QString> askAiMessageValue = std::nullopt);
    // None when no message text is held.
    std::optional<QString> getAskAiMessageValue() const;
    // The prompt of the selected entry; none for the Send row or an empty list.
    std::optional<PromptModel> getAskAiPrompt() const;
    // Shows prompts, pinned first (the given order kept within each group),
    // and moves the selection to the first prompt or the Send row, the list to its top. Announces.
    void updateAllPrompts(const QList<PromptModel>& prompts);
    // Empties the list and resets count and selection. Announces.
    void resetPrompts();
    // The next entry (the Down arrow), wrapping to the first with the list at its top.
    void moveUpAskAiElementsIndex();
    // The previous entry (the Up arrow), wrapping to the last with the list at its end.
    void moveDownAskAiElementsIndex();
    // The first entry (Ctrl+Home) or the last (Ctrl+End), the list scrolled to that end.
    void moveToEdgeAskAiElement(bool last);

private:
    int firstEntry() const { return _isMessageAskAi ? 1 : 0; }
    int scrollThreshold() const { return _isMessageAskAi ? 4 : 5; }

    bool _isAskAiWindowActive = false;
    bool _isMessageAskAi = false;
    bool _isAudioMessage = false;
    int _askAiIndex = 0;
    int _askAiElementsCount = 0;
    QString _askAiMessageValue;
    AskAiScrollController _askAiScrollController;
    QList<PromptModel> _askAiPrompts;
};

}  // namespace orvina
