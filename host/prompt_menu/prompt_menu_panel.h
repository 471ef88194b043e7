#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QRectF>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "channel_holders.h"
#include "host_state.h"
#include "prompt_menu/prompt_menu_list.h"

namespace orvina::host {

// Sizes of the prompt menu, in pixels.
inline constexpr int kPromptMenuWidth = 280;
inline constexpr int kPromptMenuHeight = 228;
inline constexpr int kPromptMenuListWidth = 260;
inline constexpr int kPromptMenuRowWidth = 244;
inline constexpr int kPromptMenuRowHeight = 32;
inline constexpr int kPromptMenuFieldHeight = 40;
inline constexpr int kPromptMenuFieldMaxWidth = 250;

// Sends one choice of the menu to the library (channels::kSelectedBarToAssistant)
// on buttonAction, the button-action channel; the reply is ignored.
void sendPromptChoice(ChannelHolder& buttonAction, const QString& promptId, const QString& text,
                      const QString& selection);

// One row: icon, title and the hotkey label at the right. Pressing it sends
// the row's prompt; the pointer entering or leaving it highlights it.
class PromptMenuRowView : public QAbstractButton {
    Q_OBJECT
public:
    // buttonAction must outlive the row.
    PromptMenuRowView(QWidget* parent, ChannelHolder& buttonAction,
                      std::function<void(int index, const QString& promptId)> onHover);

    void setRow(const PromptMenuRow& row, int index, bool isSelectedIndex);
    const PromptMenuRow& row() const { return _row; }
    bool isSelectedIndex() const { return _selected; }

    // Sends [promptId, prompt text, "", "", ""]; hides nothing.
    void sendPromptSelection();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    PromptMenuRow _row;
    int _index = 0;
    bool _selected = false;
    ChannelHolder& _buttonAction;
    std::function<void(int, const QString&)> _onHover;
};

// The search field: owns the menu's keyboard. Up, Down, Ctrl+Home, Ctrl+End,
// Return and Escape go to the operations given and never move the caret or
// insert anything; Home and End move the caret in the typed text.
class PromptMenuSearchField : public QLineEdit {
    Q_OBJECT
public:
    struct Operations {
        std::function<void()> onEscape;
        std::function<void()> onArrowUp;
        std::function<void()> onArrowDown;
        std::function<void()> onEnter;
        // Ctrl+Home (false) and Ctrl+End (true).
        std::function<void(bool last)> onEdge;
    };
    PromptMenuSearchField(QWidget* parent, Operations operations);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Operations _ops;
};

// The floating prompt menu: the search field, a separator and the scrolling
// rows, over a dark rounded background. A tool window that never takes the
// focus from the application in front: while shown, its search field holds
// the keyboard through a grab. A new one is made for each opening.
class PromptMenuPanel : public QWidget {
    Q_OBJECT
public:
    // prompts, buttonAction (where the choices go) and state (whose selection
    // Return sends) must outlive the panel. onEscape runs for Escape in the field.
    PromptMenuPanel(const std::vector<PromptModel>& prompts, ChannelHolder& buttonAction, const HostState& state,
                    std::function<void()> onEscape);

    PromptMenuList& list() { return _list; }
    PromptMenuSearchField* searchField() const { return _field; }
    QScrollArea* scrollArea() const { return _scroll; }
    // The row views on show, top to bottom: only the rows in sight have one
    // (the list may hold a hundred thousand), and scrolling hands the views
    // the rows that come into sight.
    std::vector<PromptMenuRowView*> rowViews() const;
    // The index in the list of the first row view's row.
    int firstShownRow() const { return _firstShown; }

    // Return in the field: sends the highlighted prompt id with the typed
    // text and the captured selection. Nothing when there is nothing to send.
    void sendTypedPrompt();

    void selectNextRow();
    void selectPreviousRow();
    void selectEdgeRow(bool last);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Draws the rows and highlight from the list's state; scrolls when the
    // keyboard moved the highlight.
    void refresh();
    // Gives the row views the rows in sight at the list's scroll position.
    void placeRows();
    // Readies the list's search a slice at a time while the loop is idle.
    void prepareSearchSlice();
    void scrollToHighlight();
    // Tells assistive technology the highlighted row when it changed.
    void tellHighlight();

    PromptMenuList _list;
    ChannelHolder& _buttonAction;
    const HostState& _state;
    PromptMenuSearchField* _field;
    QScrollArea* _scroll;
    QWidget* _rowsHost;
    std::vector<PromptMenuRowView*> _rowViews;
    int _rowCount = 0;
    int _firstShown = 0;
    std::optional<int> _scrolledFor;
    std::optional<int> _toldIndex;
};

// Where the menu goes for a pointer position, both y-up (see YUpSpace), on
// the given screen frame (a null rectangle when there is no screen): left of
// and just below the pointer, kept on the screen. The right and top
// corrections win over the left and bottom ones.
QRectF promptMenuFrame(QPointF lastMouseLocation, const QRectF& screen);

}  // namespace orvina::host
