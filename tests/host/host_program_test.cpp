#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "engine/channel_protocol.h"
#include "fake_host_platform.h"
#include "host_root.h"
#include "tests/support/hostile_json.h"
#include "tests/support/loopback_server.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"

using namespace orvina;
using test::waitUntil;

TEST(AppDelegate, LoadsTheLibraryHiddenAndAnswersHeldCallsAfterLaunch) {
    qputenv("ORVINA_APP_LIBRARY", APP_LIBRARY);
    qunsetenv("ORVINA_BACKEND_URL");
    host::HostRoot root(&host::HostPlatform::desktop);
    host::AppDelegate& delegate = root.delegate;
    ASSERT_TRUE(delegate.start());
    qunsetenv("ORVINA_APP_LIBRARY");
    EXPECT_FALSE(delegate.window().isVisible());
    EXPECT_TRUE(delegate.window().windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(delegate.window().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(delegate.window().testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_NE(delegate.window().findChild<QWidget*>("RootView"), nullptr);
    // Launching finishes on the event loop.
    EXPECT_FALSE(delegate.engine().isHostLaunched());

    std::optional<engine::MethodResponse> reply;
    engine::MethodChannel(delegate.engine().appMessenger(), channels::kAuth)
        .invokeMethod("/auth/authTrue", {}, [&](const engine::MethodResponse& r) { reply = r; });
    ASSERT_TRUE(waitUntil([&] { return delegate.isLaunched() && reply.has_value(); }));
    EXPECT_TRUE(reply->isSuccess());
    // (The host's signed-in state is not checked here: the library's own
    // start-up sends its state on the same channel.)
    EXPECT_EQ(root.channels.windowOperation.channel()->name(), "orvina/windowOperation");
    EXPECT_EQ(root.channels.buttonAction.channel()->name(), "orvina/buttonAction");
    EXPECT_EQ(root.channels.dataTransfer.channel()->name(), "orvina/dataTransfer");
    EXPECT_EQ(root.channels.permission.channel()->name(), "orvina/permission");
    EXPECT_EQ(root.channels.auth.channel()->name(), "orvina/auth");
    // From here on the library's start-up decides whether the window shows.
}

TEST(AppDelegate, ClosingTheLastWindowDoesNotEndTheEventLoop) {
    QGuiApplication::setQuitOnLastWindowClosed(true);
    test::FakeHostEnvironment env;
    env.launch();
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    host::MainHostWindow& window = env.delegate->window();
    QTimer::singleShot(0, &window, [&] {
        window.show();
        QTimer::singleShot(100, &window, [&] {
            window.close();
            // Were closing the last window to quit, the loop would end with 0 first.
            QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
        });
    });
    EXPECT_EQ(QCoreApplication::exec(), 7);
    EXPECT_FALSE(window.isVisible());
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

namespace {
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program's windows on screen.
int visibleWindowsOf(qint64 pid) {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    search.waitForFinished(10000);
    const QByteArray out = search.readAllStandardOutput().trimmed();
    return out.isEmpty() ? 0 : int(out.split('\n').size());
}

// Whether the process has a handler for SIGTERM, read from its SigCgt mask.
bool catchesSigterm(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (1ull << (SIGTERM - 1)));
    }
    return false;
}

// Starts the real program with the environment file envFile and its data,
// cache and configuration under home.
void startProgram(QProcess& p, const QString& envFile, const QTemporaryDir& home,
                  QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!envFile.isEmpty()) environment.insert("ORVINA_ENV_FILE", envFile);
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.remove("ORVINA_BACKEND_URL");
    p.setProcessEnvironment(environment);
    p.setProgram(ORVINA_BIN);
    p.setProcessChannelMode(channels);
    p.start();
}
}  // namespace

TEST(HostProcess, StaysUpAndQuitsCleanlyOnSigterm) {
    QProcess p;
    p.setProgram(ORVINA_BIN);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    // Wait until the program catches SIGTERM (so it has reached its main), then
    // give its event loop time to start; it must still be running.
    ASSERT_TRUE(waitUntil([&] { return catchesSigterm(p.processId()); }, 30000));
    EXPECT_FALSE(p.waitForFinished(1500));
    ASSERT_EQ(p.state(), QProcess::Running);
    // Its window comes up only when the library shows it: nobody is signed
    // in here, so that is the sign-in window, its one window on screen.
    EXPECT_TRUE(waitUntil([&] { return visibleWindowsOf(p.processId()) == 1; }, 20000));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// A change the full disk refused, kept for its next retry, is written when
// the session ends the program (SIGTERM) once there is room again, before
// that retry comes: the next start finds it. Needs a tmpfs mount (root).
TEST(HostProcess, SigtermWritesTheChangeAFullDiskRefusedBeforeItEnds) {
    QTemporaryDir home;
    const QString store = home.filePath("data") + "/Orvina/localfiles";
    const QString settings = store + "/applocalsettings.vorn";
    auto endWithSigterm = [](QProcess& p) {
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    };
    {
        // The first start makes the store; its files are then put on a
        // file system with no room left.
        QProcess p;
        startProgram(p, {}, home);
        ASSERT_TRUE(waitUntil([&] { return visibleWindowsOf(p.processId()) == 1; }, 30000));
        endWithSigterm(p);
    }
    ASSERT_TRUE(QFileInfo::exists(settings));
    const qint64 sizeBefore = QFileInfo(settings).size();
    const QByteArray bytesBefore = fileBytes(settings);
    QTemporaryDir kept;
    qint64 used = 0;
    for (const QFileInfo& f : QDir(store).entryInfoList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(f.filePath(), kept.filePath(f.fileName())));
        used += f.size();
    }
    // Of mode 0700, as the store folder was: one that others can write is refused.
    const QString options = QStringLiteral("size=%1k,mode=0700").arg(used / 1024 + 64);
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "tmpfs", store}) != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (root is needed)";
    struct Unmount {
        QString at;
        ~Unmount() { QProcess::execute("umount", {at}); }
    } unmount{store};
    for (const QFileInfo& f : QDir(kept.path()).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(f.filePath(), store + "/" + f.fileName()));
    QFile filler(store + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, '\0');
    while (filler.write(block) == block.size() && filler.flush()) {}
    filler.close();

    // A start on the full disk: the window's geometry, written as it comes up
    // and again when it is moved, is refused; the store keeps it, says so
    // once, and tries again after 1 s, 2 s more and 4 s more.
    auto startRefused = [&](QProcess& p, QByteArray& console) {
        startProgram(p, {}, home, QProcess::SeparateChannels);
        QString window;
        ASSERT_TRUE(waitUntil(
            [&] {
                QProcess search;
                search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(p.processId())});
                search.waitForFinished(10000);
                window = QString::fromUtf8(search.readAllStandardOutput()).trimmed();
                return !window.isEmpty() && !window.contains('\n');
            },
            30000));
        QProcess::execute("xdotool", {"windowmove", window, "40", "50"});
        ASSERT_TRUE(waitUntil(
            [&] {
                console += p.readAllStandardError();
                return console.count("applocalsettings could not be written") >= 1;
            },
            20000))
            << console.toStdString();
    };
    {
        // Still no room: the program still ends, with 0 and no question, and says what is lost.
        QProcess p;
        QByteArray console;
        startRefused(p, console);
        if (HasFatalFailure()) return;
        endWithSigterm(p);
        console += p.readAllStandardError();
        EXPECT_TRUE(console.contains(
            "changes the disk refused are not saved: Your settings are not being saved: the disk is full"))
            << console.toStdString();
        EXPECT_EQ(QFileInfo(settings).size(), sizeBefore);
    }
    {
        // Room again before the next retry: SIGTERM writes the change.
        QProcess p;
        QByteArray console;
        startRefused(p, console);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QFile::remove(store + "/filler"));
        endWithSigterm(p);
        console += p.readAllStandardError();
        EXPECT_EQ(console.count("applocalsettings could not be written"), 1) << console.toStdString();
        EXPECT_TRUE(console.contains("store: box applocalsettings is being saved again")) << console.toStdString();
        // Compacted first on the freed space, then the kept geometry appended.
        EXPECT_NE(fileBytes(settings), bytesBefore);
    }

    // The second run with the same home reads the store as the first left it.
    QProcess again;
    startProgram(again, {}, home, QProcess::SeparateChannels);
    ASSERT_TRUE(waitUntil([&] { return visibleWindowsOf(again.processId()) == 1; }, 30000));
    endWithSigterm(again);
    const QByteArray said = again.readAllStandardError();
    EXPECT_FALSE(said.contains("store: box")) << said.toStdString();
    EXPECT_FALSE(said.contains("damage")) << said.toStdString();
}

