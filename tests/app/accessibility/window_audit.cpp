#include "tests/app/accessibility/window_audit.h"

#include <QAccessible>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <algorithm>

#include "tests/support/qt_wait.h"

namespace orvina::test {

namespace {

// Text to read, which may take a click's focus to select from.
const QStringList kTextRoles = {QStringLiteral("label"), QStringLiteral("static")};

QString describe(const AtspiNode& n) { return n.role + QStringLiteral(" '") + n.name + QLatin1Char('\''); }

bool focusable(const AtspiNode& n) {
    return n.hasState(AtspiClient::kStateFocusable) && n.hasState(AtspiClient::kStateShowing) &&
           n.hasState(AtspiClient::kStateEnabled);
}

// Children in the order the eye reads them: side by side left to right,
// else top to bottom. An insertion sort, as the order is not a strict one.
QList<const AtspiTree*> visualChildren(const AtspiTree& tree) {
    QList<const AtspiTree*> out;
    const auto before = [](const QRect& a, const QRect& b) {
        const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
        if (overlap > std::min(a.height(), b.height()) / 2) return a.left() < b.left();
        return a.top() < b.top();
    };
    for (const AtspiTree& child : tree.children) {
        int at = int(out.size());
        while (at > 0 && before(child.node.extents, out[at - 1]->node.extents)) --at;
        out.insert(at, &child);
    }
    return out;
}

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// Walks the tree: what is showing off screen, what is focusable (in visual
// order) and what of it has no name of its own.
void inspect(const AtspiTree& tree, const QRect& clip, const QList<ShownValue>& values, WindowFindings& f,
             QList<AtspiNode>& visualStops) {
    const AtspiNode& n = tree.node;
    const bool showing = n.hasState(AtspiClient::kStateShowing);
    const QRect visible = n.extents.intersected(clip);
    if (showing && visible.isEmpty() && (focusable(n) || !n.name.isEmpty())) f.offScreen << describe(n);
    if (focusable(n) && !visible.isEmpty()) {
        visualStops << n;
        const QString name = n.name.trimmed();
        const bool byValue = std::any_of(values.begin(), values.end(), [&](const ShownValue& v) {
            return v.control == n.extents && v.text.trimmed() == name;
        });
        if (name.isEmpty() || byValue) {
            const QWidget* at = nullptr;
            for (QWidget* w : QApplication::allWidgets())
                if (w->isVisible() && w->focusPolicy() != Qt::NoFocus && globalRect(w) == n.extents) at = w;
            f.unnamed << describe(n) + (at ? QStringLiteral(" (") + QString::fromLatin1(at->metaObject()->className()) +
                                                 QLatin1Char(')')
                                           : QString());
        }
    }
    // What a hidden or scrolled-away view holds is looked at too: a child
    // that reports showing there is as wrong as its parent would be.
    for (const AtspiTree* child : visualChildren(tree))
        inspect(*child, showing ? visible : QRect(), values, f, visualStops);
}

// Where the ring of view is drawn: the view, or the closest box round it
// that is little larger (a text field round its editor), so a neighbour's
// ring just outside it is left out.
QRect ringArea(const QWidget* view) {
    const QWidget* window = view->window();
    const QRect own(view->mapTo(window, QPoint(0, 0)), view->size());
    QRect area = own;
    int depth = 0;
    for (const QWidget* w = view->parentWidget(); w && w != window && depth < 5; w = w->parentWidget(), ++depth) {
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!own.adjusted(-40, -16, 40, 16).contains(r)) break;
        // A box that holds another stop would show that stop's ring too.
        const auto inside = w->findChildren<QWidget*>();
        const auto other = std::find_if(inside.begin(), inside.end(), [&](const QWidget* o) {
            return o != view && !o->isAncestorOf(view) && !view->isAncestorOf(o) && o->isVisible() &&
                   (o->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
        });
        if (other != inside.end()) break;
        area = r;
    }
    return area;
}

QImage around(const QWidget* view) {
    return view->window()->grab(ringArea(view)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixels near the ring's colour in an image.
int ringPixels(const QImage& image, QRgb ring) {
    const auto near = [](int a, int b) { return std::abs(a - b) <= 40; };
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (near(qRed(p), qRed(ring)) && near(qGreen(p), qGreen(ring)) && near(qBlue(p), qBlue(ring))) ++n;
        }
    return n;
}

// Whether a reader is told of the view as the keys reach it: Qt's
// interface for it is a focusable control on screen.
bool toldToReaders(QWidget* view) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    if (!iface) return false;
    const QAccessible::State s = iface->state();
    return s.focusable && !s.invisible && !s.offscreen;
}

// The chain from the current stop round to it again: each stop's place
// when the tree was read (or now, for a view made since), its class,
// whether a reader is told of it and whether its ring showed.
struct Stop {
    QRect place;
    QString className;
    bool told = true;
    bool ringShown = true;
};
QList<Stop> keyChain(QWidget* window, const KeyWalk& keys, const QHash<const QWidget*, QRect>& places,
                     QStringList& stuck) {
    QList<Stop> chain;
    const auto current = [&]() -> QWidget* { return keys.current ? keys.current() : window->focusWidget(); };
    if (keys.activate) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        (void)waitUntil([&] { return QApplication::activeWindow() == window; }, 2000);
        if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != window) {
            QTest::keyClick(window, Qt::Key_Tab);
            drainEvents();
        }
    }
    QPointer<QWidget> first = current();
    if (!first) return chain;
    QPointer<QWidget> at = first;
    const QString dump = qEnvironmentVariable("ORVINA_RING_DUMP");
    for (int step = 0; step < 200; ++step) {
        chain.push_back(
            {places.value(at, globalRect(at)), QString::fromLatin1(at->metaObject()->className()), toldToReaders(at)});
        const QImage focused = keys.ringColour ? around(at) : QImage();
        if (keys.next)
            keys.next();
        else
            QTest::keyClick(at, Qt::Key_Tab);
        drainEvents();
        QWidget* next = current();
        // A 2-px ring round the control gives about 4 (w + h) pixels of its
        // colour, far more than the colour's other uses in it add.
        if (keys.ringColour && at && next != at) {
            const QImage unfocused = around(at);
            chain.back().ringShown = ringPixels(focused, *keys.ringColour) - ringPixels(unfocused, *keys.ringColour) >=
                                     ringArea(at).width() + ringArea(at).height();
            if (!chain.back().ringShown && !dump.isEmpty()) {
                static int saved = 0;
                const QString name = QStringLiteral("/%1-%2").arg(++saved).arg(chain.back().className);
                focused.save(dump + name + QStringLiteral("-focused.png"));
                unfocused.save(dump + name + QStringLiteral("-unfocused.png"));
                window->grab().save(dump + name + QStringLiteral("-window.png"));
            }
        }
        if (next == first && keys.ringColour && chain.size() > 1) {
            // The first stop had its focus from the window, not from the
            // keys: its ring is judged now that Tab brought the focus back.
            const QImage back = around(first);
            if (keys.next)
                keys.next();
            else
                QTest::keyClick(first, Qt::Key_Tab);
            drainEvents();
            chain.front().ringShown =
                ringPixels(back, *keys.ringColour) - ringPixels(around(first), *keys.ringColour) >=
                ringArea(first).width() + ringArea(first).height();
        }
        if (!next || next == first) break;
        if (next == at) {
            stuck << QStringLiteral("the keys stay in ") + QString::fromLatin1(at->metaObject()->className());
            break;
        }
        at = next;
    }
    return chain;
}

}  // namespace

