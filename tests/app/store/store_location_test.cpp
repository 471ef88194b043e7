#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "main/store_damage_dialog.h"
#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/services/store/adapters/chat_adapters.h"
#include "src/services/store/store_damage_notice.h"
#include "src/services/store/store_location.h"
#include "src/services/store/vorn_helper.h"
#include "tests/support/qt_wait.h"
#include "tests/support/task_outcome.h"
#include "vorn/vorn_impl.h"

using namespace orvina;
using namespace orvina::test;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(StoreMove, Cases) {
    using Outcome = StoreMove::Outcome;
    const QByteArray box = QByteArray("box bytes ") + QByteArray(5000, 'b');
    struct Case {
        const char* name;
        bool oldStore;
        std::function<void(const QString& to)> prepareNew;
        std::function<int(const char*, const char*)> rename;  // empty: the real one
        Outcome outcome;
    };
    int calls = 0;
    auto crossDevice = [&calls](const char* a, const char* b) {
        // The first rename (the store directory itself) crosses file systems.
        if (calls++ == 0) return errno = EXDEV, -1;
        return ::rename(a, b);
    };
    auto crossDeviceThenFail = [](const char*, const char*) { return errno = EXDEV, -1; };
    const Case cases[] = {
        {"absent", false, {}, {}, Outcome::NothingToMove},
        {"present", true, {}, {}, Outcome::Moved},
        {"present, an empty new directory", true, [](const QString& to) { QDir().mkpath(to); }, {}, Outcome::Moved},
        {"another file system", true, {}, crossDevice, Outcome::Moved},
        {"another file system, the final rename fails", true, {}, crossDeviceThenFail, Outcome::Failed},
        {"the new place cannot be made",
         true,
         [](const QString& to) { write(QFileInfo(to).absolutePath(), "a file, not a folder"); },
         {},
         Outcome::Failed},
        {"the new place already holds a store",
         true,
         [](const QString& to) { write(to + "/other.vorn", "new"); },
         {},
         Outcome::KeptBoth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls = 0;
        QTemporaryDir dir;
        const QString from = dir.path() + "/cache/localfiles", to = dir.path() + "/data/app/localfiles";
        if (c.oldStore) {
            write(from + "/v230threads_ab.vorn", box);
            write(from + "/v230threads_ab.vorn.damaged-17", "kept copy");
        }
        if (c.prepareNew) c.prepareNew(to);
        const StoreMove moved = moveStoreDirectory(from, to, c.rename);
        EXPECT_EQ(moved.outcome, c.outcome);
        EXPECT_EQ(moved.message.isEmpty(), c.outcome == Outcome::NothingToMove) << moved.message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(to + ".moving"));
        if (c.outcome == Outcome::Moved) {
            EXPECT_FALSE(QFileInfo::exists(from));
            EXPECT_EQ(readAll(to + "/v230threads_ab.vorn"), box);
            EXPECT_EQ(readAll(to + "/v230threads_ab.vorn.damaged-17"), "kept copy");
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(to + "/v230threads_ab.vorn").constData(), &st), 0);
            if (c.rename) {
                EXPECT_EQ(st.st_mode & 0777, 0600u);
            }  // a copy is private to the user
        } else if (c.oldStore) {
            EXPECT_EQ(readAll(from + "/v230threads_ab.vorn"), box);  // untouched
            EXPECT_EQ(readAll(from + "/v230threads_ab.vorn.damaged-17"), "kept copy");
        }
        if (c.outcome == Outcome::KeptBoth) {
            EXPECT_EQ(readAll(to + "/other.vorn"), "new");
        }
    }
}

// At start the store service moves a store found in an earlier place (the
// Orvina/Orvina data folder, or the cache before it) and opens it in the data
// directory; a failed move opens it where it is.
TEST(StoreMove, InitVornMovesAnEarlierStoreOrUsesItWhereItIs) {
    for (const QString& earlier : {earlierStoreDirectory(), oldStoreDirectory()}) {
        for (bool moveFails : {false, true}) {
            SCOPED_TRACE((earlier + (moveFails ? " (move fails)" : "")).toStdString());
            QDir(earlier).removeRecursively();
            QDir(storeDirectory()).removeRecursively();
            {
                vorn::VornImpl before;
                registerChatAdapters(before);
                before.init(earlier);
                VornHelper h(nullptr, &before);
                runTask(h.setLocalSizePositionSettings(
                    std::make_shared<LocalSizePositionSettings>(LocalSizePositionSettings{1, 2, 3, 4, 5, 6})));
                runTask(before.box<LocalSizePositionSettings>(VornHelper::kSettingsBox)->close());
            }
            // A file where the store folder should be.
            if (moveFails) write(storeDirectory(), "in the way");

            vorn::VornImpl engine;
            VornHelper h(nullptr, &engine);
            runTask(h.initVorn());
            EXPECT_EQ(engine.homePath(), moveFails ? earlier : storeDirectory());
            EXPECT_EQ(QFileInfo::exists(earlier), moveFails);
            if (!moveFails && earlier == earlierStoreDirectory()) {
                EXPECT_FALSE(QFileInfo::exists(earlierDataDirectory()));  // the emptied folder goes
            }
            const LocalSizePositionSettingsPtr geometry = runTask(h.getLocalSizePositionSettings());
            ASSERT_TRUE(geometry);
            EXPECT_EQ(geometry->queryWidth, 4);
            runTask(engine.box<LocalSizePositionSettings>(VornHelper::kSettingsBox)->close());
            QFile::remove(storeDirectory());
            QDir(earlier).removeRecursively();
        }
    }
    QDir(storeDirectory()).removeRecursively();
}

