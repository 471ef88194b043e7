#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/deep_links/deep_links.h"
#include "platform/single_instance/launch_handover.h"
#include "platform/single_instance/single_instance.h"
#include "tests/support/qt_wait.h"

using orvina::platform::DeepLinks;
using orvina::platform::SingleInstance;
using orvina::test::waitUntil;

namespace {

// A later launch runs in another process; here it runs on another thread
// while this one serves, which a blocking client needs.
std::future<bool> forwardLater(QStringList arguments, QString path, int timeoutMs = 3000) {
    return std::async(std::launch::async, [=] { return SingleInstance::forwardToRunning(arguments, path, timeoutMs); });
}

[[nodiscard]] bool waitFor(std::future<bool>& result) {
    if (!waitUntil([&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }))
        return false;
    return result.get();
}

}  // namespace

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsToTheRunningOne) {
    QTemporaryDir runtime;
    const QString path = runtime.filePath("orvina.instance");
    // Nobody runs yet: the launch goes on by itself.
    EXPECT_FALSE(SingleInstance::forwardToRunning({"Orvina"}, path, 500));

    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    QSignalSpy activated(&first, &SingleInstance::activated);
    auto later = forwardLater({"/usr/bin/Orvina", "orvina://auth?customToken=t1"}, path);
    EXPECT_TRUE(waitFor(later));
    ASSERT_TRUE(waitUntil([&] { return activated.count() == 1; }));
    EXPECT_EQ(activated[0][0].toStringList(), (QStringList{"/usr/bin/Orvina", "orvina://auth?customToken=t1"}));

    // A second program cannot take the place of the running one.
    SingleInstance second(path);
    EXPECT_FALSE(second.listen());
}

