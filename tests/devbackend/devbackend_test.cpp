#include <QClipboard>
#include <QGuiApplication>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include "platform/env/env_file.h"
#include "platform/http/http_client.h"
#include "src/model/enums/enum_names.h"
#include "src/services/ai/assistant_prompts.h"
#include "src/services/ai/emoji_finder.h"
#include "src/services/ai/orvina_assistant_services.h"
#include "src/services/ai/orvina_dictation_services.h"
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

// The wall clock of the requests' time limits.
platform::SystemClock wallClock;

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
http::FormFields chatForm(AIModel model, const QList<ThreadItemPtr>& items) {
    const auto history = answersToChatItems(items, model);
    const QString messages = model == AIModel::gemini ? compactJsonText(jsonArrayOf(*history.geminiChatItems))
                                                      : compactJsonText(jsonArrayOf(*history.chatItems));
    return {{"api_type", enumName(model)},
            {"api_creativity", "medium"},
            {"user_email", "a@b.c"},
            {"app_version", "2.5.2"},
            {"messages", messages},
            {"user_no", "42"},
            {"token_count", QString::number(history.tokenCount)},
            {"usage_checker_active", "active"},
            {"thread_data", ""},
            {"thread_item", ""},
            {"with_system_prompt", "true"}};
}

// The items of a thread: the turns so far, then the question and the bot's
// empty answer to come.
void ask(QList<ThreadItemPtr>& items, const QString& question) {
    const QString n = QString::number(items.size());
    items.append(test::makeItem("u" + n, MessageOwner::user,
                                {test::makeMessage("mu" + n, MessageOwner::user, {{"messageContent", question}})}));
    items.append(test::makeItem("b" + n, MessageOwner::bot,
                                {test::makeMessage("mb" + n, MessageOwner::bot, {{"messageContent", ""}})}));
}

http::FormFields chatForm(AIModel model, const QString& question) {
    QList<ThreadItemPtr> items;
    ask(items, question);
    return chatForm(model, items);
}

QString expectedAnswer(const QString& question) {
    return QStringLiteral(
               "This answer comes from the Orvina development backend, a local stand-in for the "
               "real service. You asked: \u201C%1\u201D")
        .arg(question);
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

QCoro::Task<std::optional<AssistantRestapiQuotaModel>> relay(IdTokenProvider& tokens, http::FormFields form) {
    return RestApiServices::apiActionRequest<AssistantRestapiQuotaModel>(
        wallClock, tokens, RestApiConstants::API_LINK_ASSISTANT(), std::move(form), assistantRestapiQuotaModelFromJson);
}

}  // namespace

TEST_F(DevBackendTest, RelayAndProviderStreamAnAnswerInEachModelsFormat) {
    const QString question = QStringLiteral("How do I brew café au lait? ☕ Step by step, please.");
    const QString expected = expectedAnswer(question);
    for (AIModel model : {AIModel::gpt35, AIModel::claudeHaiku, AIModel::gpt4, AIModel::gemini, AIModel::groqMixtral,
                          AIModel::groqLlma, AIModel::claudeOpus, AIModel::claudeSonnet}) {
        SCOPED_TRACE(enumNameStd(model));
        const auto answer = runTask(relay(tokens, chatForm(model, question)));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->aiModel, model);
        const auto url = answer->providerUrl();
        ASSERT_TRUE(url.has_value());
        EXPECT_TRUE(url->toString().startsWith(backend->baseUrl()));
        auto reply = http::postStreamed(wallClock, *url, answer->payload.toUtf8(), answer->headers);
        EXPECT_TRUE(runTask(reply->waitForHead()));
        EXPECT_EQ(reply->status(), 200);
        EXPECT_EQ(runTask(readAnswer(reply, *answer->aiModel)), expected);
    }
}

