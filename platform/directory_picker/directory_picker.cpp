#include "platform/directory_picker/directory_picker.h"

#include <QFileDialog>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include "platform/core/dialog_look.h"

namespace orvina::platform {

QCoro::Task<std::optional<QString>> QtDirectoryPicker::pickDirectory(QString title, QString startDirectory) {
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title, startDirectory);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dressDialog(*dialog);
    dialog->open();
    auto finished = qCoro(dialog.data(), &QFileDialog::finished);
    const int result = co_await finished;
    if (!dialog) co_return std::nullopt;
    std::optional<QString> picked;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        picked = dialog->selectedFiles().constFirst();
    dialog->deleteLater();
    co_return picked;
}

namespace {
DirectoryPicker* gPicker = nullptr;
}

DirectoryPicker& directoryPicker() {
    static QtDirectoryPicker qtPicker;
    return gPicker ? *gPicker : qtPicker;
}

void setDirectoryPicker(DirectoryPicker* picker) { gPicker = picker; }

}  // namespace orvina::platform
