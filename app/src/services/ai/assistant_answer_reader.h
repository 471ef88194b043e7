#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/http/http_client.h"
#include "src/model/enums/enums.h"
#include "src/services/ai/assistant_request_object.h"
#include "src/services/ai/stream_parsers.h"

namespace orvina {

// One event of a provider's streamed answer.
struct AssistantAnswerEvent {
    enum class Kind { Text, End };
    Kind kind = Kind::End;
    // Text: the answer text that one line of the stream adds (never empty).
    QString text;
    // End: 200 when the answer ended as the provider finished it; 1001 when
    // it ended as a failure: the provider sent an error object inside it, no
    // byte came for the idle limit, the transfer broke off, or the body ended
    // without the format's end marker. The text given
    // before stays the answer's text so far.
    int statusCode = kAssistantStatusOk;
    // End after a provider error object: its type (never its message).
    std::optional<QString> providerErrorType;
};

// Reads the streamed answer of a chat request line by line through the
// stream parser of its model, giving the text as it arrives and then one End.
// Copies share the one reading.
class AssistantAnswerReader {
public:
    AssistantAnswerReader(std::shared_ptr<platform::http::StreamedReply> response, AIModel parserModel);
    // The answer of a request result: the result's model chooses the parser,
    // or the requested one when the relay named none. A result other than 200
    // ends at once with its status.
    static AssistantAnswerReader forResult(const AssistantRequestObject& result, AIModel requested);

    AIModel parserModel() const;
    // The next event; End again on every call after the first End.
    QCoro::Task<AssistantAnswerEvent> next();
    // Stops reading (a user stop): the transfer is dropped and the next event is End 200.
    void cancel();

private:
    struct State;
    std::shared_ptr<State> _state;
};

}  // namespace orvina
