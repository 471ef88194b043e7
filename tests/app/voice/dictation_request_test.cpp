#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "src/services/ai/orvina_dictation_services.h"
#include "tests/app/voice/speech_provider.h"
#include "tests/support/fake_id_token_provider.h"
#include "tests/support/qt_wait.h"
#include "tests/support/relay_stand_in.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace orvina::test;
using namespace std::chrono_literals;

namespace {

// The wall clock of the requests' time limits.
orvina::platform::SystemClock wallClock;

// The dictation relay on the relay stand-in, the two speech services on a
// second loopback server, recordings as real files in a folder of their own.
class DictationRequestTest : public ::testing::Test {
protected:
    QString recording(const QString& name, const QByteArray& bytes) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // A file of exactly size bytes with a recognisable start and end.
    QString recordingOfSize(const QString& name, qint64 size) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.resize(size);
        f.seek(0);
        f.write("HEAD");
        f.seek(size - 4);
        f.write("TAIL");
        return path;
    }
    std::optional<QString> dictate(const QString& path) {
        return runTask(OrvinaDictationServices::orvinaDictationRequest(wallClock, tokens, path, "A1"));
    }
    static std::string fileBytes(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
    }
    // The multipart body Whisper must receive for this boundary.
    static std::string whisperBody(const std::string& boundary, const std::string& model, const std::string& fileName,
                                   const std::string& bytes) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\n" + model + "\r\n--" +
               boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: form-data; " +
               "name=\"file\"; filename=\"" + fileName + "\"\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    }
    static std::string boundaryOf(const std::string& contentType) {
        const std::string key = "boundary=";
        std::string b = contentType.substr(contentType.find(key) + key.size());
        if (!b.empty() && b.front() == '"') b = b.substr(1, b.size() - 2);
        return b;
    }

    FakeIdTokenProvider tokens{"tok"};
    RelayStandIn relay;
    SpeechProvider speech;
    QTemporaryDir dir;
};

TEST_F(DictationRequestTest, SmallRecordingGoesToWhisperAsMultipartByteForByte) {
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i) bytes.append(char(i * 7));  // every byte value, CR and LF included
    const QString path = recording("1700000000123.m4a", bytes);
    relay.dictationAnswer = speech.relayAnswer("whisper", "sk-live-1", "whisper-1");

    EXPECT_EQ(dictate(path), QString("hello there"));

    const auto asked = relay.seen("/dictation");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "PUT");
    EXPECT_EQ(asked[0].form(), (FormList{{"userNo", "A1"}, {"service", "whisper"}}));
    EXPECT_EQ(asked[0].authorization, "Bearer tok");
    const auto uploads = speech.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].path, "/whisper");
    EXPECT_EQ(uploads[0].header("authorization"), "Bearer sk-live-1");
    const std::string type = uploads[0].header("content-type");
    ASSERT_EQ(type.rfind("multipart/form-data", 0), 0u) << type;
    EXPECT_EQ(uploads[0].body, whisperBody(boundaryOf(type), "whisper-1", "1700000000123.m4a", bytes.toStdString()));
}

