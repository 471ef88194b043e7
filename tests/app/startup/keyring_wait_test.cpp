// The start-up over the real keyring layer, on a session bus of the test's
// own whose Secret Service the bus is asked to start but never gets: its
// program only sleeps. The session kept in the fallback file must still be
// read, without the spinner waiting on the bus.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include "main/init_future_builder.h"
#include "src/components/keyring_wait_notice.h"
#include "platform/auth/token_store.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/qt_wait.h"

using namespace orvina;

namespace {

// A dbus-daemon for this program alone, made its session bus; it can start
// only org.freedesktop.secrets, whose program never takes the name.
class BusWithAStuckKeyring {
public:
    BusWithAStuckKeyring() {
        QDir(dir.path()).mkpath(QStringLiteral("services"));
        QFile service(dir.filePath(QStringLiteral("services/org.freedesktop.secrets.service")));
        if (!service.open(QIODevice::WriteOnly)) return;
        service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 15\n");
        service.close();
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
    ~BusWithAStuckKeyring() {
        daemon.kill();
        daemon.waitForFinished(3000);
    }

    QTemporaryDir dir;
    QProcess daemon;
    QByteArray address;
};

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
    test::ScopedFakeWindowManager window;
    QElapsedTimer clock;
    clock.start();
    std::optional<QString> token;
    qint64 answeredAt = -1;
    qint64 windowUpAt = -1;
    bool reasonBeforeAnswer = false;
    InitFutureBuilder builder(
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
            if (windowUpAt < 0 && window.wm.visible) windowUpAt = clock.elapsed();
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
