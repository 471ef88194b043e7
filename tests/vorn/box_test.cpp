#include "tests/vorn/box_fixture.h"
#include "tests/vorn/open_files.h"

using namespace vorn;
using namespace vorn::test;

namespace {

struct Settings {
    double x = 0;
};

class SettingsAdapter : public TypeAdapter<Settings> {
public:
    int typeId() const override { return 3; }
    std::shared_ptr<Settings> read(BinaryReader& r) override {
        return std::make_shared<Settings>(Settings{r.readDouble()});
    }
    void write(BinaryWriter& w, const Settings& s) override { w.writeDouble(s.x); }
};

std::string errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const VornError& e) {
        return e.message().toStdString();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// A compaction of a box with one superseded frame, its copy held at its first write.
QCoro::Task<> heldCompaction(FaultFileSystem& fs, const std::shared_ptr<Box<Value>>& box) {
    runTask(box->put("a", 1));
    runTask(box->put("a", 2));
    fs.holdCompactionWrites();
    QCoro::Task<> compaction = box->compact();
    fs.waitUntilWriteIsHeld();
    return compaction;
}

}  // namespace

// Every opening that joins one in progress gets the box, not only the first
// to be resumed.
TEST_F(BoxTest, OverlappingOpeningsShareOneBox) {
    QCoro::Task<std::shared_ptr<Box<Value>>> first = engine->openBox<Value>("appLocalSettings");
    QCoro::Task<std::shared_ptr<Box<Value>>> second = engine->openBox<Value>("APPLOCALSETTINGS");
    QCoro::Task<std::shared_ptr<Box<Value>>> third = engine->openBox<Value>("AppLocalSettings");
    opened << "applocalsettings";
    auto a = runTask(std::move(first));
    auto b = runTask(std::move(second));
    auto c = runTask(std::move(third));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a->name(), "applocalsettings");
    EXPECT_TRUE(engine->isBoxOpen("AppLocalSettings"));
}

TEST_F(BoxTest, RecordsAreTheStoredObjectsAndSurviveAReopen) {
    engine->registerAdapter(std::make_shared<SettingsAdapter>());
    opened << "geometry";
    auto box = runTask(engine->openBox<Settings>("geometry"));
    auto s = std::make_shared<Settings>(Settings{12.5});
    runTask(box->put("sizePositionSettings", s));
    EXPECT_EQ(box->get("sizePositionSettings"), s);  // the same object, not a copy
    EXPECT_EQ(fileBytes(home + "/geometry.vorn").size(), 4 + 22 + 9 + 4);
    // Asking for another value type names the box's own.
    EXPECT_EQ(errorOf([&] { engine->box<Value>("geometry"); }),
              "The box \"geometry\" is already open and of type Box<Settings>.");
    EXPECT_EQ(errorOf([&] { engine->box<Settings>("unknown"); }),
              "Box not found. Did you forget to call Vorn.openBox()?");

    runTask(box->close());
    engine = std::make_unique<VornImpl>();
    engine->registerAdapter(std::make_shared<SettingsAdapter>());
    engine->init(home, fs);
    auto again = runTask(engine->openBox<Settings>("geometry"));
    ASSERT_TRUE(again->get("sizePositionSettings"));
    EXPECT_EQ(again->get("sizePositionSettings")->x, 12.5);
    runTask(again->close());
}

TEST_F(BoxTest, OpeningBeforeInitAndUnsafeNames) {
    VornImpl fresh;
    EXPECT_EQ(errorOf([&] { runTask(fresh.openBox<Value>("x")); }),
              "You need to initialize Vorn or provide a path to store the box.");
    EXPECT_FALSE(fresh.isBoxOpen("x"));
    EXPECT_NE(errorOf([&] { runTask(engine->openBox<Value>("../escape")); }), "no error");
    EXPECT_FALSE(QFile::exists(dir.path() + "/escape.vorn"));
}

