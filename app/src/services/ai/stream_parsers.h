#pragma once

// Parsers of the providers' streamed answers. The caller splits the body into
// lines and drops empty ones; for OpenAI-style and Claude-style models it hands
// over one line at a time, for Gemini every line received so far, each
// preceded by a line feed. Each parser gives the answer text that its input
// adds, or nothing when the input cannot be read.

#include "src/model/enums/enums.h"

#include <QString>

#include <memory>
#include <optional>

namespace orvina {

namespace detail {
class GeminiArrayReader;
}

// An answer's text as it may be shown and stored: a NUL or a lone surrogate
// becomes U+FFFD, and control characters other than tab and line feed (C0,
// DEL and C1) are left out.
QString shownAnswerText(QStringView text);

// OpenAI and Groq chunks: every "data: " line's chunk adds its first choice's
// delta content; "[DONE]" lines are skipped. emittedText is not used.
std::optional<QString> convertGptData(const QString& data, const QString& emittedText);

// Claude events: "content_block_delta" events add their delta text; a "[DONE]"
// line ends the reading. emittedText is not used.
std::optional<QString> convertClaudeData(const QString& data, const QString& emittedText);

// Gemini's streamed array, read whole as far as it has arrived. emittedText is
// all the text this answer has produced so far: the elements whose texts, in
// order, make up its beginning were emitted before, and the texts of the
// elements after them are the new text. An element that cannot be read adds
// nothing and does not stop the others. Gives nothing when the last line
// completes no element. This reads every line again on each call; a listener
// that reads one answer line by line uses AnswerStreamParser instead.
std::optional<QString> convertGeminiData(const QString& data, const QString& emittedText);

// Reads one provider answer line by line in the stream format of its model
// and gives the text each line adds, with the same results as the converters
// above but keeping its place between lines, so that each line costs work in
// proportion to its own length (a Gemini element is decoded when it
// completes, not the whole array on every line).
//
// It also watches for the provider's error object inside the answer (a chunk
// under "error" in the OpenAI style, an "error" event in the Claude style, an
// element under "error" in Gemini's array, or a whole body that is one such
// object): from then on the answer is over, providerError() holds the error's
// type and every later line adds nothing.
class AnswerStreamParser {
public:
    explicit AnswerStreamParser(AIModel model);
    ~AnswerStreamParser();
    AnswerStreamParser(AnswerStreamParser&&) noexcept;
    AnswerStreamParser& operator=(AnswerStreamParser&&) noexcept;

    AIModel model() const { return _model; }
    // One line of the body without its terminator. Never fails: a line that
    // cannot be read adds "" (an empty line too).
    QString addLine(QStringView line);
    // The body has ended: checks whether the lines that were not stream lines
    // make up one error object (a provider that answered 200 with a plain JSON
    // error body).
    void finish();
    // The provider's error type (letters, digits and "_.-" only, at most 64;
    // "unknown" when it named none), once an error object has arrived.
    const std::optional<QString>& providerError() const { return _providerError; }
    // Whether the format's end marker has come: OpenAI-style "[DONE]", the
    // Claude-style "message_stop" event, or the closing bracket of Gemini's
    // array. A body that ends without it was cut off.
    bool sawEnd() const { return _sawEnd; }
    // How many data lines failed to decode, or held a record their reader
    // refused, and so added "" instead of their text.
    int unreadLines() const { return _unreadLines; }

private:
    QString addDataLine(QStringView rest);

    AIModel _model;
    std::optional<QString> _providerError;
    bool _errorEventNamed = false;  // the Claude-style "event: error" line came
    bool _sawEnd = false;
    QString _plainBody;  // lines that are not stream lines, joined
    bool _plainBodyTooLong = false;
    int _unreadLines = 0;
    std::unique_ptr<detail::GeminiArrayReader> _gemini;
};

namespace AIModelExtension {
// The answer text that data adds, by the model's stream format (OpenAI-style
// for gpt35, gpt4, groqMixtral and groqLlma; Claude-style for the Claude
// models; Gemini-style for gemini). Never fails: input that cannot be read,
// or a model outside these, gives "".
QString convertModelData(AIModel model, const QString& data, const QString& emittedText);
}  // namespace AIModelExtension

}  // namespace orvina