TEST(SingleInstance, ASocketLeftBehindIsReplacedAndGarbageIsRefused) {
    QTemporaryDir runtime;
    const QString path = runtime.filePath("orvina.instance");
    {
        // A server that vanished without removing its socket file.
        QLocalServer stale;
        ASSERT_TRUE(stale.listen(path));
    }
    SingleInstance instance(path);
    ASSERT_TRUE(instance.listen());
    QSignalSpy activated(&instance, &SingleInstance::activated);

    // Bytes that are no launch message: no activation, no answer.
    QLocalSocket intruder;
    intruder.connectToServer(path);
    ASSERT_TRUE(intruder.waitForConnected(1000));
    intruder.write(
        QByteArray("\x00\x00\x00\x04"
                   "evil",
                   8));
    intruder.flush();
    orvina::test::drainEvents(20);
    EXPECT_EQ(activated.count(), 0);

    // An announced size past the limit is dropped before it is read.
    QLocalSocket huge;
    huge.connectToServer(path);
    ASSERT_TRUE(huge.waitForConnected(1000));
    huge.write(QByteArray("\x7f\xff\xff\xff", 4));
    huge.flush();
    EXPECT_TRUE(waitUntil([&] { return huge.state() == QLocalSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(activated.count(), 0);
}

// A runtime folder whose socket path is longer than a socket address holds
// (107 bytes) still serves: the program listens there, both hand-overs reach
// it, and a second program cannot take its place.
TEST(SingleInstance, ARuntimeFolderOfAnyLengthServes) {
    QTemporaryDir base;
    const QString name = "/orvina.instance";
    // The socket path's length: the longest Qt takes as it is, the first it
    // does not, the first past a socket address, and far past it.
    for (const qsizetype length : {106, 107, 108, 250}) {
        const qsizetype folderName = length - name.size() - base.path().size() - 1;
        ASSERT_GT(folderName, 0);
        const QString runtime = base.filePath(QString(folderName, QChar('r')));
        ASSERT_TRUE(QDir().mkpath(runtime));
        const QString path = runtime + name;
        ASSERT_EQ(path.size(), length);
        SCOPED_TRACE(length);
        SingleInstance running(path);
        ASSERT_TRUE(running.listen());
        QSignalSpy activated(&running, &SingleInstance::activated);
        auto qtLaunch = forwardLater({"/usr/bin/Orvina", "orvina://auth/callback?customToken=t"}, path);
        EXPECT_TRUE(waitFor(qtLaunch));
        auto plainLaunch = std::async(std::launch::async, [&] {
            return orvina::platform::handOverLaunch(path.toStdString(), {"Orvina", "--action=quick-chat"}, 3000);
        });
        EXPECT_TRUE(waitFor(plainLaunch));
        ASSERT_TRUE(waitUntil([&] { return activated.count() == 2; }));
        EXPECT_EQ(activated[0][0].toStringList(), (QStringList{"/usr/bin/Orvina", "orvina://auth/callback?customToken=t"}));
        EXPECT_EQ(activated[1][0].toStringList(), (QStringList{"Orvina", "--action=quick-chat"}));
        // The socket is in the runtime folder itself, readable by the user only.
        const QFileInfo socket(path);
        EXPECT_TRUE(socket.exists());
        EXPECT_EQ(socket.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup |
                                          QFileDevice::WriteGroup),
                  QFileDevice::Permissions());
        SingleInstance second(path);
        EXPECT_FALSE(second.listen());
    }
}

TEST(DeepLinks, OnlyOurSchemeReachesTheStream) {
    const struct {
        QString argument;
        bool link;
    } cases[] = {{"orvina://auth?accessToken=a", true},
                 {"ORVINA:auth?customToken=c", true},
                 {"/usr/bin/Orvina", false},
                 {"--version", false},
                 {"https://example.org/orvina:x", false},
                 {"orvinax://auth", false},
                 {"orvina:", false}};
    QStringList arguments;
    for (const auto& c : cases) {
        EXPECT_EQ(DeepLinks::linksIn({c.argument}).size(), c.link ? 1 : 0) << c.argument.toStdString();
        arguments << c.argument;
    }
    QSignalSpy received(&DeepLinks::instance(), &DeepLinks::uriReceived);
    DeepLinks::instance().deliverArguments(arguments);
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received[0][0].toUrl().query(), "accessToken=a");
    EXPECT_FALSE(DeepLinks::instance().deliver(QUrl("https://example.org/")));
    EXPECT_EQ(received.count(), 2);
}

// The entry point's hand-over without Qt writes what the running program
// reads: the same bytes as the Qt one, for any text the arguments hold.
TEST(SingleInstance, TheEntryPointsHandOverIsReadAsTheQtOne) {
    QTemporaryDir runtime;
    const QString path = runtime.filePath("orvina.instance");
    EXPECT_FALSE(orvina::platform::handOverLaunch(path.toStdString(), {"Orvina"}, 500));
    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    QSignalSpy activated(&running, &SingleInstance::activated);
    struct Case {
        std::vector<std::string> utf8;
        QStringList read;
    };
    const Case cases[] = {
        {{"/usr/bin/Orvina", "--action=quick-chat"}, {"/usr/bin/Orvina", "--action=quick-chat"}},
        // Two- to four-byte characters (a surrogate pair), an empty argument.
        {{"/h\xc3\xa9/Orvina", "\xe2\x82\xac", "\xf0\x9f\x98\x80", ""},
         {QString::fromUtf8("/h\xc3\xa9/Orvina"), QString::fromUtf8("\xe2\x82\xac"),
          QString::fromUtf8("\xf0\x9f\x98\x80"), QString("")}},
        // Bytes that are not UTF-8 arrive as the replacement character.
        {{"a\xff"
          "b",
          "\xc3"},
         {QString::fromUtf8("a\xef\xbf\xbd"
                            "b"),
          QString::fromUtf8("\xef\xbf\xbd")}},
    };
    for (const Case& c : cases) {
        activated.clear();
        auto later = std::async(std::launch::async,
                                [&] { return orvina::platform::handOverLaunch(path.toStdString(), c.utf8, 3000); });
        ASSERT_TRUE(
            waitUntil([&] { return later.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
        EXPECT_TRUE(later.get());
        ASSERT_TRUE(waitUntil([&] { return activated.count() == 1; }));
        EXPECT_EQ(activated[0][0].toStringList(), c.read);
    }
}
