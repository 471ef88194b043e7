#pragma once

#include <QDir>
#include <QImage>
#include <QWidget>

namespace orvina::test {

// Where screenshots go: $ORVINA_SCREENSHOT_DIR when set (scripts/screenshots
// sets it), else a folder under the system's temporary directory.
QDir screenshotDir();
// Renders a shown top-level window to a PNG named name.png there and returns the image.
QImage saveScreenshot(QWidget* window, const QString& name);

}  // namespace orvina::test
