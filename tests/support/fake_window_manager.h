#pragma once

#include <QStringList>

#include "platform/window_manager/window_manager.h"

namespace orvina::test {

// Records every window command, in order, as text such as "setSize(760, 480)".
// Keeps the state the commands set, so queries answer as a window would, and
// can be told to fail a command so that callers' failure paths run.
class FakeWindowManager final : public platform::WindowManager {
    Q_OBJECT
public:
    FakeWindowManager();
    ~FakeWindowManager() override;

    QStringList log;
    // The command with this index (counted from 0 over the log) throws
    // WindowManagerError instead of being carried out; -1 fails none.
    int failAtIndex = -1;
    // Commands whose text starts with this throw as well; empty fails none.
    QString failOn;
    // Emits moved() and resized() inside setPosition and setSize, as Qt
    // reports a visible window's programmatic move and resize at once.
    bool reportsGeometryAtOnce = false;

    // State as the commands left it.
    QPointF pos;
    QSizeF windowSize{760, 480};
    bool visible = false;
    bool hasFocus = false;
    bool maximized = false;
    bool minimized = false;
    bool fullScreen = false;
    bool alwaysOnTop = false;
    bool preventClose = false;

    void ensureInitialized() override;
    void setSize(QSizeF size) override;
    void setPosition(QPointF position) override;
    void setMinimumSize(QSizeF size) override;
    void setMaximumSize(QSizeF size) override;
    void setAlignment(platform::WindowAlignment alignment, bool animate) override;
    void center(bool animate) override;
    void setAlwaysOnTop(bool on) override;
    void setClosable(bool on) override;
    void setMinimizable(bool on) override;
    void setMaximizable(bool on) override;
    void setResizable(bool on) override;
    void setHasShadow(bool on) override;
    void setSkipTaskbar(bool on) override;
    void setPreventClose(bool on) override;
    void setTitleBarStyle(platform::TitleBarStyle style, bool windowButtonVisibility) override;
    void setBrightness(platform::WindowBrightness brightness) override;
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

    QPointF position() const override { return pos; }
    QSizeF size() const override { return windowSize; }
    bool isVisible() const override { return visible; }
    bool isFocused() const override { return hasFocus; }
    bool isMaximized() const override { return maximized; }
    bool isMinimized() const override { return minimized; }
    bool isFullScreen() const override { return fullScreen; }
    bool isAlwaysOnTop() const override { return alwaysOnTop; }
    bool isPreventClose() const override { return preventClose; }

private:
    void record(const QString& command);
};


}  // namespace orvina::test