TEST_F(BoxTest, FailedOpeningReachesEveryWaiterAndTheNameIsFree) {
    QDir().mkpath(home);
    // Another holder of the lock (flock locks are per open file, so this acts as another process).
    std::unique_ptr<RandomAccessFile> holder = PosixFileSystem::instance()->openLocked(home + "/locked.lock");
    QCoro::Task<std::shared_ptr<Box<Value>>> a = engine->openBox<Value>("locked");
    QCoro::Task<std::shared_ptr<Box<Value>>> b = engine->openBox<Value>("locked");
    EXPECT_THROW(runTask(std::move(a)), FileSystemError);
    EXPECT_THROW(runTask(std::move(b)), FileSystemError);
    EXPECT_FALSE(engine->isBoxOpen("locked"));
    orvina::test::drainEvents();
    // The failed opening left the holder's lock file alone.
    EXPECT_TRUE(QFile::exists(home + "/locked.lock"));
    PosixFileSystem::instance()->removeLocked(home + "/locked.lock", *holder);
    auto box = open("locked");
    EXPECT_TRUE(box->isOpen());
}

TEST_F(BoxTest, WritesAndTheirCounts) {
    auto box = open();
    runTask(box->put("k", 1));
    runTask(box->put("k", 1));  // an equal value is still written and counted
    EXPECT_EQ(box->deletedEntries(), 1u);
    EXPECT_EQ(QFileInfo(dataPath()).size(), 2 * frameBytes(Frame("k", 1)).size());
    const int writes = fs->writes;
    runTask(box->deleteAll({"absent", "also absent"}));
    EXPECT_EQ(fs->writes, writes);
    EXPECT_EQ(runTask(box->add("first")), 0);
    EXPECT_EQ(runTask(box->add("second")), 1);
    EXPECT_EQ(box->keys(), (std::vector<Key>{Key(0), Key(1), Key("k")}));
    // A put replaced while it was still being written is dead once written.
    const std::uint64_t superseded = box->supersededBytes();
    fs->holdWrites();
    QCoro::Task<> first = box->put("q", 1);
    QCoro::Task<> second = box->put("q", 2);
    fs->release();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(box->supersededBytes(), superseded + frameBytes(Frame("q", 1)).size());
}

// Compaction needs the count rule and half the file superseded; it runs
// behind the writes, so the box is settled before it is looked at.
TEST_F(BoxTest, CompactionThresholds) {
    struct Case {
        int live, deleted, chars;  // chars: length of the value rewritten
        bool compacts;
    } cases[] = {
        {400, 61, 200, true},   // 61/400 > 15%, and the rewrites are most of the file
        {400, 60, 200, false},  // 60 is not over 60
        {407, 61, 200, false},  // 61/407 is under 15%
        {400, 61, 1, false},    // the count says yes, but the rewrites are a sliver of the file
        {1, 61, 1, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.live << " live, " << c.deleted << " deleted, " << c.chars << " chars");
        const QString name = QStringLiteral("t%1").arg(n++);
        auto box = open(name);
        std::vector<std::pair<Key, Value>> batch;
        for (int i = 0; i < c.live; ++i) batch.emplace_back(i, i);
        runTask(box->putAllValues(batch));
        for (int i = 0; i < c.deleted; ++i) runTask(box->put(0, QString(c.chars, QChar('a' + i % 26))));
        runTask(box->settled());
        EXPECT_EQ(box->deletedEntries(), c.compacts ? 0u : static_cast<std::size_t>(c.deleted));
        EXPECT_EQ(box->supersededBytes() == 0, c.compacts);
        runTask(box->close());
    }
    // No live keys left: the ratio is infinite.
    auto box = open("empty");
    for (int i = 0; i < 61; ++i) {
        runTask(box->put("k", i));
        runTask(box->deleteKey("k"));
    }
    runTask(box->settled());
    EXPECT_EQ(box->deletedEntries(), 0u);
    EXPECT_EQ(QFileInfo(dataPath("empty")).size(), 0);
}

TEST_F(BoxTest, ReadsSeeAPendingPutAndTheOldValueAfterItFails) {
    auto box = open();
    runTask(box->put("k", "old"));
    fs->holdWrites();
    QCoro::Task<> pending = box->put("k", "new");
    EXPECT_EQ(box->get("k"), Value("new"));
    fs->failNextWrite();
    fs->release();
    EXPECT_THROW(runTask(std::move(pending)), FileSystemError);
    EXPECT_EQ(box->get("k"), Value("old"));
    box = reopen(box);
    EXPECT_EQ(box->get("k"), Value("old"));
}