TEST_F(DictationRequestTest, SeventeenMebibytesIsTheThresholdToDeepgram) {
    struct Case {
        qint64 size;
        const char* service;
    } cases[] = {{17825791, "whisper"}, {17825792, "deepgram"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(OrvinaDictationServices::serviceForSize(c.size), c.service);
        const std::size_t before = speech.uploadCount();
        const QString path = recordingOfSize(QString::number(c.size) + ".m4a", c.size);
        relay.dictationAnswer = speech.relayAnswer(c.service, "key-9");
        speech.answers = {{200, c.size < 17825792
                                    ? R"({"text":"small"})"
                                    : R"({"results":{"channels":[{"alternatives":[{"transcript":"big"}]}]}})"}};
        EXPECT_EQ(dictate(path), QString(c.size < 17825792 ? "small" : "big"));
        EXPECT_EQ(relay.seen("/dictation").back().form(), (FormList{{"userNo", "A1"}, {"service", c.service}}));
        ASSERT_EQ(speech.uploadCount(), before + 1);
        const auto upload = speech.uploads().back();
        const std::string bytes = fileBytes(path);
        if (std::string(c.service) == "deepgram") {
            // The whole file is the body, with the service's own headers.
            EXPECT_EQ(upload.path, "/deepgram");
            EXPECT_EQ(upload.header("content-type"), "audio/mpeg");
            EXPECT_EQ(upload.header("accept"), "application/json");
            EXPECT_EQ(upload.header("authorization"), "Token key-9");
            EXPECT_TRUE(upload.body == bytes);
        } else {
            EXPECT_EQ(upload.path, "/whisper");
            EXPECT_EQ(upload.header("authorization"), "Bearer key-9");
            EXPECT_TRUE(upload.body == whisperBody(boundaryOf(upload.header("content-type")), "whisper-1",
                                                   QFileInfo(path).fileName().toStdString(), bytes));
        }
    }
}

TEST_F(DictationRequestTest, AnswerBodiesAreReadByTheirService) {
    const QString path = recording("r.m4a", "audio");
    struct Case {
        const char* service;
        int status;
        std::string body;
        std::optional<QString> transcript;
    } cases[] = {
        {"whisper", 200, R"({"text":"Hi there."})", "Hi there."},
        {"whisper", 200, "plain words, not JSON", "plain words, not JSON"},
        {"whisper", 200, R"({"error":{"message":"bad key"}})", std::nullopt},
        {"whisper", 200, R"({"text":42})", std::nullopt},
        {"whisper", 200, R"("a JSON text, not an object")", std::nullopt},
        {"whisper", 401, R"({"text":"an error page that looks like text"})", std::nullopt},
        {"deepgram", 200, R"({"results":{"channels":[{"alternatives":[{"transcript":"Deep words"}]}]}})", "Deep words"},
        {"deepgram", 200, R"({"metadata":{}})", std::nullopt},
        {"deepgram", 200, R"({"results":{"channels":[]}})", std::nullopt},
        {"deepgram", 200, R"({"results":{"channels":[{"alternatives":[{"transcript":null}]}]}})", std::nullopt},
        {"deepgram", 200, "not JSON at all", std::nullopt},
        {"deepgram", 500, R"({"results":{"channels":[{"alternatives":[{"transcript":"x"}]}]}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.body);
        relay.dictationAnswer = speech.relayAnswer(c.service);
        speech.answers = {{c.status, c.body}};
        const auto quota = dictationRestapiQuotaModelFromJson(QString::fromStdString(relay.dictationAnswer));
        const std::optional<QString> got =
            std::string(c.service) == "whisper"
                ? runTask(WhisperService::sendAudioFileToWhisper(
                      wallClock, platform::http::MultipartPart::file("file", path), quota))
                : runTask(DeepgramService::sendAudioFileToDeepgram(wallClock, quota, path));
        EXPECT_EQ(got, c.transcript);
    }
}

TEST_F(DictationRequestTest, WhisperSendsOnceMoreAfterSeventyFiveSecondsAndTakesTheSecondAnswer) {
    VirtualClock clock;
    const QString path = recording("slow.m4a", "slow audio");
    relay.dictationAnswer = speech.relayAnswer("whisper");
    speech.answers = {{200, R"({"text":"first, ignored"})", true}, {200, R"({"text":"second"})"}};

    auto task = OrvinaDictationServices::orvinaDictationRequest(clock, tokens, path, "A1");
    std::optional<std::optional<QString>> result;
    auto done = [&]() -> QCoro::Task<> { result = co_await task; };
    auto running = done();
    ASSERT_TRUE(waitUntil([&] { return speech.uploadCount() == 1; }));
    clock.advance(74s);
    drainEvents();
    EXPECT_EQ(speech.uploadCount(), 1u);
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, QString("second"));
    const auto uploads = speech.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    // The same upload, read from the file again.
    EXPECT_EQ(uploads[1].header("authorization"), uploads[0].header("authorization"));
    EXPECT_NE(uploads[1].body.find("slow audio"), std::string::npos);
    speech.release(0);
}

TEST_F(DictationRequestTest, EveryFailureOnTheWayGivesNoTranscript) {
    const QString path = recording("r.m4a", "audio");
    struct Case {
        const char* name;
        QString path;
        int relayStatus;
        std::string relayAnswer;
        std::size_t relayCalls;  // expected dictation relay calls
    } cases[] = {
        {"no such recording", dir.path() + "/missing.m4a", 200, speech.relayAnswer("whisper"), 0},
        {"relay refuses", path, 500, speech.relayAnswer("whisper"), 1},
        {"relay answer without a key", path, 200, R"({"model":"m","endpoint":"http://127.0.0.1:1/x"})", 1},
        {"relay answer not JSON", path, 200, "<html>", 1},
        {"address that is not allowed", path, 200,
         R"({"apiKey":"sk","model":"m","endpoint":"http://speech.example.com/whisper"})", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = relay.count("/dictation");
        relay.dictationStatus = c.relayStatus;
        relay.dictationAnswer = c.relayAnswer;
        EXPECT_EQ(dictate(c.path), std::nullopt);
        EXPECT_EQ(relay.count("/dictation"), before + c.relayCalls);
    }
    EXPECT_EQ(speech.uploadCount(), 0u);
}

TEST(DictationModelsTest, RecordsReadAndWriteTheirJsonForms) {
    const auto quota = dictationRestapiQuotaModelFromJson(R"({"endpoint":"https://e/x","model":"m","apiKey":"k"})");
    EXPECT_EQ(compactJsonText(quota.toJson()), R"({"apiKey":"k","model":"m","endpoint":"https://e/x"})");
    for (const char* bad : {R"({"apiKey":"k","model":"m"})", R"({"apiKey":1,"model":"m","endpoint":"e"})", "[1]", "x"})
        EXPECT_THROW(dictationRestapiQuotaModelFromJson(bad), JsonRecordError) << bad;
    EXPECT_EQ(OpenAIAudioModel::fromMap(Json{{"text", "hi"}}).toString(), "OpenAIAudioModel(text: hi)");
    EXPECT_EQ(OpenAIAudioModel{"a"}, OpenAIAudioModel{"a"});
    EXPECT_NE(OpenAIAudioModel{"a"}, OpenAIAudioModel{"b"});
    EXPECT_TRUE(canBeParsedToJson("42"));
    EXPECT_TRUE(canBeParsedToJson("[]"));
    EXPECT_FALSE(canBeParsedToJson("hello"));
    EXPECT_THROW(
        {
            try {
                runTask(DictationUtils::readFileAsBytes("/nonexistent/file.m4a"));
            } catch (const DictationError& e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QString::fromUtf8("Dosya okuma hatası: ")))
                    << e.what();
                throw;
            }
        },
        DictationError);
    EXPECT_THROW(DictationUtils::decodeToMap("{"), DictationError);
}

}  // namespace
