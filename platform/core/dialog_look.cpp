#include "platform/core/dialog_look.h"

#include <QFileDialog>
#include <QMessageBox>

namespace orvina::platform {

namespace {
DialogDresser& dresser() {
    static DialogDresser d;
    return d;
}
}  // namespace

void setDialogDresser(DialogDresser d) { dresser() = std::move(d); }

void dressDialog(QWidget& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) box->setIcon(QMessageBox::NoIcon);
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) files->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (dresser()) dresser()(dialog);
}

}  // namespace orvina::platform
