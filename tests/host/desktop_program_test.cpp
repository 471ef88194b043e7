// The Orvina program as a desktop user meets it, on the Xvfb display: its
// answers without a display, the tray item in a real XEmbed tray (trayer) and
// its Quit entry, a second launch handing over to the first, and the session
// bus it brings along when there is none.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/dev_backend_process.h"
#include "tests/support/qt_wait.h"

using orvina::test::DevBackendProcess;
using orvina::test::waitUntil;

namespace {

QStringList visibleWindows(qint64 pid) {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    search.waitForFinished(10000);
    const QString out = QString::fromUtf8(search.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? QStringList{} : out.split('\n');
}

QSize windowSize(const QString& window) {
    QProcess geometry;
    geometry.start("xdotool", {"getwindowgeometry", "--shell", window});
    geometry.waitForFinished(10000);
    QSize size;
    for (const QString& line : QString::fromUtf8(geometry.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("WIDTH=")) size.setWidth(line.mid(6).toInt());
        if (line.startsWith("HEIGHT=")) size.setHeight(line.mid(7).toInt());
    }
    return size;
}

// The tray item's window: the small one among the program's windows.
QString trayIconWindow(qint64 pid) {
    for (const QString& w : visibleWindows(pid))
        if (windowSize(w).width() <= 64) return w;
    return {};
}

void xdotool(const QStringList& arguments) {
    QProcess p;
    p.start("xdotool", arguments);
    p.waitForFinished(10000);
}

// One run of the program against the development backend.
class Program {
public:
    explicit Program(const DevBackendProcess& backend, QStringList arguments = {},
                     QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
        env.insert("ORVINA_ENV_FILE", backend.envFile());
        process.setProcessEnvironment(env);
        process.start(ORVINA_BIN, arguments);
    }
    ~Program() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(5000);
    }
    qint64 pid() const { return process.processId(); }
    bool finished(int ms) { return process.waitForFinished(ms); }
    QProcess process;
};

class Tray {
public:
    Tray() {
        process.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
        process.waitForStarted(5000);
        // Its panel up: the tray is there before the program looks for one.
        EXPECT_TRUE(waitUntil([&] { return !visibleWindows(process.processId()).isEmpty(); }, 10000))
            << "no tray panel";
    }
    ~Tray() {
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished(2000);
    }
    QProcess process;
};

// Processes other than the program itself whose environment holds marker.
QList<int> processesWith(const QByteArray& marker) {
    QList<int> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok) continue;
        QFile environ("/proc/" + entry + "/environ");
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker)) found << pid;
    }
    return found;
}

}  // namespace

TEST(DesktopProgram, AnswersHelpAndVersionAndRefusesAMissingDisplayInOneLine) {
    for (const char* option : {"--help", "--version"}) {
        QProcess p;
        p.start(ORVINA_BIN, {option});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << option;
        EXPECT_FALSE(p.readAllStandardOutput().isEmpty()) << option;
    }
    QProcess unknown;
    unknown.start(ORVINA_BIN, {"--bogus"});
    ASSERT_TRUE(unknown.waitForFinished(10000));
    EXPECT_EQ(unknown.exitCode(), 2);
    EXPECT_TRUE(unknown.readAllStandardOutput().isEmpty());
    const QString refused = QString::fromUtf8(unknown.readAllStandardError());
    EXPECT_TRUE(refused.startsWith("Orvina: unknown option --bogus\nUsage: Orvina")) << refused.toStdString();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":999");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(ORVINA_BIN, {});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);  // no abort
    EXPECT_EQ(p.exitCode(), 1);
    const QStringList lines = QString::fromUtf8(p.readAllStandardError()).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("no X11 display")) << lines[0].toStdString();
}

