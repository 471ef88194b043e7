#include "src/components/kit_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include <mutex>

#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/answer_notice.h"
#include "src/components/boxes/type_box.h"
#include "src/components/focus_order.h"
#include "src/components/kit_icon.h"
#include "src/components/markdown/markdown_view.h"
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

// A view made of views inside it (a control's label and icon, a plain
// view's contents): out of sight (scrolled away) what it holds is left out
// of the tree with it, so none of it reports showing.
class SightedControl : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    int childCount() const override { return outOfSight(widget()) ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return outOfSight(widget()) ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return outOfSight(widget()) ? -1 : QAccessibleWidget::indexOfChild(child);
    }
};

// A tappable view: a push button whose press runs its tap.
class TappableAccessible : public SightedControl {
public:
    explicit TappableAccessible(KitTappable* view) : SightedControl(view, QAccessible::Button), _view(view) {}

    // The chip of a pop-up button is its combo box: named by what the
    // button chooses (its owner names it), its shown choice the value.
    const CustomMacosPopupButton* popup() const {
        return _view ? qobject_cast<const CustomMacosPopupButton*>(_view->parentWidget()) : nullptr;
    }
    QAccessible::Role role() const override { return popup() ? QAccessible::ComboBox : QAccessible::Button; }
    QString text(QAccessible::Text t) const override {
        if (const auto* owner = popup()) {
            if (t == QAccessible::Name) return owner->accessibleName();
            if (t == QAccessible::Value) return owner->label();
        }
        if (t == QAccessible::Name && _view) return kitAccessibleName(_view);
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (_view && !_view->hasTapAction()) s.disabled = true;
        if (_view && outOfSight(_view)) s.offscreen = true;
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
class ToggleAccessible : public SightedControl {
public:
    explicit ToggleAccessible(BlueToggle* toggle) : SightedControl(toggle, QAccessible::CheckBox), _toggle(toggle) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && _toggle) return kitAccessibleName(_toggle);
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = _toggle && _toggle->value();
        if (_toggle && outOfSight(_toggle)) s.offscreen = true;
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

// Whether the widget is made from a plain QWidget: as a window, Qt reads it
// as a filler, with no name for a screen reader to say.
bool plainWidget(const QWidget* widget) {
    for (const QMetaObject* meta = widget->metaObject(); meta; meta = meta->superClass()) {
        const QByteArray name(meta->className());
        if (name.startsWith('Q') && !name.contains("::")) return name == "QWidget";
    }
    return false;
}

// A view made from a plain QWidget. As a top-level window it is a frame
// named by its title, or a dialog when it is modal or made as a dialog (Qt
// reads it as a nameless filler). Out of sight (scrolled away, or kept shown
// beyond the window's edge for a quick return) it is not showing, and what
// it holds is left out of the tree, so a reader meets only what is on screen.
// The interface is made once, so each answer is read anew.
class PlainViewAccessible : public SightedControl {
public:
    explicit PlainViewAccessible(QWidget* widget) : SightedControl(widget) {}
    QAccessible::Role role() const override {
        const QWidget* w = widget();
        if (!w->isWindow()) return QAccessibleWidget::role();
        return w->windowType() == Qt::Dialog || w->isModal() ? QAccessible::Dialog : QAccessible::Window;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->isWindow() && widget()->accessibleName().isEmpty())
            return widget()->windowTitle();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (outOfSight(widget())) s.offscreen = true;
        return s;
    }
};

QAccessibleInterface* kitAccessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<KitTappable*>(object)) return new TappableAccessible(view);
    if (auto* toggle = qobject_cast<BlueToggle*>(object)) return new ToggleAccessible(toggle);
    if (auto* row = qobject_cast<PopupMenuRow*>(object)) return new PopupRowAccessible(row);
    // Views with interfaces of their own are left to their factories.
    if (qobject_cast<MacosTextField*>(object) || qobject_cast<CustomMacosPopupButton*>(object) ||
        qobject_cast<markdown::MarkdownView*>(object) || qobject_cast<AnswerNotice*>(object))
        return nullptr;
    if (object->isWidgetType() && plainWidget(static_cast<QWidget*>(object)))
        return new PlainViewAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

void ensureKitAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(kitAccessibleFactory); });
}

namespace {

const char* const kWindowNameProperty = "kitWindowName";

// Gives the view's window its name again when the view is shown or moves.
class WindowNamer : public QObject {
public:
    using QObject::QObject;
    static void apply(QWidget* view) {
        const QString name = view->property(kWindowNameProperty).toString();
        QWidget* window = view->window();
        if (name.isEmpty() || window->windowTitle() == name) return;
        window->setWindowTitle(name);
        if (QAccessible::isActive()) {
            QAccessibleEvent event(window, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
            apply(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

void nameWindow(QWidget* view, const QString& name) {
    ensureKitAccessibility();
    if (!view->property(kWindowNameProperty).isValid()) view->installEventFilter(new WindowNamer(view));
    view->setProperty(kWindowNameProperty, name);
    WindowNamer::apply(view);
}

QString kitAccessibleName(const QWidget* widget) {
    if (!widget) return {};
    if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
    if (QString text = joinedDescendants(widget, true); !text.isEmpty()) return text;
    if (!widget->toolTip().isEmpty()) return widget->toolTip();
    return joinedDescendants(widget, false);
}

}  // namespace orvina
