// The entry's steps before the start-up sequence (RootView::startServices):
// which failures stop the program and which it goes on past.

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "main/root_view.h"
#include "platform/auth/auth_service.h"
#include "platform/autostart/launch_at_login.h"
#include "platform/core/crash_reporter.h"
#include "platform/core/dsn_crash_reporter.h"
#include "platform/env/env_file.h"
#include "src/services/rest_api_constants.h"
#include "tests/support/fakes.h"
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
        platform::initCrashReporter("null");
        platform::setAuthService(nullptr);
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
    test::TaskOutcome<bool> start() {
        auto wrapped = []() -> QCoro::Task<bool> {
            co_await RootView::startServices();
            co_return true;
        };
        return test::runTaskOutcome(wrapped());
    }

    QTemporaryDir dir;
    RecordingLaunchAtLogin launcher;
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

TEST_F(EntryTest, AUsableDsnInstallsTheReporter) {
    writeEnv(kGood + "Sentry_DNS=http://key@127.0.0.1:9/3\n");
    ASSERT_FALSE(start().threw());
    auto* reporter = dynamic_cast<platform::DsnCrashReporter*>(&platform::crashReporter());
    ASSERT_NE(reporter, nullptr);
    EXPECT_EQ(reporter->storeUrl().toString(), "http://127.0.0.1:9/api/3/store/");
}
