#pragma once

#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

#include "os/tray_presenter.h"

namespace orvina::host {

// The tray item: a QSystemTrayIcon with the program's icon and a menu made
// from the entries. Clicking the item opens the menu.
class SystemTrayPresenter final : public QObject, public TrayPresenter {
public:
    SystemTrayPresenter();
    ~SystemTrayPresenter() override;

    void setMenu(std::vector<TrayMenuEntry> entries, std::function<void(const QString& action)> onChosen) override;
    QRect iconArea() const override { return _icon.geometry(); }

    // Key equivalent and modifier bits as a key sequence, for display in the menu.
    static QKeySequence keySequence(const QString& keyEquivalent, unsigned modifiers);

    QMenu* menu() const { return _menu.get(); }
    QSystemTrayIcon& icon() { return _icon; }

private:
    QSystemTrayIcon _icon;
    std::unique_ptr<QMenu> _menu;
};

}  // namespace orvina::host
