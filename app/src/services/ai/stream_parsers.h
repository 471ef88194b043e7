#pragma once

// Parsers of the providers' streamed answers. The caller splits the body into
// lines and drops empty ones; for OpenAI-style and Claude-style models it hands
// over one line at a time, for Gemini every line received so far, each
// preceded by a line feed. Each parser gives the answer text that its input
// adds, or nothing when the input cannot be read.

#include "src/model/enums/enums.h"

#include <QString>

#include <optional>

namespace orvina {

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
// nothing and does not stop the others.
std::optional<QString> convertGeminiData(const QString& data, const QString& emittedText);

namespace AIModelExtension {
// The answer text that data adds, by the model's stream format (OpenAI-style
// for gpt35, gpt4, groqMixtral and groqLlma; Claude-style for the Claude
// models; Gemini-style for gemini). Never fails: input that cannot be read,
// or a model outside these, gives "".
QString convertModelData(AIModel model, const QString& data, const QString& emittedText);
}  // namespace AIModelExtension

}  // namespace orvina
