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
    // without the format's end marker; 1002 when the answer reached its
    // length limit and was stopped there. The text given before stays the
    // answer's text so far.
    int statusCode = kAssistantStatusOk;
    // End after a provider error object: its type (never its message).
    std::optional<QString> providerErrorType;
};

// Reads the streamed answer of a chat request line by line through the
// stream parser of its model, giving the text as it arrives (as
// shownAnswerText leaves it) and then one End. An answer is at most
// kMaxCharacters UTF-16 units long (at most 3 MB of UTF-8, so also under
// 4 MiB): the text that reaches the limit is cut there (never inside a
// surrogate pair), the transfer is dropped and End 1002 follows. A stream
// whose lines add up to more than kMaxStreamCharacters (events that carry
// little or no text, sent without end) is dropped there as a failure, End
// 1001, with the text given so far kept. Copies share the one reading.
class AssistantAnswerReader {
public:
    static constexpr qsizetype kMaxCharacters = 1'000'000;
    // Far above what a 1,000,000-character answer takes in any provider's
    // events (about 45 characters of stream per character of text in the
    // chattiest format, token by token).
    static constexpr qint64 kMaxStreamCharacters = qint64(128) << 20;
    // What follows the text of a cut answer, after an empty line.
    static inline const QString kCutNotice =
        QStringLiteral("The answer was cut here: it reached the length limit of 1,000,000 characters.");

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
