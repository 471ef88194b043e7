#pragma once

// A window manager that hands every command to the one it points at, and
// passes that one's window events on: for a test's root, which keeps one
// window manager, while the test puts a real one over a window of its own
// behind it.

#include <QMetaObject>

#include <vector>

#include "platform/window_manager/window_manager.h"

namespace orvina::test {

class WindowManagerSlot final : public platform::WindowManager {
public:
    explicit WindowManagerSlot(platform::WindowManager& first) { point(first); }

    // From now on the commands go to target and its events come through.
    void point(platform::WindowManager& target) {
        for (const auto& c : _relays) QObject::disconnect(c);
        _relays.clear();
        _target = &target;
        using WM = platform::WindowManager;
        for (auto signal : {&WM::moved, &WM::resized, &WM::focused, &WM::blurred, &WM::closeRequested})
            _relays.push_back(connect(&target, signal, this, signal));
    }

    void ensureInitialized() override { _target->ensureInitialized(); }
    void waitUntilReadyToShow(const platform::WindowOptions& options, const std::function<void()>& ready) override {
        _target->waitUntilReadyToShow(options, ready);
    }
    void setSize(QSizeF size) override { _target->setSize(size); }
    void setPosition(QPointF position) override { _target->setPosition(position); }
    void setMinimumSize(QSizeF size) override { _target->setMinimumSize(size); }
    void setMaximumSize(QSizeF size) override { _target->setMaximumSize(size); }
    void setAlignment(platform::WindowAlignment alignment, bool animate) override {
        _target->setAlignment(alignment, animate);
    }
    void center(bool animate) override { _target->center(animate); }
    void setAlwaysOnTop(bool on) override { _target->setAlwaysOnTop(on); }
    void setClosable(bool on) override { _target->setClosable(on); }
    void setMinimizable(bool on) override { _target->setMinimizable(on); }
    void setMaximizable(bool on) override { _target->setMaximizable(on); }
    void setResizable(bool on) override { _target->setResizable(on); }
    void setHasShadow(bool on) override { _target->setHasShadow(on); }
    void setSkipTaskbar(bool on) override { _target->setSkipTaskbar(on); }
    void setPreventClose(bool on) override { _target->setPreventClose(on); }
    void setTitleBarStyle(platform::TitleBarStyle style, bool windowButtonVisibility) override {
        _target->setTitleBarStyle(style, windowButtonVisibility);
    }
    void setBrightness(platform::WindowBrightness brightness) override { _target->setBrightness(brightness); }
    void setFullScreen(bool on) override { _target->setFullScreen(on); }
    void maximize() override { _target->maximize(); }
    void unmaximize() override { _target->unmaximize(); }
    void restore() override { _target->restore(); }
    void show() override { _target->show(); }
    void hide() override { _target->hide(); }
    void focus() override { _target->focus(); }
    void blur() override { _target->blur(); }
    void startDragging() override { _target->startDragging(); }
    void destroy() override { _target->destroy(); }

    QPointF position() const override { return _target->position(); }
    QSizeF size() const override { return _target->size(); }
    bool isVisible() const override { return _target->isVisible(); }
    bool isFocused() const override { return _target->isFocused(); }
    bool isMaximized() const override { return _target->isMaximized(); }
    bool isMinimized() const override { return _target->isMinimized(); }
    bool isFullScreen() const override { return _target->isFullScreen(); }
    bool isAlwaysOnTop() const override { return _target->isAlwaysOnTop(); }
    bool isPreventClose() const override { return _target->isPreventClose(); }

private:
    platform::WindowManager* _target = nullptr;
    std::vector<QMetaObject::Connection> _relays;
};

}  // namespace orvina::test
