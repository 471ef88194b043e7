#include "kit_gallery.h"

#include <QApplication>
#include <QStandardPaths>

namespace orvina::test {

QDir screenshotDir() {
    QString path = qEnvironmentVariable("ORVINA_SCREENSHOT_DIR");
    if (path.isEmpty()) path = QDir::temp().filePath(QStringLiteral("orvina-screenshots"));
    QDir().mkpath(path);
    return QDir(path);
}

QImage saveScreenshot(QWidget* window, const QString& name) {
    window->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(screenshotDir().filePath(name + QStringLiteral(".png")));
    return image;
}

}  // namespace orvina::test
