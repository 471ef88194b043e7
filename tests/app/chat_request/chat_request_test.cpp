#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>

#include "platform/core/console.h"
#include "src/services/ai/assistant_answer_reader.h"
#include "src/services/ai/orvina_assistant_services.h"
#include "engine/engine.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/composed_app.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/qt_wait.h"
#include "tests/support/relay_stand_in.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/fake_auth_service.h"
#include "tests/support/fake_hotkey_service.h"
#include "tests/support/fake_window_manager.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> keep(QCoro::Task<AssistantRequestObject> task, std::optional<AssistantRequestObject>* out) {
    *out = co_await task;
}

// Reads a whole response as lines.
std::vector<QString> linesOf(const std::shared_ptr<platform::http::StreamedReply>& reply) {
    auto read = [](std::shared_ptr<platform::http::StreamedReply> r) -> QCoro::Task<std::vector<QString>> {
        std::vector<QString> lines;
        for (;;) {
            auto next = r->nextLine();
            const auto e = co_await next;
            if (e.kind == platform::http::LineEvent::Kind::End) break;
            lines.push_back(e.text);
        }
        co_return lines;
    };
    return runTask(read(reply));
}

class ChatRequestTest : public ::testing::Test {
protected:
    // Starts a request on the virtual clock; the result lands in `result`.
    void start(QList<ThreadItemPtr> items, AIModel model = AIModel::claudeHaiku, ThreadPtr thread = nullptr,
               std::optional<QString> threadNo = std::nullopt) {
        running = keep(OrvinaAssistantServices::orvinaAssistantRequest(
                           clock, AICreativity::medium, model, std::move(items), "a@b.c", "42", app.queryThreads,
                           std::move(thread), std::move(threadNo)),
                       &result);
    }
    AssistantRequestObject finish(QList<ThreadItemPtr> items = {userItem("u1", "Hi")},
                                  AIModel model = AIModel::claudeHaiku) {
        start(std::move(items), model);
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return *result;
    }
    static ThreadItemPtr userItem(const QString& ref, const QString& text) {
        return makeItem(ref, MessageOwner::user,
                        {makeMessage("m" + ref, MessageOwner::user, {{"messageContent", text}})});
    }
    static ThreadItemPtr botItem(const QString& ref, const QString& text) {
        return makeItem(ref, MessageOwner::bot,
                        {makeMessage("m" + ref, MessageOwner::bot, {{"messageContent", text}})});
    }
    // Advances virtual time and lets the network catch up.
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        QTest::qWait(30);
        drainEvents();
    }

    VirtualClock clock;
    FakeIdTokenProvider tokens{"tok"};
    RelayStandIn relay;
    engine::Engine engine;
    FakeWindowManager windows;
    HotKeyServiceSlot hotKeys;  // none
    FakeAuthService auth;       // nobody signed in
    // Where found titles go.
    TestApp app{engine.appMessenger(), PlatformServices{clock, windows, hotKeys, auth, tokens}};
    std::optional<AssistantRequestObject> result;
    QCoro::Task<> running;
};

}  // namespace

TEST_F(ChatRequestTest, QuickRequestSendsTheElevenFieldsInOrder) {
    const auto r = finish();
    EXPECT_EQ(r.statusCode, 200);
    const auto forms = relay.seen("/relay");
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].method, "PUT");
    EXPECT_EQ(forms[0].authorization, "Bearer tok");
    EXPECT_EQ(forms[0].body,
              "api_type=claudeHaiku&api_creativity=medium&user_email=a%40b.c&app_version=2.5.2"
              "&messages=%5B%7B%22role%22%3A%22user%22%2C%22content%22%3A%22Hi%5Cn%22%7D%5D"
              "&user_no=42&token_count=2&usage_checker_active=active&thread_data=&thread_item="
              "&with_system_prompt=true");
}

