#include "src/components/kit_view.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "src/components/focus_order.h"
#include "src/components/kit_accessible.h"
#include "src/components/overlay/popup_service.h"

namespace orvina {

void paintKitBox(QPainter& p, const QRectF& rect, QRgb fill, QRgb border, qreal radius, qreal borderWidth) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (qAlpha(fill) != 0) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        p.fillPath(path, QColor::fromRgba(fill));
    }
    if (qAlpha(border) != 0 && borderWidth > 0) {
        // The border is the ring between the box's outline and the outline
        // inset by its width, filled: the raster engine fills it in about
        // half the time it takes to stroke the same shape.
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(rect, radius, radius);
        const QRectF inner = rect.adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth);
        const qreal innerRadius = qMax<qreal>(0, radius - borderWidth);
        if (inner.width() > 0 && inner.height() > 0) ring.addRoundedRect(inner, innerRadius, innerRadius);
        p.fillPath(ring, QColor::fromRgba(border));
    }
    p.restore();
}

void applyTextRole(QLabel* label, kit::TextRole role) {
    const auto style = kit::textStyle(role);
    label->setFont(style.font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(style.color));
    pal.setColor(QPalette::Text, QColor::fromRgba(style.color));
    label->setPalette(pal);
    label->setMinimumHeight(style.lineHeight);
}

QLabel* makeKitLabel(const QString& text, kit::TextRole role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    applyTextRole(label, role);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void paintKitFocusRing(QPainter& p, const QRectF& box, qreal radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = kit::kFocusRingWidth / 2;
    p.setPen(QPen(QColor::fromRgba(kit::kFocusRing), kit::kFocusRingWidth));
    p.setBrush(Qt::NoBrush);
    const qreal r = qMax<qreal>(0, radius - half);
    p.drawRoundedRect(box.adjusted(half, half, -half, -half), r, r);
    p.restore();
}

namespace {

// The ring of a view whose children would paint over a ring of its own (a
// list's rows, a field's editor): drawn by a view over it that lets every
// event through, while `source` has the focus.
class RingOverlay : public QWidget {
public:
    RingOverlay(QWidget* owner, QWidget* source, qreal radius, bool anyFocus)
        : QWidget(owner), _owner(owner), _radius(radius), _anyFocus(anyFocus) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        owner->installEventFilter(this);
        if (source != owner) source->installEventFilter(this);
        _source = source;
        hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _owner && event->type() == QEvent::Resize) setGeometry(_owner->rect());
        if (watched != _source) return false;
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            // Moved by the keys, it shows; by the mouse or the program, it
            // does not (a field shows it whenever it has the focus); back
            // from a pop-up or another window, as it was.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool in = event->type() == QEvent::FocusIn;
            if (_anyFocus || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                reason == Qt::ShortcutFocusReason)
                place(in);
            else if (reason == Qt::MouseFocusReason || reason == Qt::OtherFocusReason)
                place(false);
            else
                place(_fromKeyboard);
            break;
        }
        case QEvent::MouseButtonPress:
            if (!_anyFocus) place(false);
            break;
        default: break;
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintKitFocusRing(p, QRectF(rect()), _radius);
    }

private:
    void place(bool shown) {
        _fromKeyboard = shown;
        setGeometry(_owner->rect());
        setVisible(shown && _source->hasFocus());
        raise();
    }
    QWidget* _owner;
    QWidget* _source = nullptr;
    qreal _radius;
    bool _anyFocus;
    bool _fromKeyboard = false;
};

}  // namespace

void showKitFocusRing(QAbstractScrollArea* area, qreal radius) { new RingOverlay(area, area, radius, false); }

void showKitFieldFocusRing(QWidget* field, QWidget* editor, qreal radius) {
    new RingOverlay(field, editor, radius, true);
}

bool isKitActivationKey(const QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool takesTabFocus(const QWidget* view) {
    return (view->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !view->focusProxy() && view->isVisible() &&
           view->isEnabled();
}

namespace {

constexpr const char* kKitFocusProperty = "orvinaKitFocus";
constexpr const char* kKeyboardFocusProperty = "orvinaKeyboardFocus";

// Whether a Tab or Shift+Tab press is being delivered. Focus that moves for
// the Tab reason meanwhile was moved by the user; at other times it was
// moved by the toolkit because the focused view went away.
bool g_tabKeyDown = false;

class TabKeyWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            g_tabKeyDown = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            // Escape closes the topmost pop-up also when the focus stayed
            // outside it (it was opened with the mouse); inside, the pop-up's
            // own controls see it first.
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
                watched == QApplication::focusWidget()) {
                auto* focus = static_cast<QWidget*>(watched);
                PopupRoute* route = PopupRoute::topmost(focus->window());
                if (route && !route->isAncestorOf(focus)) {
                    route->dismiss();
                    return true;
                }
            }
            // Tab and Shift+Tab follow the visual order of what is on screen,
            // kept inside an open pop-up.
            const auto mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
            if (g_tabKeyDown && mods == Qt::NoModifier && watched == QApplication::focusWidget()) {
                const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                if (QWidget* next = nextVisualTabStop(static_cast<QWidget*>(watched), forward)) {
                    focusAndReveal(next, forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                    return true;
                }
            }
            break;
        }
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress: g_tabKeyDown = false; break;
        default: break;
        }
        return false;
    }
};

