#include "src/components/activity_indicator.h"

#include <QPainter>

namespace orvina {

using namespace std::chrono_literals;

namespace {
constexpr int kTicks = 12;
}  // namespace

ActivityIndicator::ActivityIndicator(platform::Clock& clock, int radius, QWidget* parent)
    : QWidget(parent), _clock(clock), _radius(radius) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const qreal inner = _radius * 0.45;
    QPen pen(Qt::white);
    pen.setCapStyle(Qt::RoundCap);
    pen.setWidthF(qMax(2.0, _radius / 7.0));
    for (int i = 0; i < kTicks; ++i) {
        // The tick at the phase is the brightest; those behind it fade out.
        const int age = (_phase - i + kTicks) % kTicks;
        QColor c(Qt::white);
        c.setAlphaF(1.0 - 0.75 * age / (kTicks - 1));
        pen.setColor(c);
        p.setPen(pen);
        p.save();
        p.rotate(360.0 * i / kTicks);
        p.drawLine(QPointF(0, -inner), QPointF(0, -(_radius - pen.widthF() / 2)));
        p.restore();
    }
}

void ActivityIndicator::showEvent(QShowEvent*) {
    _timer.cancel();
    step();
}

void ActivityIndicator::hideEvent(QHideEvent*) { _timer.cancel(); }

void ActivityIndicator::step() {
    _phase = (_phase + 1) % kTicks;
    update();
    _timer = _clock.after(80ms, this, [this] { step(); });
}

}  // namespace orvina