TEST_F(BoxTest, ClosedBoxRefusesEverything) {
    auto box = open();
    runTask(box->close());
    runTask(box->close());  // twice does nothing
    const std::string closed = "Box has already been closed.";
    EXPECT_EQ(errorOf([&] { box->get("k"); }), closed);
    EXPECT_EQ(errorOf([&] { box->keys(); }), closed);
    EXPECT_EQ(errorOf([&] { box->containsKey("k"); }), closed);
    EXPECT_EQ(errorOf([&] { box->length(); }), closed);
    EXPECT_EQ(errorOf([&] { runTask(box->put("k", 1)); }), closed);
    EXPECT_EQ(errorOf([&] { runTask(box->clear()); }), closed);
    EXPECT_EQ(errorOf([&] { runTask(box->compact()); }), closed);
    EXPECT_EQ(errorOf([&] { runTask(box->add(1)); }), closed);
    // Deleting only absent keys never reaches the write, so it does not fail.
    EXPECT_EQ(errorOf([&] { runTask(box->deleteAll({"absent"})); }), "no error");
}

// A clear that overlaps pending writes neither loses nor brings back a key.
TEST_F(BoxTest, ClearOverlappingPendingWrites) {
    for (bool earlierFails : {false, true}) {
        SCOPED_TRACE(earlierFails);
        const QString name = earlierFails ? "clearfail" : "clearok";
        auto box = open(name);
        runTask(box->put("kept before", 1));
        fs->holdWrites();
        QCoro::Task<> before = box->put("k2", 2);  // queued before the clear
        QCoro::Task<std::size_t> clearing = box->clear();
        QCoro::Task<> after = box->put("k3", 3);  // queued after it
        EXPECT_EQ(box->keys(), std::vector<Key>{Key("k3")});
        if (earlierFails) fs->failNextWrite(5);
        fs->release();
        if (earlierFails)
            EXPECT_THROW(runTask(std::move(before)), FileSystemError);
        else
            runTask(std::move(before));
        EXPECT_EQ(runTask(std::move(clearing)), 2u);
        runTask(std::move(after));
        EXPECT_EQ(box->keys(), std::vector<Key>{Key("k3")});
        box = reopen(box);
        EXPECT_EQ(box->keys(), std::vector<Key>{Key("k3")});
    }
}

// A compaction queued before a batch whose write then fails keeps the key's
// older value on disk.
TEST_F(BoxTest, CompactionOverlappingAFailingWrite) {
    auto box = open();
    runTask(box->put("k", "a"));
    runTask(box->put("x", 0));
    runTask(box->put("x", 1));  // one superseded frame, so compact() has work
    runTask(box->put("y", 1));
    fs->holdWrites();
    QCoro::Task<> compaction = box->compact();
    QCoro::Task<> replacing = box->put("k", "b");
    fs->failNextWrite();
    fs->release();
    EXPECT_THROW(runTask(std::move(replacing)), FileSystemError);
    runTask(std::move(compaction));
    EXPECT_EQ(box->get("k"), Value("a"));
    runTask(box->put("z", 1));
    box = reopen(box);
    EXPECT_EQ(box->get("k"), Value("a"));
    EXPECT_EQ(box->get("x"), Value(1));
    EXPECT_EQ(box->get("y"), Value(1));
    EXPECT_EQ(box->get("z"), Value(1));
}

// Automatic compaction: after enough superseded frames the file holds only the live ones.
TEST_F(BoxTest, AutomaticCompactionKeepsLiveKeysInKeyOrder) {
    auto box = open();
    for (int round = 0; round < 30; ++round)
        for (const char* k : {"b", "a", "c"}) runTask(box->put(k, round));
    runTask(box->deleteKey("c"));
    // 89 frames were superseded; compaction ran once the count passed 60.
    EXPECT_LT(box->deletedEntries(), 61u);
    box = reopen(box);
    EXPECT_EQ(box->keys(), (std::vector<Key>{Key("a"), Key("b")}));
    EXPECT_EQ(box->get("a"), Value(29));
    runTask(box->compact());
    // Compacted: only the live frames, in their file order.
    const QByteArray bytes = fileBytes(dataPath());
    EXPECT_EQ(bytes.size(), 2 * frameBytes(Frame("a", 29)).size());
}

