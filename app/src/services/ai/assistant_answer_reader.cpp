#include "src/services/ai/assistant_answer_reader.h"

#include "platform/core/console.h"

#include <algorithm>

namespace orvina {

using platform::http::Failure;
using platform::http::LineEvent;

namespace {
void printProviderError(const QString& type) {
    platform::Console::print(QStringLiteral("Assistant provider reported an error in its answer: ") + type);
}
}  // namespace

struct AssistantAnswerReader::State {
    std::shared_ptr<platform::http::StreamedReply> response;
    AnswerStreamParser parser;
    std::optional<AssistantAnswerEvent> end;
    qsizetype characters = 0;
    qint64 streamCharacters = 0;

    // How much of text fits within the answer's length limit; counts it.
    qsizetype takeWithinLimit(const QString& text) {
        qsizetype fits = std::min(text.size(), kMaxCharacters - characters);
        // A pair the limit would split stays out whole.
        if (fits > 0 && fits < text.size() && text.at(fits - 1).isHighSurrogate()) --fits;
        characters += fits;
        return fits;
    }

    State(std::shared_ptr<platform::http::StreamedReply> r, AIModel model) : response(std::move(r)), parser(model) {}

    AssistantAnswerEvent finish(int status, std::optional<QString> errorType = std::nullopt) {
        AssistantAnswerEvent event;
        event.statusCode = status;
        event.providerErrorType = std::move(errorType);
        end = event;
        if (const int unread = parser.unreadLines(); unread > 0) {
            platform::Console::print(
                QStringLiteral("Assistant answer: %1 line(s) could not be read and were left out").arg(unread));
        }
        if (response) {
            response->abort();
            response.reset();
        }
        return event;
    }
};

AssistantAnswerReader::AssistantAnswerReader(std::shared_ptr<platform::http::StreamedReply> response,
                                             AIModel parserModel)
    : _state(std::make_shared<State>(std::move(response), parserModel)) {}

AssistantAnswerReader AssistantAnswerReader::forResult(const AssistantRequestObject& result, AIModel requested) {
    AssistantAnswerReader reader(result.response, result.aiModel.value_or(requested));
    if (result.statusCode != kAssistantStatusOk || !result.response) {
        reader._state->finish(result.statusCode == kAssistantStatusOk ? kAssistantStatusFailed : result.statusCode);
    }
    return reader;
}

AIModel AssistantAnswerReader::parserModel() const { return _state->parser.model(); }

void AssistantAnswerReader::cancel() {
    if (!_state->end) _state->finish(kAssistantStatusOk);
}

QCoro::Task<AssistantAnswerEvent> AssistantAnswerReader::next() {
    const std::shared_ptr<State> state = _state;
    for (;;) {
        if (state->end) co_return AssistantAnswerEvent(*state->end);
        const std::shared_ptr<platform::http::StreamedReply> response = state->response;
        auto reading = response->nextLine();
        const LineEvent event = co_await reading;
        // A cancel while the line was on its way wins.
        if (state->end) co_return AssistantAnswerEvent(*state->end);

        switch (event.kind) {
        case LineEvent::Kind::Line: {
            state->streamCharacters += event.text.size() + 1;
            if (state->streamCharacters > kMaxStreamCharacters) {
                platform::Console::print(
                    QStringLiteral("Assistant answer stream passed its size limit without ending; it was dropped"));
                co_return state->finish(kAssistantStatusFailed);
            }
            const QString text = shownAnswerText(state->parser.addLine(event.text));
            if (const auto& error = state->parser.providerError()) {
                printProviderError(*error);
                co_return state->finish(kAssistantStatusFailed, *error);
            }
            if (text.isEmpty()) continue;
            AssistantAnswerEvent out;
            out.kind = AssistantAnswerEvent::Kind::Text;
            out.text = text;
            if (const qsizetype fits = state->takeWithinLimit(text); fits < text.size()) {
                platform::Console::print(QStringLiteral("Assistant answer reached its length limit and was cut"));
                const AssistantAnswerEvent cut = state->finish(kAssistantStatusCut);
                if (fits == 0) co_return cut;
                out.text.truncate(fits);
            }
            co_return out;
        }
        case LineEvent::Kind::Error:
            if (event.failure == Failure::Stalled) {
                platform::Console::print(QStringLiteral("Assistant answer stalled: no data within the idle limit"));
            } else {
                platform::Console::print(QStringLiteral("Assistant answer broke off: ") + event.text);
            }
            co_return state->finish(kAssistantStatusFailed);
        case LineEvent::Kind::End:
            state->parser.finish();
            if (const auto& error = state->parser.providerError()) {
                printProviderError(*error);
                co_return state->finish(kAssistantStatusFailed, *error);
            }
            // A body closed cleanly before the format's end marker is a cut-off answer.
            if (!state->parser.sawEnd()) {
                platform::Console::print(QStringLiteral("Assistant answer ended before its end marker"));
                co_return state->finish(kAssistantStatusFailed);
            }
            co_return state->finish(kAssistantStatusOk);
        }
    }
}

}  // namespace orvina
