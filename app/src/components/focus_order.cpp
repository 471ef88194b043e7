#include "src/components/focus_order.h"

#include <QScrollArea>
#include <QWidget>

#include <algorithm>

#include "src/components/kit_view.h"
#include "src/components/overlay/popup_service.h"

namespace orvina {

namespace {

// Side by side (their heights overlap by more than half the smaller) reads
// left to right, else top to bottom.
bool readsBefore(const QRect& a, const QRect& b) {
    const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    if (overlap > std::min(a.height(), b.height()) / 2) return a.left() < b.left();
    return a.top() < b.top();
}

// Out of sight only because its list is scrolled elsewhere: inside the
// content of a scroll area that is itself in sight, beyond the area's view
// and in a band of it that is in sight (a view kept beyond the content's
// edge, clipped away by anything else, or under a view the list is masked
// from, does not count).
bool scrolledAway(const QWidget* view) {
    for (const QWidget* w = view; w && !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        auto* area = parent ? qobject_cast<const QScrollArea*>(parent->parentWidget()) : nullptr;
        if (area && parent == area->viewport() && w == area->widget()) {
            const QRect inContent(view->mapTo(w, QPoint(0, 0)), view->size());
            if (!w->rect().intersects(inContent)) return false;
            const QRect inViewport(view->mapTo(parent, QPoint(0, 0)), view->size());
            if (parent->rect().intersects(inViewport)) return false;
            // Scrolled to, it would lie across the viewport in its own
            // columns (or rows, for a list that scrolls sideways).
            QRect band = inViewport;
            if (inViewport.bottom() < 0 || inViewport.top() >= parent->height()) {
                band.setTop(0);
                band.setHeight(parent->height());
            }
            if (inViewport.right() < 0 || inViewport.left() >= parent->width()) {
                band.setLeft(0);
                band.setWidth(parent->width());
            }
            return regionInSight(parent).intersects(band);
        }
        if (w != view && !w->rect().intersects(QRect(view->mapTo(w, QPoint(0, 0)), view->size()))) return false;
    }
    return false;
}

void collect(QWidget* view, QList<QWidget*>& stops) {
    if (takesTabFocus(view) && (!regionInSight(view).isEmpty() || scrolledAway(view))) stops << view;
    // An insertion sort: the order is not a strict weak one.
    QList<QWidget*> children;
    for (QObject* o : view->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (!child || child->isWindow() || !child->isVisible()) continue;
        qsizetype at = children.size();
        while (at > 0 && readsBefore(child->geometry(), children[at - 1]->geometry())) --at;
        children.insert(at, child);
    }
    for (QWidget* child : children) collect(child, stops);
}

// The innermost open pop-up of the window, which keeps Tab inside it.
QWidget* focusScope(QWidget* from) {
    PopupRoute* route = PopupRoute::topmost(from->window());
    return route ? route->content() : from->window();
}

}  // namespace

QRegion regionInSight(const QWidget* view) {
    QRegion sight = view->visibleRegion();
    for (const QWidget* w = view; w && !w->isWindow() && !sight.isEmpty(); w = w->parentWidget()) {
        const QRegion mask = w->mask();
        if (!mask.isEmpty()) sight &= mask.translated(-view->mapTo(w, QPoint(0, 0)));
    }
    return sight;
}

bool outOfSight(const QWidget* view) { return !view->isWindow() && view->isVisible() && regionInSight(view).isEmpty(); }

QList<QWidget*> visualTabStops(QWidget* scope) {
    QList<QWidget*> stops;
    if (scope && scope->isVisible()) collect(scope, stops);
    return stops;
}

QWidget* nextVisualTabStop(QWidget* from, bool forward) {
    if (!from) return nullptr;
    QWidget* scope = focusScope(from);
    const QList<QWidget*> stops = visualTabStops(scope);
    if (stops.isEmpty()) return nullptr;
    qsizetype at = stops.indexOf(from);
    if (at < 0) {
        // From outside the stops (off screen, or outside the pop-up): the
        // first stop that reads after it, or the first of all.
        const QRect r(from->mapTo(from->window(), QPoint(0, 0)), from->size());
        at = forward ? -1 : 0;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            const QRect s(stops[i]->mapTo(stops[i]->window(), QPoint(0, 0)), stops[i]->size());
            if (scope->isAncestorOf(from) && readsBefore(s, r)) at = forward ? i : i + 1;
        }
    }
    const qsizetype n = stops.size();
    return stops[((forward ? at + 1 : at - 1) % n + n) % n];
}

void focusAndReveal(QWidget* view, Qt::FocusReason reason) {
    // Innermost list first, so each outer one then brings the inner into view.
    for (QWidget* w = view->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(view, 0, 0);
    view->setFocus(reason);
}

}  // namespace orvina