// The put that makes a compaction due returns once its own frame is on disk.
// Later puts go on while the compaction copies; the switch to the new file
// keeps them, at places a second compaction can copy from.
TEST_F(BoxTest, CompactionRunsBehindTheWrites) {
    auto box = open();
    runTask(box->put("other", QString(100, 'o')));
    runTask(box->put("doomed", 1));
    const int syncs = fs->directorySyncs;
    fs->holdCompactionWrites();
    auto text = [](int i) { return Value(QString(300, 'x') + QString::number(i)); };
    int i = 0;
    while (box->deletedEntries() < 60) runTask(box->put("t", text(i++)));
    runTask(box->put("t", text(i++)));  // the 61st superseded frame makes it due; the copy is held
    EXPECT_EQ(box->deletedEntries(), 0u);
    fs->waitUntilWriteIsHeld();
    for (int j = 0; j < 5; ++j) runTask(box->put("t", text(i++)));
    runTask(box->deleteKey("doomed"));  // its frame is in the copy: the removal must follow it
    runTask(box->put("late", "meanwhile"));
    EXPECT_EQ(box->deletedEntries(), 6u);
    // compact() while one runs waits for that one.
    QCoro::Task<> waiting = box->compact();
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();  // the copy is still held
    EXPECT_FALSE(waiting.isReady());
    fs->release();
    runTask(std::move(waiting));
    EXPECT_FALSE(QFile::exists(home + "/box.vornc"));  // the running one has switched files
    runTask(box->settled());
    EXPECT_FALSE(QFile::exists(home + "/box.vornc"));
    EXPECT_GT(fs->directorySyncs, syncs);         // the rename was made durable
    EXPECT_FALSE(holdsReplacedFile("box.vorn"));  // the replaced file is let go once the switch is durable
    // The copy holds the frames live when it started; of those appended
    // while it ran, the live ones and the removal follow in file order.
    const QByteArray removal = frameBytes(*Frame::deletion(Key("doomed")));
    EXPECT_EQ(fileBytes(dataPath()), frameBytes(Frame("other", QString(100, 'o'))) + frameBytes(Frame("doomed", 1)) +
                                         frameBytes(Frame("t", text(i - 6))) + frameBytes(Frame("t", text(i - 1))) +
                                         removal + frameBytes(Frame("late", "meanwhile")));
    EXPECT_EQ(box->supersededBytes(), std::uint64_t(frameBytes(Frame("t", text(i - 6))).size() +
                                                    frameBytes(Frame("doomed", 1)).size() + removal.size()));

    runTask(box->compact());
    EXPECT_EQ(fileBytes(dataPath()), frameBytes(Frame("other", QString(100, 'o'))) +
                                         frameBytes(Frame("t", text(i - 1))) + frameBytes(Frame("late", "meanwhile")));
    box = reopen(box);
    EXPECT_EQ(box->get("t"), text(i - 1));
    EXPECT_EQ(box->get("late"), Value("meanwhile"));
    EXPECT_EQ(box->get("other"), Value(QString(100, 'o')));
    EXPECT_FALSE(box->containsKey("doomed"));
}

// While a compaction copies, appends are slowed only once the file has run
// far ahead of what the copy holds: small puts go straight on, puts that grow
// the file past its bound wait for the copy (each for a bounded time).
TEST_F(BoxTest, OnlyAFileRunningAheadOfTheCompactionIsPaced) {
    auto box = open();
    QCoro::Task<> compaction = heldCompaction(*fs, box);
    // Well below the bound (4 MiB here: the copy holds a few bytes).
    for (int i = 0; i < 20; ++i) runTask(box->put("small", i));
    EXPECT_EQ(box->pacedWrites(), 0u);
    const Value mb(QString(512 * 1024, 'm'));  // 512 KiB a put
    while (QFileInfo(dataPath()).size() <= StorageBackendVm::kPaceFloor) runTask(box->put("big", mb));
    EXPECT_EQ(box->pacedWrites(), 0u);  // the put that crossed it was not yet past
    runTask(box->put("big", mb));
    runTask(box->put("small", 99));
    EXPECT_EQ(box->pacedWrites(), 2u);
    fs->release();
    runTask(std::move(compaction));
    runTask(box->put("small", 100));  // no copy runs: not paced
    EXPECT_EQ(box->pacedWrites(), 2u);
}

