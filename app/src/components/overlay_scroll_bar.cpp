#include "src/components/overlay_scroll_bar.h"

#include "src/components/kit_view.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

namespace orvina {

namespace {

constexpr int kBarWidth = 6;
constexpr int kBarInset = 2;  // from the area's right edge, top and bottom

// Keeps the overlay bar at the area's right edge.
class OverlayPlacement : public QObject {
public:
    OverlayPlacement(QAbstractScrollArea* area, QScrollBar* bar) : QObject(bar), _area(area), _bar(bar) {
        area->installEventFilter(this);
        place();
    }
    void place() {
        const QRect r = _area->rect();
        _bar->setGeometry(r.right() + 1 - kBarWidth - kBarInset, r.top() + kBarInset, kBarWidth,
                          qMax(0, r.height() - 2 * kBarInset));
        _bar->raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _area && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
        return false;
    }

private:
    QAbstractScrollArea* _area;
    QScrollBar* _bar;
};

}  // namespace

QString thinScrollBarStyleSheet() {
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 40); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 70); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

void useOverlayScrollBar(QAbstractScrollArea* area) {
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* own = area->verticalScrollBar();
    auto* bar = new QScrollBar(Qt::Vertical, area);
    bar->setObjectName(QStringLiteral("OverlayScrollBar"));
    bar->setStyleSheet(thinScrollBarStyleSheet());
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setCursor(Qt::ArrowCursor);
    auto follow = [own, bar] {
        bar->setRange(own->minimum(), own->maximum());
        bar->setPageStep(own->pageStep());
        bar->setSingleStep(own->singleStep());
        bar->setValue(own->value());
        bar->setVisible(own->maximum() > own->minimum());
    };
    QObject::connect(own, &QScrollBar::rangeChanged, bar, follow);
    QObject::connect(own, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    QObject::connect(bar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    follow();
    new OverlayPlacement(area, bar);
    // A list that takes Tab (its arrow keys scroll it) shows the ring then.
    showKitFocusRing(area);
}

}  // namespace orvina
