#include "os/system_tray_presenter.h"

#include <QAction>
#include <QIcon>

#include "dark_look.h"
#include "program_icon.h"

namespace orvina::host {

SystemTrayPresenter::SystemTrayPresenter() {
    _icon.setIcon(trayIcon());
    _icon.setToolTip(QStringLiteral("Orvina"));
    QObject::connect(&_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && _menu) _menu->popup(QCursor::pos());
    });
    _icon.show();
}

SystemTrayPresenter::~SystemTrayPresenter() { _icon.setContextMenu(nullptr); }

QKeySequence SystemTrayPresenter::keySequence(const QString& keyEquivalent, unsigned modifiers) {
    if (keyEquivalent.isEmpty()) return {};
    // Command is Ctrl here, Control the Super key, Option Alt.
    Qt::KeyboardModifiers mods;
    if (modifiers & kModifierShift) mods |= Qt::ShiftModifier;
    if (modifiers & kModifierControl) mods |= Qt::MetaModifier;
    if (modifiers & kModifierOption) mods |= Qt::AltModifier;
    if (modifiers & kModifierCommand) mods |= Qt::ControlModifier;
    const uint code = keyEquivalent.toUpper().toUcs4().value(0);
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(code)));
}

void SystemTrayPresenter::setMenu(std::vector<TrayMenuEntry> entries,
                                  std::function<void(const QString& action)> onChosen) {
    auto menu = std::make_unique<QMenu>();
    // The kit's dark look, not the desktop's default one.
    applyDarkLook(menu.get());
    for (const TrayMenuEntry& e : entries) {
        if (e.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(e.title);
        a->setShortcut(keySequence(e.keyEquivalent, e.modifiers));
        // Shown for reference only: the keys themselves are global hotkeys.
        a->setShortcutContext(Qt::WidgetShortcut);
        QObject::connect(a, &QAction::triggered, menu.get(), [onChosen, action = e.action] { onChosen(action); });
    }
    _icon.setContextMenu(menu.get());
    _menu = std::move(menu);
}

}  // namespace orvina::host
