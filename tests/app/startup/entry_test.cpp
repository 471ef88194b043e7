// The entry's steps before the start-up sequence (RootView::startServices):
// which failures stop the program and which it goes on past.

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include "main/init_future_builder.h"
#include "main/root_view.h"
#include "platform/core/clock.h"
#include "tests/support/virtual_clock.h"
#include "platform/auth/rest_auth_service.h"
#include "platform/autostart/launch_at_login.h"
#include "platform/core/crash_reporter.h"
#include "platform/core/dsn_crash_reporter.h"
#include "platform/env/env_file.h"
#include "src/services/rest_api_constants.h"
#include "src/base/error_guard.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/fakes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/qt_wait.h"
#include "tests/support/task_outcome.h"

using namespace orvina;

namespace {

class RecordingLaunchAtLogin final : public platform::LaunchAtLogin {
public:
    void setup(const QString& appName, const QString& appPath, const QStringList& arguments) override {
        setups << appName + " " + appPath + (arguments.isEmpty() ? "" : " +args");
    }
    bool isEnabled() override { return false; }
    void enable() override {}
    void disable() override {}
    QStringList setups;
};

class EntryTest : public ::testing::Test {
protected:
    EntryTest() {
        platform::setLaunchAtLogin(&launcher);
        qputenv("ORVINA_ENV_FILE", dir.filePath(".env").toUtf8());
    }
    ~EntryTest() override {
        qunsetenv("ORVINA_ENV_FILE");
        platform::setLaunchAtLogin(nullptr);
        platform::initCrashReporter(clock, "null");
        platform::Env::unload();
        RestApiConstants::resetCache();
        // The background update checks end before the next test.
        test::drainEvents(50);
    }
    void writeEnv(const QByteArray& text) {
        QFile f(dir.filePath(".env"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // One start, with a sign-in client of its own (a program's root makes
    // one per run).
    test::TaskOutcome<bool> start() {
        auth = std::make_unique<platform::RestAuthService>(clock);
        auto wrapped = [](platform::Clock& clock, platform::RestAuthService& auth) -> QCoro::Task<bool> {
            co_await RootView::startServices(clock, auth);
            co_return true;
        };
        return test::runTaskOutcome(wrapped(clock, *auth));
    }

    // The crash reporter's and the sign-in service's clock: the program's
    // own, outliving the reporter the entry installs.
    platform::Clock& clock = test::programRootClock();
    QTemporaryDir dir;
    RecordingLaunchAtLogin launcher;
    std::unique_ptr<platform::RestAuthService> auth;
};

const QByteArray kGood =
    "API_KEY=k\nAPP_ID=a\nPROJECT_ID=p\nAUTH_IDENTITY_TOOLKIT_URL=http://127.0.0.1:1/id\n"
    "AUTH_SECURE_TOKEN_URL=http://127.0.0.1:1/token\n";

}  // namespace

TEST_F(EntryTest, FailuresOfTheFirstStepsStopTheEntryAndTheUpdaterNever) {
    const struct {
        const char* name;
        std::optional<QByteArray> env;  // nothing: no file at all
        bool starts;
    } cases[] = {
        {"no environment file", std::nullopt, false},
        {"empty environment file", QByteArray(" \n\n"), false},
        {"sign-in address not https", kGood + "AUTH_IDENTITY_TOOLKIT_URL=http://auth.example.org/id\n", false},
        {"crash reporter address not https", kGood + "Sentry_DNS=http://key@reports.example.org/1\n", false},
        {"crash reporter address unreadable", kGood + "Sentry_DNS=reports\n", false},
        {"no crash reporter, no update feed", kGood, true},
        {"update feed refused", kGood + "OV_SYSTEM_UPDATE_API_URL=ftp://example.org/feed\n", true},
        {"update feed unreachable", kGood + "OV_SYSTEM_UPDATE_API_URL=http://127.0.0.1:1/feed\n", true},
    };
    for (const auto& c : cases) {
        QFile::remove(dir.filePath(".env"));
        if (c.env) writeEnv(*c.env);
        platform::Env::unload();
        RestApiConstants::resetCache();
        launcher.setups.clear();
        const auto outcome = start();
        EXPECT_EQ(!outcome.threw(), c.starts) << c.name;
        // Launch at login is set up, with the program's own name and path, only on a start.
        EXPECT_EQ(launcher.setups.size(), c.starts ? 1 : 0) << c.name;
    }
    EXPECT_EQ(launcher.setups.value(0),
              QCoreApplication::applicationName() + " " + QCoreApplication::applicationFilePath());
}

// The data folder holds the kept session, the recordings and the chats: one
// that another user owns or can write, or a link into another user's folder,
// ends the start-up with the reason before anything is written there.
TEST_F(EntryTest, ADataFolderAnotherUserCanReachEndsTheEntryBeforeAnythingIsWritten) {
    writeEnv(kGood);
    // A data home of this test's own: the other tests' stores stay where they are.
    QTemporaryDir dataHome;
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    const std::unique_ptr<void, std::function<void(void*)>> restore(
        &dataHome, [previousDataHome](void*) { qputenv("XDG_DATA_HOME", previousDataHome); });
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(data.startsWith(dataHome.path()));
    QTemporaryDir elsewhere;
    const QString theirs = elsewhere.filePath("theirs");
    const struct {
        const char* name;
        bool needsRoot;
        std::function<bool()> make;
        QString why;  // empty: starts
    } cases[] = {
        {"a folder of the user's", false, [&] { return QDir().mkpath(data); }, ""},
        {"a folder all can write", false,
         [&] { return QDir().mkpath(data) && ::chmod(QFile::encodeName(data).constData(), 0777) == 0; },
         "others can write it (mode 0777); run chmod go-w on it"},
        {"a link into another user's folder", true,
         [&] {
             return QDir().mkpath(theirs) && ::chown(QFile::encodeName(theirs).constData(), 65534, 65534) == 0 &&
                    QFile::link(theirs, data);
         },
         "it is owned by another user (uid 65534) (it leads to " + theirs + ")"},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && ::getuid() != 0) {
            std::printf("[skip] %s: only root can give a folder away\n", c.name);
            continue;
        }
        platform::Env::unload();
        RestApiConstants::resetCache();
        ASSERT_TRUE(c.make()) << c.name;
        const auto outcome = start();
        EXPECT_EQ(outcome.threw(), !c.why.isEmpty()) << c.name;
        if (outcome.threw()) {
            EXPECT_EQ(errorText(outcome.error), "data folder refused: " + data + ": " + c.why) << c.name;
        }
        if (QFileInfo(data).isSymLink()) {
            EXPECT_TRUE(QDir(theirs).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) << c.name;
            QFile::remove(data);
        } else {
            QDir(data).removeRecursively();
        }
    }
}

TEST_F(EntryTest, AUsableDsnInstallsTheReporter) {
    writeEnv(kGood + "Sentry_DNS=http://key@127.0.0.1:9/3\n");
    ASSERT_FALSE(start().threw());
    auto* reporter = dynamic_cast<platform::DsnCrashReporter*>(&platform::crashReporter());
    ASSERT_NE(reporter, nullptr);
    EXPECT_EQ(reporter->storeUrl().toString(), "http://127.0.0.1:9/api/3/store/");
}

TEST_F(EntryTest, AFailureNobodyCaughtReachesTheEndpointWithItsStackAndWithoutTheToken) {
    test::LoopbackServer endpoint;
    endpoint.server().Post("/api/8/store/", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    endpoint.start();
    writeEnv(kGood + QStringLiteral("Sentry_DNS=http://pub@127.0.0.1:%1/8\n").arg(endpoint.port()).toUtf8());
    ASSERT_FALSE(start().threw());

    test::ConsoleCapture console;
    runDetached([]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("relay refused: authorization: Bearer id-token-123");
    }());
    ASSERT_TRUE(test::waitUntil([&] { return endpoint.requestCount() == 1; }));
    const std::string body = endpoint.requests()[0].body;
    EXPECT_EQ(body.find("id-token-123"), std::string::npos);
    EXPECT_NE(body.find("relay refused"), std::string::npos);
    EXPECT_NE(body.find("\"frames\""), std::string::npos);
    EXPECT_NE(body.find("instruction_addr"), std::string::npos);
    // The console gets one line, naming the failure, without the trace or the
    // token. The start's background update check may end in between: its
    // line is not this failure's.
    QStringList lines = console.lines;
    lines.removeIf([](const QString& l) { return l.startsWith("starting the update checks failed"); });
    ASSERT_EQ(lines.size(), 1) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines[0].startsWith("Orvina: unexpected error: relay refused")) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains("id-token-123"));
}

TEST(StartUpErrorView, QuitEndsTheRunningLoopWithAFailureStatus) {
    test::FakeWindowManager window;
    QTimer::singleShot(0, [&window] { InitFutureBuilder::quit(window); });
    EXPECT_EQ(QCoreApplication::exec(), 1);
}
