// The start-up over the real keyring layer, on a session bus of the test's
// own whose Secret Service the bus is asked to start but never gets: its
// program only sleeps. The session kept in the fallback file must still be
// read, without the spinner waiting on the bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include "main/init_future_builder.h"
#include "platform/core/clock.h"
#include "src/components/keyring_wait_notice.h"
#include "platform/auth/token_store.h"
#include "tests/support/fake_window_manager.h"
#include "src/components/buttons/button_chip.h"
#include "tests/support/qt_wait.h"
#include "tests/support/run_task.h"

using namespace orvina;

namespace {

// A dbus-daemon for this program alone, made its session bus once (the
// program's connection to it lasts for the run). While a test sets a stuck
// keyring it can start only org.freedesktop.secrets, whose program never
// takes the name; otherwise it can start nothing.
class PrivateBus {
public:
    static PrivateBus& instance() {
        static PrivateBus bus;
        return bus;
    }
    void setStuckKeyring(bool stuck) {
        QFile service(dir.filePath(QStringLiteral("services/org.freedesktop.secrets.service")));
        if (stuck && service.open(QIODevice::WriteOnly)) {
            service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 15\n");
            service.close();
        } else if (!stuck) {
            service.remove();
        }
        // The bus reads its service files again before the call returns.
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
    }

    QTemporaryDir dir;
    QProcess daemon;
    QByteArray address;

private:
    PrivateBus() {
        QDir(dir.path()).mkpath(QStringLiteral("services"));
        QFile config(dir.filePath(QStringLiteral("session.conf")));
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=%1</listen><auth>EXTERNAL</auth>
<servicedir>%1/services</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
)")
                         .arg(dir.path())
                         .toUtf8());
        config.close();
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                                     QStringLiteral("--config-file=") + config.fileName()});
        if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) return;
        address = daemon.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished(3000);
    }
};

// The bus for one test: what it can start, and a keyring asked anew.
class BusWithAStuckKeyring {
public:
    explicit BusWithAStuckKeyring(bool stuckKeyring = true) : address(PrivateBus::instance().address) {
        if (!address.isEmpty()) PrivateBus::instance().setStuckKeyring(stuckKeyring);
        platform::KeyringWait::instance().reset();
    }
    ~BusWithAStuckKeyring() {
        if (!address.isEmpty()) PrivateBus::instance().setStuckKeyring(false);
        platform::KeyringWait::instance().reset();
    }
    QByteArray address;
};

// A Secret Service that takes every call and never answers, while the
// desktop keyring's password prompt is up (its prompter's name on the bus).
class KeyringWithItsPromptUp final : public QDBusVirtualObject {
public:
    KeyringWithItsPromptUp() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        registered = bus.registerService(QStringLiteral("org.freedesktop.secrets")) &&
                     bus.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter")) &&
                     bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), this,
                                               QDBusConnection::SubPath);
    }
    ~KeyringWithItsPromptUp() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
        bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        bus.unregisterService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
    }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++calls;
        return true;  // taken, never answered
    }
    QString introspect(const QString&) const override { return {}; }

    bool registered = false;
    int calls = 0;
};

void keepInFile(const QString& path, const QByteArray& token) {
    QFile kept(path);
    if (!kept.open(QIODevice::WriteOnly)) return;
    kept.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    kept.write(token + "\n");
}

}  // namespace

TEST(KeyringAtStart, TheSpinnerComesFirstSaysWhyAndTheKeptFileIsUsedWhenTheKeyringNeverStarts) {
    BusWithAStuckKeyring bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("session-test"));
    {
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        kept.write("kept-token\n");
    }
    platform::KeyringTokenStore store(platform::makeQtKeychainKeyring(QStringLiteral("orvina-test")),
                                      QStringLiteral("refresh-token.test"), path);

    // The program's window, hidden until late in the start-up.
    test::FakeWindowManager window;
    QElapsedTimer clock;
    clock.start();
    std::optional<QString> token;
    qint64 answeredAt = -1;
    qint64 windowUpAt = -1;
    bool reasonBeforeAnswer = false;
    platform::SystemClock spinnerClock;
    InitFutureBuilder builder(
        spinnerClock,
        window,
        [&]() -> QCoro::Task<bool> {
            auto loading = store.load();
            token = co_await loading;
            answeredAt = clock.elapsed();
            co_return true;
        },
        [] { return new QLabel(QStringLiteral("signed in")); });
    builder.resize(400, 300);
    builder.show();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            if (windowUpAt < 0 && window.visible) windowUpAt = clock.elapsed();
            if (!builder.keyringNotice()->isHidden() && answeredAt < 0) reasonBeforeAnswer = true;
            return answeredAt >= 0;
        },
        15000));
    std::printf("window brought up at %lld ms, keyring given up at %lld ms\n", static_cast<long long>(windowUpAt),
                static_cast<long long>(answeredAt));
    // The window came first, saying why the start waits; then the answer.
    EXPECT_GE(windowUpAt, 0);
    EXPECT_LT(windowUpAt, answeredAt);
    EXPECT_TRUE(reasonBeforeAnswer);
    EXPECT_EQ(builder.waitReason()->text(), QStringLiteral("Waiting for your desktop's keyring…"));
    EXPECT_EQ(token, QStringLiteral("kept-token"));
    ASSERT_TRUE(test::waitUntil([&] { return builder.state() == InitFutureBuilder::State::done; }));
    EXPECT_TRUE(builder.keyringNotice()->isHidden());
}