TEST_F(ChatRequestTest, MainWindowRequestCarriesTheThreadAndTheQuestionItem) {
    const auto question = userItem("u1", "C++ & x=1 ünï");
    const auto answer = botItem("b1", "");
    const auto thread = makeThread("T1", {question, answer});
    struct Case {
        AIModel model;
        QString messages;
    };
    for (const Case& c : {Case{AIModel::gpt4, R"([{"role":"user","content":"C++ & x=1 ünï\n"}])"},
                          Case{AIModel::gemini, R"([{"role":"user","parts":[{"text":"C++ & x=1 ünï\n"}]}])"}}) {
        result.reset();
        start({question, answer}, c.model, thread, "T1");
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        const FormList form = relay.seen("/relay").back().form();
        const FormList expected{{"api_type", enumName(c.model)},
                                {"api_creativity", "medium"},
                                {"user_email", "a@b.c"},
                                {"app_version", "2.5.2"},
                                {"messages", c.messages},
                                {"user_no", "42"},
                                {"token_count", "8"},
                                {"usage_checker_active", "active"},
                                {"thread_data", compactJsonText(thread->toJson())},
                                {"thread_item", compactJsonText(question->toJson())},
                                {"with_system_prompt", "true"}};
        EXPECT_EQ(form, expected) << enumName(c.model).toStdString();
    }
}

TEST_F(ChatRequestTest, ProviderGetsTheRelayHeadersAndPayloadAndTheAnswerStaysUnread) {
    relay.attempts = {{false, 200, {"data: one", "data: two"}}};
    const auto r = finish();
    ASSERT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.tokenCount, 2);
    EXPECT_EQ(r.aiModel, AIModel::gpt4);
    const auto sent = relay.seen("/provider");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, "{\"model\":\"m\",\"note\":\"ünï\"}");
    EXPECT_EQ(sent[0].headers.find("x-provider-key")->second, "pk-123");
    EXPECT_EQ(sent[0].headers.find("content-type")->second, "application/json");
    EXPECT_EQ(linesOf(r.response), (std::vector<QString>{"data: one", "data: two"}));
}

// The relay's headers cannot shape the provider request: a line break or NUL
// in a name or value, or a name that is no HTTP token, fails the request as a
// bad relay answer before anything reaches the provider; the framing headers
// are the HTTP layer's own and the relay's are left out.
TEST_F(ChatRequestTest, RelayHeadersThatWouldShapeTheWireAreRefusedOrLeftOut) {
    const struct {
        const char* name;
        std::string headers;  // the "headers" object's JSON text
    } refused[] = {
        {"CR LF in a value", R"({"x-provider-key":"pk\r\nX-Injected: yes"})"},
        {"LF in a value", R"({"x-provider-key":"pk\nHost: evil.invalid"})"},
        {"CR alone in a value", R"({"x-provider-key":"pk\rX-Injected: yes"})"},
        {"NUL in a value", R"({"x-provider-key":"pk\u0000x"})"},
        {"CR LF in a name", R"({"x-a\r\nX-Injected":"yes"})"},
        {"NUL in a name", R"({"x-a\u0000b":"1"})"},
        {"a space in a name", R"({"X Bad":"1"})"},
        {"a colon in a name", R"({"X-Bad:":"1"})"},
        {"an empty name", R"({"":"1"})"},
        {"a non-ASCII name", R"({"X-Ünï":"1"})"},
        {"chunked framing written into a value", R"({"x-provider-key":"pk\r\nTransfer-Encoding: chunked"})"},
    };
    for (const auto& c : refused) {
        relay.relayHeaders = c.headers;
        result.reset();
        const auto r = finish();
        EXPECT_EQ(r.statusCode, 1001) << c.name;
        EXPECT_TRUE(relay.seen("/provider").empty()) << c.name;
    }

    // Framing headers from the relay are dropped whatever their case; the rest
    // arrive as given.
    relay.relayHeaders =
        R"({"Host":"evil.invalid","content-length":"1","Transfer-Encoding":"chunked","CONNECTION":"keep-alive",)"
        R"("x-provider-key":"pk-123","X-Tab":"a\tb","X-Token!#$%&'*+.^_`|~":"ünï"})";
    result.reset();
    ASSERT_EQ(finish().statusCode, 200);
    const auto sent = relay.seen("/provider");
    ASSERT_EQ(sent.size(), 1u);
    const auto& h = sent[0].headers;
    const std::string payload = "{\"model\":\"m\",\"note\":\"ünï\"}";
    EXPECT_EQ(sent[0].body, payload);
    EXPECT_EQ(h.count("host"), 1u);
    EXPECT_EQ(h.find("host")->second, "127.0.0.1:" + std::to_string(QUrl(relay.baseUrl()).port()));
    EXPECT_EQ(h.count("content-length"), 1u);
    EXPECT_EQ(h.find("content-length")->second, std::to_string(payload.size()));
    EXPECT_EQ(h.count("transfer-encoding"), 0u);
    EXPECT_EQ(h.count("connection"), 1u);
    EXPECT_EQ(h.find("connection")->second, "close");
    EXPECT_EQ(h.find("x-provider-key")->second, "pk-123");
    EXPECT_EQ(h.find("x-tab")->second, "a\tb");
    EXPECT_EQ(h.find("x-token!#$%&'*+.^_`|~")->second, "ünï");
    EXPECT_EQ(h.count("x-injected"), 0u);
}

