#include <gtest/gtest.h>

#include "desktop_session.h"

using orvina::host::choosePlatform;
using orvina::host::isWaylandSession;

// Qt aborts when asked for a platform plugin it lacks (the Wayland one is
// not a dependency): a Wayland request becomes xcb, said in one line.
TEST(DesktopSession, AWaylandRequestRunsOnXcbAndSaysSo) {
    struct Case {
        QByteArray requested, platform;
        bool notice;
    };
    const Case cases[] = {
        {"", "xcb", false},
        {"xcb", "xcb", false},
        {"offscreen", "offscreen", false},
        {"xcb;wayland", "xcb;wayland", false},
        {"wayland", "xcb", true},
        {"wayland-egl", "xcb", true},
        {"wayland;xcb", "xcb", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested.toStdString());
        const auto choice = choosePlatform(c.requested, ":1");
        EXPECT_EQ(choice.platform, c.platform);
        EXPECT_EQ(!choice.notice.isEmpty(), c.notice);
        if (c.notice) {
            EXPECT_TRUE(choice.notice.contains("XWayland (DISPLAY=:1)")) << choice.notice.toStdString();
        }
    }
    EXPECT_TRUE(isWaylandSession("wayland-0", ""));
    EXPECT_TRUE(isWaylandSession("", "wayland"));
    EXPECT_FALSE(isWaylandSession("", "x11"));
    EXPECT_FALSE(isWaylandSession("", ""));
}
