#include "platform/hotkey_service/gnome_shortcut_question.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include "platform/core/dialog_look.h"
#include "platform/core/dialogs_in_turn.h"

namespace orvina::platform {

namespace {

constexpr char kKey[] = "hotkeys/gnomeShortcuts";

QSettings keptSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvina"), QStringLiteral("desktop"));
}

}  // namespace

GnomeShortcutChoice keptGnomeShortcutChoice() {
    const QString kept = keptSettings().value(QLatin1String(kKey)).toString();
    if (kept == QLatin1String("agreed")) return GnomeShortcutChoice::added;
    if (kept == QLatin1String("removed")) return GnomeShortcutChoice::removed;
    return GnomeShortcutChoice::none;
}

void keepGnomeShortcutChoice(GnomeShortcutChoice choice) {
    QSettings kept = keptSettings();
    switch (choice) {
    case GnomeShortcutChoice::added: kept.setValue(QLatin1String(kKey), QStringLiteral("agreed")); break;
    case GnomeShortcutChoice::removed: kept.setValue(QLatin1String(kKey), QStringLiteral("removed")); break;
    case GnomeShortcutChoice::none: kept.remove(QLatin1String(kKey)); break;
    }
    kept.sync();
}

void askGnomeShortcutQuestion(QString what, std::function<void(bool)> answer) {
    switch (keptGnomeShortcutChoice()) {
    case GnomeShortcutChoice::added: return answer(true);
    case GnomeShortcutChoice::removed: return answer(false);
    case GnomeShortcutChoice::none: break;
    }
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Orvina hotkeys"), what, QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("gnomeShortcutQuestion"));
    QPushButton* add = box->addButton(QStringLiteral("Add the shortcuts"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Not now"), QMessageBox::RejectRole);
    box->setDefaultButton(add);
    box->setAttribute(Qt::WA_DeleteOnClose);
    dressDialog(*box);
    // The reply goes out from the dialog's own signal, whoever registered
    // the hotkeys meanwhile.
    QObject::connect(box, &QMessageBox::finished, box, [box, add, answer = std::move(answer)](int) {
        const bool yes = box->clickedButton() == add;
        if (yes) keepGnomeShortcutChoice(GnomeShortcutChoice::added);
        answer(yes);
    });
    showInTurn(box);
}

}  // namespace orvina::platform
