#include "main_host_window.h"

#include <QVBoxLayout>

namespace orvina::host {

MainHostWindow::MainHostWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainHostWindow"));
    setWindowTitle(QStringLiteral("Orvina"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("EngineView"));
    layout->addWidget(_content);
}

}  // namespace orvina::host