TEST(DesktopProgram, TheTrayItemAppearsInARealTrayAndItsQuitEndsTheProgramWithZero) {
    DevBackendProcess backend;
    ASSERT_TRUE(backend.isRunning());
    Tray tray;
    Program program(backend);
    QString icon;
    ASSERT_TRUE(waitUntil([&] { return !(icon = trayIconWindow(program.pid())).isEmpty(); }, 30000))
        << "no tray item was embedded";
    // Signed out, the sign-in window is up beside it.
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(program.pid()).size() == 2; }, 30000));
    // Its menu opens at the pointer (a window of the program's that was not
    // there before the click); Quit is its last entry.
    const QStringList before = visibleWindows(program.pid());
    auto menuShown = [&] {
        for (const QString& w : visibleWindows(program.pid()))
            if (!before.contains(w)) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            xdotool({"mousemove", "--window", icon, "8", "8", "click", "1"});
            return waitUntil(menuShown, 2000);
        },
        15000))
        << "no menu; windows shown: " << visibleWindows(program.pid()).join(' ').toStdString();
    xdotool({"key", "Up", "Return"});
    ASSERT_TRUE(program.finished(15000));
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
}

// A home of its own, so the run signs in afresh and leaves nothing behind.
QProcessEnvironment isolatedEnvironment(const QTemporaryDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = home.path();
    env.insert("HOME", root);
    for (const auto& [var, sub] : {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
                                   std::pair{"XDG_CACHE_HOME", ".cache"}, std::pair{"XDG_RUNTIME_DIR", "run"}}) {
        QDir().mkpath(root + "/" + sub);
        env.insert(var, root + "/" + sub);
    }
    QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

TEST(DesktopProgram, TheTrayItemStaysInTheTrayWhileItsMenuIsOpenedAndDismissedFiveTimes) {
    DevBackendProcess backend;
    ASSERT_TRUE(backend.isRunning());
    Tray tray;
    QTemporaryDir home;
    QProcessEnvironment env = isolatedEnvironment(home);
    // The browser: an xdg-open that notes the address it is given.
    const QString opened = home.filePath("opened-addresses");
    QDir().mkpath(home.filePath("bin"));
    {
        QFile xdgOpen(home.filePath("bin/xdg-open"));
        ASSERT_TRUE(xdgOpen.open(QIODevice::WriteOnly));
        xdgOpen.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(opened) + "'\n");
        xdgOpen.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    env.insert("PATH", home.filePath("bin") + ":" + env.value("PATH"));
    Program program(backend, {}, env);
    QString icon;
    ASSERT_TRUE(waitUntil([&] { return !(icon = trayIconWindow(program.pid())).isEmpty(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(program.pid()).size() == 2; }, 30000));
    // Sign in as a user does: "Continue with Apple" (its place in the 760 x 480
    // sign-in window), then the web page's link through a second launch.
    QString signIn;
    for (const QString& w : visibleWindows(program.pid()))
        if (w != icon) signIn = w;
    QTest::qWait(1000);
    xdotool({"mousemove", "--window", signIn, "380", "263", "click", "1"});
    // The sign-in page was asked for with the press's state, which its link carries back.
    QString page;
    ASSERT_TRUE(waitUntil(
        [&] {
            QFile f(opened);
            if (!f.open(QIODevice::ReadOnly)) return false;
            page = QString::fromUtf8(f.readAll()).trimmed().split('\n').last();
            return !page.isEmpty();
        },
        10000));
    const QString state = QUrlQuery(QUrl(page)).queryItemValue("state");
    ASSERT_FALSE(state.isEmpty()) << page.toStdString();
    Program link(backend, {"orvina://auth/callback?customToken=" + backend.customToken() + "&state=" + state}, env);
    ASSERT_TRUE(link.finished(15000));
    // Signed in, the menu holds all eight rows (signed out two).
    auto openMenu = [&]() -> QString {
        const QStringList before = visibleWindows(program.pid());
        QString menu;
        auto menuShown = [&] {
            for (const QString& w : visibleWindows(program.pid()))
                if (!before.contains(w)) menu = w;
            return !menu.isEmpty();
        };
        // An empty name tells the caller that no menu came.
        if (!waitUntil(
                [&] {
                    xdotool({"mousemove", "--window", icon, "8", "8", "click", "1"});
                    return waitUntil(menuShown, 2000);
                },
                15000))
            return QString();
        return menu;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            const QString menu = openMenu();
            const bool signedIn = !menu.isEmpty() && windowSize(menu).height() > 100;
            xdotool({"key", "Escape"});
            return waitUntil([&] { return !visibleWindows(program.pid()).contains(menu); }, 3000) && signedIn;
        },
        30000))
        << "not signed in";

    auto shown = [&] {
        QStringList out;
        for (const QString& w : visibleWindows(program.pid()))
            out << w + " " + QString::number(windowSize(w).width()) + "x" + QString::number(windowSize(w).height());
        return out.join(", ");
    };
    auto iconIsWhole = [&] {
        return visibleWindows(program.pid()).contains(icon) && windowSize(icon) == QSize(22, 22);
    };
    // Each round opens the menu from the item and leaves it by its first
    // entry, "Open Orvina", which hides the program's windows when its main
    // window has the focus and brings them back otherwise.
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString menu = openMenu();
        ASSERT_FALSE(menu.isEmpty()) << "no menu";
        QTest::qWait(300);
        xdotool({"mousemove", "--window", menu, "40", "14", "click", "1"});  // its first row
        ASSERT_TRUE(waitUntil([&] { return !visibleWindows(program.pid()).contains(menu); }, 5000))
            << "the menu " << menu.toStdString() << " stays among " << shown().toStdString();
        QTest::qWait(500);
        EXPECT_TRUE(iconIsWhole()) << "the item's window: " << windowSize(icon).width() << "x"
                                   << windowSize(icon).height();
    }
}

