#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

#include "channel_names.h"
#include "host_program.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"

using namespace orvina;
using test::waitUntil;

TEST(HostProgram, LoadsTheLibraryHiddenAndReleasesHeldCallsAfterLaunch) {
    qputenv("ORVINA_APP_LIBRARY", APP_LIBRARY);
    host::HostProgram program;
    ASSERT_TRUE(program.start());
    qunsetenv("ORVINA_APP_LIBRARY");
    EXPECT_FALSE(program.window().isVisible());
    EXPECT_TRUE(program.window().windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(program.window().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NE(program.window().findChild<QWidget*>("RootView"), nullptr);
    // Launching finishes on the event loop.
    EXPECT_FALSE(program.engine().isHostLaunched());
    EXPECT_EQ(program.channels(), nullptr);

    int delivered = 0;
    program.engine().hostMessenger().setMessageHandler(host::kAuthChannel, [&](const QByteArray&, engine::BinaryReply r) {
        ++delivered;
        r({});
    });
    engine::MethodChannel(program.engine().appMessenger(), host::kAuthChannel).invokeMethod("/auth/authTrue");
    ASSERT_TRUE(waitUntil([&] { return program.engine().isHostLaunched(); }));
    ASSERT_NE(program.channels(), nullptr);
    EXPECT_EQ(program.channels()->windowOperation.name(), "orvina/windowOperation");
    EXPECT_EQ(program.channels()->buttonAction.name(), "orvina/buttonAction");
    EXPECT_EQ(program.channels()->dataTransfer.name(), "orvina/dataTransfer");
    EXPECT_EQ(program.channels()->permission.name(), "orvina/permission");
    EXPECT_EQ(program.channels()->auth.name(), "orvina/auth");
    ASSERT_TRUE(waitUntil([&] { return delivered == 1; }));
}

TEST(HostProcess, StaysUpAndQuitsCleanlyOnSigterm) {
    QProcess p;
    p.setProgram(ORVINA_BIN);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    // It must still be running once its event loop has had time to start.
    EXPECT_FALSE(p.waitForFinished(1500));
    ASSERT_EQ(p.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(HostProcess, MissingLibraryIsAnErrorExit) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVINA_APP_LIBRARY", "/nonexistent/libApp.so");
    p.setProcessEnvironment(env);
    p.start(ORVINA_BIN, {});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("application library not found"));
}
