#include "src/components/kit_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>

#include <mutex>

#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/components/kit_view.h"
#include "src/components/popup_button/custom_macos_popup_button.h"

namespace orvina {

namespace {

// Whether the widget sits inside a key cap (its text is a key, not a name).
bool insideKeyCap(const QWidget* widget, const QWidget* root) {
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        if (qobject_cast<const HotkeyBox*>(w)) return true;
    }
    return false;
}

QString joinedDescendants(const QWidget* widget, bool labels) {
    QStringList parts;
    const auto children = widget->findChildren<QWidget*>();
    for (const QWidget* child : children) {
        if (child->isHidden() || insideKeyCap(child, widget)) continue;
        QString text;
        if (labels) {
            if (const auto* label = qobject_cast<const QLabel*>(child)) text = label->text();
        } else if (const auto* icon = qobject_cast<const KitIcon*>(child)) {
            text = icon->name();
            text.replace(QLatin1Char('_'), QLatin1Char(' '));
        }
        text = text.trimmed();
        if (!text.isEmpty()) parts << text;
    }
    return parts.join(QLatin1Char(' '));
}

// A tappable view: a push button whose press runs its tap.
class TappableAccessible : public QAccessibleWidget {
public:
    explicit TappableAccessible(KitTappable* view) : QAccessibleWidget(view, QAccessible::Button), _view(view) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && _view) return kitAccessibleName(_view);
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (_view && !_view->hasTapAction()) s.disabled = true;
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (_view && _view->hasTapAction() && _view->isEnabled()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && _view && _view->isEnabled())
            _view->tap();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QPointer<KitTappable> _view;
};

// The on/off switch: a check box whose toggle reports the new value as a
// click does (the owner stores it).
class ToggleAccessible : public QAccessibleWidget {
public:
    explicit ToggleAccessible(BlueToggle* toggle) : QAccessibleWidget(toggle, QAccessible::CheckBox), _toggle(toggle) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && _toggle) return kitAccessibleName(_toggle);
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = _toggle && _toggle->value();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (_toggle && _toggle->isEnabled()) names.prepend(toggleAction());
        return names;
    }
    void doAction(const QString& name) override {
        if ((name == toggleAction() || name == pressAction()) && _toggle && _toggle->isEnabled())
            _toggle->toggle();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QPointer<BlueToggle> _toggle;
};

// Chooses the row in the menu page that holds it, as a click does.
void chooseRow(PopupMenuRow* row) {
    for (QWidget* w = row->parentWidget(); w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<PopupMenuPage*>(w)) {
            page->choose(row->index());
            return;
        }
    }
}

// One row of the open popup menu: a menu item, checked on the current
// choice, whose press chooses it.
class PopupRowAccessible : public QAccessibleWidget {
public:
    explicit PopupRowAccessible(PopupMenuRow* row) : QAccessibleWidget(row, QAccessible::MenuItem), _row(row) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && _row) return _row->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = _row && _row->isChecked();
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == pressAction() && _row)
            chooseRow(_row);
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QPointer<PopupMenuRow> _row;
};

QAccessibleInterface* kitAccessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<KitTappable*>(object)) return new TappableAccessible(view);
    if (auto* toggle = qobject_cast<BlueToggle*>(object)) return new ToggleAccessible(toggle);
    if (auto* row = qobject_cast<PopupMenuRow*>(object)) return new PopupRowAccessible(row);
    return nullptr;
}

}  // namespace

void ensureKitAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(kitAccessibleFactory); });
}

QString kitAccessibleName(const QWidget* widget) {
    if (!widget) return {};
    if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
    if (QString text = joinedDescendants(widget, true); !text.isEmpty()) return text;
    if (!widget->toolTip().isEmpty()) return widget->toolTip();
    return joinedDescendants(widget, false);
}

}  // namespace orvina