QString WindowFindings::row(const QString& window) const {
    return QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9 |")
        .arg(window, -22)
        .arg(badTopLevels.size())
        .arg(offScreen.size())
        .arg(unnamed.size())
        .arg(outsideTab.size())
        .arg(outOfOrder.size())
        .arg(silentStops.size())
        .arg(noRing.size())
        .arg(tabStops.size());
}

QString WindowFindings::faultReport() const {
    QStringList out;
    const auto column = [&](const char* name, const QStringList& items, bool withChain) {
        if (items.isEmpty()) return;
        QString line = QLatin1String(name) + QStringLiteral(": ") + items.join(QStringLiteral("; "));
        if (withChain) line += QStringLiteral("\n  chain: ") + tabStops.join(QStringLiteral("; "));
        out << line;
    };
    column("top level", badTopLevels, false);
    column("off screen", offScreen, false);
    column("unnamed", unnamed, false);
    column("outside Tab", outsideTab, true);
    column("out of order", outOfOrder, true);
    column("silent stops", silentStops, false);
    column("no ring", noRing, false);
    return out.join(QLatin1Char('\n'));
}

QString findingsHeading() {
    return QStringLiteral(
        "| window | top level | off screen | unnamed | outside Tab | out of order | silent stops | no ring | Tab stops |");
}