TEST_F(DevBackendTest, TitleAndEmojiPromptsGetAShortTitleAndAnEmoji) {
    // The title and emoji requests' form, around the user's first message.
    auto finderForm = [](const QString& prompt) {
        return http::FormFields{{"api_type", "gpt35"},
                                {"api_creativity", "determinist"},
                                {"app_version", "2.5.2"},
                                {"messages", compactJsonText(jsonArrayOf(QList<AssistantChatItem>{{"user", prompt}}))},
                                {"user_no", "42"},
                                {"token_count", "0"}};
    };
    auto collected = [&](const QString& prompt) {
        const auto answer = runTask(relay(tokens, finderForm(prompt)));
        EXPECT_TRUE(answer.has_value());
        if (!answer) return QString();
        return runTask(
            readAnswer(http::postStreamed(wallClock, *answer->providerUrl(), answer->payload.toUtf8(), answer->headers),
                       AIModel::gpt35));
    };
    struct Case {
        QString question;
        QString title;
    };
    for (const Case& c :
         {Case{"What is the speed of light?", "What is the speed of light"},
          Case{"  Explain [brackets] and \"quotes\" in a long question about café menus and more words",
               "Explain [brackets] and \"quotes\""},
          Case{"Überlangeswortohneleerzeichenüberlangeswortohneleerzeichen", "Überlangeswortohneleerzeichenü"},
          Case{"???", "Development chat"}}) {
        SCOPED_TRACE(c.question.toStdString());
        const QString title = collected(AssistantPrompts::titlePrompt(c.question));
        EXPECT_EQ(title, c.title);
        EXPECT_NE(OrvinaAssistantServices::titleConfigurator(title), QStringLiteral("New Chat"));
        EXPECT_EQ(EmojiFinder::parser().firstEmoji(collected(AssistantPrompts::emojiPrompt(c.question))),
                  QStringLiteral("\U0001F4A1"));
    }
}