TEST_F(ChatRequestTest, RelayWithoutAModelLeavesTheRequestedOne) {
    for (const std::string model : {"", "null"}) {
        relay.relayModel = model;
        result.reset();
        EXPECT_EQ(finish({userItem("u1", "Hi")}, AIModel::groqLlma).aiModel, AIModel::groqLlma) << model;
    }
}

// A provider answers 200 or is refused; every other status is the general
// error, and so is every failure before the provider.
TEST_F(ChatRequestTest, StatusesMapToTheThreeResults) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int status;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {"provider 200", [&] { relay.attempts = {{false, 200}}; }, 200},
        {"provider 400", [&] { relay.attempts = {{false, 400}}; }, 400},
        {"provider 401", [&] { relay.attempts = {{false, 401}}; }, 1001},
        {"provider 429", [&] { relay.attempts = {{false, 429}}; }, 1001},
        // clang-format on
        {"provider 500 with an error body",
         [&] {
             relay.attempts = {{false, 500, {R"({"error":{"message":"down"}})"}}};
         },
         1001},
        {"provider 204",
         [&] {
             relay.attempts = {{false, 204, {}}};
         },
         1001},
        {"relay 401", [&] { relay.relayStatus = 401; }, 1001},
        {"signed out", [&] { tokens.mode = FakeIdTokenProvider::Mode::SignedOut; }, 1001},
        {"token failure", [&] { tokens.mode = FakeIdTokenProvider::Mode::Fails; }, 1001},
        {"file address", [&] { relay.chatEndpoint = "file:///etc/passwd"; }, 1001},
        {"plain http off this machine", [&] { relay.chatEndpoint = "http://example.com/v1"; }, 1001},
        {"not an address", [&] { relay.chatEndpoint = "::nope"; }, 1001},
        {"provider refuses connections", [&] { relay.chatEndpoint = "http://127.0.0.1:1/v1"; }, 1001},
    };
    for (const Case& c : cases) {
        relay.attempts = {RelayStandIn::Attempt{}};
        relay.relayStatus = 200;
        relay.chatEndpoint.clear();
        tokens.mode = FakeIdTokenProvider::Mode::Token;
        c.arrange();
        result.reset();
        const auto r = finish();
        EXPECT_EQ(r.statusCode, c.status) << c.name;
        ASSERT_TRUE(r.response) << c.name;
        if (c.status != 200) {
            EXPECT_EQ(r.response->status(), c.status) << c.name;
            EXPECT_EQ(r.tokenCount, 0) << c.name;
            EXPECT_FALSE(r.aiModel) << c.name;
            EXPECT_TRUE(linesOf(r.response).empty()) << c.name;
        }
    }
}