WindowFindings auditWindows(AtspiClient& client, QWidget* window, const QList<ShownValue>& values,
                            const KeyWalk& keys) {
    WindowFindings f;
    drainEvents();
    const auto app = client.ownApplication();
    if (!app) {
        f.badTopLevels << QStringLiteral("the program is not on the accessibility bus");
        return f;
    }
    // Where each view is while the tree is read (lists scroll as Tab moves
    // through them, so the focused views are found by these places).
    QHash<const QWidget*, QRect> places;
    for (const QWidget* w : window->findChildren<QWidget*>()) places.insert(w, globalRect(w));
    places.insert(window, globalRect(window));
    const QRect screen = window->screen() ? window->screen()->geometry() : QRect(0, 0, 1 << 15, 1 << 15);
    // Every showing top level is read; the stops are those of the walked
    // window (a panel under it, such as the selection bar under the prompt
    // menu, has its keys again only once the walked one closes).
    QList<AtspiNode> visualStops, walkedStops;
    bool walkedFound = false;
    for (const AtspiRef& top : client.children(*app)) {
        const AtspiTree tree = client.tree(top);
        if (!tree.node.hasState(AtspiClient::kStateShowing)) continue;
        if ((tree.node.role != QStringLiteral("frame") && tree.node.role != QStringLiteral("dialog")) ||
            tree.node.name.trimmed().isEmpty())
            f.badTopLevels << describe(tree.node);
        QList<AtspiNode> stops;
        inspect(tree, screen, values, f, stops);
        visualStops << stops;
        if (tree.node.extents == globalRect(window)) {
            walkedFound = true;
            walkedStops << stops;
        }
    }
    if (walkedFound) visualStops = walkedStops;

    const auto chain = keyChain(window, keys, places, f.outOfOrder);
    // Each focus widget is the stop of the same rectangle (a kit field's
    // editor and its frame may share one).
    QList<int> order;
    QList<bool> reached(visualStops.size(), false);
    for (const QWidget* holder : keys.holdingKeys)
        for (int i = 0; i < visualStops.size(); ++i)
            if (visualStops[i].extents == places.value(holder, globalRect(holder))) reached[i] = true;
    for (const auto& [r, className, told, ringShown] : chain) {
        int index = -1;
        for (int i = 0; i < visualStops.size(); ++i) {
            if (visualStops[i].extents != r) continue;
            reached[i] = true;
            if (index < 0) index = i;
        }
        f.tabStops
            << (index >= 0
                    ? describe(visualStops[index])
                    : QStringLiteral("(%1 at %2,%3 has no accessible stop)").arg(className).arg(r.x()).arg(r.y()));
        if (index >= 0) order << index;
        if (!told) f.silentStops << f.tabStops.last();
        if (!ringShown) f.noRing << f.tabStops.last();
    }
    for (int i = 0; i < visualStops.size(); ++i)
        if (!reached[i] && !kTextRoles.contains(visualStops[i].role)) f.outsideTab << describe(visualStops[i]);

    // Start the round at the first stop in visual order, then keep the
    // longest run that rises; what falls outside it is out of order.
    if (!order.isEmpty()) {
        std::rotate(order.begin(), std::min_element(order.begin(), order.end()), order.end());
        QList<int> best(order.size(), 1), prev(order.size(), -1);
        for (int i = 0; i < order.size(); ++i)
            for (int j = 0; j < i; ++j)
                if (order[j] < order[i] && best[j] + 1 > best[i]) {
                    best[i] = best[j] + 1;
                    prev[i] = j;
                }
        int end = int(std::max_element(best.begin(), best.end()) - best.begin());
        QList<bool> inRun(order.size(), false);
        for (int i = end; i >= 0; i = prev[i]) inRun[i] = true;
        for (int i = 0; i < order.size(); ++i)
            if (!inRun[i]) f.outOfOrder << describe(visualStops[order[i]]);
    }
    return f;
}

}  // namespace orvina::test
