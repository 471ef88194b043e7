#pragma once

#include <QWidget>

namespace orvina::host {

// The host's main window: frameless, translucent with rounded corners and a
// faint border, on the floating level, moved by dragging its background. It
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
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _content;
};

}  // namespace orvina::host
