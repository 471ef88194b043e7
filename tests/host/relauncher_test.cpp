#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "fake_host_platform.h"
#include "os/process_relauncher.h"
#include "tests/support/qt_wait.h"

using namespace orvina;

// Its own program: the relaunch ends the event loop it runs in.
TEST(ProcessRelauncher, StartsTheProgramAgainDetachedAndEndsTheLoop) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath("started");
    const QString program =
        test::writeScript(dir.filePath("orvina"), QStringLiteral("echo \"$PPID\" > '%1'").arg(marker));
    ASSERT_FALSE(program.isEmpty());

    host::ProcessRelauncher relauncher(program, {});
    QTimer::singleShot(0, [&] { relauncher.relaunch(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return QFile(marker).size() > 0; }));
    QFile started(marker);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    // Not our child: the new instance outlives this one.
    EXPECT_NE(started.readAll().trimmed().toLongLong(), QCoreApplication::applicationPid());
}
