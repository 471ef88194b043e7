#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "prompt_model.h"

namespace orvina::host {

// One line of the prompt menu.
struct PromptMenuRow {
    QString title;
    std::optional<QString> subtitle;  // shown at the row's right end; nothing when absent
    QString buttonIcon;               // icon name
    QString buttonAction;             // the prompt text a click sends
    QString promptId;

    bool operator==(const PromptMenuRow&) const = default;
};

// The id the typed-text row sends in place of a prompt id.
inline constexpr const char* kCustomPromptId = "customPrompt";
inline constexpr const char* kPromptRowIcon = "sparkles";
inline constexpr const char* kTypedTextRowIcon = "arrowshape.turn.up.right.fill";

// The hotkey a prompt stores (a JSON map with "keyCode" and "modifiers") as
// the label shown beside it, modifiers first, e.g. "Ctrl + Shift + K"; empty
// when the text cannot be read as such a map.
QString hotkeyDisplayText(const QString& promptHotkey);

PromptMenuRow promptRow(const PromptModel& prompt);

// The prompt menu's list: which rows show for the search text, which one is
// highlighted and which prompt id Return sends. Rows are computed afresh from
// the prompt list at every use, so a list received while the menu is open
// shows at the next change.
class PromptMenuList {
public:
    // prompts must outlive the list.
    explicit PromptMenuList(const std::vector<PromptModel>& prompts);
    PromptMenuList(const PromptMenuList&) = delete;
    PromptMenuList& operator=(const PromptMenuList&) = delete;

    std::vector<PromptMenuRow> displayedRows() const;

    // Down and Up; both wrap around the ends.
    void selectNextRow();
    void selectPreviousRow();
    // Back to the first row; run whenever the search text changes.
    void reset();
    // The pointer is over the row at index: highlights it without scrolling.
    void hover(int index, const QString& promptId);

    QString filterText;
    const QString placeHolder = QStringLiteral("Search or write prompt");
    std::optional<int> selectedIndex = 0;
    // Written only by the keyboard moves and the reset: a change scrolls the list.
    std::optional<int> selectedIndexForScroll = 0;
    QString selectedPromptId;

private:
    // One step down or up, wrapping at the ends.
    void moveHighlight(bool down);
    void select(int index, const std::vector<PromptMenuRow>& rows);

    const std::vector<PromptModel>& _prompts;
};

}  // namespace orvina::host
