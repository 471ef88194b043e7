#pragma once

#include "src/components/kit_view.h"

class QPainter;

namespace orvina {

class ButtonChip;

// The kit's pop-up panel, as dialogs and menus draw it: four stacked dark
// tint layers that stand in for the backdrop blur, under a 1-px light border.
void paintKitPanel(QPainter& p, const QRectF& box);

// The child in a 260 x 160 box (radius 12, 1-px light border) over four
// stacked tint layers that stand in for the backdrop blur.
class BlurredBox : public QWidget {
    Q_OBJECT
public:
    explicit BlurredBox(QWidget* child, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Title, message and the "Confirm" / "Cancel" chips in a BlurredBox.
// "Confirm" runs the action, then closes the dialog if it stands in a pop-up;
// "Cancel" only closes it.
class ConfirmationDialog : public BlurredBox {
    Q_OBJECT
public:
    ConfirmationDialog(std::function<void()> onConfirm, const QString& title, const QString& message,
                       QWidget* parent = nullptr);
    ButtonChip* confirmButton() const { return _confirm; }
    ButtonChip* cancelButton() const { return _cancel; }

private:
    ButtonChip* _confirm = nullptr;
    ButtonChip* _cancel = nullptr;
};

}  // namespace orvina
