#include <QProcess>

#include <csignal>

#include "tests/vorn/box_fixture.h"
#include "tests/vorn/probe_text.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Reads lines from the probe until one starts with prefix; returns it.
QString waitForLine(QProcess& p, const QString& prefix, int timeoutMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        while (p.canReadLine()) {
            const QString line = QString::fromUtf8(p.readLine()).trimmed();
            if (line.startsWith(prefix)) return line;
        }
        if (!p.waitForReadyRead(200) && p.state() == QProcess::NotRunning) break;
    }
    return {};
}

// Runs the probe in mode, kills it with SIGKILL after acks acknowledgements
// (with marked, at the acks-th acknowledgement that ends with that word)
// and returns the last write it acknowledged (those still in the pipe when
// it died count too), or -1 when the probe stopped acknowledging first.
std::int64_t lastAckBeforeKill(const QString& home, const QString& mode, int acks, const QString& marked = {}) {
    QProcess probe;
    probe.start(VORN_PROBE_PATH, {home, mode});
    QString last;
    for (int i = 0; i < acks;) {
        const QString line = waitForLine(probe, "ack");
        if (line.isEmpty()) return -1;
        last = line;
        if (marked.isEmpty() || line.endsWith(" " + marked)) ++i;
    }
    ::kill(static_cast<pid_t>(probe.processId()), SIGKILL);
    probe.waitForFinished(20000);
    while (probe.canReadLine()) {
        const QString line = QString::fromUtf8(probe.readLine()).trimmed();
        if (line.startsWith("ack")) last = line;
    }
    return last.section(' ', 1, 1).toLongLong();
}

}  // namespace

// A second opening of a box held by another process fails with the lock
// error and leaves that process working.
TEST_F(BoxTest, LockHeldByAnotherProcess) {
    QProcess probe;
    probe.start(VORN_PROBE_PATH, {home, "hold"});
    ASSERT_EQ(waitForLine(probe, "open"), "open");

    try {
        runTask(engine->openBox<Value>("probe"));
        FAIL() << "opened a box another process holds";
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.code().value(), EWOULDBLOCK);
        EXPECT_NE(std::string(e.what()).find("probe.lock"), std::string::npos) << e.what();
    }
    orvina::test::drainEvents();
    EXPECT_TRUE(QFile::exists(home + "/probe.lock"));

    probe.write("put 7\n");
    EXPECT_EQ(waitForLine(probe, "ack"), "ack 7");
    probe.write("quit\n");
    ASSERT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(home + "/probe.lock"));

    auto box = open("probe");
    EXPECT_EQ(box->get(7), Value(QString(200, 'p') + "7"));
}

// A process killed in the middle of a write loop keeps every write it acknowledged.
TEST_F(BoxTest, KilledWriterKeepsEveryAcknowledgedWrite) {
    const std::int64_t acked = lastAckBeforeKill(home, "loop", 3000);
    ASSERT_GE(acked, 0) << "the probe stopped acknowledging";
    LogCapture log;
    auto box = open("probe");
    for (std::int64_t i = 0; i <= acked; ++i)
        ASSERT_EQ(box->get(i), Value(QString(200, 'p') + QString::number(i))) << i;
    // At most the write in flight is beyond the last acknowledgement.
    EXPECT_LE(box->length(), static_cast<std::size_t>(acked) + 2);
}

// The chat's reveal pattern (the whole thread put once per character, with
// compactions behind the writes, and a key put and removed again among
// them), killed at several points, and right after a compaction's switch
// (the new file in place, its rename and tail not yet synced, the replaced
// file still open): every acknowledged write survives, a removal included,
// and the box opens clean each time.
TEST_F(BoxTest, KilledRevealKeepsEveryAcknowledgedWriteAndOpensClean) {
    auto reporter = std::make_shared<DamageLog>();
    const std::pair<int, QString> kills[] = {{150, {}},  {700, {}},   {1400, {}},  {2300, {}},
                                             {3100, {}}, {1, "held"}, {3, "held"}, {8, "held"}};
    for (const auto& [acks, marked] : kills) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(acks).arg(marked).toStdString());
        const std::int64_t acked = lastAckBeforeKill(home, "reveal", acks, marked);
        ASSERT_GE(acked, 0) << "the probe stopped acknowledging";

        engine = std::make_unique<VornImpl>();
        engine->init(home, fs);
        engine->setDamageReporter(reporter);
        auto box = open("probe");
        EXPECT_TRUE(reporter->reports.empty());
        EXPECT_TRUE(QDir(home).entryList({"probe.vorn.damaged-*"}).isEmpty());
        EXPECT_FALSE(QFile::exists(home + "/probe.vornc"));
        for (int i = 0; i < 20; ++i) ASSERT_EQ(box->get(QStringLiteral("base%1").arg(i)), Value(baseThread(i))) << i;
        // The last acknowledged put, or the one in flight after it.
        const Value t = box->get("t").value_or(Value());
        EXPECT_TRUE(t == Value(revealText(acked)) || t == Value(revealText(acked + 1))) << acked;
        // "gone" is there after put 3 of every 7 only (or the next one's, if it landed).
        const bool gone = box->containsKey("gone");
        EXPECT_TRUE(gone == (acked % 7 == 3) || (t == Value(revealText(acked + 1)) && gone == ((acked + 1) % 7 == 3)))
            << acked;
        EXPECT_EQ(box->length(), 21u + (gone ? 1 : 0));
        runTask(box->close());
    }
}

// A second process that starts while the holder's write and then its
// compaction are in flight is refused before it touches any file of the box:
// the holder's acknowledged frames and its compaction survive.
TEST_F(BoxTest, SecondProcessRacingTheHolderIsRefused) {
    auto box = open("probe");
    for (int i = 0; i < 10; ++i) runTask(box->put("k", i));
    runTask(box->put("other", "x"));
    auto secondProcessIsRefused = [&] {
        QProcess probe;
        probe.start(VORN_PROBE_PATH, {home, "hold"});
        const QString line = waitForLine(probe, "");
        EXPECT_TRUE(line.startsWith("error ") && line.contains("probe.lock")) << line.toStdString();
        EXPECT_TRUE(probe.waitForFinished(20000));
        EXPECT_EQ(probe.exitCode(), 2);
    };

    fs->holdWrites();
    QCoro::Task<> last = box->put("last", QString(300, 'l'));
    fs->waitUntilWriteIsHeld();
    const qint64 sizeBefore = QFileInfo(dataPath("probe")).size();
    secondProcessIsRefused();
    EXPECT_EQ(QFileInfo(dataPath("probe")).size(), sizeBefore);
    fs->release();
    runTask(std::move(last));

    fs->holdCompactionWrites();
    QCoro::Task<> compaction = box->compact();
    fs->waitUntilWriteIsHeld();
    secondProcessIsRefused();
    EXPECT_TRUE(QFile::exists(home + "/probe.vornc"));
    fs->release();
    runTask(std::move(compaction));
    EXPECT_FALSE(QFile::exists(home + "/probe.vornc"));
    EXPECT_EQ(fileBytes(dataPath("probe")), frameBytes(Frame("k", 9)) + frameBytes(Frame("other", "x")) +
                                                frameBytes(Frame("last", QString(300, 'l'))));

    box = reopen(box);
    EXPECT_EQ(box->get("k"), Value(9));
    EXPECT_EQ(box->get("other"), Value("x"));
    EXPECT_EQ(box->get("last"), Value(QString(300, 'l')));
}
