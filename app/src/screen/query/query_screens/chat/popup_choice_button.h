#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "src/components/buttons/button_chip.h"

namespace orvina {

// What the thread settings panel needs of a pop-up button: a chip showing
// the label of the selected item with an up-and-down chevron; a click opens
// a menu of the labels, and a choice reports the chosen item's position
// (also when it is the current one). A menu dismissed without a choice, or a
// button gone meanwhile, reports nothing. The button never changes its own
// value: the caller stores the choice and updates it.
struct PopupChoiceArgs {
    QStringList labels;
    std::optional<int> selected;  // none: no label shown
    std::function<void(int)> onChanged;
    ButtonChipTheme theme = ButtonChipTheme::light;
    std::optional<int> width{};
    std::optional<int> height{};
};

class PopupChoiceButton : public ButtonChip {
    Q_OBJECT
public:
    explicit PopupChoiceButton(PopupChoiceArgs args, QWidget* parent = nullptr);

    const PopupChoiceArgs& args() const { return _args; }
    void setSelected(std::optional<int> selected);
    // Opens the menu; choose(i) picks an item of the open menu.
    void openMenu();
    bool isMenuOpen() const;
    void choose(int index);

private:
    PopupChoiceArgs _args;
    QPointer<QWidget> _menu;
};

}  // namespace orvina
