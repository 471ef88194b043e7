#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "platform/http/http_client.h"
#include "src/model/json_text.h"
#include "src/services/ai/dictation_models.h"
#include "src/services/relay/id_token_provider.h"

namespace orvina {

// A file or JSON text of a dictation could not be read.
class DictationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace DictationUtils {
// The file's bytes; throws DictationError "Dosya okuma hatası: " + the cause.
QCoro::Task<QByteArray> readFileAsBytes(QString path);
// The JSON object of the text; throws DictationError "Failed to decode JSON: " + the cause.
Json decodeToMap(const QString& text);
// The object of an answer body: the decoded JSON when the body is JSON,
// else {"text": body}. Throws DictationError for JSON that is not an object.
Json answerMap(const QString& body);
}  // namespace DictationUtils

namespace WhisperService {
// How long the first upload may take to start its answer before the same
// upload is sent once more.
inline constexpr std::chrono::seconds kFirstAttemptHeadLimit{75};
// Uploads the file part with the relay's model as a multipart form; the
// transcript, or none (any failure, a status other than 200, no "text").
// Waits and time limits are measured on clock.
QCoro::Task<std::optional<QString>> sendAudioFileToWhisper(platform::Clock& clock, platform::http::MultipartPart file,
                                                           DictationRestapiQuotaModel quota);
}  // namespace WhisperService

namespace DeepgramService {
// Uploads the whole file as the body; the transcript at
// results.channels[0].alternatives[0].transcript, or none.
QCoro::Task<std::optional<QString>> sendAudioFileToDeepgram(platform::Clock& clock, DictationRestapiQuotaModel quota,
                                                            QString path);
}  // namespace DeepgramService

namespace OrvinaDictationServices {
// Recordings of this many bytes and more go to Deepgram, smaller ones to Whisper.
inline constexpr qint64 kDeepgramThresholdBytes = qint64{17} * 1048576;
// The service for a recording of this size.
QString serviceForSize(qint64 bytes);
// The transcript of the recording, or none on any failure.
QCoro::Task<std::optional<QString>> orvinaDictationRequest(platform::Clock& clock, IdTokenProvider& idTokens, QString path, QString userNo);
}  // namespace OrvinaDictationServices

}  // namespace orvina
