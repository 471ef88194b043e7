#include "platform/core/dialogs_in_turn.h"

#include <QDialog>
#include <QList>
#include <QPointer>

namespace orvina::platform {

namespace {

// The dialog up first, then those waiting, in order.
QList<QPointer<QDialog>>& turns() {
    static QList<QPointer<QDialog>> list;
    return list;
}

void showNext() {
    QList<QPointer<QDialog>>& list = turns();
    list.removeAll(nullptr);
    if (!list.isEmpty()) list.first()->show();
}

}  // namespace

void showInTurn(QDialog* dialog) {
    if (!dialog) return;
    QPointer<QDialog> kept(dialog);
    // Its turn ends when it closes or goes.
    auto done = [kept] {
        turns().removeAll(kept);
        turns().removeAll(nullptr);
        showNext();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, done, Qt::QueuedConnection);
    QObject::connect(dialog, &QObject::destroyed, [dialog] {
        turns().removeIf([dialog](const QPointer<QDialog>& d) { return !d || d.data() == dialog; });
        showNext();
    });
    turns().removeAll(nullptr);
    turns().append(kept);
    if (turns().size() == 1) dialog->show();
}

}  // namespace orvina::platform
