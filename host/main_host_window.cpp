#include "main_host_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/window_manager/window_shape.h"
#include "platform/hotkey_service/in_app_key_area.h"

namespace orvina::host {

MainHostWindow::MainHostWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainHostWindow"));
    // The in-app hotkeys act while this window has the keyboard.
    platform::markInAppKeyArea(this, platform::InAppKeyArea::window);
    setWindowTitle(QStringLiteral("Orvina"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("EngineView"));
    // Clear, so the window's own background shows wherever the library draws nothing.
    _content->setAttribute(Qt::WA_TranslucentBackground);
    _content->setAutoFillBackground(false);
    layout->addWidget(_content);
}

void MainHostWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    platform::maskRoundedWindow(this, QRectF(rect()), kCornerRadius);
}

void MainHostWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r =
        QRectF(rect()).adjusted(kBorderWidth / 2.0, kBorderWidth / 2.0, -kBorderWidth / 2.0, -kBorderWidth / 2.0);
    QPainterPath path;
    path.addRoundedRect(r, kCornerRadius, kCornerRadius);
    // An opaque dark fill stands in for the frosted material: on a
    // compositing desktop a see-through one shows the programs behind.
    p.fillPath(path, QColor(24, 24, 26));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.05), kBorderWidth));
    p.drawPath(path);
}

void MainHostWindow::mousePressEvent(QMouseEvent* event) {
    // A press that no view of the library took arms a move of the window,
    // which starts once the pointer is dragged (a tap moves nothing).
    if (event->button() == Qt::LeftButton) {
        _drag.press(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainHostWindow::mouseMoveEvent(QMouseEvent* event) {
    if (_drag.startsMove(event->globalPosition().toPoint(), event->buttons())) {
        startMove();
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void MainHostWindow::mouseReleaseEvent(QMouseEvent* event) {
    _drag.release();
    QWidget::mouseReleaseEvent(event);
}

bool MainHostWindow::startMove() { return windowHandle() && windowHandle()->startSystemMove(); }

}  // namespace orvina::host
