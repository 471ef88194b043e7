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

namespace {

// Stands in until the program installs the real layer: every command fails.
class NoWindowManager final : public WindowManager {
public:
    [[noreturn]] static void fail() { throw WindowManagerError("no window manager is installed"); }
    void ensureInitialized() override { fail(); }
    void waitUntilReadyToShow(const WindowOptions&, const std::function<void()>&) override { fail(); }
    void setSize(QSizeF) override { fail(); }
    void setPosition(QPointF) override { fail(); }
    void setMinimumSize(QSizeF) override { fail(); }
    void setMaximumSize(QSizeF) override { fail(); }
    void setAlignment(WindowAlignment, bool) override { fail(); }
    void center(bool) override { fail(); }
    void setAlwaysOnTop(bool) override { fail(); }
    void setClosable(bool) override { fail(); }
    void setMinimizable(bool) override { fail(); }
    void setMaximizable(bool) override { fail(); }
    void setResizable(bool) override { fail(); }
    void setHasShadow(bool) override { fail(); }
    void setSkipTaskbar(bool) override { fail(); }
    void setPreventClose(bool) override { fail(); }
    void setTitleBarStyle(TitleBarStyle, bool) override { fail(); }
    void setBrightness(WindowBrightness) override { fail(); }
    void setFullScreen(bool) override { fail(); }
    void maximize() override { fail(); }
    void unmaximize() override { fail(); }
    void restore() override { fail(); }
    void show() override { fail(); }
    void hide() override { fail(); }
    void focus() override { fail(); }
    void blur() override { fail(); }
    void startDragging() override { fail(); }
    void destroy() override { fail(); }
    QPointF position() const override { fail(); }
    QSizeF size() const override { fail(); }
    bool isVisible() const override { fail(); }
    bool isFocused() const override { fail(); }
    bool isMaximized() const override { fail(); }
    bool isMinimized() const override { fail(); }
    bool isFullScreen() const override { fail(); }
    bool isAlwaysOnTop() const override { fail(); }
    bool isPreventClose() const override { fail(); }
};

WindowManager* gManager = nullptr;

}  // namespace

WindowManager& windowManager() {
    static NoWindowManager none;
    return gManager ? *gManager : none;
}

void setWindowManager(WindowManager* manager) { gManager = manager; }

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
