#include "tests/app/accessibility/window_audit.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QScreen>
#include <QTest>

#include <algorithm>

#include "src/components/boxes/type_box.h"
#include "src/components/popup_button/custom_macos_popup_button.h"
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
    if (!showing) return;
    for (const AtspiTree* child : visualChildren(tree)) inspect(*child, visible, values, f, visualStops);
}

// The Tab chain from the focus widget round to it again: each stop's place
// when the tree was read (or now, for a view made since) and its class.
QList<std::pair<QRect, QString>> tabChain(QWidget* window, const QHash<const QWidget*, QRect>& places,
                                          QStringList& stuck) {
    QList<std::pair<QRect, QString>> chain;
    window->activateWindow();
    QApplication::setActiveWindow(window);
    (void)waitUntil([&] { return QApplication::activeWindow() == window; }, 2000);
    if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != window) {
        QTest::keyClick(window, Qt::Key_Tab);
        drainEvents();
    }
    QWidget* first = QApplication::focusWidget();
    if (!first) return chain;
    QWidget* at = first;
    for (int step = 0; step < 200; ++step) {
        chain.push_back({places.value(at, globalRect(at)), QString::fromLatin1(at->metaObject()->className())});
        QTest::keyClick(at, Qt::Key_Tab);
        drainEvents();
        QWidget* next = QApplication::focusWidget();
        if (!next || next == first) break;
        if (next == at) {
            stuck << QStringLiteral("Tab stays in ") + QString::fromLatin1(at->metaObject()->className());
            break;
        }
        at = next;
    }
    return chain;
}

}  // namespace

QString WindowFindings::row(const QString& window) const {
    return QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |")
        .arg(window, -22)
        .arg(badTopLevels.size())
        .arg(offScreen.size())
        .arg(unnamed.size())
        .arg(outsideTab.size())
        .arg(outOfOrder.size())
        .arg(tabStops.size());
}

WindowFindings auditWindows(AtspiClient& client, QWidget* window, const QList<ShownValue>& values) {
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
    QList<AtspiNode> visualStops;
    for (const AtspiRef& top : client.children(*app)) {
        const AtspiTree tree = client.tree(top);
        if (!tree.node.hasState(AtspiClient::kStateShowing)) continue;
        if ((tree.node.role != QStringLiteral("frame") && tree.node.role != QStringLiteral("dialog")) ||
            tree.node.name.trimmed().isEmpty())
            f.badTopLevels << describe(tree.node);
        inspect(tree, screen, values, f, visualStops);
    }

    const auto chain = tabChain(window, places, f.outOfOrder);
    // Each focus widget is the stop of the same rectangle (a kit field's
    // editor and its frame may share one).
    QList<int> order;
    QList<bool> reached(visualStops.size(), false);
    for (const auto& [r, className] : chain) {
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

QList<ShownValue> kitShownValues(const QWidget* root) {
    QList<ShownValue> values;
    for (const auto* popup : root->findChildren<CustomMacosPopupButton*>())
        if (popup->chip()) values.push_back({globalRect(popup->chip()), popup->label()});
    for (const auto* field : root->findChildren<MacosTextField*>()) {
        values.push_back({globalRect(field->editor()), field->placeholderText()});
        values.push_back({globalRect(field->editor()), field->text()});
    }
    for (const auto* combo : root->findChildren<QComboBox*>())
        values.push_back({globalRect(combo), combo->currentText()});
    values.removeIf([](const ShownValue& v) { return v.text.trimmed().isEmpty(); });
    return values;
}

}  // namespace orvina::test
