#pragma once

#include <QWidget>

#include <functional>

#include "src/components/buttons/button_chip.h"

namespace orvina {

class WindowFeaturesController;

// The widest a bubble may be: 0.6 of the saved main-window width, and no
// wider than the chat column leaves while the thread settings panel is open.
int bubbleMaxWidth(const WindowFeaturesController& window);

// A ghost chip with a label and one key cap per entry of keys.
ButtonChip* ghostChip(const QString& label, const QStringList& keys, std::function<void()> onTap,
                      QWidget* icon = nullptr);

// The rounded frame of a bubble or edit box, painted behind its children.
class BubbleFrame : public QWidget {
    Q_OBJECT
public:
    BubbleFrame(QRgb fill, QRgb border, qreal borderWidth = 1, int radius = 12, QWidget* parent = nullptr);
    void setBorder(QRgb border, qreal width);
    QRgb borderColor() const { return _border; }
    qreal borderWidth() const { return _borderWidth; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRgb _fill;
    QRgb _border;
    qreal _borderWidth;
    int _radius;
};

}  // namespace orvina