// A compaction behind the writes that fails reaches the console and the
// reporter; the put that made it due and the box go on.
TEST_F(BoxTest, FailedCompactionBehindTheWritesIsReportedNotThrown) {
    auto reporter = std::make_shared<DamageLog>();
    engine->setDamageReporter(reporter);
    auto box = open();
    LogCapture log;
    fs->failRenames(true);
    for (int i = 0; i < 70; ++i) runTask(box->put("k", QString(50, 'x') + QString::number(i)));
    runTask(box->settled());
    fs->failRenames(false);
    ASSERT_EQ(reporter->failures.size(), 1u);
    EXPECT_EQ(reporter->failures[0].box, "box");
    EXPECT_TRUE(reporter->failures[0].error.contains("Cannot rename")) << reporter->failures[0].error.toStdString();
    EXPECT_TRUE(log.lines.filter("Could not compact box box:").size() == 1) << log.lines.join('\n').toStdString();
    runTask(box->put("after", 1));
    box = reopen(box);
    EXPECT_EQ(box->get("k"), Value(QString(50, 'x') + "69"));
    EXPECT_EQ(box->get("after"), Value(1));
}

// A compaction that fails on a full disk leaves no compaction file, is not
// tried again by every write, and runs by itself once space is freed.
TEST_F(BoxTest, CompactionOnAFullDiskIsRetriedOnceSpaceIsFreed) {
    auto reporter = std::make_shared<DamageLog>();
    engine->setDamageReporter(reporter);
    auto box = open();
    runTask(box->put("other", QString(100, 'o')));
    auto text = [](int i) { return Value(QString(300, 'x') + QString::number(i)); };
    fs->failCompactionWrites(true);
    int i = 0;
    for (; i < 70; ++i) runTask(box->put("t", text(i)));
    runTask(box->settled());
    ASSERT_EQ(reporter->failures.size(), 1u);
    EXPECT_TRUE(reporter->failures[0].error.contains("No space")) << reporter->failures[0].error.toStdString();
    EXPECT_FALSE(QFile::exists(home + "/box.vornc"));
    EXPECT_GT(box->deletedEntries(), 60u);  // still due

    // Within the back-off, writes do not try again.
    runTask(box->put("t", text(i++)));
    runTask(box->settled());
    EXPECT_EQ(reporter->failures.size(), 1u);

    fs->failCompactionWrites(false);  // space freed
    const QByteArray live = frameBytes(Frame("other", QString(100, 'o'))) + frameBytes(Frame("t", text(i - 1)));
    EXPECT_TRUE(orvina::test::waitUntil([&] { return IoWorker::idle() && fileBytes(dataPath()) == live; }));
    EXPECT_EQ(reporter->failures.size(), 1u);
    EXPECT_FALSE(QFile::exists(home + "/box.vornc"));
    box = reopen(box);
    EXPECT_EQ(box->get("t"), text(i - 1));
}

// A clear while a compaction copies makes the copy worthless: it is dropped,
// and what was cleared stays cleared.
TEST_F(BoxTest, ClearWhileACompactionCopiesDropsTheCopy) {
    auto box = open();
    QCoro::Task<> compaction = heldCompaction(*fs, box);
    QCoro::Task<std::size_t> clearing = box->clear();
    QCoro::Task<> after = box->put("b", 3);
    fs->release();
    runTask(std::move(compaction));
    EXPECT_EQ(runTask(std::move(clearing)), 1u);
    runTask(std::move(after));
    runTask(box->settled());
    EXPECT_FALSE(QFile::exists(home + "/box.vornc"));
    EXPECT_EQ(fileBytes(dataPath()), frameBytes(Frame("b", 3)));
    box = reopen(box);
    EXPECT_EQ(box->keys(), std::vector<Key>{Key("b")});
}
