#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "src/services/ai/orvina_assistant_services.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/qt_wait.h"
#include "tests/support/relay_stand_in.h"
#include "tests/support/task_outcome.h"

using namespace orvina;
using namespace orvina::test;

namespace {

// The wall clock of the requests' time limits.
orvina::platform::SystemClock wallClock;

const FormList kCompletionsUsage{{"action_type", "OrvinaAssistant-gpt35"},
                                 {"action_user_no", "A1"},
                                 {"action_button_title", ""},
                                 {"action_storage_file_url", ""},
                                 {"action_platform_id", ""},
                                 {"action_copied_value", ""},
                                 {"action_answer", ""},
                                 {"action_input_token", "100"},
                                 {"action_output_token", "100"}};

std::string completion(const std::string& choices) {
    return R"({"id":"c1","created":1700000000,"choices":)" + choices +
           R"(,"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})";
}

class CompletionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QGuiApplication::clipboard()->setText("before");
        relay.completionBody = completion(
            R"([{"index":0,"message":{"role":"assistant","content":"Copied ✓ text"},"finish_reason":"stop"}])");
    }
    TaskOutcome<bool> run() {
        auto request = [](IdTokenProvider& tokens, QList<ThreadItemPtr> items) -> QCoro::Task<bool> {
            auto requesting =
                OrvinaAssistantServices::orvinaAssistantCompletionsRequest(wallClock, tokens, "A1", items, "a@b.c");
            co_await requesting;
            co_return true;
        };
        const QList<ThreadItemPtr> items{makeItem(
            "u1", MessageOwner::user, {makeMessage("m1", MessageOwner::user, {{"messageContent", "Say hi"}})})};
        auto outcome = runTaskOutcome(request(tokens, items));
        QTest::qWait(100);
        return outcome;
    }
    QString clipboard() const { return QGuiApplication::clipboard()->text(); }

    FakeIdTokenProvider tokens{"tok"};
    RelayStandIn relay;
};

}  // namespace

TEST_F(CompletionsTest, AnswerLandsOnTheClipboardAfterTheUsageReportWentOut) {
    // The provider waits a little for the report, so a report sent first is
    // logged first however the server's threads are scheduled.
    relay.holdCompletionUntilQuota = true;
    const auto outcome = run();
    ASSERT_FALSE(outcome.threw());
    EXPECT_EQ(clipboard(), "Copied ✓ text");

    const auto all = relay.seen();
    std::vector<std::string> paths;
    for (const auto& s : all) paths.push_back(s.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/completions", "/quota", "/completion-provider"}));
    const FormList expected{{"api_type", "gpt35"},
                            {"api_creativity", "medium"},
                            {"user_email", "a@b.c"},
                            {"app_version", "2.5.2"},
                            {"messages", R"([{"role":"user","content":"Say hi\n"}])"},
                            {"user_no", "A1"},
                            {"token_count", "4"},
                            {"usage_checker_active", "active"}};
    EXPECT_EQ(all[0].form(), expected);
    EXPECT_EQ(all[1].form(), kCompletionsUsage);
    EXPECT_EQ(all[1].authorization, "Bearer tok");
    EXPECT_EQ(all[2].body, "{\"model\":\"m\",\"note\":\"ünï\"}");
}

// A provider stage that gives no completion copies nothing, completes, and
// still has sent its usage report.
TEST_F(CompletionsTest, ProviderFailuresCopyNothing) {
    const struct {
        const char* name;
        int status;
        std::string body;
        std::string endpointOverride;
    } cases[] = {
        {"no choices", 200, completion("[]"), ""},
        {"not JSON", 200, "data: nope", ""},
        {"JSON but not an object", 200, "[1,2]", ""},
        {"error body", 500, R"({"error":{"message":"down"}})", ""},
    };
    for (const auto& c : cases) {
        relay.completionStatus = c.status;
        relay.completionBody = c.body;
        const std::size_t reports = relay.count("/quota");
        const auto outcome = run();
        EXPECT_FALSE(outcome.threw()) << c.name;
        EXPECT_EQ(clipboard(), "before") << c.name;
        EXPECT_TRUE(waitUntil([&] { return relay.count("/quota") == reports + 1; })) << c.name;
    }
}

TEST_F(CompletionsTest, RelayFailureFailsTheRequestBeforeAnyReport) {
    for (int round = 0; round < 2; ++round) {
        if (round == 0) relay.relayStatus = 401;
        if (round == 1) tokens.mode = FakeIdTokenProvider::Mode::SignedOut;
        const auto outcome = run();
        ASSERT_TRUE(outcome.threw()) << round;
        EXPECT_THROW(rethrowOutcome(outcome), OrvinaAssistantServices::CompletionsRelayError);
        EXPECT_EQ(clipboard(), "before");
    }
    EXPECT_EQ(relay.count("/quota"), 0u);
    EXPECT_EQ(relay.count("/completion-provider"), 0u);
}

TEST_F(CompletionsTest, UsageReportGivesTheStatusAndSwallowsTransportFailures) {
    auto report = [this] {
        return runTaskOutcome(
            OrvinaAssistantServices::assistantQuotaFunction(wallClock, tokens, "12", "0", "OrvinaAssistant-claudeHaiku", "A1"));
    };
    auto ok = report();
    ASSERT_FALSE(ok.threw());
    EXPECT_EQ(*ok.value, 200);
    const FormList form = relay.seen("/quota").back().form();
    ASSERT_EQ(form.size(), 9u);
    EXPECT_EQ(form[0], (std::pair<QString, QString>{"action_type", "OrvinaAssistant-claudeHaiku"}));
    EXPECT_EQ(form[7], (std::pair<QString, QString>{"action_input_token", "12"}));
    EXPECT_EQ(form[8], (std::pair<QString, QString>{"action_output_token", "0"}));

    relay.quotaStatus = 500;
    EXPECT_EQ(*report().value, 500);

    platform::Env::loadFromMap({{"OV_ASSISTANT_QUOTA_API_URL", "http://127.0.0.1:1/quota"}});
    RestApiConstants::resetCache();
    const auto refused = report();
    ASSERT_FALSE(refused.threw());
    EXPECT_FALSE(refused.value->has_value());

    tokens.mode = FakeIdTokenProvider::Mode::SignedOut;
    EXPECT_TRUE(report().threw());
}
