#include <gtest/gtest.h>

#include <QWidget>

#include "after_first_window.h"
#include "fake_host_platform.h"
#include "tests/support/fakes.h"

using namespace orvina;

namespace {

struct LaunchRow {
    const char* name;
    bool trayPresent;
    bool trusted;
    host::MicrophoneStatus microphone;
    QStringList order;
    bool tray;
};

class LaunchOrder : public ::testing::TestWithParam<LaunchRow> {};

TEST_P(LaunchOrder, FollowsTheFixedSequence) {
    const LaunchRow& row = GetParam();
    test::FakeHostEnvironment env;
    env.trayPresent = row.trayPresent;
    env.accessibility->trusted = row.trusted;
    env.microphone->current = row.microphone;
    env.log->clear();
    test::ConsoleCapture console;
    env.delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(test::waitUntil([&] { return env.delegate->isLaunched(); }));
    EXPECT_EQ(*env.log, row.order);
    EXPECT_EQ(env.delegate->statusBarExtra() != nullptr, row.tray);
    EXPECT_TRUE(env.delegate->hasMouseEventMonitor());
    // Launching asks no permission, so it prints nothing about them.
    EXPECT_TRUE(console.lines.isEmpty());
}

// The tray item depends on the desktop's tray alone; accessibility and the
// microphone gate only the features that need them.
INSTANTIATE_TEST_SUITE_P(
    Permissions, LaunchOrder,
    ::testing::Values(LaunchRow{"trusted_authorised",
                                true,
                                true,
                                host::MicrophoneStatus::Authorized,
                                {"tray.create", "tray.setMenu", "platformList.fetch", "mouseMonitor.install"},
                                true},
                      LaunchRow{"untrusted_denied",
                                true,
                                false,
                                host::MicrophoneStatus::Denied,
                                {"tray.create", "tray.setMenu", "platformList.fetch", "mouseMonitor.install"},
                                true},
                      LaunchRow{"no_tray",
                                false,
                                true,
                                host::MicrophoneStatus::Authorized,
                                {"platformList.fetch", "mouseMonitor.install"},
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// On the desktop the tray item, the platform list and the mouse monitor wait
// for the first window (or its time limit when none comes); the library's
// calls do not wait for them.
TEST(Launch, DesktopSideComesAfterTheFirstWindow) {
    const QStringList desktopSide{"tray.create", "tray.setMenu", "platformList.fetch", "mouseMonitor.install"};
    for (const bool window : {true, false}) {
        SCOPED_TRACE(window ? "a window comes" : "no window comes");
        // With a window the limit is never reached; without one it is short.
        test::FakeHostEnvironment env([window](host::HostPlatform& p) {
            p.afterFirstWindow = [window](QObject* context, std::function<void()> work) {
                host::runAfterFirstWindow(context, std::move(work), window ? 600000 : 50);
            };
        });
        env.log->clear();
        std::optional<QString> reply;
        env.peer->send(channels::kButtonAction, "test", {},
                       [&](const engine::MethodResponse& r) { reply = r.value.toString(); });
        env.delegate->applicationDidFinishLaunching();
        EXPECT_TRUE(env.delegate->isLaunched());
        EXPECT_TRUE(env.log->isEmpty()) << env.log->join(", ").toStdString();
        EXPECT_EQ(env.delegate->statusBarExtra(), nullptr);
        EXPECT_FALSE(env.delegate->hasMouseEventMonitor());
        ASSERT_TRUE(test::waitUntil([&] { return reply.has_value(); }));
        EXPECT_EQ(*reply, "test");
        if (window) {
            test::drainEvents(10);
            EXPECT_TRUE(env.log->isEmpty()) << env.log->join(", ").toStdString();
        }

        QWidget first;
        if (window) first.show();
        ASSERT_TRUE(test::waitUntil([&] { return env.log->contains("mouseMonitor.install"); }));
        EXPECT_EQ(*env.log, desktopSide);
        EXPECT_NE(env.delegate->statusBarExtra(), nullptr);
        EXPECT_TRUE(env.delegate->hasMouseEventMonitor());
    }
}

// The library asks where the item is (its windows at a screen's edge keep
// clear of it): nowhere until the item is up, then where the desktop put it.
TEST(Launch, TrayItemAppearsOnceTheDesktopHasATray) {
    test::FakeHostEnvironment env;
    const std::function<QRect()>& libraryAsks = env.delegate->engineContext().trayIconArea;
    ASSERT_TRUE(libraryAsks);
    env.trayPresent = false;
    env.launch();
    ASSERT_EQ(env.delegate->statusBarExtra(), nullptr);
    env.delegate->showTrayIfAvailable();
    EXPECT_EQ(env.delegate->statusBarExtra(), nullptr);
    EXPECT_EQ(libraryAsks(), QRect());
    env.trayPresent = true;
    env.delegate->showTrayIfAvailable();
    ASSERT_NE(env.delegate->statusBarExtra(), nullptr);
    env.delegate->showTrayIfAvailable();
    EXPECT_EQ(env.log->count("tray.create"), 1);
    env.tray->area = QRect(1400, 2, 24, 24);
    EXPECT_EQ(libraryAsks(), QRect(1400, 2, 24, 24));
}

// A platform list that never comes holds nothing: the library's calls made
// before launching are answered in order, and the list is taken when it
// arrives.
TEST(Launch, NothingWaitsForThePlatformList) {
    test::FakeHostEnvironment env;
    env.platformList->hold = true;
    env.platformList->body = QByteArray("[{\"ID\":0}]");
    std::vector<QString> replies;
    // Sent before launching even starts.
    env.peer->send(channels::kButtonAction, "test", {},
                   [&](const engine::MethodResponse& r) { replies.push_back(r.value.toString()); });
    env.peer->send(channels::kAuth, "/auth/authTrue", {},
                   [&](const engine::MethodResponse& r) { replies.push_back(QStringLiteral("auth")); });
    env.delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(env.delegate->isLaunched());
    EXPECT_TRUE(env.log->contains("platformList.fetch"));
    EXPECT_TRUE(env.log->contains("mouseMonitor.install"));
    ASSERT_TRUE(test::waitUntil([&] { return replies.size() == 2; }));
    EXPECT_EQ(replies, (std::vector<QString>{"test", "auth"}));
    EXPECT_FALSE(env.delegate->platformListData().has_value());

    env.platformList->release();
    ASSERT_TRUE(test::waitUntil([&] { return env.delegate->platformListData().has_value(); }));
    EXPECT_EQ(*env.delegate->platformListData(), QByteArray("[{\"ID\":0}]"));
}

TEST(Launch, FailedFetchStillInstallsEverything) {
    test::FakeHostEnvironment env;
    env.platformList->body = std::nullopt;
    env.launch();
    EXPECT_FALSE(env.delegate->platformListData().has_value());
    EXPECT_TRUE(env.delegate->hasMouseEventMonitor());
    auto got = env.call(channels::kButtonAction, "test");
    ASSERT_TRUE(got && got->isSuccess());
}

TEST(MouseMonitor, HidesBothPanelsOnlyWhileTheBarIsVisible) {
    using E = host::GlobalMouseEvent;
    for (E event : {E::LeftMouseDown, E::LeftMouseDragged, E::ScrollWheel}) {
        test::FakeHostEnvironment env;
        env.launch();
        env.delegate->setCustomPanel(std::make_unique<QWidget>());
        env.delegate->setTextActionPromptPanel(std::make_unique<QWidget>());
        QWidget* bar = env.delegate->customPanel();
        QWidget* menu = env.delegate->textActionPromptPanel();

        // Only the prompt menu up: it stays.
        menu->show();
        env.mouse->handler(event);
        EXPECT_TRUE(menu->isVisible());

        bar->show();
        env.mouse->handler(event);
        EXPECT_FALSE(bar->isVisible());
        EXPECT_FALSE(menu->isVisible());
    }
}

TEST(Relaunch, RestartGoesThroughTheRelauncher) {
    test::FakeHostEnvironment env;
    env.launch();
    EXPECT_FALSE(env.call(channels::kPermission, "/restart").has_value());
    EXPECT_EQ(*env.log, QStringList{"relaunch"});
}

}  // namespace
