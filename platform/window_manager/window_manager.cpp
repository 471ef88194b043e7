#include "platform/window_manager/window_manager.h"

namespace orvina::platform {

void WindowManager::waitUntilReadyToShow(const WindowOptions& options, const std::function<void()>& ready) {
    if (options.titleBarStyle) setTitleBarStyle(*options.titleBarStyle, options.windowButtonVisibility);
    if (isFullScreen()) setFullScreen(false);
    if (isMaximized()) unmaximize();
    if (isMinimized()) restore();
    if (options.size) setSize(*options.size);
    if (options.center) center(false);
    if (options.minimumSize) setMinimumSize(*options.minimumSize);
    if (options.maximumSize) setMaximumSize(*options.maximumSize);
    if (options.alwaysOnTop) setAlwaysOnTop(*options.alwaysOnTop);
    if (options.skipTaskbar) setSkipTaskbar(*options.skipTaskbar);
    if (ready) ready();
}

QString toString(WindowAlignment alignment) {
    switch (alignment) {
    case WindowAlignment::topLeft: return QStringLiteral("topLeft");
    case WindowAlignment::topCenter: return QStringLiteral("topCenter");
    case WindowAlignment::topRight: return QStringLiteral("topRight");
    case WindowAlignment::centerLeft: return QStringLiteral("centerLeft");
    case WindowAlignment::center: return QStringLiteral("center");
    case WindowAlignment::centerRight: return QStringLiteral("centerRight");
    case WindowAlignment::bottomLeft: return QStringLiteral("bottomLeft");
    case WindowAlignment::bottomCenter: return QStringLiteral("bottomCenter");
    case WindowAlignment::bottomRight: return QStringLiteral("bottomRight");
    }
    return {};
}

QString toString(TitleBarStyle style) {
    return style == TitleBarStyle::hidden ? QStringLiteral("hidden") : QStringLiteral("normal");
}

QString toString(WindowBrightness brightness) {
    return brightness == WindowBrightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

}  // namespace orvina::platform