TEST_F(ChatRequestTest, ErrorResultEndsAtOnceAndCanBeReadTwice) {
    const auto r = getAssistantRequestErrorObject(1001);
    EXPECT_EQ(r.statusCode, 1001);
    EXPECT_EQ(r.response->status(), 1001);
    EXPECT_TRUE(linesOf(r.response).empty());
    EXPECT_TRUE(linesOf(r.response).empty());
}

TEST_F(ChatRequestTest, ProviderThatNeverAnswersIsAskedAtZeroFiveAndSixtyFiveThenFails) {
    relay.attempts = {{true}};
    start({userItem("u1", "Hi")});
    ASSERT_TRUE(waitUntil([&] { return relay.count("/provider") == 1; }));
    advance(4999ms);
    EXPECT_EQ(relay.count("/provider"), 1u);
    advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return relay.count("/provider") == 2; }));
    advance(59999ms);
    EXPECT_EQ(relay.count("/provider"), 2u);
    advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return relay.count("/provider") == 3; }));
    advance(14999ms);
    EXPECT_FALSE(result.has_value());
    advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->statusCode, 1001);
    EXPECT_EQ(relay.count("/provider"), 3u);
}

TEST_F(ChatRequestTest, LateFirstAnswerIsIgnoredEvenWhenItComesFirst) {
    relay.attempts = {{true, 200, {"data: first"}}, {true, 200, {"data: second"}}};
    start({userItem("u1", "Hi")});
    ASSERT_TRUE(waitUntil([&] { return relay.count("/provider") == 1; }));
    advance(5000ms);
    ASSERT_TRUE(waitUntil([&] { return relay.count("/provider") == 2; }));
    // At "6 s" the first attempt answers, before the second.
    advance(1000ms);
    relay.release(0);
    QTest::qWait(200);
    EXPECT_FALSE(result.has_value());
    relay.release(1);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_EQ(result->statusCode, 200);
    EXPECT_EQ(linesOf(result->response), std::vector<QString>{"data: second"});
}

TEST_F(ChatRequestTest, AnswerWithinTheSecondWaitIsTaken) {
    relay.attempts = {{true}, {true, 400}};
    start({userItem("u1", "Hi")});
    ASSERT_TRUE(waitUntil([&] { return relay.count("/provider") == 1; }));
    advance(5000ms);
    ASSERT_TRUE(waitUntil([&] { return relay.count("/provider") == 2; }));
    advance(59000ms);
    relay.release(1);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->statusCode, 400);
    EXPECT_EQ(relay.count("/provider"), 2u);
}

