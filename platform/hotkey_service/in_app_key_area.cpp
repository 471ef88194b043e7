#include "platform/hotkey_service/in_app_key_area.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace orvina::platform {

namespace {

constexpr char kAreaProperty[] = "orvinaInAppKeyArea";

QWidget* keyboardTarget() {
    if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    return QApplication::activeWindow();
}

}  // namespace

void markInAppKeyArea(QWidget* widget, InAppKeyArea area) {
    if (widget) widget->setProperty(kAreaProperty, int(area));
}

namespace {

InAppKeyArea areaAround(const QWidget* target) {
    // A dialog or menu is a window of its own: the walk ends at its edge and
    // never reaches the window it stands over.
    for (const QWidget* w = target; w; w = w->parentWidget()) {
        const QVariant mark = w->property(kAreaProperty);
        if (mark.isValid()) return InAppKeyArea(mark.toInt());
        if (w->isWindow()) break;
    }
    return InAppKeyArea::none;
}

}  // namespace

InAppKeyArea inAppKeyAreaNow() { return areaAround(keyboardTarget()); }

InAppKeyArea inAppKeyAreaOf(const QObject* receiver) {
    // The key goes to the focus widget of the receiver's window: a key
    // passed on to a parent (a pop-up's window) is still the pop-up's, and a
    // window holding a grab (the capture overlay) gets its own keys whatever
    // the application's focus widget is.
    const QWidget* window = nullptr;
    if (receiver && receiver->isWidgetType()) {
        window = static_cast<const QWidget*>(receiver)->window();
    } else if (receiver) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == receiver) window = top;
    }
    if (!window) return inAppKeyAreaNow();
    return areaAround(window->focusWidget() ? window->focusWidget() : window);
}

}  // namespace orvina::platform
