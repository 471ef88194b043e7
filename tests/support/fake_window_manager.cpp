#include "tests/support/fake_window_manager.h"

namespace orvina::test {

namespace {
QString num(double v) { return QString::number(v); }
QString flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }
QString sz(QSizeF s) { return num(s.width()) + QStringLiteral(", ") + num(s.height()); }
}  // namespace

FakeWindowManager::FakeWindowManager() = default;
FakeWindowManager::~FakeWindowManager() = default;

void FakeWindowManager::record(const QString& command) {
    const bool fail = failAtIndex == log.size() || (!failOn.isEmpty() && command.startsWith(failOn));
    log << command;
    if (fail) throw platform::WindowManagerError(("window command failed: " + command).toStdString());
}

void FakeWindowManager::ensureInitialized() { record("ensureInitialized()"); }
void FakeWindowManager::setSize(QSizeF s) {
    record("setSize(" + sz(s) + ")");
    windowSize = s;
    if (reportsGeometryAtOnce) emit resized();
}
void FakeWindowManager::setPosition(QPointF p) {
    record("setPosition(" + num(p.x()) + ", " + num(p.y()) + ")");
    pos = p;
    if (reportsGeometryAtOnce) emit moved();
}
void FakeWindowManager::setMinimumSize(QSizeF s) { record("setMinimumSize(" + sz(s) + ")"); }
void FakeWindowManager::setMaximumSize(QSizeF s) { record("setMaximumSize(" + sz(s) + ")"); }
void FakeWindowManager::setAlignment(platform::WindowAlignment a, bool animate) {
    record("setAlignment(" + platform::toString(a) + ", " + flag(animate) + ")");
}
void FakeWindowManager::center(bool animate) { record("center(" + flag(animate) + ")"); }
void FakeWindowManager::setAlwaysOnTop(bool on) {
    record("setAlwaysOnTop(" + flag(on) + ")");
    alwaysOnTop = on;
}
void FakeWindowManager::setClosable(bool on) { record("setClosable(" + flag(on) + ")"); }
void FakeWindowManager::setMinimizable(bool on) { record("setMinimizable(" + flag(on) + ")"); }
void FakeWindowManager::setMaximizable(bool on) { record("setMaximizable(" + flag(on) + ")"); }
void FakeWindowManager::setResizable(bool on) { record("setResizable(" + flag(on) + ")"); }
void FakeWindowManager::setHasShadow(bool on) { record("setHasShadow(" + flag(on) + ")"); }
void FakeWindowManager::setSkipTaskbar(bool on) { record("setSkipTaskbar(" + flag(on) + ")"); }
void FakeWindowManager::setPreventClose(bool on) {
    record("setPreventClose(" + flag(on) + ")");
    preventClose = on;
}
void FakeWindowManager::setTitleBarStyle(platform::TitleBarStyle style, bool buttons) {
    record("setTitleBarStyle(" + platform::toString(style) + ", " + flag(buttons) + ")");
}
void FakeWindowManager::setBrightness(platform::WindowBrightness b) {
    record("setBrightness(" + platform::toString(b) + ")");
}
void FakeWindowManager::setFullScreen(bool on) {
    record("setFullScreen(" + flag(on) + ")");
    fullScreen = on;
}
void FakeWindowManager::maximize() {
    record("maximize()");
    maximized = true;
}
void FakeWindowManager::unmaximize() {
    record("unmaximize()");
    maximized = false;
}
void FakeWindowManager::restore() {
    record("restore()");
    minimized = false;
}
void FakeWindowManager::show() {
    record("show()");
    visible = true;
}
void FakeWindowManager::hide() {
    record("hide()");
    visible = false;
    hasFocus = false;
}
void FakeWindowManager::focus() {
    record("focus()");
    hasFocus = true;
}
void FakeWindowManager::blur() {
    record("blur()");
    hasFocus = false;
}
void FakeWindowManager::startDragging() { record("startDragging()"); }
void FakeWindowManager::destroy() {
    record("destroy()");
    visible = false;
}

}  // namespace orvina::test
