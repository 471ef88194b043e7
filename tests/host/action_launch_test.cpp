#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QGuiApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <csignal>

#include "platform/core/clock.h"
#include "platform/single_instance/command_line_actions.h"
#include "platform/single_instance/single_instance.h"
#include "platform/window_manager/activation_token.h"
#include "tests/support/qt_wait.h"
#include "tests/support/virtual_clock.h"

using orvina::platform::ActivationTokens;
using orvina::platform::SingleInstance;
using orvina::test::VirtualClock;
using orvina::test::waitUntil;

namespace {

// The program in a runtime folder of its own (where the running program's
// socket lives), with no display: a hand-over must need none.
struct Launch {
    QTemporaryDir runtime;
    QString runtimePath = runtime.path();
    QProcess p;

    // A runtime folder inside the temporary one, `length` characters long.
    bool useRuntimeOfLength(qsizetype length) {
        runtimePath = runtime.filePath(QString(length - runtime.path().size() - 1, QChar('r')));
        return runtimePath.size() == length && QDir().mkpath(runtimePath) &&
               QFile::setPermissions(runtimePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
    }
    QString socketPath() const { return runtimePath + "/orvina.instance"; }
    void start(const QStringList& arguments, bool display = false,
               QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
        env.insert("XDG_RUNTIME_DIR", runtimePath);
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

// A window's startup id (_NET_STARTUP_ID) as the window manager reads it.
QByteArray startupIdOf(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window.winId()), atom("_NET_STARTUP_ID"), atom("UTF8_STRING"), 0, 1024),
        nullptr);
    QByteArray value;
    if (reply)
        value =
            QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

// The token a desktop gives the command its key runs goes with the hand-over,
// and the next window the running program shows within 10 s carries it.
TEST(ActionLaunch, HandsTheDesktopsActivationTokenToTheNextWindow) {
    struct Row {
        const char* name;
        QMap<QString, QByteArray> environment;
        qint64 shownAfterMs;
        QByteArray handed;    // the option's token; empty: no option
        QByteArray windowId;  // the window's startup id
    };
    const QByteArray token = "gnome-shell/Orvina/2914-3-orvina_TIME1234";
    const Row rows[] = {
        {"Wayland's token", {{"XDG_ACTIVATION_TOKEN", token}}, 0, token, token},
        {"XWayland's startup id", {{"DESKTOP_STARTUP_ID", "_TIME5678"}}, 0, "_TIME5678", "_TIME5678"},
        {"both: Wayland's", {{"XDG_ACTIVATION_TOKEN", token}, {"DESKTOP_STARTUP_ID", "_TIME5678"}}, 0, token, token},
        {"none given", {}, 0, "", ""},
        {"stale: shown after 10 s", {{"XDG_ACTIVATION_TOKEN", token}}, 10001, token, ""},
        {"just in time", {{"XDG_ACTIVATION_TOKEN", token}}, 10000, token, token},
        {"not printable", {{"XDG_ACTIVATION_TOKEN", "a b"}, {"DESKTOP_STARTUP_ID", "x\x01y"}}, 0, "", ""},
        {"too long", {{"XDG_ACTIVATION_TOKEN", QByteArray(513, 'a')}}, 0, "", ""},
        {"512 bytes", {{"XDG_ACTIVATION_TOKEN", QByteArray(512, 'a')}}, 0, QByteArray(512, 'a'), QByteArray(512, 'a')},
    };
    VirtualClock clock;
    ActivationTokens tokens(clock);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Launch launch;
        SingleInstance running(launch.socketPath());
        ASSERT_TRUE(running.listen());
        QStringList received;
        QObject::connect(&running, &SingleInstance::activated, [&](const QStringList& a) {
            received = a;
            tokens.keepFrom(a);
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("XDG_ACTIVATION_TOKEN");
        env.remove("DESKTOP_STARTUP_ID");
        for (auto it = row.environment.begin(); it != row.environment.end(); ++it)
            env.insert(it.key(), QString::fromLatin1(it.value()));
        launch.start({"--action=quick-chat"}, false, env);
        ASSERT_TRUE(launch.finished());
        ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
        EXPECT_EQ(orvina::platform::requestedAction(received), QString("quick-chat"));
        const QStringList options = received.filter("--activation-token");
        EXPECT_EQ(options, row.handed.isEmpty() ? QStringList{}
                                                : QStringList{"--activation-token=" + QString::fromLatin1(row.handed)});
        clock.advance(std::chrono::milliseconds(row.shownAfterMs));
        // A window that never takes the focus (the selection bar) leaves it.
        QWidget bar(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        bar.setAttribute(Qt::WA_ShowWithoutActivating);
        bar.show();
        EXPECT_EQ(startupIdOf(bar), QByteArray());
        QWidget window;
        window.setWindowTitle("the window the action brings up");
        window.show();
        EXPECT_EQ(startupIdOf(window), row.windowId);
        // Used once: the next window has none.
        QWidget next;
        next.show();
        EXPECT_EQ(startupIdOf(next), QByteArray());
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

// A runtime folder too long for a socket address (its socket path 150
// characters) still makes one program: a later launch with a sign-in link,
// and a desktop key's action, reach the running one and end with 0, and no
// second copy starts.
TEST(ActionLaunch, ARuntimeFolderOfAnyLengthStillMakesOneProgram) {
    Launch first;
    ASSERT_TRUE(first.useRuntimeOfLength(134));
    ASSERT_EQ(first.socketPath().size(), 150);
    first.start({"--action=main-window"}, true);
    ASSERT_TRUE(waitUntil(
        [&] {
            return SingleInstance::forwardToRunning({"Orvina", "--action=quick-chat"}, first.socketPath(), 500);
        },
        30000));
    const struct {
        const char* name;
        QStringList arguments;
        bool display;
    } rows[] = {
        {"a sign-in link", {"orvina://auth/callback?customToken=t"}, true},
        {"a desktop key's action", {"--action=quick-chat"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Launch later;
        later.runtimePath = first.runtimePath;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A second copy could not load its library and would end with an error.
        env.insert("ORVINA_APP_LIBRARY", "/nonexistent/libApp.so");
        later.start(row.arguments, row.display, env);
        ASSERT_TRUE(later.finished(30000));
        EXPECT_EQ(later.p.exitCode(), 0) << later.p.readAllStandardError().toStdString();
    }
    EXPECT_EQ(first.p.state(), QProcess::Running);
    ::kill(pid_t(first.p.processId()), SIGTERM);
    ASSERT_TRUE(first.finished());
    EXPECT_EQ(first.p.exitCode(), 0);
}

// A later launch with arguments Orvina does not take hands them over all the
// same (the running program says them and shows the links), says each on
// its own console without a token, and ends with 0.
TEST(ActionLaunch, ALaterLaunchSaysWhatItBroughtThatOrvinaDoesNotTake) {
    Launch launch;
    SingleInstance running(launch.socketPath());
    ASSERT_TRUE(running.listen());
    QStringList received;
    QObject::connect(&running, &SingleInstance::activated, [&](const QStringList& a) { received = a; });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVINA_APP_LIBRARY", "/nonexistent/libApp.so");
    launch.start({"notes.txt", "orvina://auth/other?customToken=secret"}, true, env);
    ASSERT_TRUE(launch.finished(30000));
    EXPECT_EQ(launch.p.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(launch.p.readAllStandardError());
    EXPECT_TRUE(err.contains(
        "Orvina: the argument \"notes.txt\" is not a link or an option Orvina takes; it was ignored."))
        << err.toStdString();
    // A link of ours reaches the running program, which judges it.
    EXPECT_FALSE(err.contains("secret")) << err.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.mid(1), (QStringList{"notes.txt", "orvina://auth/other?customToken=secret"}));
}

}  // namespace
