#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <variant>

#include "src/services/relay/assistant_restapi_quota_model.h"
#include "src/services/relay/rest_api_services.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/loopback_server.h"
#include "tests/support/qt_wait.h"

using namespace orvina;
using orvina::test::FakeIdTokenProvider;
using orvina::test::LoopbackServer;
using orvina::test::runTask;

namespace {

// The wall clock of the requests' time limits.
orvina::platform::SystemClock wallClock;

// What the relay stand-in saw of each request (the server's own log is taken
// before the body is read).
struct Seen {
    std::string method, body;
    std::multimap<std::string, std::string> headers;
};

class RelayCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.server().Put("/relay", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                seen.push_back({req.method, req.body, {req.headers.begin(), req.headers.end()}});
            }
            res.status = status;
            res.set_content(answer, "application/json");
        });
        server.start();
        url = server.baseUrl() + "/relay";
    }

    QCoro::Task<std::optional<AssistantRestapiQuotaModel>> call(platform::http::FormFields form = {{"a", "1"}}) {
        return RestApiServices::apiActionRequest<AssistantRestapiQuotaModel>(wallClock, tokens, url, std::move(form),
                                                                             assistantRestapiQuotaModelFromJson);
    }

    // Runs a call; a failure comes back as its message.
    std::variant<std::optional<AssistantRestapiQuotaModel>, std::string> outcome(platform::http::FormFields form = {
                                                                                     {"a", "1"}}) {
        auto wrap = [](QCoro::Task<std::optional<AssistantRestapiQuotaModel>> task)
            -> QCoro::Task<std::variant<std::optional<AssistantRestapiQuotaModel>, std::string>> {
            try {
                co_return co_await task;
            } catch (const std::exception& e) {
                co_return std::string(e.what());
            }
        };
        return runTask(wrap(call(std::move(form))));
    }

    FakeIdTokenProvider tokens{"id.token+/="};
    LoopbackServer server;
    QString url;
    std::mutex mutex;
    std::vector<Seen> seen;
    int status = 200;
    std::string answer =
        R"({"headers":{"Authorization":"Bearer sk-provider","Content-Type":"application/json"},)"
        R"("payload":"{\"model\":\"gpt-4o\",\"stream\":true}","endpoint":"https://api.example/v1/chat","aiModel":"gpt4"})";
};

bool failed(const std::variant<std::optional<AssistantRestapiQuotaModel>, std::string>& r) {
    return std::holds_alternative<std::string>(r);
}

}  // namespace

TEST_F(RelayCallTest, PutCarriesTheFormAndTheOneAuthorizationHeader) {
    const platform::http::FormFields form{{"api_type", "gpt35"},
                                          {"messages", R"([{"role":"user","content":"C++ & x=1"}])"},
                                          {"user_email", "a+b@c.d"},
                                          {"thread_data", ""},
                                          {"note", QStringLiteral("naïve ✓ 100%")}};
    const auto r = outcome(form);
    ASSERT_FALSE(failed(r));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].body,
              "api_type=gpt35"
              "&messages=%5B%7B%22role%22%3A%22user%22%2C%22content%22%3A%22C%2B%2B+%26+x%3D1%22%7D%5D"
              "&user_email=a%2Bb%40c.d"
              "&thread_data="
              "&note=na%C3%AFve+%E2%9C%93+100%25");
    std::set<std::string> names;
    for (const auto& [k, v] : seen[0].headers) {
        std::string lower = k;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        names.insert(lower);
        if (lower == "authorization") {
            EXPECT_EQ(v, "Bearer id.token+/=");
        }
        if (lower == "content-type") {
            EXPECT_EQ(v, "application/x-www-form-urlencoded; charset=utf-8");
        }
    }
    // Beyond the authorization header only what HTTP itself needs.
    const std::set<std::string> allowed{"authorization", "content-type",    "content-length",  "host",
                                        "connection",    "accept-encoding", "accept-language", "user-agent",
                                        "remote_addr",   "remote_port",     "local_addr",      "local_port"};
    for (const auto& n : names) EXPECT_TRUE(allowed.count(n)) << n;
    EXPECT_TRUE(names.count("authorization"));
}

TEST_F(RelayCallTest, OkAnswerBecomesTheRecord) {
    const auto r = outcome();
    ASSERT_FALSE(failed(r));
    const auto& m = std::get<0>(r);
    ASSERT_TRUE(m.has_value());
    const platform::http::Headers expected{{"Authorization", "Bearer sk-provider"},
                                           {"Content-Type", "application/json"}};
    EXPECT_EQ(m->headers, expected);
    EXPECT_EQ(m->payload, R"({"model":"gpt-4o","stream":true})");
    EXPECT_EQ(m->endpoint, "https://api.example/v1/chat");
    EXPECT_EQ(m->aiModel, AIModel::gpt4);
}

