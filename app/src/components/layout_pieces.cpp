#include "src/components/layout_pieces.h"

#include <QPainter>

namespace orvina {

ConditionalWidget::ConditionalWidget(QWidget* first, QWidget* second, bool condition, QWidget* parent)
    : QWidget(parent),
      _first(first ? first : new QWidget),
      _second(second ? second : new QWidget),
      _condition(condition) {
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _stack->addWidget(_first);
    _stack->addWidget(_second);
    _stack->setCurrentWidget(_condition ? _first : _second);
}

void ConditionalWidget::setCondition(bool condition) {
    _condition = condition;
    _stack->setCurrentWidget(_condition ? _first : _second);
}

LineWidget::LineWidget(int verticalMargin, QRgb color, QWidget* parent)
    : QWidget(parent), _margin(verticalMargin), _color(color) {
    setFixedHeight(1 + 2 * verticalMargin);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, _margin, width(), 1), QColor::fromRgba(_color));
}

TooltipWidget::TooltipWidget(QString text, bool visible, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _visible(visible) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TooltipWidget::setNoticeVisible(bool visible) {
    if (visible == _visible) return;
    _visible = visible;
    update();
}

QRect TooltipWidget::noticeRect() const { return QRect((width() - 130) / 2, 10, 130, 30); }

void TooltipWidget::paintEvent(QPaintEvent*) {
    if (!_visible) return;
    QPainter p(this);
    const QRectF box = noticeRect();
    paintKitBox(p, box, kit::kClear, kit::kFaint, 0, 2);
    const auto style = kit::textStyle(kit::TextRole::small);
    p.setFont(style.font);
    p.setPen(QColor::fromRgba(style.color));
    p.drawText(box, Qt::AlignCenter, _text);
    // The faint fill and the dark edge lie in front of the text.
    paintKitBox(p, box, kit::kFaint, kit::darkAt(0xCC), 0);
}

}  // namespace orvina
