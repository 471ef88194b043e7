#pragma once

#include <cstddef>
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

// The answer the stand-in gives to a question: a canned text that names the
// question; to the title prompt a few of the wrapped message's first words,
// to the emoji prompt one emoji.
std::string answerFor(const std::string& question);

// The canned transcript of a recording of audioBytes bytes.
std::string transcriptFor(std::size_t audioBytes);

}  // namespace devbackend
