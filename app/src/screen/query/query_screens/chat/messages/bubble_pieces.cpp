#include "src/screen/query/query_screens/chat/messages/bubble_pieces.h"

#include <QPainter>

#include "src/components/kit_view.h"
#include "src/model/window_features/window_features_controller.h"

namespace orvina {

int bubbleMaxWidth(const WindowFeaturesController& window) {
    const double width = window.localSizePositionSettings.queryWidth;
    return int((width > 0 ? width : 760) * 0.6);
}

ButtonChip* ghostChip(const QString& label, const QStringList& keys, std::function<void()> onTap, QWidget* icon) {
    QList<QWidget*> caps;
    for (const QString& key : keys) caps << new HotkeyBox(key);
    auto* chip = new ButtonChip({.onTap = std::move(onTap),
                                 .leadingIcon = icon,
                                 .label = label,
                                 .keyCaps = caps,
                                 .theme = ButtonChipTheme::ghost});
    chip->setAccessibleName(label.trimmed());
    return chip;
}

BubbleFrame::BubbleFrame(QRgb fill, QRgb border, qreal borderWidth, int radius, QWidget* parent)
    : QWidget(parent), _fill(fill), _border(border), _borderWidth(borderWidth), _radius(radius) {}

void BubbleFrame::setBorder(QRgb border, qreal width) {
    _border = border;
    _borderWidth = width;
    update();
}

void BubbleFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitBox(p, QRectF(rect()), _fill, _border, _radius, _borderWidth);
}

}  // namespace orvina