// Title and emoji requests follow one second after the relay replied, for
// threads of one or two items only, and also when the relay gave no answer.
TEST_F(ChatRequestTest, TitleAndEmojiAreScheduledOnlyForShortThreads) {
    struct Case {
        const char* name;
        int items;
        int relayStatus;
        FakeIdTokenProvider::Mode tokens;
        bool scheduled;
    };
    const std::vector<Case> cases = {
        {"one item", 1, 200, FakeIdTokenProvider::Mode::Token, true},
        {"two items", 2, 200, FakeIdTokenProvider::Mode::Token, true},
        {"three items", 3, 200, FakeIdTokenProvider::Mode::Token, false},
        {"relay 401", 1, 401, FakeIdTokenProvider::Mode::Token, true},
        {"relay call failed", 1, 200, FakeIdTokenProvider::Mode::SignedOut, false},
    };
    relay.titleLines = RelayStandIn::gptStream({"A title"});
    relay.emojiLines = RelayStandIn::gptStream({"🙂"});
    for (const Case& c : cases) {
        relay.relayStatus = c.relayStatus;
        tokens.mode = c.tokens;
        QList<ThreadItemPtr> items{userItem("u1", "Hello there")};
        if (c.items >= 2) items.prepend(botItem("b0", "earlier"));
        if (c.items >= 3) items.prepend(userItem("u0", "first"));
        const std::size_t before = relay.count("/relay");
        result.reset();
        start(items);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); })) << c.name;
        linesOf(result->response);  // the answer's idle limit ends with it
        // Only the title-and-emoji step is due one second from now; requests
        // of earlier rows may still hold time limits of their own.
        EXPECT_EQ(clock.pendingTimersDueIn(1000ms), c.scheduled ? 1u : 0u) << c.name;
        advance(999ms);
        EXPECT_EQ(relay.count("/relay"), before + (c.tokens == FakeIdTokenProvider::Mode::Token ? 1 : 0)) << c.name;
        advance(1ms);
        if (c.scheduled) {
            ASSERT_TRUE(waitUntil([&] { return relay.count("/relay") == before + 3; })) << c.name;
            std::vector<QString> prompts;
            for (const auto& s : relay.seen("/relay")) {
                const FormList f = s.form();
                if (f.size() == 6) prompts.push_back(f[3].second);
            }
            ASSERT_GE(prompts.size(), 2u);
            for (const auto& p : std::vector<QString>(prompts.end() - 2, prompts.end()))
                EXPECT_TRUE(p.contains("[Hello there\\n]")) << c.name << " " << p.toStdString();
        } else {
            QTest::qWait(100);
            EXPECT_EQ(relay.count("/relay"), before + (c.tokens == FakeIdTokenProvider::Mode::Token ? 1 : 0)) << c.name;
        }
    }
}

// ---- Reading the answer ---------------------------------------------------

namespace {

// What an answer's reader gave, event by event.
struct ReadAnswer {
    QStringList texts;
    std::optional<AssistantAnswerEvent> end;
    // Whether reading on after the end gave that same end each time.
    bool endRepeats = true;
    QString text() const { return texts.join(QString()); }
};

QCoro::Task<> readInto(AssistantAnswerReader reader, ReadAnswer* out) {
    for (;;) {
        auto next = reader.next();
        AssistantAnswerEvent event = co_await next;
        if (event.kind == AssistantAnswerEvent::Kind::End) {
            for (int i = 0; i < 2; ++i) {
                auto again = reader.next();
                const AssistantAnswerEvent repeated = co_await again;
                out->endRepeats = out->endRepeats && repeated.kind == event.kind &&
                                  repeated.statusCode == event.statusCode &&
                                  repeated.providerErrorType == event.providerErrorType;
            }
            out->end = std::move(event);
            co_return;
        }
        out->texts << event.text;
    }
}

// A provider whose body the test hands out piece by piece (a chunk each).
class PieceProvider {
public:
    PieceProvider() {
        _server.server().Post("/stream", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
                std::unique_lock lock(_mutex);
                _changed.wait_for(lock, std::chrono::seconds(20), [&] { return !_pieces.empty() || _closed; });
                if (_pieces.empty()) {
                    sink.done();
                    return true;
                }
                const std::string piece = std::move(_pieces.front());
                _pieces.pop_front();
                lock.unlock();
                return sink.write(piece.data(), piece.size());
            });
        });
        _server.start();
    }
    ~PieceProvider() {
        close();
        _server.stop();
    }
    void push(std::string piece) {
        {
            std::lock_guard lock(_mutex);
            _pieces.push_back(std::move(piece));
        }
        _changed.notify_all();
    }
    void close() {
        {
            std::lock_guard lock(_mutex);
            _closed = true;
        }
        _changed.notify_all();
    }
    std::string url() const { return _server.baseUrl().toStdString() + "/stream"; }

private:
    LoopbackServer _server;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<std::string> _pieces;
    bool _closed = false;
};

QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(ORVINA_STREAM_FIXTURES "/") + QLatin1StringView(name));
    if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name;
    return f.readAll();
}

}  // namespace