void watchTabKey() {
    static QPointer<TabKeyWatch> watch;
    if (watch || !qApp) return;
    watch = new TabKeyWatch(qApp);
    qApp->installEventFilter(watch);
}

}  // namespace

bool isTabKeyDown() { return g_tabKeyDown; }

KitFocusRing::KitFocusRing(QWidget* owner) : _owner(owner) {
    _owner->setProperty(kKitFocusProperty, true);
    watchTabKey();
}

bool KitFocusRing::isKitControl(const QWidget* view) { return view && view->property(kKitFocusProperty).toBool(); }

void KitFocusRing::setFocusable(bool focusable) { _owner->setFocusPolicy(focusable ? Qt::TabFocus : Qt::NoFocus); }

bool KitFocusRing::isShown() const { return _fromKeyboard && _owner->hasFocus(); }

bool KitFocusRing::isShownOn(const QWidget* view) {
    return isKitControl(view) && view->property(kKeyboardFocusProperty).toBool() && view->hasFocus();
}

void KitFocusRing::setFromKeyboard(bool fromKeyboard) {
    _fromKeyboard = fromKeyboard;
    _owner->setProperty(kKeyboardFocusProperty, fromKeyboard);
}

void KitFocusRing::focusIn(Qt::FocusReason reason) {
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
        if (g_tabKeyDown) {
            setFromKeyboard(true);
        } else {
            setFromKeyboard(false);
            passFocusOn(reason == Qt::TabFocusReason);
        }
        break;
    case Qt::ShortcutFocusReason:  // moved here by a key the user pressed
        setFromKeyboard(true);
        break;
    case Qt::PopupFocusReason:  // back from a pop-up: as it was before
        break;
    case Qt::ActiveWindowFocusReason:
        // Back in a window where it had the keyboard focus: as it was. Else
        // the window picked its first control by itself.
        if (!_fromKeyboard) passFocusOn(true);
        break;
    default:  // a click or a view's own call
        setFromKeyboard(false);
        break;
    }
    _owner->update();
}

void KitFocusRing::focusOut(Qt::FocusReason reason) {
    // The user moved the focus elsewhere; a pop-up or another window taking it
    // keeps the ring for its return.
    if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
        setFromKeyboard(false);
    _owner->update();
}

void KitFocusRing::mousePressed() {
    if (!_fromKeyboard) return;
    setFromKeyboard(false);
    _owner->update();
}

void KitFocusRing::passFocusOn(bool forward) {
    // After the event that gave the focus here has been handled in full.
    QMetaObject::invokeMethod(
        _owner,
        [this, forward] {
            if (!_owner->hasFocus() || _fromKeyboard) return;
            QWidget* window = _owner->window();
            for (QWidget* w = forward ? _owner->nextInFocusChain() : _owner->previousInFocusChain(); w && w != _owner;
                 w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
                if (w->window() != window || isKitControl(w) || !takesTabFocus(w)) continue;
                w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return;
            }
            _owner->clearFocus();
        },
        Qt::QueuedConnection);
}

KitTappable::KitTappable(std::function<void()> onTap, bool tracksHover, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)), _tracksHover(tracksHover) {
    setAttribute(Qt::WA_Hover);
    _ring.setFocusable(hasTapAction());
    ensureKitAccessibility();
}

void KitTappable::setTapAction(std::function<void()> onTap) {
    _onTap = std::move(onTap);
    _ring.setFocusable(hasTapAction());
}

bool KitTappable::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Over what the view painted, under its children.
    if (event->type() == QEvent::Paint && _ring.isShown()) {
        QPainter p(this);
        paintKitFocusRing(p, focusRingBox(), focusRingRadius());
    }
    return handled;
}

void KitTappable::keyPressEvent(QKeyEvent* event) {
    // Only keys meant for this view, not those a focused view inside it let through.
    if (hasTapAction() && hasFocus() && isKitActivationKey(event)) {
        event->accept();
        if (!event->isAutoRepeat()) tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KitTappable::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    _ring.focusIn(event->reason());
}

void KitTappable::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    _ring.focusOut(event->reason());
}

void KitTappable::tap() {
    if (_onTap) {
        auto fn = _onTap;  // the action may destroy this view
        fn();
    }
}

void KitTappable::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (!_tracksHover || _hovered) return;
    _hovered = true;
    hoverChanged();
}

void KitTappable::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!_hovered) return;
    _hovered = false;
    hoverChanged();
}

void KitTappable::mousePressEvent(QMouseEvent* event) {
    _ring.mousePressed();
    if (event->button() == Qt::LeftButton && _onTap) {
        _pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void KitTappable::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = _pressed;
    _pressed = false;
    if (event->button() == Qt::LeftButton && wasPressed && rect().contains(event->position().toPoint())) {
        event->accept();
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace orvina
