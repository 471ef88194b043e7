#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include "platform/single_instance/command_line_actions.h"
#include "platform/single_instance/single_instance.h"
#include "tests/support/qt_wait.h"

using orvina::platform::SingleInstance;
using orvina::test::waitUntil;

namespace {

// The program in a runtime folder of its own (where the running program's
// socket lives), with no display: a hand-over must need none.
struct Launch {
    QTemporaryDir runtime;
    QProcess p;

    QString socketPath() const { return runtime.filePath("orvina.instance"); }
    void start(const QStringList& arguments, bool display = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        if (!display) {
            env.remove("DISPLAY");
            env.remove("QT_QPA_PLATFORM");
            // A library load would fail loudly.
            env.insert("ORVINA_APP_LIBRARY", "/nonexistent/libApp.so");
        }
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(runtime.path());
        p.start(ORVINA_BIN, arguments);
    }
    // Waits on the event loop, so a listener in this process can answer.
    bool finished(int ms = 10000) {
        return waitUntil([&] { return p.state() == QProcess::NotRunning; }, ms);
    }
};

TEST(ActionLaunch, HandsTheActionToTheRunningProgramWithoutADisplayOrTheLibrary) {
    for (const QStringList& arguments : {QStringList{"--action=quick-chat"}, QStringList{"--action", "quick-chat"}}) {
        Launch launch;
        SingleInstance running(launch.socketPath());
        ASSERT_TRUE(running.listen());
        QStringList received;
        QObject::connect(&running, &SingleInstance::activated, [&](const QStringList& a) { received = a; });
        launch.start(arguments);
        ASSERT_TRUE(launch.finished());
        EXPECT_EQ(launch.p.exitCode(), 0) << launch.p.readAllStandardError().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
        EXPECT_EQ(orvina::platform::requestedAction(received), QString("quick-chat"));
    }
}

TEST(ActionLaunch, AnUnknownOrHostileNameExitsWithTheUsageAndRunsNothing) {
    for (const QString& name : {QString("--action=nope"), QString("--action"), QString("--action=$(touch made)"),
                                QString("--action=quick-chat;touch made"), QString("--action=`touch made`")}) {
        Launch launch;
        SingleInstance running(launch.socketPath());
        ASSERT_TRUE(running.listen());
        int handed = 0;
        QObject::connect(&running, &SingleInstance::activated, [&] { ++handed; });
        launch.start({name});
        ASSERT_TRUE(launch.finished());
        EXPECT_EQ(launch.p.exitCode(), 2) << name.toStdString();
        const QByteArray err = launch.p.readAllStandardError();
        EXPECT_TRUE(err.contains("unknown action")) << err.toStdString();
        EXPECT_TRUE(err.contains("Usage: Orvina")) << err.toStdString();
        EXPECT_EQ(handed, 0);
        EXPECT_FALSE(QFile::exists(launch.runtime.filePath("made")));
    }
}

TEST(ActionLaunch, HelpListsEveryAction) {
    Launch launch;
    launch.start({"--help"});
    ASSERT_TRUE(launch.finished());
    EXPECT_EQ(launch.p.exitCode(), 0);
    const QByteArray out = launch.p.readAllStandardOutput();
    for (const auto& action : orvina::platform::commandLineActions())
        EXPECT_TRUE(out.contains(("  " + action.name + "  ").toUtf8())) << action.name.toStdString();
}

TEST(ActionLaunch, WithNoProgramRunningTheLaunchBecomesTheProgram) {
    Launch first;
    first.start({"--action=main-window"}, true);
    // It answers later launches once started: it is the running program.
    ASSERT_TRUE(waitUntil(
        [&] {
            return SingleInstance::forwardToRunning({"Orvina", "--action=quick-chat"}, first.socketPath(), 500);
        },
        30000));
    EXPECT_EQ(first.p.state(), QProcess::Running);
    ::kill(pid_t(first.p.processId()), SIGTERM);
    ASSERT_TRUE(first.finished());
    EXPECT_EQ(first.p.exitCode(), 0);
}

}  // namespace