// Recorded streams with CRLF line ends, sent in random pieces of 1 to 9
// bytes (so that line ends and multi-byte characters are cut), read through
// the real HTTP layer and the answer's reader.
TEST_F(ChatRequestTest, RecordedStreamsInRandomPiecesGiveTheExactAnswer) {
    const QString answer = QString::fromUtf8(fixture("answer.txt"));
    std::mt19937 random(20261215);
    for (const auto& [model, file] :
         {std::pair{"gpt4", "openai_stream.txt"}, std::pair{"claudeHaiku", "claude_stream.txt"},
          std::pair{"gemini", "gemini_stream.txt"}}) {
        PieceProvider provider;
        relay.chatEndpoint = provider.url();
        relay.relayModel = std::string("\"") + model + "\"";
        QByteArray body = fixture(file);
        body.replace("\n", "\r\n");
        for (qsizetype at = 0; at < body.size();) {
            const qsizetype n = std::uniform_int_distribution<qsizetype>(1, 9)(random);
            provider.push(body.mid(at, n).toStdString());
            at += n;
        }
        provider.close();
        result.reset();
        const AssistantRequestObject r = finish();
        ASSERT_EQ(r.statusCode, 200) << file;
        ReadAnswer read;
        runTask(readInto(AssistantAnswerReader::forResult(r, AIModel::gpt35), &read));
        EXPECT_EQ(read.text(), answer) << file;
        ASSERT_TRUE(read.end) << file;
        EXPECT_EQ(read.end->statusCode, 200) << file;
    }
}

// An error object inside an answer whose status is 200 ends it as the
// general error; the text before it stays, nothing after it is read, and
// the console gets the provider's error type but not its message.
TEST_F(ChatRequestTest, ProviderErrorInsideA200AnswerEndsItAs1001) {
    const std::string hello = RelayStandIn::gptStream({"Hello"})[0];
    const std::string claudeHello =
        R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hello"}})";
    const std::vector<std::string> geminiHello = {
        "[{", R"(  "candidates": [{"content": {"parts": [{"text": "Hello"}], "role": "model"}, "index": 0}])", "}"};
    struct Case {
        const char* name;
        std::string model;
        std::vector<std::string> lines;
        QString text;
        QString errorType;
    };
    std::vector<Case> cases = {
        {"OpenAI error chunk after text",
         "gpt4",
         {hello, "",
          R"(data: {"error":{"message":"The server had an error while processing your request","type":"server_error","param":null,"code":null}})",
          "", RelayStandIn::gptStream({" world"})[0]},
         "Hello",
         "server_error"},
        {"OpenAI error body",
         "groqLlma",
         {"{", R"(  "error": {)", R"(    "message": "You exceeded your current quota",)",
          R"(    "type": "insufficient_quota",)", R"(    "param": null,)", R"(    "code": "insufficient_quota")", "  }",
          "}"},
         "",
         "insufficient_quota"},
        {"Claude error event after text",
         "claudeHaiku",
         {"event: content_block_delta", claudeHello, "", "event: error",
          R"(data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", "",
          "event: content_block_delta",
          R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":" world"}})"},
         "Hello",
         "overloaded_error"},
        {"Gemini error array",
         "gemini",
         {"[{", R"(  "error": {)", R"(    "code": 503,)", R"(    "message": "The model is overloaded.",)",
          R"(    "status": "UNAVAILABLE")", "  }", "}", "]"},
         "",
         "UNAVAILABLE"},
        {"Gemini error element after text",
         "gemini",
         {geminiHello[0], geminiHello[1], geminiHello[2], ",", "{",
          R"(  "error": {"code": 429, "message": "Resource has been exhausted", "status": "RESOURCE_EXHAUSTED"})", "}",
          "]"},
         "Hello",
         "RESOURCE_EXHAUSTED"},
        {"Gemini error object body",
         "gemini",
         {"{", R"(  "error": {"code": 400, "message": "API key not valid", "status": "INVALID_ARGUMENT"})", "}"},
         "",
         "INVALID_ARGUMENT"},
        {"OpenAI stream without an error", "gpt4", RelayStandIn::gptStream({"Hello", " world"}), "Hello world", ""},
    };
    QStringList console;
    const auto oldSink = platform::Console::setSink([&](const QString& line) { console << line; });
    for (const Case& c : cases) {
        relay.relayModel = "\"" + c.model + "\"";
        relay.attempts = {{false, 200, c.lines}};
        console.clear();
        result.reset();
        const AssistantRequestObject r = finish();
        ASSERT_EQ(r.statusCode, 200) << c.name;
        ReadAnswer read;
        runTask(readInto(AssistantAnswerReader::forResult(r, AIModel::gpt35), &read));
        EXPECT_EQ(read.text(), c.text) << c.name;
        ASSERT_TRUE(read.end) << c.name;
        const bool failed = !c.errorType.isEmpty();
        EXPECT_EQ(read.end->statusCode, failed ? 1001 : 200) << c.name;
        EXPECT_EQ(read.end->providerErrorType, failed ? std::optional<QString>(c.errorType) : std::nullopt) << c.name;
        EXPECT_TRUE(read.endRepeats) << c.name;
        const QString printed = console.join(u'\n');
        if (failed) {
            EXPECT_TRUE(printed.contains(c.errorType)) << c.name << ": " << printed.toStdString();
        }
        for (const char* words : {"Overloaded", "overloaded.", "exceeded", "exhausted", "not valid", "processing"})
            EXPECT_FALSE(printed.contains(QLatin1StringView(words))) << c.name << ": " << printed.toStdString();
    }
    platform::Console::setSink(oldSink);
}

