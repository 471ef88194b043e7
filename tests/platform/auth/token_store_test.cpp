#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/auth/token_store.h"
#include "tests/support/fake_token_store.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_wait.h"

using namespace orvina;
using platform::Keyring;
using platform::KeyringTokenStore;
using test::FakeKeyring;
using test::runTask;

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

const QString kToken = QStringLiteral("refresh-secret-31415");

class TokenStoreTest : public ::testing::Test {
protected:
    KeyringTokenStore makeStore() {
        return KeyringTokenStore(std::make_unique<FakeKeyring>(keyring), QStringLiteral("refresh-token.orvina.p"),
                                 path);
    }
    void TearDown() override {
        for (const QString& line : console.lines) EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("data/orvina/session-orvina.p"));
    std::shared_ptr<FakeKeyring::State> keyring = std::make_shared<FakeKeyring::State>();
    test::ConsoleCapture console;
};

TEST_F(TokenStoreTest, WithoutAKeyringTheTokenGoesToAFileOnlyTheUserCanRead) {
    keyring->mode = Keyring::Status::Unavailable;
    auto store = makeStore();
    runTask(store.save(kToken));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700u);
    EXPECT_EQ(runTask(store.load()), std::optional<QString>(kToken));
    runTask(store.save(kToken + QStringLiteral("-2")));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));

    // One line says so, however often the file is used.
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_TRUE(console.lines[0].contains(QStringLiteral("no desktop keyring answered")));
    EXPECT_TRUE(console.lines[0].contains(path));

    // The next run (a new store) finds it; clearing removes it.
    auto next = makeStore();
    EXPECT_EQ(runTask(next.load()), std::optional<QString>(kToken + QStringLiteral("-2")));
    runTask(next.clear());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(runTask(next.load()), std::nullopt);
}

TEST_F(TokenStoreTest, AFileOthersCouldReadIsNarrowedAndAForeignLinkIgnored) {
    keyring->mode = Keyring::Status::Unavailable;
    auto store = makeStore();
    runTask(store.save(kToken));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    EXPECT_EQ(runTask(store.load()), std::optional<QString>(kToken));
    EXPECT_EQ(modeOf(path), 0600u);

    // A symbolic link in its place is not followed.
    const QString other = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::rename(path, other));
    ASSERT_TRUE(QFile::link(other, path));
    EXPECT_EQ(runTask(store.load()), std::nullopt);
}

TEST_F(TokenStoreTest, AFifoOrDirectoryInThePlaceOfTheFileIsNoSession) {
    keyring->mode = Keyring::Status::Unavailable;
    auto store = makeStore();
    runTask(store.save(kToken));
    ASSERT_TRUE(QFile::remove(path));
    // A FIFO with no writer: opening it for reading would block for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(runTask(store.load()), std::nullopt);
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0);
    EXPECT_EQ(runTask(store.load()), std::nullopt);
}

// Moving the file's token into the keyring may wait on the keyring's prompt
// (no default keyring yet): the start has the token at once, and the file
// goes only once the keyring has kept it.
TEST_F(TokenStoreTest, AFileLeftEarlierIsUsedAtOnceWhileTheKeyringsPromptIsOpen) {
    keyring->mode = Keyring::Status::Unavailable;
    runTask(makeStore().save(kToken));
    keyring->mode = Keyring::Status::Ok;
    QTimer answer;
    answer.setSingleShot(true);
    keyring->holdWrites = &answer;
    auto store = makeStore();
    EXPECT_EQ(runTask(store.load()), std::optional<QString>(kToken));
    EXPECT_TRUE(QFileInfo::exists(path));  // still the only place it is kept
    EXPECT_TRUE(keyring->entries.empty());
    keyring->holdWrites = nullptr;
    answer.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return !keyring->entries.empty(); }));
    test::drainEvents();
    EXPECT_EQ(keyring->entries[QStringLiteral("refresh-token.orvina.p")], kToken);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(path + ".in-keyring"));
    // The next start finds it in the keyring.
    EXPECT_EQ(runTask(makeStore().load()), std::optional<QString>(kToken));
}

