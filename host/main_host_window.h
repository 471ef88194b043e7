#pragma once

#include <QWidget>

namespace orvina::host {

// The host's main window: frameless, translucent, always on top, hidden at
// launch. The library's view tree is built into its content view.
class MainHostWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainHostWindow(QWidget* parent = nullptr);

    QWidget* contentView() const { return _content; }

private:
    QWidget* _content;
};

}  // namespace orvina::host