// The keyring's prompt is up and nobody answers it: the start's window is
// not on top of it, says what it waits for, and "Continue without the
// keyring" ends the wait at once with the session from the file; the rest
// of the run does not ask the keyring again, so no prompt comes back.
TEST(KeyringAtStart, APromptNobodyAnswersStandsAboveTheWindowAndContinuingWithoutTheKeyringUsesTheFile) {
    BusWithAStuckKeyring bus(false);
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    KeyringWithItsPromptUp keyring;
    ASSERT_TRUE(keyring.registered);
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("session-test"));
    keepInFile(path, "kept-token");
    platform::KeyringTokenStore store(platform::makeQtKeychainKeyring(QStringLiteral("orvina-test")),
                                      QStringLiteral("refresh-token.test"), path);

    test::FakeWindowManager window;
    window.alwaysOnTop = true;
    std::optional<QString> token;
    bool loaded = false;
    platform::SystemClock spinnerClock;
    InitFutureBuilder builder(
        spinnerClock,
        window,
        [&]() -> QCoro::Task<bool> {
            auto loading = store.load();
            token = co_await loading;
            loaded = true;
            co_return true;
        },
        [] { return new QLabel(QStringLiteral("signed in")); });
    builder.resize(484, 472);
    builder.show();
    ASSERT_TRUE(test::waitUntil([&] { return !builder.keyringNotice()->isHidden(); }, 8000));
    // Past the keyring's own 5 s answer limit: the prompt is waited for.
    test::processEventsFor(6000);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.alwaysOnTop);  // the prompt stays above us
    EXPECT_EQ(builder.waitReason()->text(), QStringLiteral("Waiting for your desktop's keyring…"));
    ButtonChip* skip = builder.keyringNotice()->continueButton();
    EXPECT_EQ(skip->objectName(), QStringLiteral("continueWithoutKeyring"));
    EXPECT_TRUE(skip->isVisible());

    skip->tap();
    ASSERT_TRUE(test::waitUntil([&] { return loaded; }, 2000));
    EXPECT_EQ(token, QStringLiteral("kept-token"));
    EXPECT_EQ(builder.waitReason()->text(),
              QStringLiteral("Your desktop's keyring did not answer: Orvina goes on without it."));
    EXPECT_FALSE(skip->isVisible());
    EXPECT_TRUE(window.alwaysOnTop);  // given back once the wait is over

    // Saved later in the run: to the file, without asking the keyring.
    const int callsBefore = keyring.calls;
    const platform::TokenSaveOutcome outcome = test::runTask(store.save(QStringLiteral("newer-token")));
    EXPECT_TRUE(outcome.kept);
    EXPECT_EQ(keyring.calls, callsBefore);
    EXPECT_EQ(test::runTask(store.load()), QStringLiteral("newer-token"));
}

// No Secret Service on the bus and none it can start: a sign-in's save
// goes to the file without any wait (nothing said, no time limit run out).
TEST(KeyringAtStart, WithNoSecretServiceOnTheBusTheSessionIsKeptInTheFileWithoutAWait) {
    BusWithAStuckKeyring bus(false);
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("session-test"));
    platform::KeyringTokenStore store(platform::makeQtKeychainKeyring(QStringLiteral("orvina-test")),
                                      QStringLiteral("refresh-token.test"), path);
    int waits = 0;
    QObject context;
    QObject::connect(&platform::KeyringWait::instance(), &platform::KeyringWait::waitingChanged, &context,
                     [&](bool waiting) { waits += waiting ? 1 : 0; });
    QElapsedTimer clock;
    clock.start();
    const platform::TokenSaveOutcome outcome = test::runTask(store.save(QStringLiteral("a-token")));
    const qint64 saveMs = clock.elapsed();
    const std::optional<QString> again = test::runTask(store.load());
    std::printf("save without a keyring: %lld ms, load: %lld ms\n", static_cast<long long>(saveMs),
                static_cast<long long>(clock.elapsed() - saveMs));
    EXPECT_TRUE(outcome.kept);
    EXPECT_EQ(again, QStringLiteral("a-token"));
    EXPECT_EQ(waits, 0);
    EXPECT_FALSE(platform::KeyringWait::instance().gaveUp());
    EXPECT_TRUE(QFileInfo(path).isFile());
}
