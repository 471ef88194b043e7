#pragma once

#include <QWidget>

#include "platform/window_manager/drag_gesture.h"

namespace orvina::host {

// The host's main window: frameless, translucent with rounded corners and a
// faint border, on the floating level, moved by dragging its background
// (past the drag distance: a tap on it moves nothing). It
// is hidden at launch; the library shows it. The library's view tree is
// built into its content view.
class MainHostWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 16;
    static constexpr int kBorderWidth = 2;

    explicit MainHostWindow(QWidget* parent = nullptr);

    QWidget* contentView() const { return _content; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Hands the move to the window manager (a test records it instead).
    virtual bool startMove();

private:
    QWidget* _content;
    platform::DragGesture _drag;
};

}  // namespace orvina::host
