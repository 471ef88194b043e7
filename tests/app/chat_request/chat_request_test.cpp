#include <gtest/gtest.h>

#include <QTest>

#include "src/services/ai/orvina_assistant_services.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/qt_wait.h"
#include "tests/support/relay_stand_in.h"
#include "tests/support/virtual_clock.h"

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
        running = keep(OrvinaAssistantServices::orvinaAssistantRequest(AICreativity::medium, model, std::move(items),
                                                                       "a@b.c", "42", std::move(thread),
                                                                       std::move(threadNo)),
                       &result);
    }
    AssistantRequestObject finish(QList<ThreadItemPtr> items = {userItem("u1", "Hi")},
                                  AIModel model = AIModel::claudeHaiku) {
        start(std::move(items), model);
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return *result;
    }
    static ThreadItemPtr userItem(const QString& ref, const QString& text) {
        return makeItem(ref, MessageOwner::user, {makeMessage("m" + ref, MessageOwner::user, {{"messageContent", text}})});
    }
    static ThreadItemPtr botItem(const QString& ref, const QString& text) {
        return makeItem(ref, MessageOwner::bot, {makeMessage("m" + ref, MessageOwner::bot, {{"messageContent", text}})});
    }
    // Advances virtual time and lets the network catch up.
    void advance(std::chrono::milliseconds by) {
        vc.clock.advance(by);
        QTest::qWait(30);
        drainEvents();
    }

    ScopedVirtualClock vc;
    FakeIdTokenProvider tokens{"tok"};
    RelayStandIn relay;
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
        {"provider 200", [&] { relay.attempts = {{false, 200}}; }, 200},
        {"provider 400", [&] { relay.attempts = {{false, 400}}; }, 400},
        {"provider 401", [&] { relay.attempts = {{false, 401}}; }, 1001},
        {"provider 429", [&] { relay.attempts = {{false, 429}}; }, 1001},
        {"provider 500 with an error body",
         [&] { relay.attempts = {{false, 500, {R"({"error":{"message":"down"}})"}}}; }, 1001},
        {"provider 204", [&] { relay.attempts = {{false, 204, {}}}; }, 1001},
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
        EXPECT_EQ(vc.clock.pendingTimers(), c.scheduled ? 1u : 0u) << c.name;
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
            EXPECT_EQ(relay.count("/relay"), before + (c.tokens == FakeIdTokenProvider::Mode::Token ? 1 : 0))
                << c.name;
        }
    }
}
