#include "src/components/menu/section_menu_dialog.h"

#include <QPainter>
#include <QVBoxLayout>

#include "src/components/dialog/confirmation_dialog.h"

namespace orvina {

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
    // The kit's dark panel, as its dialogs have: a light grey box under white
    // text stood out from every other surface of the program.
    QPainter p(this);
    paintKitPanel(p, rect());
}

}  // namespace orvina
