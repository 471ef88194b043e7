#include "src/components/overlay/popup_service.h"

#include <QApplication>
#include <QKeyEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "src/components/kit_view.h"
#include "src/base/error_guard.h"
#include "platform/hotkey_service/in_app_key_area.h"

namespace orvina {

QPointF anchorPoint(const QRectF& rect, Qt::Alignment a) {
    qreal x = rect.left();
    if (a & Qt::AlignRight)
        x = rect.right();
    else if (a & Qt::AlignHCenter)
        x = rect.center().x();
    qreal y = rect.top();
    if (a & Qt::AlignBottom)
        y = rect.bottom();
    else if (a & Qt::AlignVCenter)
        y = rect.center().y();
    return {x, y};
}

PopupRoute::PopupRoute(QWidget* window, QWidget* content, PopupOptions options)
    : QWidget(window), _content(content), _options(std::move(options)), _previousFocus(QApplication::focusWidget()) {
    setObjectName(QStringLiteral("PopupRoute"));
    // A pop-up keeps its keys: the window's in-app hotkeys stop at its edge.
    platform::markInAppKeyArea(this, platform::InAppKeyArea::none);
    setAttribute(Qt::WA_NoSystemBackground);
    _content->setParent(this);
    window->installEventFilter(this);
    setGeometry(window->rect());
    relayout();
    show();
    raise();
    _content->show();
    if (KitFocusRing::isShownOn(_previousFocus)) focusContentLater();
}

void PopupRoute::focusContentLater() {
    // Opened from the keyboard: the keyboard goes on in the pop-up, at its
    // first control, unless the content takes the focus itself meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!_open || QApplication::focusWidget() != _previousFocus) return;
            for (QWidget* w = _content->nextInFocusChain(); w && w != _content; w = w->nextInFocusChain()) {
                if (!_content->isAncestorOf(w) || !takesTabFocus(w)) continue;
                w->setFocus(Qt::ShortcutFocusReason);
                return;
            }
        },
        Qt::QueuedConnection);
}

PopupRoute::~PopupRoute() {
    // The window went away with the pop-up still open.
    if (_open) {
        _open = false;
        runCloseCallback();
    }
}

void PopupRoute::runCloseCallback() {
    if (_callbackRun) return;
    _callbackRun = true;
    if (_options.onClosed) {
        auto fn = std::move(_options.onClosed);
        runGuarded(fn);
    }
}

void PopupRoute::dismiss() {
    if (!_open) return;
    _open = false;
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    hide();
    if (_previousFocus && _previousFocus->isVisible()) _previousFocus->setFocus(Qt::PopupFocusReason);
    runCloseCallback();
    emit dismissed();
    deleteLater();
}

PopupRoute* PopupRoute::enclosing(const QWidget* view) {
    for (const QWidget* w = view; w; w = w->parentWidget()) {
        if (auto* route = qobject_cast<PopupRoute*>(const_cast<QWidget*>(w))) return route;
    }
    return nullptr;
}

PopupRoute* PopupRoute::topmost(const QWidget* window) {
    PopupRoute* top = nullptr;
    if (!window) return top;
    for (QObject* o : window->children()) {
        auto* route = qobject_cast<PopupRoute*>(o);
        if (route && route->isOpen() && route->isVisible()) top = route;  // later ones lie above
    }
    return top;
}

void PopupRoute::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopupRoute::relayout() {
    QWidget* window = parentWidget();
    if (!window) return;
    setGeometry(window->rect());
    _content->adjustSize();
    const QSize size = _content->size();
    QPointF topLeft;
    if (_options.placement) {
        const auto& pl = *_options.placement;
        QRectF target = pl.targetRect;
        if (pl.target) target = QRectF(pl.target->mapTo(window, QPoint(0, 0)), QSizeF(pl.target->size()));
        const QPointF at = anchorPoint(target, pl.targetAnchor) + QPointF(pl.offset);
        topLeft = at - anchorPoint(QRectF(QPointF(0, 0), QSizeF(size)), pl.followerAnchor);
    } else {
        topLeft = QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    }
    _content->move(topLeft.toPoint());
}

void PopupRoute::paintEvent(QPaintEvent*) {
    if (!_options.modal) return;
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(_options.barrierColor));
}

void PopupRoute::mousePressEvent(QMouseEvent* event) {
    // Presses that reach the barrier are outside the content (or on parts of
    // it that take no clicks).
    event->accept();
    if (_content->geometry().contains(event->position().toPoint())) return;
    if (_options.closeOnOutsideClick) dismiss();
}

bool PopupRoute::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

PopupRoute* PopupService::open(QWidget* context, QWidget* content, PopupOptions options) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) {
        delete content;
        if (options.onClosed) runGuarded(options.onClosed);
        return nullptr;
    }
    return new PopupRoute(window, content, std::move(options));
}

QWidget* PopupService::applicationView() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("RootView")) return top;
        if (auto* root = top->findChild<QWidget*>(QStringLiteral("RootView"))) return root;
    }
    return nullptr;
}

QList<PopupRoute*> PopupService::routes(const QWidget* context) {
    QList<PopupRoute*> out;
    if (!context || !context->window()) return out;
    // Children are kept in stacking order, bottom first.
    for (QObject* child : context->window()->children()) {
        auto* route = qobject_cast<PopupRoute*>(child);
        if (route && route->isOpen()) out << route;
    }
    return out;
}

bool PopupService::canPop(const QWidget* context) { return !routes(context).isEmpty(); }

bool PopupService::closeTopmost(const QWidget* context) {
    const auto open = routes(context);
    if (open.isEmpty()) return false;
    open.last()->dismiss();
    return true;
}

void PopupService::closeAll(const QWidget* context) {
    auto open = routes(context);
    while (!open.isEmpty()) open.takeLast()->dismiss();
}

bool PopupService::closeEnclosing(const QWidget* view) {
    PopupRoute* route = PopupRoute::enclosing(view);
    if (!route || !route->isOpen()) return false;
    route->dismiss();
    return true;
}

}  // namespace orvina
