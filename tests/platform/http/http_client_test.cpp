#include <QFile>
#include <QTemporaryDir>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <cstring>
#include <thread>
#include <condition_variable>
#include <mutex>

#include "platform/http/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/qt_wait.h"
#include "tests/support/virtual_clock.h"

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace http = orvina::platform::http;
using orvina::test::LoopbackServer;
using orvina::test::RawServer;
using orvina::test::runTask;
using orvina::test::waitUntil;
using Kind = http::LineEvent::Kind;

namespace {

// The wall clock of the requests whose time limits a test does not move.
orvina::platform::SystemClock wallClock;

// Lets the test release a server handler step by step.
class Gate {
public:
    void open(int upTo) {
        std::lock_guard lock(_m);
        _open = std::max(_open, upTo);
        _cv.notify_all();
    }
    bool waitFor(int step) {
        std::unique_lock lock(_m);
        return _cv.wait_for(lock, std::chrono::seconds(10), [&] { return _open >= step; });
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    int _open = 0;
};

// A chunked route that sends pieces[i] once the gate reaches i + 1, as its
// own TCP write, then ends.
void gatedPieces(LoopbackServer& s, const std::string& path, std::vector<std::string> pieces, Gate& gate) {
    s.server().Post(path, [pieces, &gate](const httplib::Request&, httplib::Response& res) {
        auto next = std::make_shared<std::size_t>(0);
        res.set_chunked_content_provider("text/event-stream", [pieces, next, &gate](size_t, httplib::DataSink& sink) {
            if (*next >= pieces.size()) {
                sink.done();
                return true;
            }
            const std::size_t i = (*next)++;
            if (!gate.waitFor(static_cast<int>(i) + 1)) return false;
            return sink.write(pieces[i].data(), pieces[i].size());
        });
    });
}

std::vector<http::LineEvent> readAllLines(const std::shared_ptr<http::StreamedReply>& reply) {
    std::vector<http::LineEvent> out;
    for (;;) {
        auto ev = runTask(reply->nextLine());
        out.push_back(ev);
        if (ev.kind == Kind::End) return out;
    }
}

QString lines(const std::vector<http::LineEvent>& events) {
    QStringList parts;
    for (const auto& e : events)
        parts << (e.kind == Kind::Line    ? "L:" + e.text
                  : e.kind == Kind::Error ? QStringLiteral("ERR")
                                          : QStringLiteral("END"));
    return parts.join('|');
}

// runTask never returns when the task throws, so failures are caught inside.
template <class T>
QCoro::Task<std::optional<std::string>> failureOf(QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (const http::HttpError& e) {
        co_return std::string(e.what());
    }
    co_return std::nullopt;
}

QString closedPortUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/x").arg(port);
}

}  // namespace

