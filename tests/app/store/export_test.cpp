#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "src/services/store/directory_operations.h"
#include "tests/support/fake_directory_picker.h"
#include "tests/support/qt_wait.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace orvina::test;

namespace {

platform::SystemClock wallClock;

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

}  // namespace

TEST(HistoryExport, WritesTheTextToAFileNamedAfterTheEpochMilliseconds) {
    VirtualClock clock;
    FakeDirectoryPicker picker;
    QTemporaryDir dir;
    picker.answer = dir.path();

    const QString text = QString::fromUtf8("{threads: {a: Café ☕ 😀}}");
    ExportResult r = runTask(DirectoryOperations(clock).exportData(text));
    EXPECT_EQ(picker.calls, 1);
    EXPECT_TRUE(picker.lastTitle.isEmpty());
    EXPECT_TRUE(picker.lastStartDirectory.isEmpty());
    ASSERT_EQ(r.status, ExportResult::Status::Written);
    EXPECT_EQ(r.path, dir.path() + "/1700000000000.json");
    EXPECT_EQ(readAll(r.path), text.toUtf8());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"1700000000000.json"});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(r.path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Within the same millisecond the later export replaces the earlier;
    // an empty text gives an empty file.
    r = runTask(DirectoryOperations(clock).exportData(QString()));
    ASSERT_EQ(r.status, ExportResult::Status::Written);
    EXPECT_EQ(r.path, dir.path() + "/1700000000000.json");
    EXPECT_EQ(QFileInfo(r.path).size(), 0);
    clock.advance(std::chrono::milliseconds(5));
    r = runTask(DirectoryOperations(clock).exportData("x"));
    EXPECT_EQ(QFileInfo(r.path).fileName(), "1700000000005.json");
}

TEST(HistoryExport, CancellingThePickerWritesNothing) {
    FakeDirectoryPicker picker;
    ExportResult r = runTask(DirectoryOperations(wallClock).exportData("text"));
    EXPECT_EQ(picker.calls, 1);
    EXPECT_EQ(r.status, ExportResult::Status::Cancelled);
    EXPECT_TRUE(r.ok());
}

TEST(HistoryExport, AnUnwritableTargetIsReportedAndLeavesNoFile) {
    VirtualClock clock;
    FakeDirectoryPicker picker;
    QTemporaryDir dir;
    const QString plainFile = dir.path() + "/notes.txt";
    {
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList targets{dir.path() + "/does-not-exist", plainFile, "/proc/self"};
    const QString locked = dir.path() + "/locked";
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (::geteuid() != 0) targets << locked;  // permissions do not hold root back

    for (const QString& target : targets) {
        picker.answer = target;
        ExportResult r = runTask(DirectoryOperations(clock).exportData("history"));
        EXPECT_EQ(r.status, ExportResult::Status::Failed) << target.toStdString();
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_FALSE(QFile::exists(r.path));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"locked", "notes.txt"}));
    EXPECT_TRUE(QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
