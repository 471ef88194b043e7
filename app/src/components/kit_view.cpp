#include "src/components/kit_view.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "src/components/kit_accessible.h"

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
        const qreal half = borderWidth / 2;
        QPen pen(QColor::fromRgba(border), borderWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect.adjusted(half, half, -half, -half), qMax<qreal>(0, radius - half), qMax<qreal>(0, radius - half));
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

KitTappable::KitTappable(std::function<void()> onTap, bool tracksHover, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)), _tracksHover(tracksHover) {
    setAttribute(Qt::WA_Hover);
    ensureKitAccessibility();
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