TEST(DesktopProgram, WithoutATrayASecondLaunchHandsItsLinkToTheFirstAndEndsWithZero) {
    DevBackendProcess backend;
    ASSERT_TRUE(backend.isRunning());
    Program first(backend);
    // Signed out: the sign-in window, and no tray item anywhere.
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(first.pid()).size() == 1; }, 30000));
    EXPECT_TRUE(trayIconWindow(first.pid()).isEmpty());

    Program second(backend, {"orvina://auth/callback?customToken=forwarded-token"});
    ASSERT_TRUE(second.finished(15000));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.process.readAllStandardError().isEmpty());
    // The first one stays, with its one window up.
    orvina::test::drainEvents();
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_EQ(visibleWindows(first.pid()).size(), 1);

    // Links that are none of Orvina's are handed over too, and the first
    // one tells them in one notice of its own, which later ones join.
    for (const char* link : {"orvina://auth?customToken=forwarded-token", "orvina://elsewhere"}) {
        Program later(backend, {QString::fromLatin1(link)});
        ASSERT_TRUE(later.finished(15000));
        EXPECT_EQ(later.process.exitCode(), 0);
        EXPECT_TRUE(waitUntil([&] { return visibleWindows(first.pid()).size() == 2; }, 10000)) << link;
        QTest::qWait(300);
        EXPECT_EQ(visibleWindows(first.pid()).size(), 2) << link;
    }

    ::kill(static_cast<pid_t>(first.pid()), SIGTERM);
    ASSERT_TRUE(first.finished(10000));
    EXPECT_EQ(first.process.exitCode(), 0);
}

