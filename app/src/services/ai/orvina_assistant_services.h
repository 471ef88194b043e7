#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "src/model/thread/thread.h"
#include "src/services/ai/assistant_request_object.h"
#include "src/services/relay/assistant_restapi_quota_model.h"
#include "src/services/relay/id_token_provider.h"

namespace orvina {
class QueryThreadsOperations;
}

namespace orvina::OrvinaAssistantServices {

// Where a found title or emoji goes (the app's thread operations).
using TitleTarget = std::shared_ptr<QueryThreadsOperations>;

// The version the backend is told in every AI form.
inline constexpr auto kAppVersion = "2.5.2";

// How long a provider's streamed answer may go without a byte after its
// head before it ends as the general error (read with AssistantAnswerReader).
inline constexpr std::chrono::milliseconds kProviderIdleLimit{60'000};

// The relay stage of every AI request: the relay's answer, or nothing when
// the relay answered with a status other than 200. A failed call (no
// signed-in user, the token, the transport, a body that is not a relay
// answer) reaches the caller.
QCoro::Task<std::optional<AssistantRestapiQuotaModel>> relayCall(platform::Clock& clock, IdTokenProvider& idTokens, QString url,
                                                                 platform::http::FormFields form);
QCoro::Task<std::optional<AssistantRestapiQuotaModel>> relayCall(platform::Clock& clock, IdTokenProvider& idTokens, QString url,
                                                                 platform::http::EncodedForm form);
// The provider request a relay answer describes: a POST to url with the
// answer's headers and its payload as the UTF-8 body.
platform::http::Request providerRequest(const AssistantRestapiQuotaModel& answer, const QUrl& url);
// The result for a provider reply whose head has arrived: status 200 is the
// answer (with tokenCount and aiModel), 400 the refusal, any other status
// the failure 1001.
AssistantRequestObject providerAnswer(std::shared_ptr<platform::http::StreamedReply> reply, qint64 tokenCount,
                                      std::optional<AIModel> aiModel);

// The streamed chat request of the main and quick windows: builds the
// history and the relay form, asks the relay for the provider request and
// sends it with the time-out ladder; the answer (status 200) is read with
// AssistantAnswerReader, which also ends it as 1001 when the provider puts an
// error object into it or it stalls for kProviderIdleLimit. Never fails: every failure is a status
// in the result. For a list of fewer than three items, the title and emoji
// requests start one second after the relay has replied, and what they find
// goes to titles. Every wait and time limit is measured on clock, which must
// outlive the request and the title and emoji requests it starts.
QCoro::Task<AssistantRequestObject> orvinaAssistantRequest(platform::Clock& clock, IdTokenProvider& idTokens, AICreativity creativity,
                                                           AIModel model, QList<ThreadItemPtr> threadItems,
                                                           QString userEmail, QString userNo, TitleTarget titles,
                                                           ThreadPtr thread = nullptr,
                                                           std::optional<QString> threadNo = std::nullopt);

// Asks for a title (or an emoji) for text and applies it when the answer
// has been read, through titles: to the thread threadNo, or to the quick
// window when it is empty. Completes once the provider's answer is being read; a failure of
// the relay or of the provider request ends it silently.
QCoro::Task<> orvinaTitleFinderRequest(platform::Clock& clock, IdTokenProvider& idTokens, TitleTarget titles, QString userNo, QString text,
                                       QString threadNo);
QCoro::Task<> orvinaEmojiFinderRequest(platform::Clock& clock, IdTokenProvider& idTokens, TitleTarget titles, QString userNo, QString text,
                                       QString threadNo);

// The title of a generated answer: without double quotes, and when longer
// than 40 UTF-16 units cut to its first 39 (one fewer when the cut would
// split a surrogate pair).
QString titleConfigurator(const QString& text);

// Starts the emoji and then the title request for the user's first turn of
// a short thread; neither is waited for. Does nothing when the items hold no
// user turn or the selected index names no message.
void titleAndEmojiStep(platform::Clock& clock, IdTokenProvider& idTokens, TitleTarget titles, QList<ThreadItemPtr> threadItems,
                       std::optional<QString> threadNo, QString userNo);

// The completions request failed at the relay: no signed-in user, a failed
// token or transport, a body that is not a relay answer, or no answer.
class CompletionsRelayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One non-streamed gpt35 answer for the items, put on the clipboard as plain
// text. The usage report ("100", "100", "OrvinaAssistant-gpt35") goes out
// before the provider request and is not waited for. Throws
// CompletionsRelayError when the relay stage fails; a failure of the
// provider stage (transport, a body that is not a completion, no choices)
// copies nothing and completes normally.
QCoro::Task<> orvinaAssistantCompletionsRequest(platform::Clock& clock, IdTokenProvider& idTokens, QString userNo,
                                                QList<ThreadItemPtr> threadItems, QString userEmail);

// The usage report of one finished answer: tells the backend the model used
// (actionType "OrvinaAssistant-" + model name) and the token counts. Gives
// the status of the PUT, or nothing when the PUT failed in transport; fails
// when nobody is signed in or the token request fails. Callers run it
// without waiting, once per answer.
QCoro::Task<std::optional<int>> assistantQuotaFunction(platform::Clock& clock, IdTokenProvider& idTokens, QString inputToken, QString outputToken,
                                                       QString actionType, QString userNo);

}  // namespace orvina::OrvinaAssistantServices
