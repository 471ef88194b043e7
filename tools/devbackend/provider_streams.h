#pragma once

#include <string>
#include <vector>

namespace devbackend {

enum class StreamFormat { OpenAi, Claude, Gemini };

// The stream format of a model name, matched without regard to letter case;
// a name that is no model falls back to the Claude format.
StreamFormat streamFormatOf(const std::string& model);

// The lines (without their line feeds) of a streamed answer that carries text
// in chunks of a word each, in the provider layout of the format: OpenAI-style
// "data: " chunks ending in "[DONE]", Claude-style events, or Gemini's
// pretty-printed JSON array with one element per chunk.
std::vector<std::string> providerStreamLines(StreamFormat format, const std::string& model, const std::string& text);

// The answer the stand-in gives to a question.
std::string answerFor(const std::string& question);

}  // namespace devbackend
