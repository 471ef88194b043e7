#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace orvina::platform {

// Where setAlignment puts the window inside the screen's available area.
enum class WindowAlignment {
    topLeft,
    topCenter,
    topRight,
    centerLeft,
    center,
    centerRight,
    bottomLeft,
    bottomCenter,
    bottomRight
};

enum class TitleBarStyle { normal, hidden };

enum class WindowBrightness { light, dark };

// What waitUntilReadyToShow applies before it calls back.
struct WindowOptions {
    std::optional<QSizeF> size;
    std::optional<QSizeF> minimumSize;
    std::optional<QSizeF> maximumSize;
    bool center = false;
    std::optional<bool> alwaysOnTop;
    std::optional<TitleBarStyle> titleBarStyle;
    bool windowButtonVisibility = true;
    std::optional<bool> skipTaskbar;
};

// A window command that could not be carried out (the window is gone, or a
// test told the fake to fail).
class WindowManagerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The library's handle on the one native window it shapes. Commands take
// effect at once, in the order given; a command that cannot be carried out
// throws WindowManagerError. Sizes and positions are logical pixels with the
// origin at the top left of the virtual desktop.
class WindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowManager() override = default;

    virtual void ensureInitialized() = 0;
    // Applies the options in a fixed order (title bar, leave full screen,
    // maximised and minimised states, size, centre, limits, on top, taskbar)
    // and then runs ready.
    virtual void waitUntilReadyToShow(const WindowOptions& options, const std::function<void()>& ready);

    virtual void setSize(QSizeF size) = 0;
    virtual void setPosition(QPointF position) = 0;
    virtual void setMinimumSize(QSizeF size) = 0;
    virtual void setMaximumSize(QSizeF size) = 0;
    virtual void setAlignment(WindowAlignment alignment, bool animate) = 0;
    virtual void center(bool animate) = 0;
    virtual void setAlwaysOnTop(bool on) = 0;
    virtual void setClosable(bool on) = 0;
    virtual void setMinimizable(bool on) = 0;
    virtual void setMaximizable(bool on) = 0;
    virtual void setResizable(bool on) = 0;
    virtual void setHasShadow(bool on) = 0;
    virtual void setSkipTaskbar(bool on) = 0;
    virtual void setPreventClose(bool on) = 0;
    virtual void setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) = 0;
    virtual void setBrightness(WindowBrightness brightness) = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void restore() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void blur() = 0;
    // Starts moving the window with the pointer (the drag area's press).
    virtual void startDragging() = 0;
    // Closes the window for good and ends the application.
    virtual void destroy() = 0;

    virtual QPointF position() const = 0;
    virtual QSizeF size() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isFocused() const = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isFullScreen() const = 0;
    virtual bool isAlwaysOnTop() const = 0;
    virtual bool isPreventClose() const = 0;

signals:
    void moved();
    void resized();
    void focused();
    void blurred();
    // The user asked to close the window (its close control or the window
    // system); while prevent-close is on, the window stays.
    void closeRequested();
};

// Text forms used in diagnostics and command logs.
QString toString(WindowAlignment alignment);
QString toString(TitleBarStyle style);
QString toString(WindowBrightness brightness);

}  // namespace orvina::platform
