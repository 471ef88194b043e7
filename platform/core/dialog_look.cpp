#include "platform/core/dialog_look.h"

#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace orvina::platform {

namespace {
DialogDresser& dresser() {
    static DialogDresser d;
    return d;
}
constexpr char kPlainButtons[] = "orvinaPlainButtons";  // set once the dialog has the filter

void dropButtonIcons(QWidget& dialog) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (!button->icon().isNull()) button->setIcon(QIcon());
}

// Takes the theme's icons off a dialog's push buttons ("OK" with a tick,
// "Cancel" with a cross) whenever it paints: a message box adds its OK
// button only while it is being shown, after any call before.
class PlainButtons : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) dropButtonIcons(*static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

void setDialogDresser(DialogDresser d) { dresser() = std::move(d); }

void dressDialog(QWidget& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) box->setIcon(QMessageBox::NoIcon);
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) files->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dropButtonIcons(dialog);
    if (!dialog.property(kPlainButtons).toBool()) {
        dialog.setProperty(kPlainButtons, true);
        dialog.installEventFilter(new PlainButtons(&dialog));
    }
    if (dresser()) dresser()(dialog);
}

}  // namespace orvina::platform