// A body that closes cleanly after a whole line but before its format's end
// marker is a cut-off answer: the text so far stays, the end is 1001. With
// the marker the same lines end as 200.
TEST_F(ChatRequestTest, AnswerClosedBeforeItsEndMarkerEndsAs1001) {
    std::vector<std::string> gpt = RelayStandIn::gptStream({"Hello", " world"});
    const std::vector<std::string> claude = {
        "event: message_start",
        R"(data: {"type":"message_start","message":{"id":"m1"}})",
        "",
        "event: content_block_delta",
        R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hello world"}})",
        "",
        "event: message_stop",
        R"(data: {"type":"message_stop"})"};
    const std::vector<std::string> gemini = RelayStandIn::geminiStream({"Hello", " world"});
    const struct {
        const char* model;
        std::vector<std::string> whole;
        int markerLines;  // the lines that carry the end marker, last in the body
    } streams[] = {{"gpt4", gpt, 1}, {"groqLlma", gpt, 1}, {"claudeHaiku", claude, 2}, {"gemini", gemini, 1}};
    for (const auto& s : streams) {
        for (const bool cut : {false, true}) {
            std::vector<std::string> lines = s.whole;
            if (cut) lines.resize(lines.size() - s.markerLines);
            relay.relayModel = std::string("\"") + s.model + "\"";
            relay.attempts = {{false, 200, lines}};
            result.reset();
            const AssistantRequestObject r = finish();
            ASSERT_EQ(r.statusCode, 200) << s.model;
            ReadAnswer read;
            runTask(readInto(AssistantAnswerReader::forResult(r, AIModel::gpt35), &read));
            EXPECT_EQ(read.text(), QStringLiteral("Hello world")) << s.model << (cut ? " cut" : " whole");
            ASSERT_TRUE(read.end) << s.model;
            EXPECT_EQ(read.end->statusCode, cut ? 1001 : 200) << s.model << (cut ? " cut" : " whole");
            EXPECT_EQ(read.end->providerErrorType, std::nullopt) << s.model;
        }
    }
}

