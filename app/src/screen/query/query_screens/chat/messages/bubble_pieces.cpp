#include "src/screen/query/query_screens/chat/messages/bubble_pieces.h"

#include <QPaintEvent>
#include <QPainter>

#include "src/components/kit_view.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"

namespace orvina {

namespace {

// The rows' insets in the list (12 each side) and a row's own margins
// around its bubble (36 in all); the scroll bar lies over the right inset.
constexpr int kColumnClearance = 2 * 12 + 36;

}  // namespace

int bubbleMaxWidth(const WindowFeaturesController& window) {
    const double saved = window.localSizePositionSettings.queryWidth;
    const double width = saved > 0 ? saved : 760;
    const int widest = int(width * 0.6);
    if (!window.windowFeatures.indexModel->isThreadSettingsVisible) return widest;
    // The thread settings panel leaves the chat column 360 narrower: the
    // bubble stays inside it.
    return qMax(0, qMin(widest, int(width) - ChatScreen::kSettingsPanelAllowance - kColumnClearance));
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
    // Set again at every update of a streaming answer: repainting the whole
    // bubble then would cost a paint of all of it per update.
    if (border == _border && width == _borderWidth) return;
    _border = border;
    _borderWidth = width;
    update();
}

void BubbleFrame::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // A long answer's bubble is far taller than what is repainted: the box
    // is drawn cut to a little more than the repainted rows, its cut ends'
    // corners outside them and clipped away, so the pixels are the same and
    // the fill costs the repainted height, not the bubble's.
    QRectF box(rect());
    const QRect dirty = event->rect();
    const qreal reach = _radius + _borderWidth + 2;
    if (dirty.top() - reach > box.top()) box.setTop(dirty.top() - reach);
    if (dirty.bottom() + 1 + reach < box.bottom()) box.setBottom(dirty.bottom() + 1 + reach);
    p.setClipRect(dirty);
    paintKitBox(p, box, _fill, _border, _radius, _borderWidth);
}

}  // namespace orvina