TEST(HostProcess, AKeptSessionAnsweredWithDeepJsonEndsSignedOutAndTheProgramStaysUp) {
    // A sign-in service whose every answer is nested 150,000 deep after a key.
    test::LoopbackServer service;
    const std::string deep = test::hostileJsonInputs().front().bytes;
    service.server().Post(
        R"(/.*)", [&](const httplib::Request&, httplib::Response& res) { res.set_content(deep, "application/json"); });
    service.start();
    const QString base = service.baseUrl();

    QTemporaryDir home;
    QFile env(home.filePath(".env"));
    ASSERT_TRUE(env.open(QIODevice::WriteOnly));
    env.write(QStringLiteral("API_KEY=k\nAUTH_DOMAIN=localhost\nPROJECT_ID=deeptest\nSTORAGE_BUCKET=x\n"
                             "MESSAGING_SENDER_ID=0\nAPP_ID=1:0:web:x\nSentry_DNS=\n"
                             "AUTH_IDENTITY_TOOLKIT_URL=%1/v1\nAUTH_SECURE_TOKEN_URL=%1/v1\n"
                             "OV_AUTH_SIGNIN_API_URL=%1/appRequest/Auth/SignIn\n")
                  .arg(base)
                  .toUtf8());
    env.close();
    // The kept session, in the file used when no desktop keyring answers.
    const QString data = home.filePath("data");
    const QString sessionDir = data + "/Orvina/Orvina";
    ASSERT_TRUE(QDir().mkpath(sessionDir));
    QFile session(sessionDir + "/session-orvina.deeptest");
    ASSERT_TRUE(session.open(QIODevice::WriteOnly));
    session.write("kept-refresh-token\n");
    session.close();
    session.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QProcess p;
    startProgram(p, env.fileName(), home);
    ASSERT_TRUE(p.waitForStarted());
    // The kept session is exchanged, the deep answer refused, and the
    // signed-out path shows its one window: the sign-in window.
    ASSERT_TRUE(waitUntil([&] { return service.requestCount() > 0; }, 30000));
    EXPECT_NE(service.requests().front().path.find("/token"), std::string::npos) << service.requests().front().path;
    EXPECT_TRUE(waitUntil([&] { return visibleWindowsOf(p.processId()) == 1; }, 20000));
    EXPECT_FALSE(p.waitForFinished(1500));
    ASSERT_EQ(p.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

// A platform list server that sends one byte at a time holds neither the
// first window nor anything else: the sign-in window comes up while the
// answer is still trickling in.
TEST(HostProcess, ATricklingPlatformListServerDoesNotHoldTheFirstWindow) {
    std::atomic<bool> asked{false}, done{false}, cut{false};
    test::LoopbackServer platforms;
    platforms.server().Get("/appRequest/System/Platforms", [&](const httplib::Request&, httplib::Response& res) {
        asked = true;
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (done) return false;
            if (!sink.write(" ", 1)) cut = true;
            return !cut;
        });
    });
    platforms.start();
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } release{done};

    QTemporaryDir home;
    QFile env(home.filePath(".env"));
    ASSERT_TRUE(env.open(QIODevice::WriteOnly));
    env.write(QStringLiteral("API_KEY=k\nAUTH_DOMAIN=localhost\nPROJECT_ID=trickle\nSTORAGE_BUCKET=x\n"
                             "MESSAGING_SENDER_ID=0\nAPP_ID=1:0:web:x\nSentry_DNS=\n"
                             "OV_SYSTEM_PLATFORMS_API_URL=%1/appRequest/System/Platforms\n")
                  .arg(platforms.baseUrl())
                  .toUtf8());
    env.close();
    QProcess p;
    startProgram(p, env.fileName(), home);
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return asked.load(); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return visibleWindowsOf(p.processId()) == 1; }, 20000));
    // The program is still reading the list: the window did not wait for its time limit.
    EXPECT_FALSE(cut.load());
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
}

// Started through a link in another folder, as the installed /usr/bin/Orvina
// is, the program still finds the modules beside its real file: the
// microphone check, a second after the sign-in window, loads the audio module.
TEST(HostProcess, StartedThroughALinkElsewhereItFindsItsAudioModule) {
    QTemporaryDir home, links;
    const QString link = links.filePath("Orvina");
    ASSERT_TRUE(QFile::link(QStringLiteral(ORVINA_BIN), link));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProgram(link);
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    QByteArray console;
    EXPECT_TRUE(waitUntil(
        [&] {
            console += p.readAllStandardError();
            return console.contains("Microphone access");
        },
        30000))
        << console.toStdString();
    EXPECT_FALSE(console.contains("audio module could not be loaded")) << console.toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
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