TEST_F(ChatRequestTest, InvalidUtf8InALineBecomesReplacementCharacters) {
    // The bytes go out as they are: two bytes that start no UTF-8 sequence.
    std::vector<std::string> lines = RelayStandIn::gptStream({"one", " tXYw", " three"});
    lines[2].replace(lines[2].find("XY"), 2, "\xff\xfe");
    relay.attempts = {{false, 200, lines}};
    const AssistantRequestObject r = finish();
    ASSERT_EQ(r.statusCode, 200);
    ReadAnswer read;
    runTask(readInto(AssistantAnswerReader::forResult(r, AIModel::gpt4), &read));
    EXPECT_EQ(read.text(), QString::fromUtf8("one t\xEF\xBF\xBD\xEF\xBF\xBDw three"));
    ASSERT_TRUE(read.end);
    EXPECT_EQ(read.end->statusCode, 200);
}

// Lines that do not decode lose their text; the console says how many, once,
// when the answer ends, and the rest of the answer is kept.
TEST_F(ChatRequestTest, UnreadableLinesAreCountedOnceWhenTheAnswerEnds) {
    std::vector<std::string> lines = RelayStandIn::gptStream({"one", " two", " three"});
    lines.insert(lines.begin() + 1, "data: {\"choices\": [{\"delta\": {\"content\": 7}}]}");
    lines.insert(lines.begin() + 3, "data: {not json");
    relay.attempts = {{false, 200, lines}};
    const AssistantRequestObject r = finish();
    ASSERT_EQ(r.statusCode, 200);
    QStringList console;
    const auto oldSink = platform::Console::setSink([&](const QString& line) { console << line; });
    ReadAnswer read;
    runTask(readInto(AssistantAnswerReader::forResult(r, AIModel::gpt4), &read));
    platform::Console::setSink(oldSink);
    EXPECT_EQ(read.text(), "one two three");
    ASSERT_TRUE(read.end);
    EXPECT_EQ(read.end->statusCode, 200);
    EXPECT_EQ(console.filter("could not be read"),
              QStringList{"Assistant answer: 2 line(s) could not be read and were left out"});
}

// After its head, an answer that gets no byte for the idle limit ends as
// the general error; every byte that arrives starts the wait again.
TEST_F(ChatRequestTest, StalledAnswerEndsAs1001AfterTheIdleLimit) {
    PieceProvider provider;
    relay.chatEndpoint = provider.url();
    const AssistantRequestObject r = finish();
    ASSERT_EQ(r.statusCode, 200);
    ReadAnswer read;
    QCoro::Task<> reading = readInto(AssistantAnswerReader::forResult(r, AIModel::gpt4), &read);
    const auto chunk = [](const char* text) { return RelayStandIn::gptStream({text})[0] + "\n\n"; };

    provider.push(chunk("Hello"));
    ASSERT_TRUE(waitUntil([&] { return read.texts.size() == 1; }));
    advance(OrvinaAssistantServices::kProviderIdleLimit - 1s);
    provider.push(chunk(" again"));
    ASSERT_TRUE(waitUntil([&] { return read.texts.size() == 2; }));
    advance(OrvinaAssistantServices::kProviderIdleLimit - 1ms);
    EXPECT_FALSE(read.end);
    advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return read.end.has_value(); }));
    EXPECT_EQ(read.text(), "Hello again");
    EXPECT_EQ(read.end->statusCode, 1001);
    EXPECT_EQ(read.end->providerErrorType, std::nullopt);
}

TEST_F(ChatRequestTest, ReaderOfAnErrorResultEndsAtOnceWithItsStatus) {
    for (int status : {400, 1001}) {
        ReadAnswer read;
        runTask(
            readInto(AssistantAnswerReader::forResult(getAssistantRequestErrorObject(status), AIModel::gpt4), &read));
        EXPECT_TRUE(read.texts.isEmpty());
        ASSERT_TRUE(read.end);
        EXPECT_EQ(read.end->statusCode, status);
    }
}
