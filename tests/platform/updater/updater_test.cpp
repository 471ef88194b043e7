#include <atomic>

#include <QLabel>

#include <gtest/gtest.h>

#include "platform/updater/updater.h"
#include "tests/support/loopback_server.h"
#include "tests/support/task_outcome.h"
#include "tests/support/virtual_clock.h"

using orvina::platform::UpdateCheckResult;
using orvina::platform::Updater;
using orvina::platform::UpdaterError;

namespace {

class RecordingNotice final : public orvina::platform::UpdateNotice {
public:
    explicit RecordingNotice(QStringList& shown) : _shown(shown) {}
    void showUpdateAvailable(const UpdateCheckResult& r) override {
        _shown << "available " + r.latestVersion + " " + r.downloadUrl.toString();
    }
    void showUpToDate(const UpdateCheckResult& r) override { _shown << "upToDate " + r.currentVersion; }
    void showFailure(const QString&) override { _shown << "failure"; }

private:
    QStringList& _shown;
};

class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() : updater(clock, std::make_unique<RecordingNotice>(shown), "1.4.2") {
        server.server().Get("/feed", [this](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(feed, "application/json");
        });
        server.start();
        updater.setFeedUrl(server.baseUrl() + "/feed");
    }
    orvina::test::TaskOutcome<UpdateCheckResult> check(bool background) {
        return orvina::test::runTaskOutcome(updater.checkForUpdates(background));
    }

    std::string feed = R"({"version":"1.5.0","url":"https://example.org/get","notes":"faster"})";
    int status = 200;
    orvina::test::LoopbackServer server;
    QStringList shown;
    orvina::test::VirtualClock clock;
    Updater updater;
};

}  // namespace

TEST(UpdaterVersions, ComparesDottedNumbers) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {{"1.2.0", "1.2.0", 0}, {"1.2", "1.2.0", 0},        {"1.10.0", "1.9.9", 1},
                 {"0.9", "1.0", -1},    {"1.2.0-beta", "1.2.0", 0}, {"2", "10", -1}};
    for (const auto& c : cases) EXPECT_EQ(Updater::compareVersions(c.a, c.b), c.order) << c.a << " " << c.b;
}

TEST_F(UpdaterTest, ANewerReleaseIsShownAndTheCurrentOneOnlyWhenAsked) {
    auto found = check(true);
    ASSERT_FALSE(found.threw());
    EXPECT_EQ(found.value->status, UpdateCheckResult::Status::updateAvailable);
    EXPECT_EQ(shown, QStringList{"available 1.5.0 https://example.org/get"});

    feed = R"({"version":"1.4.2","url":"https://example.org/get"})";
    shown.clear();
    EXPECT_EQ(check(true).value->status, UpdateCheckResult::Status::upToDate);
    EXPECT_TRUE(shown.isEmpty());  // a background check keeps quiet
    EXPECT_EQ(check(false).value->status, UpdateCheckResult::Status::upToDate);
    EXPECT_EQ(shown, QStringList{"upToDate 1.4.2"});
}