TEST_F(RelayCallTest, OtherStatusGivesNoAnswerAndNoFailure) {
    for (int s : {401, 201, 500}) {
        status = s;
        const auto r = outcome();
        ASSERT_FALSE(failed(r)) << s;
        EXPECT_FALSE(std::get<0>(r).has_value()) << s;
    }
}

TEST_F(RelayCallTest, UnreadableAnswerFailsTheCall) {
    const std::vector<std::string> bodies{
        R"({"headers":{"x":1},"payload":"p","endpoint":"https://e"})",
        R"({"headers":{},"endpoint":"https://e"})",
        R"({"headers":{},"payload":"p","endpoint":5})",
        R"({"headers":[],"payload":"p","endpoint":"https://e"})",
        R"({"payload":"p","endpoint":"https://e"})",
        R"(["headers"])",
        R"(not json: sk-secret)",
        "",
    };
    for (const auto& b : bodies) {
        answer = b;
        const auto r = outcome();
        ASSERT_TRUE(failed(r)) << b;
        EXPECT_EQ(std::get<1>(r).find("sk-secret"), std::string::npos);
    }
}

TEST_F(RelayCallTest, NoTokenFailsAndSendsNothing) {
    tokens.mode = FakeIdTokenProvider::Mode::SignedOut;
    EXPECT_TRUE(failed(outcome()));
    tokens.mode = FakeIdTokenProvider::Mode::Fails;
    EXPECT_TRUE(failed(outcome()));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RelayCallTest, TransportFailureFailsTheCall) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    url = QStringLiteral("http://127.0.0.1:%1/relay").arg(probe.serverPort());
    probe.close();
    EXPECT_TRUE(failed(outcome()));
    url = "null";  // a key missing from the environment file
    EXPECT_TRUE(failed(outcome()));
}

TEST(AssistantRestapiQuotaModel, AiModelIsOptionalAndReadWithoutCase) {
    struct Case {
        const char* aiModel;  // JSON text of the member, or nullptr for absent
        std::optional<AIModel> expected;
    };
    const std::vector<Case> cases{{nullptr, std::nullopt},
                                  {"null", std::nullopt},
                                  {R"("GPT4")", AIModel::gpt4},
                                  {R"("gemini")", AIModel::gemini},
                                  {R"("unknown")", AIModel::claudeHaiku},
                                  {R"(" gpt4")", AIModel::claudeHaiku}};
    for (const auto& c : cases) {
        std::string body = R"({"headers":{},"payload":"","endpoint":"https://e")";
        if (c.aiModel) body += std::string(R"(,"aiModel":)") + c.aiModel;
        body += "}";
        EXPECT_EQ(assistantRestapiQuotaModelFromJson(QString::fromStdString(body)).aiModel, c.expected) << body;
    }
}

TEST(AssistantRestapiQuotaModel, ToJsonKeepsKeyAndHeaderOrder) {
    AssistantRestapiQuotaModel m;
    m.headers = {{"z-last", "1"}, {"a-first", "2"}};
    m.payload = R"({"q":"é"})";
    m.endpoint = "https://e/x";
    EXPECT_EQ(
        compactJsonText(m.toJson()),
        QStringLiteral(
            R"({"headers":{"z-last":"1","a-first":"2"},"payload":"{\"q\":\"é\"}","endpoint":"https://e/x","aiModel":null})"));
    m.aiModel = AIModel::claudeSonnet;
    EXPECT_TRUE(compactJsonText(m.toJson()).endsWith(R"("aiModel":"claudeSonnet"})"));
    // The record survives its own JSON.
    const auto back = AssistantRestapiQuotaModel::fromJson(m.toJson());
    EXPECT_EQ(back.headers, m.headers);
    EXPECT_EQ(back.aiModel, AIModel::claudeSonnet);
}

TEST(AssistantRestapiQuotaModel, ProviderAddressMustBeHttpsOrLoopbackHttp) {
    const std::vector<std::pair<QString, bool>> cases{
        {"https://api.provider.example/v1/chat?alt=sse&key=k", true},
        {"HTTPS://api.provider.example/", true},
        {"http://127.0.0.1:8787/provider", true},
        {"http://127.5.0.1/provider", true},
        {"http://localhost:9/x", true},
        {"http://[::1]:9/x", true},
        {"http://api.provider.example/v1", false},
        {"http://127.0.0.1.evil.example/", false},
        {"http://10.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"data:text/plain,hi", false},
        {"ftp://127.0.0.1/x", false},
        {"not a url", false},
        {"", false},
        {"null", false},
    };
    for (const auto& [endpoint, ok] : cases) {
        AssistantRestapiQuotaModel m;
        m.endpoint = endpoint;
        EXPECT_EQ(m.providerUrl().has_value(), ok) << endpoint.toStdString();
    }
}
