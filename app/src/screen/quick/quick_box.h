#pragma once

#include <QPainter>
#include <QWidget>

#include "src/components/kit_view.h"

namespace orvina {

// The quick window's boxes: a fill and a 1-px border, radius 12.
class QuickBox : public QWidget {
public:
    QuickBox(QRgb fill, QRgb border, QWidget* parent = nullptr) : QWidget(parent), _fill(fill), _border(border) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintKitBox(p, rect(), _fill, _border, kit::kBoxRadius);
    }

private:
    QRgb _fill;
    QRgb _border;
};

}  // namespace orvina