TEST_F(UpdaterTest, FeedFailuresAreErrorsShownOnlyToAUserWhoAsked) {
    const struct {
        int status;
        std::string feed;
    } cases[] = {{404, "{}"},
                 {200, "not json"},
                 {200, R"(["1.5.0"])"},
                 {200, R"({"url":"https://example.org/get"})"},
                 {200, R"({"version":"9.0","url":"file:///bin/sh"})"},  // only a web page is ever opened
                 {200, R"x({"version":"9.0","url":"javascript:alert(1)"})x"},
                 {200, std::string(20, '[') + std::string(20, ']')}};
    for (const auto& c : cases) {
        status = c.status;
        feed = c.feed;
        shown.clear();
        EXPECT_TRUE(check(true).threw()) << c.feed;
        EXPECT_TRUE(shown.isEmpty()) << c.feed;
        EXPECT_TRUE(check(false).threw()) << c.feed;
        EXPECT_EQ(shown, QStringList{"failure"}) << c.feed;
    }
}

// A feed that never ends (told as 4 GiB, or sent without a length) stops at
// the feed's cap and is said to be too large; one that does not answer is out
// of reach.
TEST_F(UpdaterTest, AFeedCutAtItsCapIsTooLargeNotUnreachable) {
    std::atomic<std::uint64_t> sent{0};
    const std::string piece(64 * 1024, ' ');
    server.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            sent += piece.size();
            return sink.write(piece.data(), piece.size());
        });
    });
    server.server().Get("/told", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(std::uint64_t{4} << 30, "application/json",
                                 [&](size_t, size_t, httplib::DataSink& sink) {
                                     sent += piece.size();
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
    const QString host = "the update feed at 127.0.0.1 ";
    const struct {
        const char* path;
        QString message;
    } cases[] = {{"/endless", host + "is too large (more than 64 KiB)"},
                 {"/told", host + "is too large (more than 64 KiB)"}};
    for (const auto& c : cases) {
        updater.setFeedUrl(server.baseUrl() + c.path);
        QStringList failed;
        QObject::connect(&updater, &Updater::checkFailed, [&](const QString& why) { failed << why; });
        EXPECT_TRUE(check(true).threw()) << c.path;
        EXPECT_EQ(failed, QStringList{c.message}) << c.path;
        QObject::disconnect(&updater, &Updater::checkFailed, nullptr, nullptr);
    }
    // Far less than the 4 GiB was sent before the feed was given up.
    EXPECT_LT(sent.load(), std::uint64_t{64} << 20);
    server.stop();
    QStringList failed;
    QObject::connect(&updater, &Updater::checkFailed, [&](const QString& why) { failed << why; });
    EXPECT_TRUE(check(true).threw());
    EXPECT_EQ(failed, QStringList{host + "could not be reached"});
}

TEST_F(UpdaterTest, OnlySecureOrLoopbackFeedsAreAccepted) {
    for (const QString bad : {"null", "", "http://updates.example.org/feed", "ftp://127.0.0.1/feed"})
        EXPECT_THROW(updater.setFeedUrl(bad), UpdaterError) << bad.toStdString();
    EXPECT_NO_THROW(updater.setFeedUrl("https://updates.example.org/feed?userNo=A1"));
    Updater fresh(clock, std::make_unique<RecordingNotice>(shown), "1.0");
    EXPECT_TRUE(orvina::test::runTaskOutcome(fresh.checkForUpdates(true)).threw());  // no feed set
}

TEST_F(UpdaterTest, TheScheduleChecksInTheBackgroundEveryInterval) {
    updater.setScheduledCheckInterval(std::chrono::seconds(3600));
    clock.advance(std::chrono::seconds(3599));
    orvina::test::drainEvents();
    EXPECT_EQ(server.requestCount(), 0u);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(orvina::test::waitUntil([&] { return shown.size() == 1; }));  // the check's answer is in
    clock.advance(std::chrono::seconds(3600));
    ASSERT_TRUE(orvina::test::waitUntil([&] { return server.requestCount() == 2; }));
    EXPECT_TRUE(orvina::test::waitUntil([&] { return shown.size() == 2; }));  // the newer release, each time
    updater.setScheduledCheckInterval(std::chrono::seconds(0));
    clock.advance(std::chrono::seconds(7200));
    orvina::test::drainEvents();
    EXPECT_EQ(server.requestCount(), 2u);
}

// The feed's notes and version are shown as typed: a link in them is text,
// never something to click that opens a file or another program's link.
TEST(DialogUpdateNotice, ShowsWhatTheFeedSaysAsPlainText) {
    const QString notes = QStringLiteral(
        "<a href=\"file:///etc/passwd\">Read me</a> <b>and</b> <a href=\"orvina://auth/callback?customToken=x\">this</a>");
    orvina::platform::DialogUpdateNotice notice;
    UpdateCheckResult release;
    release.currentVersion = "1.4.2";
    release.latestVersion = "1.5<a href=\"file:///\">.0</a>";
    release.downloadUrl = QUrl("https://example.org/get");
    release.notes = notes;
    notice.showUpdateAvailable(release);
    QMessageBox* box = notice.shown();
    ASSERT_NE(box, nullptr);
    QStringList texts;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        texts << label->text();
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->text().toStdString();
        EXPECT_FALSE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse) << label->text().toStdString();
    }
    EXPECT_TRUE(texts.contains(notes)) << texts.join(" | ").toStdString();
    EXPECT_TRUE(
        texts.contains("A new version of Orvina is available: 1.5<a href=\"file:///\">.0</a> (you have 1.4.2)."))
        << texts.join(" | ").toStdString();
    box->close();
}
