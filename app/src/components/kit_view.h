#pragma once

#include <QLabel>
#include <QRgb>
#include <QWidget>

#include <functional>

#include "src/constants/kit_style.h"

class QPainter;

namespace orvina {

// A rounded box with an optional 1-px (or wider) border inside its edge.
void paintKitBox(QPainter& p, const QRectF& rect, QRgb fill, QRgb border, qreal radius, qreal borderWidth = 1.0);

// A one-line label in one of the kit's text cuts; its height is the cut's
// line height.
QLabel* makeKitLabel(const QString& text, kit::TextRole role, QWidget* parent = nullptr);
void applyTextRole(QLabel* label, kit::TextRole role);

// Base of the kit's button-like views: one hover flag (false at creation, set
// on pointer enter, cleared on exit, never stored) and a tap that runs on a
// left-button release inside the view, wherever the pointer is over it.
class KitTappable : public QWidget {
    Q_OBJECT
public:
    bool isHovered() const { return _hovered; }
    bool hasTapAction() const { return static_cast<bool>(_onTap); }
    // Runs the tap action as a click would.
    void tap();

protected:
    KitTappable(std::function<void()> onTap, bool tracksHover, QWidget* parent);
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Called after the hover flag changed; repaints by default.
    virtual void hoverChanged() { update(); }

    std::function<void()> _onTap;

private:
    bool _tracksHover;
    bool _hovered = false;
    bool _pressed = false;
};

}  // namespace orvina
