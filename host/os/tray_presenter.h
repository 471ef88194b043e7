#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <vector>

namespace orvina::host {

// Modifier bits of a menu key equivalent.
enum ModifierFlag : unsigned {
    kModifierShift = 1u << 17,
    kModifierControl = 1u << 18,
    kModifierOption = 1u << 19,
    kModifierCommand = 1u << 20,
};

struct TrayMenuEntry {
    bool separator = false;
    QString title;
    QString keyEquivalent;
    unsigned modifiers = 0;
    QString action;  // handed back when the entry is chosen

    bool operator==(const TrayMenuEntry&) const = default;
};

// The program's item in the desktop's tray and its menu.
class TrayPresenter {
public:
    virtual ~TrayPresenter() = default;
    // Replaces the item's menu. onChosen gets the action of a chosen entry.
    virtual void setMenu(std::vector<TrayMenuEntry> entries, std::function<void(const QString& action)> onChosen) = 0;
    // Where the item is on the desktop (global, logical coordinates); empty
    // where the desktop does not say.
    virtual QRect iconArea() const = 0;
};

}  // namespace orvina::host
