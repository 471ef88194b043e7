#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "tests/support/qt_wait.h"
#include "tests/vorn/box_fixture.h"

namespace vorn::test {
namespace {

using orvina::test::waitUntil;

// Keeps what the engine reports about writes.
struct WriteLog final : WriteReporter {
    void writeFailed(const WriteFailure& f) override { failures.push_back(f); }
    void writesRecovered(const QString& box) override { recovered << box; }
    std::vector<WriteFailure> failures;
    QStringList recovered;
};

class WriteFailureTest : public BoxTest {
protected:
    void SetUp() override {
        BoxTest::SetUp();
        useReporter();
    }
    void useReporter() {
        engine->setWriteReporter(reporter);
        engine->setRetryDelays(std::chrono::milliseconds(5), std::chrono::milliseconds(20));
    }
    std::shared_ptr<Box<Value>> restart(const std::shared_ptr<Box<Value>>& box) {
        auto again = reopen(box);
        useReporter();
        return again;
    }
    std::shared_ptr<WriteLog> reporter = std::make_shared<WriteLog>();
};

Value text(int i) { return Value(QString(50, 'x') + QString::number(i)); }

// Each fault as a chat meets it: two turns on disk, then the fault, then a
// third answer (or enough edits to make a compaction due). The user's view
// holds everything, the reporter hears the failure, and the earlier file is
// never touched; a restart during the fault keeps all that reached the disk,
// and once the fault is gone nothing is lost.
TEST_F(WriteFailureTest, FaultTable) {
    struct Row {
        const char* name;
        std::function<void(FaultFileSystem&, bool)> fault;
        bool compaction;  // the trigger is a compaction (else one put)
        WriteFailure::Stage stage;
        int error;
    };
    const Row rows[] = {
        {"no space on append", [](FaultFileSystem& f, bool on) { f.fillDisk(on); }, false, WriteFailure::Stage::Append,
         ENOSPC},
        {"no space on sync", [](FaultFileSystem& f, bool on) { f.failSyncs(on); }, true,
         WriteFailure::Stage::Compaction, ENOSPC},
        {"no space on the compaction copy", [](FaultFileSystem& f, bool on) { f.fillCompactionWrites(on); }, true,
         WriteFailure::Stage::Compaction, ENOSPC},
        {"rename fails", [](FaultFileSystem& f, bool on) { f.failRenames(on); }, true, WriteFailure::Stage::Compaction,
         EIO},
    };
    for (const Row& row : rows) {
        for (const bool restartDuringFault : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (restartDuringFault ? ", restart during the fault" : ""));
            const QString name = QStringLiteral("chat%1").arg(opened.size());
            auto box = open(name);
            runTask(box->putAll({{"q1", "one?"}, {"a1", "first answer"}, {"q2", "two?"}, {"a2", "second answer"}}));
            runTask(box->put("q3", "three?"));
            const QByteArray before = fileBytes(dataPath(name));
            reporter->failures.clear();
            reporter->recovered.clear();

            row.fault(*fs, true);
            if (row.compaction) {
                for (int i = 0; i < 70; ++i) runTask(box->put("edit", text(i)));
                runTask(box->settled());  // the compaction behind them has failed
            }
            runTask(box->put("a3", "third answer"));  // completes: kept if it failed
            runTask(box->settled());

            EXPECT_EQ(box->get("a3"), Value("third answer"));
            if (row.compaction) {
                EXPECT_EQ(box->get("edit"), text(69));
            }
            ASSERT_FALSE(reporter->failures.empty());
            EXPECT_EQ(reporter->failures[0].stage, row.stage);
            EXPECT_EQ(reporter->failures[0].error, row.error);
            EXPECT_EQ(reporter->failures[0].box, name);
            EXPECT_TRUE(fileBytes(dataPath(name)).startsWith(before));
            // After a failed compaction the next append went through: the chat is saved.
            EXPECT_EQ(box->hasUnwritten(), !row.compaction);
            EXPECT_EQ(reporter->recovered, row.compaction ? QStringList{name} : QStringList{});

            if (restartDuringFault) {
                box = restart(box);
                row.fault(*fs, false);
                EXPECT_EQ(box->get("a2"), Value("second answer"));
                EXPECT_EQ(box->get("q3"), Value("three?"));
                // Appends need no sync: only a batch that found no space is gone.
                EXPECT_EQ(box->containsKey("a3"), row.compaction);
                continue;
            }
            row.fault(*fs, false);
            EXPECT_TRUE(waitUntil([&] { return !reporter->recovered.isEmpty(); }));  // a retry wrote what was kept
            EXPECT_EQ(reporter->recovered, QStringList{name});
            EXPECT_FALSE(box->hasUnwritten());
            box = restart(box);
            EXPECT_EQ(box->get("a1"), Value("first answer"));
            EXPECT_EQ(box->get("a3"), Value("third answer"));
            if (row.compaction) {
                EXPECT_EQ(box->get("edit"), text(69));
            }
        }
    }
}

// A full disk recovers by itself. Once an append found no space, later puts
// wait in memory and the file does not grow; when space comes back, a
// compaction has it first and only then is what waited appended. The room
// given back is exactly what the compaction needs: an append first would
// leave too little for it, and the file would never shrink.
TEST_F(WriteFailureTest, FullDiskLetsCompactionHaveTheFreedSpaceFirst) {
    auto box = open();
    auto answer = [](int i) { return Value(QString(2000, 'a') + QString::number(i)); };
    runTask(box->put("question", "how far?"));
    for (int i = 0; i < 40; ++i) runTask(box->put("answer", answer(i)));  // 39 superseded, none compacted
    runTask(box->settled());
    const qint64 before = QFileInfo(dataPath()).size();
    const qint64 live = frameBytes(*Frame::make(Key("question"), Value("how far?"))).size() +
                        frameBytes(*Frame::make(Key("answer"), answer(39))).size();

    fs->limitSpace(FaultFileSystem::usedSpace(home));
    runTask(box->put("answer", answer(40)));  // no space: kept
    ASSERT_TRUE(box->holdsForFullDisk());
    const int writes = fs->writes;
    for (int i = 41; i < 90; ++i) runTask(box->put("answer", answer(i)));  // typing goes on
    runTask(box->put("note", "newest"));
    runTask(box->settled());
    EXPECT_EQ(fs->writes, writes);  // held in memory, not tried against the disk
    EXPECT_EQ(QFileInfo(dataPath()).size(), before);
    EXPECT_EQ(box->get("answer"), answer(89));
    // One append failed, however many puts waited (a retry's compaction may have failed too).
    EXPECT_EQ(std::count_if(reporter->failures.begin(), reporter->failures.end(),
                            [](const WriteFailure& f) { return f.stage == WriteFailure::Stage::Append; }),
              1);

    // One byte short of a compaction: it fails, and nothing is appended.
    fs->limitSpace(FaultFileSystem::usedSpace(home) + live - 1);
    const std::size_t told = reporter->failures.size();
    ASSERT_TRUE(waitUntil([&] { return reporter->failures.size() > told; }));
    EXPECT_EQ(reporter->failures.back().stage, WriteFailure::Stage::Compaction);
    EXPECT_EQ(reporter->failures.back().error, ENOSPC);
    runTask(box->settled());
    EXPECT_EQ(QFileInfo(dataPath()).size(), before);
    EXPECT_TRUE(box->hasUnwritten());
    EXPECT_FALSE(QFileInfo::exists(home + "/box.vornc"));

    // Room for exactly one compaction: it shrinks the file, then what waited is written.
    fs->limitSpace(FaultFileSystem::usedSpace(home) + live);
    ASSERT_TRUE(waitUntil([&] { return !box->hasUnwritten(); }));
    runTask(box->settled());
    EXPECT_FALSE(box->holdsForFullDisk());
    EXPECT_EQ(reporter->recovered, QStringList{"box"});
    EXPECT_EQ(QFileInfo(dataPath()).size(), live + frameBytes(*Frame::make(Key("answer"), answer(89))).size() +
                                                frameBytes(*Frame::make(Key("note"), Value("newest"))).size());
    runTask(box->put("answer", answer(90)));  // appends go to the file again
    EXPECT_FALSE(box->hasUnwritten());

    fs->limitSpace(-1);
    box = restart(box);
    EXPECT_EQ(contents(box), (std::map<Key, Value>{{Key("answer"), answer(90)},
                                                   {Key("note"), Value("newest")},
                                                   {Key("question"), Value("how far?")}}));
}

// A close (as at quit) on a disk with room for what waited but not for a
// compaction writes what waited anyway: nothing would grow the file after it.
TEST_F(WriteFailureTest, FullDiskCloseWritesWhatWaitedWithoutRoomToCompact) {
    auto box = open();
    runTask(box->put("history", Value(QString(20000, 'h'))));  // live: a compaction needs room for it
    runTask(box->put("answer", "first"));
    runTask(box->put("answer", "second"));  // superseded: a compaction would win something
    fs->limitSpace(FaultFileSystem::usedSpace(home));
    runTask(box->put("answer", "newest"));
    ASSERT_TRUE(box->holdsForFullDisk());
    fs->limitSpace(FaultFileSystem::usedSpace(home) + 4096);
    box = restart(box);
    EXPECT_EQ(box->get("answer"), Value("newest"));
    EXPECT_EQ(box->get("history"), Value(QString(20000, 'h')));
    fs->limitSpace(-1);
}

// A data file that cannot be read fails the opening and is left as it was.
TEST_F(WriteFailureTest, ReadErrorAtOpenLeavesTheFileAlone) {
    auto box = open();
    runTask(box->putAll({{"q1", "one?"}, {"a1", "first answer"}}));
    runTask(box->close());
    const QByteArray before = fileBytes(dataPath());
    engine = std::make_unique<VornImpl>();
    engine->init(home, fs);
    fs->failReads(true);
    EXPECT_THROW(runTask(engine->openBox<Value>("box")), FileSystemError);
    fs->failReads(false);
    EXPECT_EQ(fileBytes(dataPath()), before);
    box = open();
    EXPECT_EQ(box->get("a1"), Value("first answer"));
}

// After a disk error (not a full disk) what was kept goes out with the next
// put, not before the first retry's delay; a later put of the same key, a kept removal and a clear each win over
// it, on screen and after a restart, and the clear tells each key's removal once.
TEST_F(WriteFailureTest, KeptChangesGoOutWithTheNextWrite) {
    engine->setRetryDelays(std::chrono::hours(1), std::chrono::hours(1));  // only the next put writes
    auto box = open();
    runTask(box->putAll({{"gone", 1}, {"same", "old"}, {"plain", 7}}));
    fs->failWrites(true);
    runTask(box->put("new", "kept"));
    runTask(box->put("same", "first"));
    runTask(box->deleteKey("gone"));
    // Kept and stored keys together, in key order.
    EXPECT_EQ(box->keys(), (std::vector<Key>{Key("new"), Key("plain"), Key("same")}));
    EXPECT_EQ(box->length(), 3u);
    EXPECT_FALSE(box->containsKey("gone"));
    fs->failWrites(false);
    orvina::test::drainEvents();
    EXPECT_TRUE(box->hasUnwritten());  // the first retry waits its delay, even with space again
    runTask(box->put("same", "second"));
    EXPECT_FALSE(box->hasUnwritten());
    box = restart(box);
    EXPECT_EQ(
        contents(box),
        (std::map<Key, Value>{{Key("new"), Value("kept")}, {Key("plain"), Value(7)}, {Key("same"), Value("second")}}));

    fs->failWrites(true);
    runTask(box->put("lost", 1));
    runTask(box->put("same", "third"));  // kept over the value on disk
    runTask(box->put("brief", 1));
    runTask(box->deleteKey("brief"));  // a kept removal of a key never on disk
    const qsizetype recoveries = reporter->recovered.size();
    std::vector<BoxEvent> events;
    const int listening = box->changes().subscribe([&](const BoxEvent& e) { events.push_back(e); });
    EXPECT_EQ(runTask(box->clear()), 4u);
    orvina::test::drainEvents();
    box->changes().unsubscribe(listening);
    // Each key the user saw goes once; a key already gone is not removed again.
    std::sort(events.begin(), events.end(), [](const BoxEvent& a, const BoxEvent& b) { return a.key < b.key; });
    EXPECT_EQ(events, (std::vector<BoxEvent>{{Key("lost"), std::nullopt},
                                             {Key("new"), std::nullopt},
                                             {Key("plain"), std::nullopt},
                                             {Key("same"), std::nullopt}}));
    // Cleared, nothing of the box waits to be written: the reporter hears so.
    EXPECT_EQ(reporter->recovered.size(), recoveries + 1);
    fs->failWrites(false);
    runTask(box->put("fresh", 1));
    EXPECT_EQ(reporter->recovered.size(), recoveries + 1);  // no failure is left for this write to end
    box = restart(box);
    EXPECT_EQ(box->keys(), std::vector<Key>{Key("fresh")});
}

}  // namespace
}  // namespace vorn::test