TEST_F(TokenStoreTest, AWorkingKeyringHoldsTheTokenAndTakesOverAFileLeftEarlier) {
    // An earlier run without a keyring left the file.
    keyring->mode = Keyring::Status::Unavailable;
    runTask(makeStore().save(kToken));
    ASSERT_TRUE(QFileInfo::exists(path));

    keyring->mode = Keyring::Status::Ok;
    auto store = makeStore();
    EXPECT_EQ(runTask(store.load()), std::optional<QString>(kToken));
    EXPECT_EQ(keyring->entries[QStringLiteral("refresh-token.orvina.p")], kToken);
    EXPECT_FALSE(QFileInfo::exists(path));

    runTask(store.save(QStringLiteral("newer-secret")));
    EXPECT_EQ(keyring->entries[QStringLiteral("refresh-token.orvina.p")], QStringLiteral("newer-secret"));
    EXPECT_FALSE(QFileInfo::exists(path));
    runTask(store.clear());
    EXPECT_TRUE(keyring->entries.empty());
    EXPECT_EQ(console.lines.size(), 1);  // only the earlier run's line
}

TEST_F(TokenStoreTest, AKeyringThatRefusesKeepsNothingAnywhere) {
    keyring->mode = Keyring::Status::Refused;
    auto store = makeStore();
    const platform::TokenSaveOutcome outcome = runTask(store.save(kToken));
    EXPECT_FALSE(outcome.kept);
    EXPECT_EQ(outcome.cause, QStringLiteral("the desktop keyring refused to keep it"));
    EXPECT_FALSE(outcome.retry);  // the user's answer: not asked again
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(runTask(store.load()), std::nullopt);
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_TRUE(console.lines[0].contains(QStringLiteral("refused")));
}

// A fallback file that cannot be written says why, to be tried again; once
// it can, the token is there.
TEST_F(TokenStoreTest, AFallbackFileThatCannotBeWrittenSaysWhyAndIsTriedAgain) {
    keyring->mode = Keyring::Status::Unavailable;
    const QString blocker = QFileInfo(path).absolutePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(blocker).absolutePath()));
    QFile file(blocker);  // a plain file where the folder should be
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto store = makeStore();
    const platform::TokenSaveOutcome failed = runTask(store.save(kToken));
    EXPECT_FALSE(failed.kept);
    EXPECT_TRUE(failed.retry);
    EXPECT_TRUE(failed.cause.startsWith(QStringLiteral("the disk reported an error"))) << failed.cause.toStdString();
    EXPECT_TRUE(console.contains(QStringLiteral("could not be written")));

    ASSERT_TRUE(QFile::remove(blocker));
    EXPECT_TRUE(runTask(store.save(kToken)).kept);
    EXPECT_EQ(runTask(store.load()), std::optional<QString>(kToken));
}

// The real keyring layer, under whatever session bus the test runs in: the
// token comes back either from a Secret Service or from the fallback file.
TEST_F(TokenStoreTest, TheDesktopKeyringOrItsFallbackKeepsTheToken) {
    const QString service = QStringLiteral("orvina-test-%1").arg(QCoreApplication::applicationPid());
    KeyringTokenStore store(platform::makeQtKeychainKeyring(service), QStringLiteral("refresh-token.test"), path);
    runTask(store.save(kToken));
    const bool fellBack = QFileInfo::exists(path);
    if (fellBack) {
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(console.lines.size(), 1);
    } else {
        EXPECT_TRUE(console.lines.isEmpty());
    }
    KeyringTokenStore again(platform::makeQtKeychainKeyring(service), QStringLiteral("refresh-token.test"), path);
    EXPECT_EQ(runTask(again.load()), std::optional<QString>(kToken));
    runTask(again.clear());
    EXPECT_EQ(runTask(again.load()), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(console.lines.size(), fellBack ? 2 : 0);  // one for each run
    std::cout << (fellBack ? "[keyring] no Secret Service here: the fallback file was used\n"
                           : "[keyring] a Secret Service answered\n");
}

}  // namespace
