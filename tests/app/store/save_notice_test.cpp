// The save notice as the store drives it: a real engine on real files with
// a disk that fills and frees.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <functional>

#include "main/store_damage_dialog.h"
#include "src/components/save_notice.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/answer_pieces.h"
#include "src/services/store/save_status.h"
#include "src/services/store/vorn_helper.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_wait.h"
#include "tests/vorn/fault_file_system.h"
#include "vorn/vorn_impl.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

// What the removal of kept pieces waits on.
orvina::platform::SystemClock wallClock;

std::unique_ptr<vorn::VornImpl> makeEngine(const QString& home, std::shared_ptr<vorn::FileSystem> fs) {
    auto engine = std::make_unique<vorn::VornImpl>();
    registerChatAdapters(*engine);
    engine->init(home, std::move(fs));
    installStoreDamageNotice(*engine);
    engine->setRetryDelays(5ms, 20ms);
    return engine;
}

}  // namespace

// Whatever fails to be written, the notice names it while the disk is full,
// the app reads on what it saved, a quit would be told, and once space is
// back the notice goes and a restart finds everything.
TEST(SaveNotice, ShowsWhileTheDiskIsFullAndGoesOnceEverythingIsWritten) {
    struct Row {
        const char* name;
        std::function<QCoro::Task<>(VornHelper&)> save;
        std::function<bool(VornHelper&)> saved;  // read back through the store
        QString notice;
    };
    const Row rows[] = {
        {"a chat turn",
         [](VornHelper& h) { return h.saveThread(makeThread("t2", {}, "Third"), "query_threads", "u1"); },
         [](VornHelper& h) {
             ThreadPtr t = runTask(h.getThread(ThreadNo("t2"), "u1"));
             return t && t->threadTitle == "Third";
         },
         "This chat is not being saved: the disk is full"},
        {"the window geometry",
         [](VornHelper& h) {
             return h.setLocalSizePositionSettings(
                 std::make_shared<LocalSizePositionSettings>(LocalSizePositionSettings{7, 8, 9, 10, 11, 12}));
         },
         [](VornHelper& h) {
             LocalSizePositionSettingsPtr g = runTask(h.getLocalSizePositionSettings());
             return g && g->queryX == 7;
         },
         "Your settings are not being saved: the disk is full"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        auto fs = std::make_shared<vorn::test::FaultFileSystem>();
        auto engine = makeEngine(dir.path(), fs);
        SaveNotice notice;  // shows itself while there is something to say
        {
            VornHelper h(nullptr, engine.get());
            runTask(h.saveThread(makeThread("t1"), "query_threads", "u1"));
            runTask(h.setLocalSizePositionSettings(
                std::make_shared<LocalSizePositionSettings>(LocalSizePositionSettings{1, 2, 3, 4, 5, 6})));
            EXPECT_TRUE(notice.isHidden());

            fs->fillDisk(true);
            runTask(row.save(h));  // completes: the change is kept
            EXPECT_FALSE(notice.isHidden());
            EXPECT_EQ(notice.text(), row.notice);
            EXPECT_EQ(notice.accessibleName(), row.notice);
            EXPECT_TRUE(row.saved(h));
            EXPECT_FALSE(runTask(writeKeptChanges(*engine)));  // what a quit meets

            fs->fillDisk(false);
            EXPECT_TRUE(waitUntil([&] { return notice.isHidden(); }));  // a retry wrote it
            EXPECT_TRUE(runTask(writeKeptChanges(*engine)));
            EXPECT_TRUE(SaveStatus::instance().notice().isEmpty());
        }
        for (const QString& box : {VornHelper::threadBoxName("u1"), VornHelper::kSettingsBox})
            runTask(engine->getBoxWithoutCheckInternal(box)->close());
        engine = makeEngine(dir.path(), fs);
        VornHelper again(nullptr, engine.get());
        EXPECT_TRUE(row.saved(again));
        EXPECT_TRUE(runTask(again.getThread(ThreadNo("t1"), "u1")));
        for (const QString& box : {VornHelper::threadBoxName("u1"), VornHelper::kSettingsBox})
            if (auto b = engine->getBoxWithoutCheckInternal(box)) runTask(b->close());
    }
}

// An answer's pieces written while the disk is full, their removal asked
// for while it still is: the notice shows, and goes once space is back.
TEST(SaveNotice, AnswerPiecesWrittenAndRemovedOnAFullDiskClearTheNoticeOnceSpaceIsBack) {
    QTemporaryDir dir;
    auto fs = std::make_shared<vorn::test::FaultFileSystem>();
    auto engine = makeEngine(dir.path(), fs);
    SaveNotice notice;
    {
        VornHelper h(nullptr, engine.get());
        runTask(h.saveThread(makeThread("t1"), "query_threads", "u1"));
        fs->fillDisk(true);
        AnswerPieces pieces(wallClock, "u1", {ThreadNo("t1"), ItemRefNo("a"), MessageRefNo("am")}, 1, AIModel::gpt35,
                            engine.get());
        EXPECT_TRUE(runTask(pieces.append("Some ")));
        EXPECT_TRUE(runTask(pieces.append("text")));
        EXPECT_EQ(notice.text(), "This chat is not being saved: the disk is full");
        // The removal waits for the kept pieces to be written first.
        QCoro::Task<> removing = pieces.remove();
        fs->fillDisk(false);
        runTask(std::move(removing));
        EXPECT_TRUE(waitUntil([&] { return notice.isHidden(); }));
        EXPECT_TRUE(runTask(writeKeptChanges(*engine)));
    }
    auto box = runTask(engine->openBox<vorn::Value>(AnswerPieces::boxName("u1")));
    EXPECT_EQ(box->length(), 0u);
    for (const QString& name : {VornHelper::threadBoxName("u1"), AnswerPieces::boxName("u1")})
        runTask(engine->getBoxWithoutCheckInternal(name)->close());
}

// A chat is two boxes (its threads and its answer's pieces), and each writes
// again on a retry of its own: the notice stays while either still waits,
// so it never says the chat is saved while its thread is not.
TEST(SaveNotice, StaysUntilEveryBoxOfTheChatIsWrittenAgain) {
    StoreWriteStatus status;
    SaveNotice notice;
    const QString threads = VornHelper::threadBoxName("u1").toLower();
    const QString pieces = AnswerPieces::boxName("u1").toLower();
    for (const QString& box : {threads, pieces})
        status.writeFailed({box, box + ".vorn", vorn::WriteFailure::Stage::Append, ENOSPC, "No space left on device"});
    EXPECT_EQ(notice.text(), "This chat is not being saved: the disk is full");
    status.writesRecovered(pieces);
    EXPECT_FALSE(notice.isHidden());
    EXPECT_EQ(SaveStatus::instance().notice(), "This chat is not being saved: the disk is full");
    // The settings box is no part of the chat.
    status.writesRecovered(VornHelper::kSettingsBox.toLower());
    EXPECT_FALSE(notice.isHidden());
    status.writesRecovered(threads);
    EXPECT_TRUE(notice.isHidden());
    EXPECT_TRUE(SaveStatus::instance().notice().isEmpty());
}

// A failing disk is said once on the console, however many puts meet it,
// and once more only after the box was saved again.
TEST(SaveNotice, AFailingBoxIsSaidOnceASpell) {
    QTemporaryDir dir;
    auto fs = std::make_shared<vorn::test::FaultFileSystem>();
    auto engine = makeEngine(dir.path(), fs);
    orvina::test::ConsoleCapture console;
    const QString settingsBox = VornHelper::kSettingsBox.toLower();
    auto failures = [&] { return console.lines.filter(settingsBox + " could not be written").size(); };
    {
        VornHelper h(nullptr, engine.get());
        auto save = [&](double x) {
            runTask(h.setLocalSizePositionSettings(
                std::make_shared<LocalSizePositionSettings>(LocalSizePositionSettings{x, 2, 3, 4, 5, 6})));
        };
        save(1);
        fs->failWrites(true);  // a disk error: every put tries the disk again
        const int writes = fs->writes;
        for (int x = 2; x < 40; ++x) save(x);
        EXPECT_GE(fs->writes - writes, 38);
        EXPECT_EQ(failures(), 1) << console.lines.join('\n').toStdString();
        fs->failWrites(false);
        ASSERT_TRUE(waitUntil([&] { return console.contains("store: box " + settingsBox + " is being saved again"); }));
        fs->failWrites(true);
        save(40);
        EXPECT_EQ(failures(), 2);
        fs->failWrites(false);
        ASSERT_TRUE(waitUntil([&] { return !engine->hasUnwrittenWrites(); }));
    }
    runTask(engine->getBoxWithoutCheckInternal(settingsBox)->close());
}
