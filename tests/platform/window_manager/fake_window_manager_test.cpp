#include <gtest/gtest.h>

#include "tests/support/fake_window_manager.h"

using namespace orvina;
using platform::WindowOptions;

TEST(WindowManager, ReadyToShowAppliesOptionsInOrderThenCallsBack) {
    test::FakeWindowManager wm;
    wm.fullScreen = true;
    wm.maximized = true;
    WindowOptions options;
    options.size = QSizeF(484, 472);
    options.minimumSize = options.maximumSize = options.size;
    options.center = true;
    options.alwaysOnTop = true;
    options.titleBarStyle = platform::TitleBarStyle::hidden;
    options.windowButtonVisibility = false;
    wm.waitUntilReadyToShow(options, [&] { wm.log << "ready"; });
    EXPECT_EQ(wm.log, (QStringList{"setTitleBarStyle(hidden, false)", "setFullScreen(false)", "unmaximize()",
                                   "setSize(484, 472)", "center(false)", "setMinimumSize(484, 472)",
                                   "setMaximumSize(484, 472)", "setAlwaysOnTop(true)", "ready"}));
}

TEST(WindowManager, FakeFailsTheChosenCommandAfterRecordingIt) {
    test::FakeWindowManager wm;
    wm.failAtIndex = 1;
    wm.setSize({1, 2});
    EXPECT_THROW(wm.setPosition({3.5, -4}), platform::WindowManagerError);
    wm.failOn = "show";
    EXPECT_THROW(wm.show(), platform::WindowManagerError);
    EXPECT_EQ(wm.log, (QStringList{"setSize(1, 2)", "setPosition(3.5, -4)", "show()"}));
}