// A store folder that leads into another user's folder is refused before
// any box is opened or moved there: nothing is written where it leads.
TEST(StoreMove, InitVornRefusesAStoreFolderThatLeadsIntoAnotherUsersFolder) {
    if (::getuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    QTemporaryDir theirs;
    ASSERT_EQ(::chown(QFile::encodeName(theirs.path()).constData(), 65534, 65534), 0);
    QDir().mkpath(dataDirectory());
    QDir(storeDirectory()).removeRecursively();
    ASSERT_TRUE(QFile::link(theirs.path(), storeDirectory()));
    vorn::VornImpl engine;
    VornHelper h(nullptr, &engine);
    auto opened = [](VornHelper& helper) -> QCoro::Task<bool> {
        co_await helper.initVorn();
        co_return true;
    };
    const auto outcome = runTaskOutcome(opened(h));
    QFile::remove(storeDirectory());
    ASSERT_TRUE(outcome.threw());
    try {
        std::rethrow_exception(outcome.error);
    } catch (const DataFolderError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("data folder refused: %1: it is owned by another user (uid 65534) (it leads to %2)")
                      .arg(storeDirectory(), theirs.path()));
    }
    EXPECT_TRUE(QDir(theirs.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// The earlier data folder's own files (the kept session, recordings) move
// with it; a name the new folder already holds keeps both copies, and a new
// folder that cannot be made leaves every file where it was.
TEST(StoreMove, EarlierDataFilesMoveUnlessTheNewFolderHoldsTheirName) {
    QTemporaryDir dir;
    const QString from = dir.path() + "/Orvina/Orvina", to = dir.path() + "/Orvina";
    write(from + "/session-orvina.dev", "token");
    write(from + "/1700000000000.m4a", "audio");
    write(to + "/1700000000000.m4a", "newer audio");
    QDir().mkpath(from + "/localfiles");  // the store's, not moved here
    const QStringList lines = moveEarlierDataFiles(from, to);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("moved 1 file")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("1700000000000.m4a")) << lines[1].toStdString();
    EXPECT_EQ(readAll(to + "/session-orvina.dev"), "token");
    EXPECT_EQ(readAll(to + "/1700000000000.m4a"), "newer audio");
    EXPECT_EQ(readAll(from + "/1700000000000.m4a"), "audio");
    EXPECT_TRUE(QFileInfo(from + "/localfiles").isDir());

    QTemporaryDir blocked;
    write(blocked.path() + "/Orvina/Orvina/session-orvina.dev", "token");
    write(blocked.path() + "/new", "a file, not a folder");
    const QStringList refused = moveEarlierDataFiles(blocked.path() + "/Orvina/Orvina", blocked.path() + "/new/Orvina");
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].contains("used where they are")) << refused[0].toStdString();
    EXPECT_EQ(readAll(blocked.path() + "/Orvina/Orvina/session-orvina.dev"), "token");
}

// Damage found in two boxes reaches the user once, in a dialog over the
// application's window that names the folder with the copy.
TEST(StoreDamageNotice, TellsTheUserOnceInADialog) {
    QTemporaryDir dir;
    vorn::VornImpl engine;
    registerChatAdapters(engine);
    engine.init(dir.path());
    installStoreDamageNotice(engine);
    QWidget window;
    window.setObjectName("RootView");
    window.resize(600, 400);
    window.show();

    // Two boxes, each with a damaged first frame followed by an intact one.
    VornHelper h(nullptr, &engine);
    runTask(h.setLocalSizePositionSettings(
        std::make_shared<LocalSizePositionSettings>(LocalSizePositionSettings{1, 2, 3, 4, 5, 6})));
    runTask(h.setLocalSizePositionSettings(
        std::make_shared<LocalSizePositionSettings>(LocalSizePositionSettings{7, 8, 9, 10, 11, 12})));
    runTask(engine.box<LocalSizePositionSettings>(VornHelper::kSettingsBox)->close());
    const QString settings = dir.path() + "/applocalsettings.vorn";
    QByteArray bytes = readAll(settings);
    bytes[20] = char(bytes[20] ^ 0x01);
    write(settings, bytes);
    QFile::copy(settings, dir.path() + "/second.vorn");

    const LocalSizePositionSettingsPtr geometry = runTask(h.getLocalSizePositionSettings());
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->queryX, 7);  // the intact later frame
    runTask(engine.openBox<LocalSizePositionSettings>("second"));

    const QList<PopupRoute*> routes = PopupService::routes(&window);
    ASSERT_EQ(routes.size(), 1);
    auto* dialog = qobject_cast<ConfirmationDialog*>(routes[0]->content());
    ASSERT_TRUE(dialog);
    bool namesFolder = false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        namesFolder = namesFolder || label->text() == StoreDamageNotice::message(dir.path(), true);
    EXPECT_TRUE(namesFolder);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.damaged-*"}).size(), 2);
    routes[0]->dismiss();
    runTask(engine.box<LocalSizePositionSettings>(VornHelper::kSettingsBox)->close());
    runTask(engine.box<LocalSizePositionSettings>("second")->close());
}
