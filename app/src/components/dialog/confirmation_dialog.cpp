#include "src/components/dialog/confirmation_dialog.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "src/components/buttons/button_chip.h"
#include "src/components/overlay/popup_service.h"

namespace orvina {

BlurredBox::BlurredBox(QWidget* child, QWidget* parent) : QWidget(parent) {
    setFixedSize(260, 160);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
}

void paintKitPanel(QPainter& p, const QRectF& box) {
    // An opaque base first: a question or a menu over the window hides what
    // lies under it (its words would run through a see-through panel).
    paintKitBox(p, box, kit::kWindowBase, kit::kClear, kit::kBoxRadius);
    // Then the tints, outermost layer first.
    for (QRgb tint : {kit::darkAt(0x0C), kit::kLight, kit::kLight, kit::darkAt(0x8C)})
        paintKitBox(p, box, tint, kit::kClear, kit::kBoxRadius);
    paintKitBox(p, box, kit::kClear, kit::kLight, kit::kBoxRadius);
}

void BlurredBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitPanel(p, rect());
}

namespace {

QWidget* confirmationColumn(const QString& title, const QString& message, ButtonChip** confirm, ButtonChip** cancel,
                            std::function<void()> onConfirm, std::function<void()> onCancel) {
    auto* column = new QWidget;
    column->setFixedSize(260, 160);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(12);
    auto* titleLabel = makeKitLabel(title, kit::TextRole::panelTitleBright);
    titleLabel->setAlignment(Qt::AlignHCenter);
    layout->addWidget(titleLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    auto* messageLabel = makeKitLabel(message, kit::TextRole::dimBody);
    messageLabel->setAlignment(Qt::AlignHCenter);
    messageLabel->setWordWrap(true);
    // The body keeps the dialog's margins, as wide as its chips.
    messageLabel->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(messageLabel);
    layout->addSpacing(20);
    *confirm = new ButtonChip({.onTap = std::move(onConfirm),
                               .content = makeKitLabel(QStringLiteral("Confirm"), kit::TextRole::brightBody),
                               .highlight = true,
                               .theme = ButtonChipTheme::light,
                               .minWidth = 236});
    (*confirm)->setFixedWidth(236);
    layout->addWidget(*confirm, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    *cancel = new ButtonChip({.onTap = std::move(onCancel),
                              .content = makeKitLabel(QStringLiteral("Cancel"), kit::TextRole::dimBody),
                              .theme = ButtonChipTheme::ghost,
                              .minWidth = 236});
    (*cancel)->setFixedWidth(236);
    layout->addWidget(*cancel, 0, Qt::AlignHCenter);
    layout->addStretch();
    return column;
}

}  // namespace

ConfirmationDialog::ConfirmationDialog(std::function<void()> onConfirm, const QString& title, const QString& message,
                                       QWidget* parent)
    : BlurredBox(nullptr, parent) {
    auto confirm = [this, onConfirm = std::move(onConfirm)] {
        QPointer<ConfirmationDialog> self(this);
        if (onConfirm) onConfirm();
        // Closes only when there is a pop-up to go back from.
        if (self) PopupService::closeEnclosing(self);
    };
    auto cancel = [this] { PopupService::closeEnclosing(this); };
    layout()->addWidget(confirmationColumn(title, message, &_confirm, &_cancel, std::move(confirm), std::move(cancel)));
}

}  // namespace orvina
