#include <QNetworkInterface>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "platform/env/env_file.h"
#include "platform/http/http_client.h"
#include "src/model/enums/enum_names.h"
#include "src/services/ai/stream_parsers.h"
#include "src/services/history_builder.h"
#include "src/services/relay/assistant_restapi_quota_model.h"
#include "src/services/relay/rest_api_services.h"
#include "src/services/rest_api_constants.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/dev_backend_process.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/qt_wait.h"

using namespace orvina;
using orvina::test::DevBackendProcess;
using orvina::test::FakeIdTokenProvider;
using orvina::test::runTask;
namespace http = orvina::platform::http;

namespace {

class DevBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backend = new DevBackendProcess({"--id-token", "test-id-token"});
        ASSERT_TRUE(backend->isRunning());
        platform::Env::load(backend->envFile());
        RestApiConstants::resetCache();
    }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
        platform::Env::unload();
        RestApiConstants::resetCache();
    }
    static DevBackendProcess* backend;
    FakeIdTokenProvider tokens;
};
DevBackendProcess* DevBackendTest::backend = nullptr;

// The relay form as the chat request sends it, for a question asked in a
// new main-window thread.
http::FormFields chatForm(AIModel model, const QString& question) {
    const QList<ThreadItemPtr> items{
        test::makeItem("u1", MessageOwner::user, {test::makeMessage("m1", MessageOwner::user, {{"messageContent", question}})}),
        test::makeItem("b1", MessageOwner::bot, {test::makeMessage("m2", MessageOwner::bot, {{"messageContent", ""}})})};
    const auto history = answersToChatItems(items, model);
    const QString messages = model == AIModel::gemini ? compactJsonText(jsonArrayOf(*history.geminiChatItems))
                                                      : compactJsonText(jsonArrayOf(*history.chatItems));
    return {{"api_type", enumName(model)},  {"api_creativity", "medium"},  {"user_email", "a@b.c"},
            {"app_version", "2.5.2"},       {"messages", messages},        {"user_no", "42"},
            {"token_count", QString::number(history.tokenCount)},          {"usage_checker_active", "active"},
            {"thread_data", ""},            {"thread_item", ""},           {"with_system_prompt", "true"}};
}

// Reads a provider answer the way the chat does: non-empty lines through the
// model's parser (Gemini gets every line so far), the results appended.
QCoro::Task<QString> readAnswer(std::shared_ptr<http::StreamedReply> reply, AIModel parserModel) {
    QString emitted;
    QString accumulated;
    for (;;) {
        auto reading = reply->nextLine();
        const http::LineEvent event = co_await reading;
        if (event.kind == http::LineEvent::Kind::End) break;
        if (event.kind != http::LineEvent::Kind::Line || event.text.isEmpty()) continue;
        QString input = event.text;
        if (parserModel == AIModel::gemini) {
            accumulated += u'\n' + event.text;
            input = accumulated;
        }
        emitted += AIModelExtension::convertModelData(parserModel, input, emitted);
    }
    co_return emitted;
}

QCoro::Task<std::optional<AssistantRestapiQuotaModel>> relay(http::FormFields form) {
    return RestApiServices::apiActionRequest<AssistantRestapiQuotaModel>(RestApiConstants::API_LINK_ASSISTANT(),
                                                                         std::move(form),
                                                                         assistantRestapiQuotaModelFromJson);
}

}  // namespace

TEST_F(DevBackendTest, RelayAndProviderStreamAnAnswerInEachModelsFormat) {
    const QString question = QStringLiteral("How do I brew café au lait? ☕ Step by step, please.");
    const QString expected = QStringLiteral(
                                 "This answer comes from the Orvina development backend, a local stand-in for the "
                                 "real service. You asked: \u201C%1\u201D")
                                 .arg(question);
    for (AIModel model : {AIModel::gpt35, AIModel::claudeHaiku, AIModel::gpt4, AIModel::gemini, AIModel::groqMixtral,
                          AIModel::groqLlma, AIModel::claudeOpus, AIModel::claudeSonnet}) {
        SCOPED_TRACE(enumNameStd(model));
        const auto answer = runTask(relay(chatForm(model, question)));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->aiModel, model);
        const auto url = answer->providerUrl();
        ASSERT_TRUE(url.has_value());
        EXPECT_TRUE(url->toString().startsWith(backend->baseUrl()));
        auto reply = http::postStreamed(*url, answer->payload.toUtf8(), answer->headers);
        EXPECT_TRUE(runTask(reply->waitForHead()));
        EXPECT_EQ(reply->status(), 200);
        EXPECT_EQ(runTask(readAnswer(reply, *answer->aiModel)), expected);
    }
}

TEST_F(DevBackendTest, RelayRefusesAWrongTokenAndTheProviderAWrongKey) {
    tokens.token = "someone-else";
    EXPECT_FALSE(runTask(relay(chatForm(AIModel::gpt4, "hi"))).has_value());
    tokens.token = "test-id-token";
    auto answer = runTask(relay(chatForm(AIModel::gpt4, "hi")));
    ASSERT_TRUE(answer.has_value());
    auto reply = http::postStreamed(*answer->providerUrl(), answer->payload.toUtf8(),
                                    {{"Authorization", "Bearer wrong"}, {"Content-Type", "application/json"}});
    EXPECT_TRUE(runTask(reply->waitForHead()));
    EXPECT_EQ(reply->status(), 401);
}

TEST_F(DevBackendTest, EnvironmentItWritesMatchesTheShippedExample) {
    QFile example(QStringLiteral(ORVINA_SOURCE_DIR "/assets/.env.example"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const auto shipped = platform::parseEnvText(QString::fromUtf8(example.readAll()));
    QFile written(backend->envFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto served = platform::parseEnvText(QString::fromUtf8(written.readAll()));
    ASSERT_EQ(served.size(), shipped.size());
    const QString port = QUrl(backend->baseUrl()).authority();
    for (const auto& [key, value] : shipped) {
        ASSERT_TRUE(served.count(key)) << key.toStdString();
        QString expected = value;
        expected.replace(QStringLiteral("127.0.0.1:8787"), port);
        EXPECT_EQ(served.at(key), expected) << key.toStdString();
    }
}

TEST_F(DevBackendTest, ListensOnLoopbackOnly) {
    const int port = QUrl(backend->baseUrl()).port();
    int tried = 0;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol) continue;
        QTcpSocket socket;
        socket.connectToHost(address, port);
        EXPECT_FALSE(socket.waitForConnected(2000)) << address.toString().toStdString();
        ++tried;
    }
    if (tried == 0) GTEST_SKIP() << "no non-loopback address on this machine";
}
