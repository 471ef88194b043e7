#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "platform/core/clock.h"
#include "platform/window_manager/window_manager.h"

namespace orvina::platform {

// Asks where the program's tray icon is on the desktop (global, logical
// coordinates; an empty rectangle while there is none, or the desktop does
// not say). The host hands it over; unset: no tray icon.
using TrayIconArea = std::function<QRect()>;

// The part of workArea clear of the panel that holds a tray icon at icon: the
// area is cut at the icon's far side from the edge it is nearest to, so a
// window aligned to that edge comes beside the panel, not over it. A tray
// that sets no work area of its own (a panel without struts) is common on
// X11. workArea itself when the icon is empty or outside it.
QRect clearOfTrayIcon(const QRect& workArea, const QRect& icon);

// The window manager over a top-level Qt widget (the host's main window).
// Window flags are changed on the live native window, so the window is never
// hidden and re-shown to change one. Where Qt has no call (taskbar state,
// giving the focus away) it talks to the X server through xcb; elsewhere
// those commands only keep their state.
class QtWindowManager final : public WindowManager {
    Q_OBJECT
public:
    // clock: the window's animations' steps. trayIconArea, asked each time a
    // window is placed, keeps windows at a screen's edge clear of the tray
    // icon's panel.
    QtWindowManager(Clock& clock, QWidget* window, TrayIconArea trayIconArea = {}, QObject* parent = nullptr);
    ~QtWindowManager() override;

    // The manager of the window a view is built into: the top-level widget
    // whose native handle is hostWindow when one is given and found, else the
    // view's own top-level window.
    static std::unique_ptr<QtWindowManager> forView(Clock& clock, QWidget* view, quintptr hostWindow = 0,
                                                    TrayIconArea trayIconArea = {});

    void ensureInitialized() override;

    void setSize(QSizeF size) override;
    void setPosition(QPointF position) override;
    void setMinimumSize(QSizeF size) override;
    void setMaximumSize(QSizeF size) override;
    void setAlignment(WindowAlignment alignment, bool animate) override;
    void center(bool animate) override;
    void setAlwaysOnTop(bool on) override;
    void setClosable(bool on) override;
    void setMinimizable(bool on) override;
    void setMaximizable(bool on) override;
    void setResizable(bool on) override;
    void setHasShadow(bool on) override;
    void setSkipTaskbar(bool on) override;
    void setPreventClose(bool on) override;
    void setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) override;
    void setBrightness(WindowBrightness brightness) override;
    void setFullScreen(bool on) override;
    void maximize() override;
    void unmaximize() override;
    void restore() override;
    void show() override;
    void hide() override;
    void focus() override;
    void blur() override;
    void startDragging() override;
    void destroy() override;

    QPointF position() const override;
    QSizeF size() const override;
    bool isVisible() const override;
    bool isFocused() const override;
    bool isMaximized() const override;
    bool isMinimized() const override;
    bool isFullScreen() const override;
    bool isAlwaysOnTop() const override;
    bool isPreventClose() const override;

    WindowBrightness brightness() const { return _brightness; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window() const;
    void setFlag(Qt::WindowType flag, bool on);
    void applyLimits();
    QRect availableArea() const;
    void moveTo(QPoint target, bool animate);
    void sendNetWmState(bool on, const char* atomName);

    Clock& _clock;
    QPointer<QWidget> _window;
    const TrayIconArea _trayIconArea;
    bool _destroyed = false;
    bool _closing = false;
    bool _resizable = true;
    bool _preventClose = false;
    bool _skipTaskbar = false;
    WindowBrightness _brightness = WindowBrightness::light;
    std::optional<QSize> _minimum;
    std::optional<QSize> _maximum;
    std::optional<QSize> _requested;  // the size asked for, or the user's last resize
    bool _applying = false;
    quint64 _moveGeneration = 0;
};

}  // namespace orvina::platform
