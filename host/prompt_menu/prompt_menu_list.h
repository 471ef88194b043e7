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
// highlighted and which prompt id Return sends. It is the model of the
// menu's view: the prompts that match the search text are found once per
// change of the text (narrowed from the last result while the text only
// grows), and a row is made only when the view or a key move asks for it.
// A list received while the menu is open shows at the next change of the
// text; until then a list of another length or place is matched afresh.
class PromptMenuList {
public:
    // prompts must outlive the list.
    explicit PromptMenuList(const std::vector<PromptModel>& prompts);
    PromptMenuList(const PromptMenuList&) = delete;
    PromptMenuList& operator=(const PromptMenuList&) = delete;

    // Every row, in order (for a few prompts; the view reads rowAt).
    std::vector<PromptMenuRow> displayedRows() const;
    int rowCount() const;
    // The row at index, 0 <= index < rowCount().
    PromptMenuRow rowAt(int index) const;

    // Down and Up; both wrap around the ends.
    void selectNextRow();
    void selectPreviousRow();
    // Ctrl+Home and Ctrl+End: the first or the last row.
    void selectEdgeRow(bool last);
    // Back to the first row; run whenever the search text changes.
    void reset();
    // The pointer is over the row at index: highlights it without scrolling.
    void hover(int index, const QString& promptId);
    // Readies up to count more titles for searching; true when all are
    // ready. The menu runs it while idle, so the first keystroke of a long
    // list does not have to.
    bool prepareSearch(std::size_t count);

    QString filterText;
    const QString placeHolder = QStringLiteral("Search or write prompt");
    std::optional<int> selectedIndex = 0;
    // Written only by the keyboard moves and the reset: a change scrolls the list.
    std::optional<int> selectedIndexForScroll = 0;
    QString selectedPromptId;

private:
    // One step down or up, wrapping at the ends.
    void moveHighlight(bool down);
    void select(int index);
    // Brings the matches up to date with filterText and the prompts; with
    // recheck, also with titles changed in place since the last search.
    void match(bool recheck = false) const;
    // Refreshes the lower-case titles; true when any title changed.
    bool lowerTitles() const;

    const std::vector<PromptModel>& _prompts;
    // The positions in _prompts of the prompts matching _matchedText, and
    // what they were found for.
    mutable std::vector<int> _matches;
    mutable QString _matchedText;
    mutable const PromptModel* _matchedData = nullptr;
    mutable std::size_t _matchedSize = 0;
    mutable bool _matched = false;
    // Each prompt's title in lower case, made at the first search, and the
    // title it was made from (its text's place: a received list is new text).
    struct LowerTitle {
        const QChar* from = nullptr;
        qsizetype size = -1;
        QString lower;
    };
    mutable std::vector<LowerTitle> _lowerTitles;
    std::size_t _prepared = 0;
};

}  // namespace orvina::host
