#pragma once

#include <QList>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "src/components/buttons/button_chip.h"

class QScrollArea;

namespace orvina {

class PopupRoute;

// One choice of a pop-up button: its label and the value reported for it.
struct CustomMacosPopupMenuItem {
    QString label;
    int value = 0;
};

struct PopupButtonOptions {
    std::optional<ButtonChipTheme> buttonChipTheme{};  // light when absent
    std::optional<int> buttonHeight{};
    std::optional<int> buttonWidth{};
    std::optional<QRgb> dialogBackgroundColor{};  // 0x19D2D2D2 when absent
};

// A chip showing the current choice with an up-and-down chevron. A click (or
// Space/Return once Tab has given it the focus) opens a menu over the window that
// puts the selected item over the button; choosing an item closes the menu
// and reports its value, also when it is the current one. Closing the menu
// without a choice reports nothing. The button never changes its own value:
// the caller stores the choice and calls setItems().
class CustomMacosPopupButton : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(int)>;

    CustomMacosPopupButton(QList<CustomMacosPopupMenuItem> items, int value, OnChanged onChanged,
                           PopupButtonOptions options = {}, QWidget* parent = nullptr);
    ~CustomMacosPopupButton() override;

    // New arguments from the caller: the label and the selected index follow
    // them (an unmatched value keeps the previous index).
    void setItems(QList<CustomMacosPopupMenuItem> items, int value);

    bool isEnabledForChoice() const { return !_items.isEmpty(); }
    std::optional<int> selectedIndex() const { return _selectedIndex; }
    QString label() const;
    int value() const { return _value; }
    ButtonChip* chip() const { return _chip; }
    // The menu's page while the menu is open.
    class PopupMenuPage* openMenu() const;

    // Opens the menu, as a click does. Nothing without items.
    void open();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void updateSelectedIndex();
    void rebuildChip();
    void removeRoute();

    QList<CustomMacosPopupMenuItem> _items;
    int _value;
    OnChanged _onChanged;
    PopupButtonOptions _options;
    std::optional<int> _selectedIndex;
    ButtonChip* _chip = nullptr;
    QPointer<PopupRoute> _route;
};

// The factory every caller goes through: values are positions in the
// caller's own list of choices.
CustomMacosPopupButton* modalPopupButton(QList<CustomMacosPopupMenuItem> items, int selectedIndex,
                                         CustomMacosPopupButton::OnChanged onChanged, PopupButtonOptions options = {});

class PopupMenuRow;

// The open menu: a transparent page over the whole window holding the menu
// panel where getMenuLimits puts it. A press outside the panel closes the
// menu without a choice.
class PopupMenuPage : public QWidget {
    Q_OBJECT
public:
    using OnChosen = std::function<void(int value)>;

    PopupMenuPage(QWidget* window, QList<CustomMacosPopupMenuItem> items, int selectedIndex, QRectF anchor,
                  QRgb background, OnChosen onChosen);

    QWidget* panel() const { return _panel; }
    QList<PopupMenuRow*> rows() const { return _rows; }
    QScrollArea* list() const { return _scroll; }
    int selectedIndex() const { return _selectedIndex; }
    bool isTopSpacerShown() const;
    bool isBottomSpacerShown() const;

    // Chooses the row's item: closes the menu and reports the value.
    void choose(int row);
    // Moves the keyboard focus to the row before or after the focused one.
    void focusNeighbour(int step);
    // Moves the keyboard focus to a row (-1: the last).
    void focusRow(int index);
    // Scrolls (over 100 ms) so that the row lines up with the button.
    void lineUp(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();
    void scrolled();

    QWidget* _window;
    QList<CustomMacosPopupMenuItem> _items;
    int _selectedIndex;
    QRectF _anchor;
    OnChosen _onChosen;
    QList<double> _heights;
    QWidget* _panel;
    QWidget* _topSpacer;
    QWidget* _bottomSpacer;
    QScrollArea* _scroll;
    QList<PopupMenuRow*> _rows;
    bool _placed = false;
    bool _chosen = false;
    std::optional<int> _initialOffset;
};

// One row of the menu: a check mark on the selected item, the label, a
// highlight while the pointer is over it or it has the focus.
class PopupMenuRow : public QWidget {
    Q_OBJECT
public:
    PopupMenuRow(PopupMenuPage* page, int index, const QString& label, bool selected, QWidget* parent = nullptr);
    bool isHighlighted() const { return _hovered || hasFocus(); }
    bool isChecked() const { return _selected; }
    QString text() const;
    int index() const { return _index; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    PopupMenuPage* _page;
    int _index;
    bool _selected;
    bool _hovered = false;
    class QLabel* _label;
};

}  // namespace orvina
