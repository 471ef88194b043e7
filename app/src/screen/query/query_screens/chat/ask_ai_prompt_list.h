#pragma once

#include <QList>
#include <QWidget>

#include <memory>

#include "src/model/prompts/prompt_model.h"

class QScrollArea;
class QVBoxLayout;

namespace orvina {

namespace platform {
class Clock;
}
class AskAiController;
class HostChannels;
class HotkeyOperations;
class QueryChatActions;
class AskAiController;
class HostChannels;
class ListMenuButton;
class MacosTextField;
class QueryChatActions;

// The label of a prompt's row: the title cut to 15 UTF-16 units when the
// prompt has a hotkey, else to 24, then "…" where it was cut.
QString askAiPromptLabel(const PromptModel& prompt);

// The list inside the Ask-AI pop-up: a search box, the Send row (when opened
// from the input) and one row per shown prompt, highlighted by the Ask-AI
// controller. Typing goes to the search box; Down and Up move the highlight
// (wrapping), Ctrl+Home and Ctrl+End to the first and last row (Home and End
// move the caret in the search text), Return and the keypad's Enter act on
// the highlighted row, Escape closes the pop-up.
// Closing it resets the controller and asks the host for a hotkey refresh.
class AskAiPromptList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBoxWidth = 260;
    static constexpr int kSearchHeight = 52;

    // clock (which times the search field) and askAi must outlive the list.
    AskAiPromptList(platform::Clock& clock, AskAiController& askAi, std::shared_ptr<HostChannels> channels,
                    std::shared_ptr<QueryChatActions> actions, std::shared_ptr<HotkeyOperations> hotkeys,
                    QList<PromptModel> prompts, bool showSendRow, QWidget* parent = nullptr);
    ~AskAiPromptList() override;

    // Filters all the prompts by title, case-insensitively, and hands the
    // result to the controller.
    void searchPrompts(const QString& text);
    // Return: the highlighted row's tap.
    void activateHighlighted();

    MacosTextField* searchField() const { return _search; }
    ListMenuButton* sendRow() const { return _send; }
    QList<ListMenuButton*> promptRows() const { return _rows; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void dispose();
    void update();
    void send(std::optional<PromptModel> prompt);

    QList<PromptModel> _prompts;
    bool _showSendRow;
    AskAiController& _askAi;
    std::shared_ptr<HostChannels> _host;
    std::shared_ptr<QueryChatActions> _actions;
    MacosTextField* _search = nullptr;
    ListMenuButton* _send = nullptr;
    QWidget* _sendKey = nullptr;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _rowLayout = nullptr;
    QList<ListMenuButton*> _rows;
    QList<PromptModel> _shown;
    bool _rowsBuilt = false;
    bool _disposed = false;
    bool _routeWatched = false;
    bool _focusTaken = false;
};

}  // namespace orvina