TEST(HttpForm, EncodesReservedAndNonAsciiCharacters) {
    struct Case {
        QString value;
        QByteArray encoded;
    };
    const std::vector<Case> cases{
        {"C++", "C%2B%2B"},
        {"a&b=c", "a%26b%3Dc"},
        {"two words", "two+words"},
        {"100%", "100%25"},
        {"a.b-c_d~e", "a.b-c_d~e"},
        {"*/?#[]@!$'(),;:", "%2A%2F%3F%23%5B%5D%40%21%24%27%28%29%2C%3B%3A"},
        {QStringLiteral("é✓😀"), "%C3%A9%E2%9C%93%F0%9F%98%80"},
        {"line\nbreak", "line%0Abreak"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::encodeForm({{"k", c.value}}), "k=" + c.encoded) << c.value.toStdString();
    EXPECT_EQ(http::encodeForm({{"b", "2"}, {"a&", "1"}, {"c", ""}}), "b=2&a%26=1&c=");
}

TEST(HttpClient, FormPutCarriesTheFormAndHeadersAsGiven) {
    LoopbackServer s;
    std::string body;
    std::multimap<std::string, std::string> params;
    s.server().Put("/form", [&](const httplib::Request& req, httplib::Response& res) {
        body = req.body;
        params = req.params;
        res.set_content("ok", "text/plain");
    });
    s.start();
    const http::FormFields form{{"api_type", "gpt35"}, {"messages", "C++ & a=b"}, {"user", QStringLiteral("Zoë")}};
    auto r = runTask(http::putForm(wallClock, QUrl(s.baseUrl() + "/form"), form, {{"authorization", "Bearer tok+en"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text(), "ok");
    ASSERT_EQ(s.requestCount(), 1u);
    const auto req = s.requests().front();
    EXPECT_EQ(req.method, "PUT");
    EXPECT_EQ(body, "api_type=gpt35&messages=C%2B%2B+%26+a%3Db&user=Zo%C3%AB");
    EXPECT_EQ(req.header("authorization"), "Bearer tok+en");
    EXPECT_EQ(req.header("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(params.find("messages")->second, "C++ & a=b");
    EXPECT_EQ(params.find("user")->second, "Zoë");
}

TEST(HttpClient, EveryStatusIsAnAnswer) {
    LoopbackServer s;
    for (int status : {201, 400, 401, 404, 429, 500, 503})
        s.server().Get("/s" + std::to_string(status), [status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content("{\"error\":" + std::to_string(status) + "}", "application/json");
        });
    s.start();
    for (int status : {201, 400, 401, 404, 429, 500, 503}) {
        auto r = runTask(http::get(wallClock, QUrl(s.baseUrl() + "/s" + QString::number(status))));
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.body, "{\"error\":" + QByteArray::number(status) + "}");
        EXPECT_EQ(r.header("CONTENT-TYPE"), "application/json");
    }
}

TEST(HttpClient, PostSendsBodyAndGivenHeaders) {
    LoopbackServer s;
    s.server().Post(
        "/p", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
    s.start();
    auto r = runTask(http::post(wallClock, QUrl(s.baseUrl() + "/p"), QStringLiteral("{\"q\":\"é\"}").toUtf8(),
                                {{"Content-Type", "application/json"}, {"x-api-key", "k1"}}));
    EXPECT_EQ(r.text(), QStringLiteral("{\"q\":\"é\"}"));
    const auto req = s.requests().front();
    EXPECT_EQ(req.header("content-type"), "application/json");
    EXPECT_EQ(req.header("x-api-key"), "k1");
    // A body without a type is plain text, not a form.
    runTask(http::post(wallClock, QUrl(s.baseUrl() + "/p"), "raw"));
    EXPECT_EQ(s.requests().back().header("content-type"), "text/plain; charset=utf-8");
}

// A header that would break its line, or a name that is no token, fails the
// request before a byte is sent; a value with a tab or non-ASCII text goes out.
TEST(HttpClient, AHeaderThatCannotBeOneLineFailsTheRequestUnsent) {
    LoopbackServer s;
    s.server().Post("/p", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    s.start();
    const struct {
        const char* name;
        QString header;
        QString value;
        bool sent;
    } cases[] = {
        {"CR LF in the value", "x-key", "k\r\nX-Injected: yes", false},
        {"LF in the value", "x-key", "k\nHost: evil.invalid", false},
        {"NUL in the value", "x-key", QStringLiteral("k") + QChar(0) + "x", false},
        {"CR LF in the name", "x-key\r\nX-Injected", "yes", false},
        {"space in the name", "x key", "k", false},
        {"colon in the name", "x-key:", "k", false},
        {"empty name", "", "k", false},
        {"non-ASCII name", "x-ключ", "k", false},
        {"tab and non-ASCII in the value", "x-key", "a\tb ünï", true},
    };
    for (const auto& c : cases) {
        const std::size_t before = s.requestCount();
        const auto failure =
            runTask(failureOf(http::post(wallClock, QUrl(s.baseUrl() + "/p"), "b", {{c.header, c.value}})));
        EXPECT_EQ(failure.has_value(), !c.sent) << c.name;
        EXPECT_EQ(s.requestCount(), before + (c.sent ? 1 : 0)) << c.name;
    }
    EXPECT_EQ(s.requests().back().header("x-key"), "a\tb ünï");
}

TEST(HttpClient, TransportFailuresThrowWithoutLeakingTheAddress) {
    const QStringList urls{closedPortUrl() + "?key=SECRET", "null", "file:///etc/passwd", "data:text/plain,SECRET",
                           "ftp://127.0.0.1/SECRET"};
    for (const auto& url : urls) {
        const auto failure = runTask(failureOf(http::get(wallClock, QUrl(url))));
        ASSERT_TRUE(failure.has_value()) << url.toStdString();
        EXPECT_EQ(failure->find("SECRET"), std::string::npos) << *failure;
    }
}

TEST(HttpClient, MultipartUploadStreamsTheFileWithItsFields) {
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.m4a");
    QByteArray audio;
    for (int i = 0; i < 300000; ++i) audio += static_cast<char>(i % 251);
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(audio);
    }
    LoopbackServer s;
    std::string gotModel, gotName, gotType, gotContent;
    s.server().Post("/up", [&](const httplib::Request& req, httplib::Response& res) {
        gotModel = req.get_file_value("model").content;
        const auto file = req.get_file_value("file");
        gotName = file.filename;
        gotType = file.content_type;
        gotContent = file.content;
        res.set_content("{\"text\":\"hi\"}", "application/json");
    });
    s.start();
    auto r = runTask(
        http::postMultipart(wallClock, QUrl(s.baseUrl() + "/up"),
                            {http::MultipartPart::field("model", "whisper-1"), http::MultipartPart::file("file", path)},
                            {{"Authorization", "Bearer k"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(gotModel, "whisper-1");
    EXPECT_EQ(gotName, "rec.m4a");
    EXPECT_EQ(gotType, "application/octet-stream");
    EXPECT_EQ(QByteArray::fromStdString(gotContent), audio);
    EXPECT_TRUE(s.requests().front().header("content-type").starts_with("multipart/form-data; boundary="));

    EXPECT_TRUE(runTask(failureOf(http::postMultipart(wallClock, QUrl(s.baseUrl() + "/up"),
                                                      {http::MultipartPart::file("file", dir.filePath("missing"))})))
                    .has_value());
}

TEST(HttpStream, LinesArriveWholeAsTheyArrive) {
    LoopbackServer s;
    Gate gate;
    // "é" is C3 A9 and "😀" F0 9F 98 80: both are split between writes, and so
    // are the lines themselves.
    gatedPieces(s, "/stream", {"data: h\xC3", "\xA9llo\ndata: sec", "ond \xF0\x9F", "\x98\x80\r", "\n\nlast"}, gate);
    s.start();
    auto reply =
        http::postStreamed(wallClock, QUrl(s.baseUrl() + "/stream"), "{}", {{"Content-Type", "application/json"}});
    gate.open(1);
    EXPECT_TRUE(runTask(reply->waitForHead()));
    EXPECT_EQ(reply->status(), 200);
    gate.open(2);
    auto first = runTask(reply->nextLine());
    EXPECT_EQ(first.kind, Kind::Line);
    EXPECT_EQ(first.text, QStringLiteral("data: héllo"));
    EXPECT_FALSE(reply->isFinished());  // the first line came before the rest was sent
    gate.open(5);
    EXPECT_EQ(lines(readAllLines(reply)), QStringLiteral("L:data: second 😀|L:|L:last|END"));
    // The end is reported again to a later reader.
    EXPECT_EQ(runTask(reply->nextLine()).kind, Kind::End);
}

TEST(HttpStream, HeadIsToldBeforeTheBody) {
    LoopbackServer s;
    Gate gate;
    gatedPieces(s, "/slow", {"a\n"}, gate);
    s.start();
    auto reply = http::postStreamed(wallClock, QUrl(s.baseUrl() + "/slow"), "x");
    int heads = 0;
    QObject::connect(reply.get(), &http::StreamedReply::headReceived, [&] { ++heads; });
    ASSERT_TRUE(waitUntil([&] { return reply->headArrived(); }));
    EXPECT_EQ(heads, 1);
    EXPECT_FALSE(reply->isFinished());
    gate.open(1);
    EXPECT_EQ(lines(readAllLines(reply)), "L:a|END");
}

TEST(HttpText, InvalidUtf8SequencesBecomeOneReplacementEach) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const std::vector<Case> cases{
        {"plain \xC3\xA9 \xF0\x9F\x98\x80", QStringLiteral("plain é 😀")},
        {"t\xFF\xFEw", QStringLiteral("t\uFFFD\uFFFDw")},                  // two stray bytes
        {"cut \xE2\x9C", QStringLiteral("cut \uFFFD")},                    // a cut sequence at the end
        {"\xE2\x9C(", QStringLiteral("\uFFFD(")},                          // a cut sequence inside
        {"\xC0\xAF", QStringLiteral("\uFFFD\uFFFD")},                      // overlong
        {"\xED\xA0\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD")},            // a surrogate
        {"\xF4\x90\x80\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD")},  // past U+10FFFF
        {"\x80"
         "a",
         QStringLiteral("\uFFFD"
                        "a")},
    };
    for (const auto& c : cases) EXPECT_EQ(http::decodeUtf8Lossy(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

TEST(HttpStream, InvalidUtf8BecomesReplacementCharactersAndTheLineIsKept) {
    LoopbackServer s;
    s.streamLines("POST", "/bad", {"good", "one t\xFF\xFEw three", "bad \xC3\x28 byte", "cut \xE2\x9C", "after"},
                  std::chrono::milliseconds(0));
    s.start();
    auto reply = http::postStreamed(wallClock, QUrl(s.baseUrl() + "/bad"), "x");
    EXPECT_EQ(lines(readAllLines(reply)), QStringLiteral("L:good|L:one t\uFFFD\uFFFDw three|L:bad \uFFFD( byte|"
                                                         "L:cut \uFFFD|L:after|END"));
}

TEST(HttpStream, BrokenTransferKeepsWholeLinesThenFails) {
    LoopbackServer s;
    // The head promises more bytes than come before the connection drops.
    s.server().Post("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;
            return sink.write("one\ntwo\npart", 12);
        });
    });
    s.start();
    auto reply = http::postStreamed(wallClock, QUrl(s.baseUrl() + "/broken"), "x");
    EXPECT_EQ(lines(readAllLines(reply)), "L:one|L:two|ERR|END");
    EXPECT_TRUE(reply->failure().has_value());
}

TEST(HttpStream, NoServerEndsWithoutHead) {
    auto reply = http::postStreamed(wallClock, QUrl(closedPortUrl()), "x");
    EXPECT_FALSE(runTask(reply->waitForHead()));
    EXPECT_EQ(lines(readAllLines(reply)), "ERR|END");
    EXPECT_TRUE(runTask(failureOf(reply->readAll())).has_value());
}

TEST(HttpStream, FinishedEmptyReplyEndsAtOnceEveryTime) {
    auto reply = http::StreamedReply::finishedEmpty(1001);
    EXPECT_EQ(reply->status(), 1001);
    EXPECT_TRUE(runTask(reply->waitForHead()));
    EXPECT_EQ(lines(readAllLines(reply)), "END");
    EXPECT_EQ(lines(readAllLines(reply)), "END");
    EXPECT_EQ(runTask(reply->readAll()), QByteArray());
}

TEST(HttpStream, DroppingAReplyMidStreamIsSafe) {
    LoopbackServer s;
    Gate gate;
    gatedPieces(s, "/drop", {"a\n", "b\n"}, gate);
    s.start();
    {
        auto reply = http::postStreamed(wallClock, QUrl(s.baseUrl() + "/drop"), "x");
        gate.open(1);
        EXPECT_EQ(runTask(reply->nextLine()).text, "a");
    }
    orvina::test::drainEvents();
    gate.open(2);  // the handler finds the connection gone and ends
    orvina::test::drainEvents();
}

namespace {

// The growth of the process's resident memory at its peak since this was
// made, in KiB. A thread samples it every 2 ms, and the kernel's own peak
// (reset first, so what earlier tests used does not hide a new peak) counts
// too; memory given back with madvise escapes the kernel's peak.
class PeakGrowth {
public:
    PeakGrowth() {
        QFile reset("/proc/self/clear_refs");
        if (reset.open(QIODevice::WriteOnly)) reset.write("5");
        _start = statusKib("VmRSS:");
        _sampler = std::thread([this] {
            while (!_stop) {
                _max = std::max(_max.load(), statusKib("VmRSS:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~PeakGrowth() { stop(); }
    long kib() {
        stop();
        return std::max(_max.load(), statusKib("VmHWM:")) - _start;
    }

private:
    void stop() {
        _stop = true;
        if (_sampler.joinable()) _sampler.join();
    }
    static long statusKib(const char* field) {
        QFile f("/proc/self/status");
        f.open(QIODevice::ReadOnly);
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').front().toLong();
        return 0;
    }
    long _start = 0;
    std::atomic<long> _max{0};
    std::atomic<bool> _stop{false};
    std::thread _sampler;
};

struct Outcome {
    int status = 0;
    QByteArray body;
    http::Failure failure = http::Failure::None;
    std::string error;
};

Outcome outcomeOf(http::Request request) {
    try {
        auto r = runTask(http::send(wallClock, std::move(request)));
        return {r.status, r.body, http::Failure::None, {}};
    } catch (const http::HttpError& e) {
        return {0, {}, e.kind(), e.what()};
    }
}

http::Request makeRequest(QByteArray method, const QString& url, http::Headers headers = {}) {
    http::Request r;
    r.method = std::move(method);
    r.url = QUrl(url);
    r.headers = std::move(headers);
    return r;
}

}  // namespace

TEST(HttpRedirects, StayWithinTheOriginAndNeverCarryTheTokenAway) {
    LoopbackServer home;
    LoopbackServer other;
    other.server().Get("/steal",
                       [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    other.start();
    const std::string otherUrl = other.baseUrl().toStdString();
    home.server().Get("/target",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("home", "text/plain"); });
    home.server().Get(R"(/to/(.*))", [otherUrl](const httplib::Request& req, httplib::Response& res) {
        const std::string where = req.matches[1];
        if (where == "same") res.set_redirect("/target");
        if (where == "other") res.set_redirect(otherUrl + "/steal");
        if (where == "file") res.set_redirect("file:///etc/passwd");
        if (where == "chain") res.set_redirect("/to/same");
        if (where == "moved") res.set_redirect("/target", 301);
        if (where == "loop") res.set_redirect("/to/loop");
    });
    home.server().Post("/to/same",
                       [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target"); });
    // A chain of N redirects within the origin, the last to the page.
    home.server().Get(R"(/hops/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        res.set_redirect(left > 1 ? "/hops/" + std::to_string(left - 1) : "/target");
    });
    home.start();

    struct Case {
        QByteArray method;
        QString path;
        int status;
        http::Failure failure;
    };
    const std::vector<Case> cases{
        {"GET", "/to/same", 200, http::Failure::None},   {"GET", "/to/chain", 200, http::Failure::None},
        {"GET", "/to/moved", 200, http::Failure::None},  {"GET", "/to/other", 0, http::Failure::Redirect},
        {"GET", "/to/file", 0, http::Failure::Redirect}, {"GET", "/to/loop", 0, http::Failure::Redirect},
        {"GET", "/hops/10", 200, http::Failure::None},   {"GET", "/hops/11", 0, http::Failure::Redirect},
        {"POST", "/to/same", 302, http::Failure::None},  // not followed
    };
    for (const auto& c : cases) {
        const std::size_t before = home.requestCount();
        const Outcome o =
            outcomeOf(makeRequest(c.method, home.baseUrl() + c.path, {{"authorization", "Bearer ID-TOKEN"}}));
        SCOPED_TRACE(c.method.toStdString() + " " + c.path.toStdString() + ": " + o.error);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.failure, c.failure);
        if (c.status == 200) {
            EXPECT_EQ(o.body, "home");
            // The token went along to the page on the same origin.
            EXPECT_EQ(home.requests().back().path, "/target");
            EXPECT_EQ(home.requests().back().header("authorization"), "Bearer ID-TOKEN");
        }
        if (c.method == "POST") {
            EXPECT_EQ(home.requestCount(), before + 1);
        }
    }
    EXPECT_EQ(other.requestCount(), 0u);

    // The refusal names both origins and neither path.
    const Outcome o = outcomeOf(makeRequest("GET", home.baseUrl() + "/to/other"));
    EXPECT_NE(o.error.find("127.0.0.1:" + std::to_string(home.port())), std::string::npos) << o.error;
    EXPECT_NE(o.error.find("127.0.0.1:" + std::to_string(other.port())), std::string::npos) << o.error;
    EXPECT_EQ(o.error.find("steal"), std::string::npos) << o.error;
    EXPECT_NE(o.error.find("not the same origin"), std::string::npos) << o.error;
    // A loop within the origin is named as one.
    const Outcome loop = outcomeOf(makeRequest("GET", home.baseUrl() + "/to/loop"));
    EXPECT_NE(loop.error.find("redirect loop"), std::string::npos) << loop.error;
}

TEST(HttpLimits, AnOverLimitBodyFailsWithOrWithoutItsLength) {
    LoopbackServer s;
    const std::string big(300'000, 'x');
    s.server().Get("/sized",
                   [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "text/plain"); });
    s.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            const std::string piece(16'384, 'y');
            return sink.write(piece.data(), piece.size());  // endless
        });
    });
    s.start();
    for (const char* path : {"/sized", "/chunked"}) {
        auto request = makeRequest("GET", s.baseUrl() + path);
        request.limits.maxBodyBytes = 100'000;
        const Outcome o = outcomeOf(std::move(request));
        EXPECT_EQ(o.failure, http::Failure::TooLarge) << path << ": " << o.error;
        EXPECT_NE(o.error.find("100000 bytes"), std::string::npos) << o.error;
    }
    // Under the limit the whole body arrives.
    auto request = makeRequest("GET", s.baseUrl() + "/sized");
    request.limits.maxBodyBytes = 300'000;
    EXPECT_EQ(outcomeOf(std::move(request)).body.size(), 300'000);
}

// A hostile answer: one endless line, written as fast as the client takes it.
// `requested` is set once the request has arrived whole, `sent` counts the
// bytes written, `closed` is set once a write fails because the client
// closed the connection.
struct EndlessServer {
    LoopbackServer server;
    std::shared_ptr<std::atomic<std::size_t>> sent = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> requested = std::make_shared<std::atomic<bool>>(false);
    EndlessServer() {
        server.server().Post("/endless", [sent = sent, closed = closed, requested = requested](const httplib::Request&,
                                                                                               httplib::Response& res) {
            *requested = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the head follows
            res.set_chunked_content_provider("text/event-stream", [sent, closed](size_t, httplib::DataSink& sink) {
                const std::string piece = *sent == 0 ? std::string("data: first\n") : std::string(65'536, 'z');
                if (!sink.write(piece.data(), piece.size())) {
                    *closed = true;
                    return false;
                }
                *sent += piece.size();
                return true;
            });
        });
        server.server().Post("/ok", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "text/plain");
        });
        server.server().Get(
            "/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
        server.start();
    }
};

TEST(HttpLimits, AnEndlessLineEndsTheStreamWithAnErrorAndAborts) {
    EndlessServer s;
    // The layer has served other requests first, as in the running program.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(runTask(http::post(wallClock, QUrl(s.server.baseUrl() + "/ok"), "x")).body, "x");
        EXPECT_EQ(runTask(http::get(wallClock, QUrl(s.server.baseUrl() + "/ok"))).body, "ok");
    }
    orvina::test::drainEvents();

    PeakGrowth memory;
    auto reply = http::postStreamed(wallClock, QUrl(s.server.baseUrl() + "/endless"), "x");
    // Once the request is sent the event loop is busy (as when the program
    // draws) while the answer begins: its head is not handled here yet, and
    // only the read-ahead bound stops Qt's network thread from reading on.
    ASSERT_TRUE(waitUntil([&] { return s.requested->load(); }));
    QThread::msleep(400);
    const auto events = readAllLines(reply);
    const long growth = memory.kib();
    std::printf("[memory] peak growth while refusing the endless answer: %ld KiB\n", growth);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].text, "data: first");
    EXPECT_EQ(events[1].kind, Kind::Error);
    EXPECT_EQ(events[1].failure, http::Failure::TooLarge);
    EXPECT_EQ(events[2].kind, Kind::End);
    // The 4 MiB line cap, Qt's 1 MiB read-ahead and fixed buffers.
    EXPECT_LT(growth, 48 * 1024);
    // The refused transfer is aborted and its connection closed: the server's
    // next write fails.
    EXPECT_TRUE(waitUntil([&] { return s.closed->load(); }));
}

// A burst handed over at once that passes a cap (a loaded event loop can be
// given many megabytes in one read) still gives the whole lines before it.
TEST(HttpLimits, ABurstOverACapStillGivesTheWholeLinesBeforeIt) {
    struct Case {
        const char* name;
        int maxLine;
        int maxBody;
    };
    for (const Case& c : {Case{"line cap", 1000, 1 << 20}, Case{"unread body cap", 1 << 20, 1000}}) {
        LoopbackServer s;
        Gate gate;
        gatedPieces(s, "/burst", {"data: first\ndata: second\n" + std::string(4000, 'z')}, gate);
        s.start();
        http::Limits limits;
        limits.maxLineBytes = c.maxLine;
        limits.maxBodyBytes = c.maxBody;
        auto reply = http::postStreamed(wallClock, QUrl(s.baseUrl() + "/burst"), "x", {}, limits);
        gate.open(1);
        EXPECT_EQ(lines(readAllLines(reply)), "L:data: first|L:data: second|ERR|END") << c.name;
    }
}

TEST(HttpLimits, AStalledStreamEndsAfterItsIdleLimitAndBytesResetTheWait) {
    orvina::test::VirtualClock clock;
    LoopbackServer s;
    Gate gate;
    gatedPieces(s, "/stall", {"data: one\n", "data: two\n"}, gate);
    s.start();
    http::Limits limits;
    limits.idleLimit = std::chrono::seconds(60);
    auto reply = http::postStreamed(clock, QUrl(s.baseUrl() + "/stall"), "x", {}, limits);
    ASSERT_TRUE(runTask(reply->waitForHead()));
    clock.advance(std::chrono::seconds(59));
    EXPECT_FALSE(reply->isFinished());
    gate.open(1);
    EXPECT_EQ(runTask(reply->nextLine()).text, "data: one");
    clock.advance(std::chrono::seconds(59));  // 118 s after the head, 59 s after the last byte
    EXPECT_FALSE(reply->isFinished());
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(reply->isFinished());
    const auto error = runTask(reply->nextLine());
    EXPECT_EQ(error.kind, Kind::Error);
    EXPECT_EQ(error.failure, http::Failure::Stalled);
    EXPECT_EQ(runTask(reply->nextLine()).kind, Kind::End);
    gate.open(2);  // the handler finds the connection gone
}

TEST(HttpLimits, ACompressedBodyIsCappedAfterDecompression) {
    // The server compresses this to a few KB for a client that accepts gzip, as Qt does.
    LoopbackServer s;
    const std::string big(40'000'000, 'x');
    s.server().Get("/packed",
                   [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "application/json"); });
    s.start();
    const Outcome o = outcomeOf(makeRequest("GET", s.baseUrl() + "/packed"));
    EXPECT_EQ(o.failure, http::Failure::TooLarge) << o.error << " (status " << o.status << ")";
}

namespace {

// `bytes` compressed as one gzip member (or zlib, for "deflate"), fed `times` over.
std::string compressed(const std::string& bytes, int times, bool gzip = true) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, gzip ? 15 + 16 : 15, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    for (int i = 0; i < times; ++i) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        const int flush = i + 1 == times ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// A raw answer with this head (without its blank line) and body.
RawServer::Responder answering(std::string head, std::string body) {
    return [head = std::move(head), body = std::move(body)](RawServer::Connection& c) {
        c.send(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
}

}  // namespace

TEST(HttpCompression, BodiesAreInflatedAndBrokenOnesFail) {
    const std::string text = R"({"user":"é ✓","n":1})";
    const std::string gz = compressed(text, 1);
    struct Case {
        const char* name;
        std::string coding;
        std::string body;
        QByteArray expected;  // empty: a transport failure
    };
    const std::vector<Case> cases{
        {"gzip", "gzip", gz, QByteArray::fromStdString(text)},
        {"deflate", "deflate", compressed(text, 1, false), QByteArray::fromStdString(text)},
        {"two gzip members", "gzip", gz + gz, QByteArray::fromStdString(text + text)},
        {"identity", "identity", text, QByteArray::fromStdString(text)},
        {"cut short", "gzip", gz.substr(0, gz.size() - 6), {}},
        {"not compressed at all", "gzip", text, {}},
        {"a coding never asked for", "br", text, {}},
    };
    for (const Case& c : cases) {
        RawServer raw(answering("HTTP/1.1 200 OK\r\nContent-Encoding: " + c.coding + "\r\n", c.body));
        const Outcome o = outcomeOf(makeRequest("POST", raw.baseUrl() + "/x"));
        EXPECT_EQ(o.body, c.expected) << c.name << ": " << o.error;
        EXPECT_EQ(o.failure, c.expected.isEmpty() ? http::Failure::Transport : http::Failure::None) << c.name;
    }
    // A member that ends just where a piece of the body ends, and after it a
    // second one that never ends: the body still ends early, read as lines.
    {
        Gate gate;
        const std::string first = compressed("a\n", 1);
        const std::string cut = compressed("b\n", 1).substr(0, 10);  // the second member's header only
        RawServer pieces([&](RawServer::Connection& c) {
            c.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                   std::to_string(first.size() + cut.size()) + "\r\n\r\n" + first);
            if (gate.waitFor(1)) c.send(cut);
        });
        auto reply = http::postStreamed(wallClock, QUrl(pieces.baseUrl() + "/x"), "x");
        EXPECT_EQ(runTask(reply->nextLine()).text, "a");  // the first member was taken whole
        EXPECT_FALSE(reply->isFinished());                // and its line came before the rest was sent
        gate.open(1);
        EXPECT_EQ(lines(readAllLines(reply)), "ERR|END");
        EXPECT_EQ(reply->failureKind(), http::Failure::Transport);
    }
    // The request offers both codings.
    RawServer raw(answering("HTTP/1.1 200 OK\r\n", "ok"));
    outcomeOf(makeRequest("GET", raw.baseUrl() + "/x"));
    RawServer seen([](RawServer::Connection& c) {
        c.send(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + std::to_string(c.request().size()) + "\r\n\r\n" +
               c.request());
    });
    const Outcome echo = outcomeOf(makeRequest("GET", seen.baseUrl() + "/x"));
    EXPECT_TRUE(echo.body.toLower().contains("\r\naccept-encoding: gzip, deflate\r\n")) << echo.body.toStdString();
}

// 512 MiB of zeros in half a megabyte on the wire: refused at the cap, with
// memory held to the cap plus a fixed buffer, as a whole body and as lines.
TEST(HttpCompression, ABombIsRefusedWithinTheCapPlusAFixedBuffer) {
    const std::string bomb = compressed(std::string(1 << 20, '\0'), 512);
    ASSERT_LT(bomb.size(), 1u << 20);
    RawServer raw(answering("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", bomb));
    {
        PeakGrowth memory;
        const Outcome o = outcomeOf(makeRequest("GET", raw.baseUrl() + "/whole"));
        const long growth = memory.kib();
        std::printf("[memory] peak growth while refusing the bomb as a whole body: %ld KiB\n", growth);
        EXPECT_EQ(o.failure, http::Failure::TooLarge) << o.error;
        EXPECT_LT(growth, (32 + 24) * 1024);  // the 32 MiB body cap and fixed buffers
    }
    {
        PeakGrowth memory;
        auto reply = http::postStreamed(wallClock, QUrl(raw.baseUrl() + "/lines"), "x");
        const auto events = readAllLines(reply);
        const long growth = memory.kib();
        std::printf("[memory] peak growth while refusing the bomb as lines: %ld KiB\n", growth);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].failure, http::Failure::TooLarge);
        EXPECT_LT(growth, (4 + 24) * 1024);  // the 4 MiB line cap and fixed buffers
    }
}

TEST(HttpLimits, AHeadOverItsCapIsRefused) {
    for (const std::size_t field : {1000, 7000}) {
        std::string head = "HTTP/1.1 200 OK\r\n";
        while (head.size() <= 300'000) head += "X-Pad: " + std::string(field, 'p') + "\r\n";
        RawServer raw(answering(head, "ok"));
        const Outcome o = outcomeOf(makeRequest("GET", raw.baseUrl() + "/x"));
        EXPECT_EQ(o.failure, http::Failure::TooLarge) << o.error;
        EXPECT_NE(o.error.find("head is too large"), std::string::npos) << o.error;
    }
}

// Silence, a head that never ends and a body that trickles: each request
// ends at its time limit (on the virtual clock), and its connection is closed.
TEST(HttpLimits, EveryRequestHasATimeLimitForItsHeadAndAWholeBodyOneForAll) {
    enum class Server { Silent, EndlessHead, TricklingBody };
    struct Case {
        const char* name;
        Server server;
        bool streamed;
        http::Limits limits;
        std::chrono::milliseconds endsAt;
        http::Failure failure;
    };
    http::Limits idle;
    idle.idleLimit = std::chrono::seconds(60);
    http::Limits ownHead;
    ownHead.headLimit = std::chrono::seconds(5);
    // The head may come after the clock has moved: only the total limit counts.
    http::Limits lateHead;
    lateHead.headLimit = std::chrono::seconds(500);
    const std::vector<Case> cases{
        {"silent, whole", Server::Silent, false, {}, http::kDefaultHeadLimit, http::Failure::TimedOut},
        {"silent, streamed", Server::Silent, true, {}, http::kDefaultStreamHeadLimit, http::Failure::TimedOut},
        {"silent, streamed with an idle limit", Server::Silent, true, idle, idle.idleLimit, http::Failure::Stalled},
        {"silent, its own head limit", Server::Silent, false, ownHead, ownHead.headLimit, http::Failure::TimedOut},
        {"endless head", Server::EndlessHead, false, {}, http::kDefaultHeadLimit, http::Failure::TimedOut},
        {"trickling body, whole", Server::TricklingBody, false, lateHead, http::kDefaultTotalLimit,
         http::Failure::TimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvina::test::VirtualClock clock;
        std::atomic<bool> answered{false};
        std::atomic<bool> closed{false};
        RawServer raw([&](RawServer::Connection& c2) {
            const auto keepSending = [&](const std::string& bytes) {
                if (!c2.send(bytes)) closed = true;
                return !closed && c2.pause(std::chrono::milliseconds(5));
            };
            answered = true;
            switch (c.server) {
            case Server::Silent:
                while (c2.pause(std::chrono::milliseconds(5))) {}
                break;
            case Server::EndlessHead:
                keepSending("HTTP/1.1 200 OK\r\n");
                while (keepSending("X-Pad: " + std::string(100, 'p') + "\r\n")) {}
                break;
            case Server::TricklingBody:
                keepSending("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
                while (keepSending("x")) {}
                break;
            }
        });
        http::Request request = makeRequest("POST", raw.baseUrl() + "/x");
        request.limits = c.limits;
        std::shared_ptr<http::StreamedReply> reply;
        std::optional<QCoro::Task<std::optional<std::string>>> whole;
        if (c.streamed)
            reply = http::start(clock, request);
        else
            whole.emplace(failureOf(http::send(clock, request)));
        const auto ended = [&] { return c.streamed ? reply->isFinished() : whole->isReady(); };
        ASSERT_TRUE(waitUntil([&] { return answered.load(); }));
        orvina::test::drainEvents();
        clock.advance(c.endsAt - std::chrono::milliseconds(1));
        orvina::test::drainEvents();
        EXPECT_FALSE(ended());
        clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(waitUntil(ended));
        if (c.streamed) {
            EXPECT_EQ(reply->failureKind(), c.failure) << reply->failure().value_or(QString()).toStdString();
        } else {
            const auto failure = runTask(std::move(*whole));
            ASSERT_TRUE(failure.has_value());
            EXPECT_NE(failure->find(c.failure == http::Failure::TimedOut ? "timed out" : "stalled"), std::string::npos)
                << *failure;
        }
        if (c.server != Server::Silent) {
            EXPECT_TRUE(waitUntil([&] { return closed.load(); }));
        }
    }
}

// A deadline's limits: the time left, capped at the defaults; once it has
// passed, no request (a zero limit would mean the default one).
TEST(HttpLimits, ADeadlineGivesTheTimeLeftAndNothingOnceItPassed) {
    orvina::test::VirtualClock clock;
    const qint64 now = clock.nowMs();
    const http::Limits soon = http::limitsUntil(clock, now + 7'000);
    EXPECT_EQ(soon.headLimit, std::chrono::milliseconds(7'000));
    EXPECT_EQ(soon.totalLimit, std::chrono::milliseconds(7'000));
    const http::Limits far = http::limitsUntil(clock, now + 3'600'000);
    EXPECT_EQ(far.headLimit, http::kDefaultHeadLimit);
    EXPECT_EQ(far.totalLimit, http::kDefaultTotalLimit);
    for (const qint64 at : {now, now - 1}) {
        try {
            (void)http::limitsUntil(clock, at);
            ADD_FAILURE() << "a passed deadline gave limits";
        } catch (const http::HttpError& e) {
            EXPECT_EQ(e.kind(), http::Failure::TimedOut);
        }
    }
}

// A head sent as fast as the client reads: Qt's network thread reads it in a
// loop that never returns to its event loop, so Qt's own abort never reaches
// it (and dropping the request waited 5 s for that thread). Once the head's
// limit passes, the connection is shut down, and only it: a socket the
// program opened meanwhile stays as it was.
TEST(HttpLimits, AFloodingHeadIsStoppedAtItsTimeLimit) {
    std::atomic<bool> closed{false};
    RawServer raw([&](RawServer::Connection& c) {
        const std::string line = "X-Pad: " + std::string(1000, 'p') + "\r\n";
        if (!c.send("HTTP/1.1 200 OK\r\n")) return;
        while (c.send(line)) {}
        closed = true;
    });
    http::Request request = makeRequest("GET", raw.baseUrl() + "/x");
    request.limits.headLimit = std::chrono::seconds(2);
    auto reply = http::start(wallClock, std::move(request));
    int other[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    EXPECT_FALSE(runTask(reply->waitForHead()));
    EXPECT_EQ(reply->failureKind(), http::Failure::TimedOut) << reply->failure().value_or(QString()).toStdString();
    EXPECT_TRUE(waitUntil([&] { return closed.load(); }));
    char byte = 0;
    EXPECT_EQ(::send(other[0], "k", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(::recv(other[1], &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'k');
    ::close(other[0]);
    ::close(other[1]);
}

// A request's own transfer time-out, from the shortest one up, is Qt's: a
// server that sends nothing fails it as a transport failure, long before its
// head limit.
TEST(HttpLimits, ATransferTimeOutEndsARequestWithoutProgress) {
    RawServer raw([](RawServer::Connection& c) {
        while (c.pause(std::chrono::milliseconds(5))) {}
    });
    http::Request request = makeRequest("GET", raw.baseUrl() + "/x");
    request.transferTimeout = std::chrono::milliseconds(1);
    request.limits.headLimit = std::chrono::seconds(10);
    const Outcome o = outcomeOf(std::move(request));
    EXPECT_EQ(o.failure, http::Failure::Transport) << o.error;
}