TEST_F(DevBackendTest, CompletionsRequestPutsTheWholeAnswerOnTheClipboard) {
    QList<ThreadItemPtr> items;
    ask(items, QStringLiteral("Turn this into a prompt"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    runTask(OrvinaAssistantServices::orvinaAssistantCompletionsRequest(wallClock, tokens, "42", items, "a@b.c"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expectedAnswer(QStringLiteral("Turn this into a prompt")));
}

TEST_F(DevBackendTest, DictationRelayAndBothSpeechServicesGiveTheCannedTranscript) {
    // Under 17 MiB goes to Whisper (multipart), from there on to Deepgram (the body).
    for (const qint64 size : {qint64(4000), qint64(17) * 1024 * 1024 + 1}) {
        SCOPED_TRACE(size);
        QTemporaryFile recording;
        ASSERT_TRUE(recording.open());
        recording.write(QByteArray(size, '\x5a'));
        recording.flush();
        const auto transcript =
            runTask(OrvinaDictationServices::orvinaDictationRequest(wallClock, tokens, recording.fileName(), "42"));
        ASSERT_TRUE(transcript.has_value());
        EXPECT_EQ(*transcript, QStringLiteral("This transcript comes from the Orvina development backend, which heard "
                                              "%1 bytes of audio.")
                                   .arg(size));
    }
    // The relay wants a known service; the stand-ins the provider key and audio.
    const QString base = backend->baseUrl();
    auto put = [&](http::FormFields form) {
        http::Request r;
        r.method = "PUT";
        r.url = QUrl(base + "/appRequest/Dictation");
        r.body = http::encodeForm(form);
        r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Authorization", "Bearer test-id-token"}};
        return runTask(http::send(wallClock, r)).status;
    };
    EXPECT_EQ(put({{"userNo", "42"}, {"service", "whisper"}}), 200);
    EXPECT_EQ(put({{"userNo", "42"}, {"service", "other"}}), 400);
    EXPECT_EQ(put({{"service", "whisper"}}), 400);
    http::Request deepgram;
    deepgram.method = "POST";
    deepgram.url = QUrl(base + "/provider/deepgram");
    deepgram.body = "audio";
    deepgram.headers = {{"Authorization", "Token wrong"}};
    EXPECT_EQ(runTask(http::send(wallClock, deepgram)).status, 401);
    deepgram.headers = {{"Authorization", "Token " + DevBackendProcess::providerKey()}};
    deepgram.body.clear();
    EXPECT_EQ(runTask(http::send(wallClock, deepgram)).status, 400);
}

TEST_F(DevBackendTest, PlatformListHasOneDefaultEntryWithEveryKeyTheHostRequires) {
    const auto response = runTask(http::get(wallClock, QUrl(backend->baseUrl() + "/appRequest/System/Platforms")));
    ASSERT_EQ(response.status, 200);
    const auto list = nlohmann::ordered_json::parse(response.body.toStdString());
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 1u);
    const auto& entry = list[0];
    EXPECT_EQ(entry.at("ID"), 0);
    EXPECT_EQ(entry.at("PlatformId"), ">default<");
    std::size_t texts = 0;
    for (const auto& [key, value] : entry.items()) texts += value.is_string();
    EXPECT_EQ(texts, 30u);  // and the ID: the host's 31 keys
    for (const char* stem : {"First", "Second", "Third", "Forth", "Fifth", "Sixth"})
        for (const char* suffix : {"", "Tooltip", "Action", "ActionType"})
            EXPECT_TRUE(entry.contains(std::string(stem) + "Button" + suffix)) << stem << suffix;
    EXPECT_EQ(entry.at("SecondButtonActionType"), "OrvinaDictation");
}

TEST_F(DevBackendTest, RelayRefusesAWrongTokenAndTheProviderAWrongKey) {
    tokens.token = "someone-else";
    EXPECT_FALSE(runTask(relay(tokens, chatForm(AIModel::gpt4, "hi"))).has_value());
    tokens.token = "test-id-token";
    auto answer = runTask(relay(tokens, chatForm(AIModel::gpt4, "hi")));
    ASSERT_TRUE(answer.has_value());
    auto reply = http::postStreamed(wallClock, *answer->providerUrl(), answer->payload.toUtf8(),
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
    auto served = platform::parseEnvText(QString::fromUtf8(written.readAll()));
    // Besides the shipped keys, only this run's sign-in tokens.
    EXPECT_EQ(served.erase(QStringLiteral("DEVBACKEND_CUSTOM_TOKEN")), 1u);
    EXPECT_EQ(served.erase(QStringLiteral("DEVBACKEND_GOOGLE_ACCESS_TOKEN")), 1u);
    ASSERT_EQ(served.size(), shipped.size());
    const QString port = QUrl(backend->baseUrl()).authority();
    for (const auto& [key, value] : shipped) {
        ASSERT_TRUE(served.count(key)) << key.toStdString();
        QString expected = value;
        expected.replace(QStringLiteral("127.0.0.1:8787"), port);
        EXPECT_EQ(served.at(key), expected) << key.toStdString();
    }
}

TEST_F(DevBackendTest, AChatOf200TurnsIsAnsweredEveryTurn) {
    QList<ThreadItemPtr> items;
    qsizetype largestForm = 0;
    for (int turn = 1; turn <= 200; ++turn) {
        SCOPED_TRACE(turn);
        const QString question = QStringLiteral("Question %1: and what comes after that step?").arg(turn);
        ask(items, question);
        const http::FormFields form = chatForm(AIModel::gpt4, items);
        largestForm = std::max(largestForm, http::encodeForm(form).size());
        const auto answer = runTask(relay(tokens, form));
        ASSERT_TRUE(answer.has_value());
        auto reply = http::postStreamed(wallClock, *answer->providerUrl(), answer->payload.toUtf8(), answer->headers);
        const QString text = runTask(readAnswer(reply, AIModel::gpt4));
        ASSERT_EQ(text, expectedAnswer(question));
        items.last()->messages.first()->messageContents.set(QStringLiteral("messageContent"), text);
    }
    EXPECT_GT(largestForm, 8192);
}

TEST_F(DevBackendTest, HostileRequestsAreRefusedAndTheBackendStaysUp) {
    const std::string deep = "[" + std::string(150'000, '[') + std::string(150'000, ']') + "]";
    const QString base = backend->baseUrl();
    const http::Headers json{{"Content-Type", "application/json"},
                             {"Authorization", "Bearer " + DevBackendProcess::providerKey()}};
    struct Case {
        const char* name;
        http::Request request;
        int status;
    };
    auto request = [](QByteArray method, QString url, QByteArray body, http::Headers headers) {
        http::Request r;
        r.method = std::move(method);
        r.url = QUrl(url);
        r.body = std::move(body);
        r.headers = std::move(headers);
        return r;
    };
    const QByteArray deepMessages =
        http::encodeForm({{"api_type", "gpt4"}, {"messages", QString::fromStdString(deep)}});
    const std::vector<Case> cases{
        {"deep messages in the relay form",
         request("PUT", base + "/appRequest/Assistant", deepMessages,
                 {{"Content-Type", "application/x-www-form-urlencoded"}, {"Authorization", "Bearer test-id-token"}}),
         400},
        {"deep provider body",
         request("POST", base + "/provider/stream", QByteArray::fromStdString("{\"model\":" + deep + "}"), json), 400},
        {"deep sign-in body",
         request("POST", base + "/identitytoolkit/v1/accounts:signInWithCustomToken?key=dev-api-key",
                 QByteArray::fromStdString("{\"token\":" + deep + "}"), {{"Content-Type", "application/json"}}),
         400},
        {"provider body as text",
         request("POST", base + "/provider/stream", "{\"model\":\"gpt-4\"}", {{"Content-Type", "text/plain"}, json[1]}),
         415},
        {"sign-in body without a type",
         request("POST", base + "/identitytoolkit/v1/accounts:lookup?key=dev-api-key", "{}", {{"Content-Type", ""}}),
         415},
        {"a relay form past 32 MiB",
         request("PUT", base + "/appRequest/Assistant", QByteArray(33 * 1024 * 1024, 'a'),
                 {{"Content-Type", "application/x-www-form-urlencoded"}, {"Authorization", "Bearer test-id-token"}}),
         413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = runTask(http::send(wallClock, c.request));
        EXPECT_EQ(response.status, c.status) << response.text().left(200).toStdString();
    }
    // Still answering.
    EXPECT_TRUE(runTask(relay(tokens, chatForm(AIModel::gpt4, "still there?"))).has_value());
}

TEST_F(DevBackendTest, TheEnvironmentFileItWritesIsPrivate) {
    EXPECT_EQ(QFileInfo(backend->envFile()).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// Each run accepts sign-in tokens of its own, found only in its private
// environment file and on its sign-in page.
TEST_F(DevBackendTest, EachRunHasSignInTokensOfItsOwn) {
    DevBackendProcess other;
    ASSERT_TRUE(other.isRunning());
    for (const DevBackendProcess* run : {backend, &other}) {
        EXPECT_GE(run->customToken().size(), 40);
        EXPECT_GE(run->googleAccessToken().size(), 40);
        const auto page = runTask(http::get(wallClock, QUrl(run->baseUrl() + "/ovAuth")));
        ASSERT_EQ(page.status, 200);
        EXPECT_TRUE(page.text().contains("orvina://auth/callback?accessToken=" + run->googleAccessToken() + "\""));
        EXPECT_TRUE(page.text().contains("orvina://auth/callback?customToken=" + run->customToken() + "\""));
        EXPECT_FALSE(page.text().contains("dev-custom-token") || page.text().contains("dev-google-access-token"));
    }
    EXPECT_NE(backend->customToken(), other.customToken());
    EXPECT_NE(backend->googleAccessToken(), other.googleAccessToken());
    EXPECT_NE(backend->customToken(), backend->googleAccessToken());
}

// The sign-in page carries the program's state back in both links; a state
// that is not URL-safe base64 of a sane length is left out of the page.
TEST_F(DevBackendTest, TheSignInPageCarriesTheStateBack) {
    const struct {
        const char* name;
        QString state;
        QString carried;
    } cases[] = {
        {"a real state", "Ab3_-9zQ", "&amp;state=Ab3_-9zQ\""},
        {"markup", "<script>x</script>", "\""},
        {"a quote", "a\"b", "\""},
        {"too long", QString(129, u'a'), "\""},
    };
    for (const auto& c : cases) {
        const QUrl page(backend->baseUrl() + "/ovAuth?state=" + QString::fromLatin1(QUrl::toPercentEncoding(c.state)));
        const auto answer = runTask(http::get(wallClock, page));
        ASSERT_EQ(answer.status, 200) << c.name;
        EXPECT_TRUE(answer.text().contains("accessToken=" + backend->googleAccessToken() + c.carried)) << c.name;
        EXPECT_TRUE(answer.text().contains("customToken=" + backend->customToken() + c.carried)) << c.name;
        EXPECT_FALSE(answer.text().contains("<script>")) << c.name;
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