TEST(DesktopProgram, TheSessionBusItBringsAlongEndsWithIt) {
    DevBackendProcess backend;
    ASSERT_TRUE(backend.isRunning());
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    const QByteArray marker = "XDG_RUNTIME_DIR=" + runtime.path().toUtf8();
    Program program(backend, {}, env);
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(program.pid()).size() == 1; }, 30000));
    const QList<int> helpers = processesWith(marker);
    EXPECT_GE(helpers.size(), 2) << "the program and its bus";

    ::kill(static_cast<pid_t>(program.pid()), SIGTERM);
    ASSERT_TRUE(program.finished(10000));
    EXPECT_EQ(program.process.exitCode(), 0);
    // Said once, at start: what a bus of its own cannot reach.
    const QString said = QString::fromUtf8(program.process.readAllStandardError());
    EXPECT_EQ(said.count("started its own"), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("keyring") && said.contains("tray") && said.contains("accessibility bus"));
    EXPECT_TRUE(waitUntil([&] { return processesWith(marker).isEmpty(); }, 10000))
        << "left running: " << processesWith(marker).size();
}

// A Wayland session asking for the Wayland platform: the program runs on the
// X display (XWayland there) with one line saying so, and its notice of what
// works only for X11 windows comes up above its first window unless the user
// has ticked "Do not show this again".
TEST(DesktopProgram, OnAWaylandSessionItRunsOnX11AndSaysOnceWhatWorksOnlyThere) {
    DevBackendProcess backend;
    ASSERT_TRUE(backend.isRunning());
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "wayland");
    env.insert("WAYLAND_DISPLAY", "wayland-orvina-test");
    env.insert("XDG_CONFIG_HOME", config.path());
    auto noticeWindow = [](qint64 pid) {
        QProcess search;
        search.start("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name",
                                 "Orvina on a Wayland session"});
        search.waitForFinished(10000);
        return QString::fromUtf8(search.readAllStandardOutput()).trimmed();
    };
    {
        Program program(backend, {}, env);
        QString notice;
        ASSERT_TRUE(waitUntil([&] { return !(notice = noticeWindow(program.pid())).isEmpty(); }, 30000))
            << "no notice; windows: " << visibleWindows(program.pid()).join(' ').toStdString();
        ASSERT_TRUE(waitUntil([&] { return visibleWindows(program.pid()).size() == 2; }, 30000));  // and sign-in
        // OK (Return) closes it.
        ASSERT_TRUE(waitUntil(
            [&] {
                xdotool({"windowfocus", "--sync", notice});
                xdotool({"key", "Return"});
                return waitUntil([&] { return noticeWindow(program.pid()).isEmpty(); }, 1000);
            },
            15000));
        ::kill(static_cast<pid_t>(program.pid()), SIGTERM);
        ASSERT_TRUE(program.finished(10000));
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
        const QString said = QString::fromUtf8(program.process.readAllStandardError());
        EXPECT_EQ(said.count("QT_QPA_PLATFORM=wayland asks for Wayland"), 1) << said.toStdString();
        EXPECT_TRUE(said.contains("runs on XWayland"));
    }
    // Closed without the tick it comes again; dismissed for good ("Do not show
    // this again" leaves this marker) it stays away.
    EXPECT_FALSE(QFileInfo::exists(config.path() + "/Orvina/wayland-notice-dismissed"));
    QDir().mkpath(config.path() + "/Orvina");
    QFile dismissed(config.path() + "/Orvina/wayland-notice-dismissed");
    ASSERT_TRUE(dismissed.open(QIODevice::WriteOnly));
    dismissed.close();
    Program again(backend, {}, env);
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(again.pid()).size() == 1; }, 30000));
    EXPECT_FALSE(waitUntil([&] { return !noticeWindow(again.pid()).isEmpty(); }, 2000));
}

TEST(DesktopProgram, TheDesktopEntryIsValidAndTakesOurLinks) {
    const QString entry = QStringLiteral(ORVINA_SOURCE_DIR "/assets/orvina.desktop");
    QProcess validate;
    validate.start("desktop-file-validate", {entry});
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    EXPECT_TRUE(lines.contains("MimeType=x-scheme-handler/orvina;"));
    EXPECT_TRUE(lines.contains("Exec=Orvina %u"));  // the link arrives as the argument
}
