#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/core/crash_reporter.h"
#include "platform/core/dsn_crash_reporter.h"
#include "tests/support/fakes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/qt_wait.h"

using orvina::platform::CrashReporterError;
using orvina::platform::DsnCrashReporter;

namespace {
orvina::platform::SystemClock wallClock;
}  // namespace

TEST(DsnCrashReporter, TheDsnNamesTheStoreEndpoint) {
    const struct {
        QString dsn;
        QString store;
    } cases[] = {
        {"https://abc123@reports.example.org/42", "https://reports.example.org/api/42/store/"},
        {"https://abc123@reports.example.org:8443/prefix/7", "https://reports.example.org:8443/prefix/api/7/store/"},
        {"http://k@127.0.0.1:9000/1", "http://127.0.0.1:9000/api/1/store/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DsnCrashReporter(wallClock, c.dsn).storeUrl().toString(), c.store) << c.dsn.toStdString();
    for (const QString bad : {"not a dsn", "https://reports.example.org/42", "https://k@reports.example.org/",
                              "http://k@reports.example.org/42", "ftp://k@127.0.0.1/1"})
        EXPECT_THROW((DsnCrashReporter{wallClock, bad}), CrashReporterError) << bad.toStdString();
    EXPECT_TRUE(DsnCrashReporter(wallClock, "https://abc123@h/1").authHeader().contains("sentry_key=abc123"));
}

TEST(DsnCrashReporter, NoAddressKeepsFailuresOnTheConsoleOnly) {
    for (const QString none : {"", "null", "  "}) {
        orvina::platform::initCrashReporter(wallClock, none);
        orvina::test::ConsoleCapture console;
        orvina::platform::crashReporter().captureException("boom", "frame one\nframe two");
        // One line naming the failure; the raw trace stays out of the console.
        EXPECT_EQ(console.lines, QStringList{"Orvina: unexpected error: boom"});
    }
    EXPECT_THROW(orvina::platform::initCrashReporter(wallClock, "http://k@example.org/1"), CrashReporterError);
}

TEST(DsnCrashReporter, AnEventWithItsStackReachesTheEndpointWithoutTokens) {
    orvina::test::LoopbackServer server;
    server.server().Post("/api/5/store/", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    server.start();
    const QString dsn = QStringLiteral("http://pubkey@127.0.0.1:%1/5").arg(server.port());
    orvina::platform::initCrashReporter(wallClock, dsn);

    orvina::test::ConsoleCapture console;
    const QString trace =
        "/usr/lib/libApp.so(_ZN6orvina3runEv+0x1f) [0x7f00deadbeef]\n"
        "/usr/bin/Orvina(main+0x10) [0x55aa00001234]";
    orvina::platform::crashReporter().captureException(
        "request failed: authorization: Bearer eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl url "
        "https://h/x?accessToken=ya29.secret&userNo=A1 refresh_token=rt-123",
        trace);
    ASSERT_TRUE(orvina::test::waitUntil([&] { return server.requestCount() == 1; }));
    orvina::platform::initCrashReporter(wallClock, "null");

    const auto request = server.requests()[0];
    EXPECT_NE(request.header("x-sentry-auth").find("sentry_key=pubkey"), std::string::npos);
    EXPECT_EQ(request.header("content-type"), "application/json");
    for (const char* secret : {"eyJhbGciOi", "ya29.secret", "rt-123", "c2lnbmF0dXJl"}) {
        EXPECT_EQ(request.body.find(secret), std::string::npos) << secret;
        for (const QString& line : console.lines) EXPECT_FALSE(line.contains(secret)) << secret;
    }
    const auto event = nlohmann::json::parse(request.body);
    EXPECT_EQ(event["level"], "error");
    EXPECT_EQ(event["event_id"].get<std::string>().size(), 32u);
    const auto& exception = event["exception"]["values"][0];
    EXPECT_NE(exception["value"].get<std::string>().find("userNo=A1"), std::string::npos);
    const auto& frames = exception["stacktrace"]["frames"];
    ASSERT_EQ(frames.size(), 2u);
    // Oldest first: main, then the function it called.
    EXPECT_EQ(frames[0]["function"], "main");
    EXPECT_EQ(frames[0]["instruction_addr"], "0x55aa00001234");
    EXPECT_EQ(frames[1]["function"], "_ZN6orvina3runEv");
    EXPECT_EQ(frames[1]["package"], "/usr/lib/libApp.so");
}
