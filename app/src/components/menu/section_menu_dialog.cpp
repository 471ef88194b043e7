#include "src/components/menu/section_menu_dialog.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvina {

namespace {
// 0x565656 at 90 % opacity.
constexpr QRgb kMenuFill = 0xE6565656;
}  // namespace

int SectionMenuDialog::heightFor(int rowCount) {
    if (rowCount == 1) return 48;
    if (rowCount == 2) return 80;
    return 112;
}

SectionMenuDialog::SectionMenuDialog(QList<QWidget*> rows, std::optional<int> width, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(width.value_or(260), heightFor(rows.size()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();
    for (QWidget* row : rows) column->addWidget(row, 0, Qt::AlignHCenter);
    column->addStretch();
}

void SectionMenuDialog::paintEvent(QPaintEvent*) {
    // Outer box (fill and border), then the panel's tint; no backdrop blur in
    // a widget tree, so the tints stand for it.
    QPainter p(this);
    paintKitBox(p, rect(), kMenuFill, kit::kClear, kit::kBoxRadius);
    paintKitBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), kit::kLight, kit::kClear, 11);
    paintKitBox(p, rect(), kit::kClear, kit::kFaint, kit::kBoxRadius);
}

}  // namespace orvina
