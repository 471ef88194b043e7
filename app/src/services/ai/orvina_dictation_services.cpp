#include "src/services/ai/orvina_dictation_services.h"

#include <QFile>
#include <QFileInfo>

#include <variant>

#include "platform/core/console.h"
#include "src/services/ai/provider_ladder.h"
#include "src/services/relay/rest_api_services.h"
#include "src/services/rest_api_constants.h"
#include "src/base/error_guard.h"

namespace orvina {

namespace {

using platform::http::MultipartPart;
using platform::http::Request;
using platform::http::StreamedReply;

void report(const QString& what) { platform::Console::print(QStringLiteral("Dictation: ") + what); }

// The provider's answer body as text, or none when the status is not 200.
QCoro::Task<std::optional<QString>> okBody(std::shared_ptr<StreamedReply> reply) {
    QByteArray body = co_await reply->readAll();
    if (reply->status() != 200) {
        report(QStringLiteral("the speech-to-text service answered with status %1").arg(reply->status()));
        co_return std::nullopt;
    }
    co_return QString::fromUtf8(body);
}

std::optional<QString> textAt(const Json& object, std::initializer_list<std::variant<const char*, std::size_t>> path) {
    const Json* at = &object;
    for (const auto& step : path) {
        if (std::holds_alternative<const char*>(step)) {
            if (!at->is_object()) return std::nullopt;
            auto it = at->find(std::get<const char*>(step));
            if (it == at->end()) return std::nullopt;
            at = &*it;
        } else {
            const std::size_t index = std::get<std::size_t>(step);
            if (!at->is_array() || at->size() <= index) return std::nullopt;
            at = &(*at)[index];
        }
    }
    if (!at->is_string()) return std::nullopt;
    return QString::fromStdString(at->get<std::string>());
}

}  // namespace

namespace DictationUtils {

QCoro::Task<QByteArray> readFileAsBytes(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DictationError((QStringLiteral("Dosya okuma hatası: ") + file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw DictationError((QStringLiteral("Dosya okuma hatası: ") + file.errorString()).toStdString());
    co_return bytes;
}

Json decodeToMap(const QString& text) {
    QString why;
    const std::optional<Json> json = readOutsideJson(text, "transcription answer", &why);
    if (!json) throw DictationError((QStringLiteral("Failed to decode JSON: ") + why).toStdString());
    if (!json->is_object()) throw DictationError("Failed to decode JSON: the answer is not an object");
    return *json;
}

Json answerMap(const QString& body) {
    if (canBeParsedToJson(body)) return decodeToMap(body);
    Json map = Json::object();
    map["text"] = body.toStdString();
    return map;
}

}  // namespace DictationUtils

namespace WhisperService {

QCoro::Task<std::optional<QString>> sendAudioFileToWhisper(platform::Clock& clock, MultipartPart file,
                                                           DictationRestapiQuotaModel quota) {
    try {
        const std::optional<QUrl> url = quota.providerUrl();
        if (!url) {
            report(QStringLiteral("the relay named a speech-to-text address that is not allowed"));
            co_return std::nullopt;
        }
        auto makeRequest = [&] {
            Request request;
            request.method = "POST";
            request.url = *url;
            request.headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + quota.apiKey}};
            request.multipart = {MultipartPart::field(QStringLiteral("model"), quota.model.toUtf8()), file};
            return request;
        };
        std::shared_ptr<StreamedReply> first = platform::http::start(clock, makeRequest());
        std::shared_ptr<StreamedReply> answer = first;
        auto waiting = waitForHeadAtMost(clock, first, kFirstAttemptHeadLimit);
        const HeadWait wait = co_await waiting;
        if (wait == HeadWait::Ended) co_return std::nullopt;
        if (wait == HeadWait::TimedOut) {
            // The first attempt stays open beside the second; its answer is ignored.
            answer = platform::http::start(clock, makeRequest());
            if (!co_await answer->waitForHead()) co_return std::nullopt;
        }
        auto answering = okBody(answer);
        const std::optional<QString> body = co_await answering;
        if (!body) co_return std::nullopt;
        co_return OpenAIAudioModel::fromMap(DictationUtils::answerMap(*body)).text;
    } catch (...) {
        report(QStringLiteral("the Whisper upload failed: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

}  // namespace WhisperService

namespace DeepgramService {

QCoro::Task<std::optional<QString>> sendAudioFileToDeepgram(platform::Clock& clock, DictationRestapiQuotaModel quota,
                                                            QString path) {
    try {
        const std::optional<QUrl> url = quota.providerUrl();
        if (!url) {
            report(QStringLiteral("the relay named a speech-to-text address that is not allowed"));
            co_return std::nullopt;
        }
        Request request;
        request.method = "POST";
        request.url = *url;
        request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("audio/mpeg")},
                           {QStringLiteral("Accept"), QStringLiteral("application/json")},
                           {QStringLiteral("Authorization"), QStringLiteral("Token ") + quota.apiKey}};
        auto reading = DictationUtils::readFileAsBytes(path);
        request.body = co_await reading;
        auto answering = okBody(platform::http::start(clock, std::move(request)));
        const std::optional<QString> body = co_await answering;
        if (!body) co_return std::nullopt;
        const Json map = DictationUtils::answerMap(*body);
        co_return textAt(map, {"results", "channels", std::size_t{0}, "alternatives", std::size_t{0}, "transcript"});
    } catch (...) {
        report(QStringLiteral("the Deepgram upload failed: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

}  // namespace DeepgramService

namespace OrvinaDictationServices {

QString serviceForSize(qint64 bytes) {
    const double size = double(bytes) / 1048576.0;
    return size >= 17.0 ? QStringLiteral("deepgram") : QStringLiteral("whisper");
}

QCoro::Task<std::optional<QString>> orvinaDictationRequest(platform::Clock& clock, IdTokenProvider& idTokens, QString path, QString userNo) {
    try {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile() || !info.isReadable()) {
            report(QStringLiteral("the recording cannot be read"));
            co_return std::nullopt;
        }
        const MultipartPart file = MultipartPart::file(QStringLiteral("file"), path);
        const QString service = serviceForSize(info.size());
        auto calling = RestApiServices::apiActionRequest<DictationRestapiQuotaModel>(
            clock, idTokens, RestApiConstants::API_LINK_DICTATION(),
            {{QStringLiteral("userNo"), userNo}, {QStringLiteral("service"), service}},
            [](const QString& text) { return dictationRestapiQuotaModelFromJson(text); });
        const std::optional<DictationRestapiQuotaModel> quota = co_await calling;
        if (!quota) co_return std::nullopt;
        if (service == QLatin1String("deepgram")) {
            auto uploading = DeepgramService::sendAudioFileToDeepgram(clock, *quota, path);
            co_return co_await uploading;
        }
        auto uploading = WhisperService::sendAudioFileToWhisper(clock, file, *quota);
        co_return co_await uploading;
    } catch (...) {
        report(QStringLiteral("the request failed: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

}  // namespace OrvinaDictationServices

}  // namespace orvina
