#include "provider_streams.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include <nlohmann/json.hpp>

namespace devbackend {

namespace {

using Json = nlohmann::ordered_json;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Word-sized chunks, each keeping the blank after it, so the chunks join to the text.
std::vector<std::string> chunks(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        current += c;
        if (c == ' ') {
            out.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

std::vector<std::string> openAiLines(const std::string& model, const std::string& text) {
    std::vector<std::string> lines;
    auto chunk = [&](Json delta, Json finish) {
        Json c;
        c["id"] = "chatcmpl-devbackend";
        c["object"] = "chat.completion.chunk";
        c["created"] = 1700000000;
        c["model"] = model;
        c["system_fingerprint"] = "fp_devbackend";
        c["choices"] = Json::array({Json{
            {"index", 0}, {"delta", std::move(delta)}, {"logprobs", nullptr}, {"finish_reason", std::move(finish)}}});
        lines.push_back("data: " + c.dump());
        lines.emplace_back();
    };
    chunk(Json{{"role", "assistant"}, {"content", ""}}, nullptr);
    for (const auto& piece : chunks(text)) chunk(Json{{"content", piece}}, nullptr);
    chunk(Json::object(), "stop");
    lines.emplace_back("data: [DONE]");
    lines.emplace_back();
    return lines;
}

std::vector<std::string> claudeLines(const std::string& model, const std::string& text) {
    std::vector<std::string> lines;
    auto event = [&](const std::string& name, const Json& data) {
        lines.push_back("event: " + name);
        lines.push_back("data: " + data.dump());
        lines.emplace_back();
    };
    event("message_start", Json{{"type", "message_start"},
                                {"message", Json{{"id", "msg_devbackend"},
                                                 {"type", "message"},
                                                 {"role", "assistant"},
                                                 {"content", Json::array()},
                                                 {"model", model},
                                                 {"stop_reason", nullptr},
                                                 {"stop_sequence", nullptr},
                                                 {"usage", Json{{"input_tokens", 1}, {"output_tokens", 1}}}}}});
    event("content_block_start",
          Json{{"type", "content_block_start"}, {"index", 0}, {"content_block", Json{{"type", "text"}, {"text", ""}}}});
    event("ping", Json{{"type", "ping"}});
    for (const auto& piece : chunks(text))
        event("content_block_delta", Json{{"type", "content_block_delta"},
                                          {"index", 0},
                                          {"delta", Json{{"type", "text_delta"}, {"text", piece}}}});
    event("content_block_stop", Json{{"type", "content_block_stop"}, {"index", 0}});
    event("message_delta", Json{{"type", "message_delta"},
                                {"delta", Json{{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                                {"usage", Json{{"output_tokens", 1}}}});
    event("message_stop", Json{{"type", "message_stop"}});
    return lines;
}

std::vector<std::string> geminiLines(const std::string& text) {
    std::vector<std::string> lines;
    const auto pieces = chunks(text);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Json candidate;
        candidate["content"] = Json{{"parts", Json::array({Json{{"text", pieces[i]}}})}, {"role", "model"}};
        if (i + 1 == pieces.size()) candidate["finishReason"] = "STOP";
        candidate["index"] = 0;
        candidate["safetyRatings"] =
            Json::array({Json{{"category", "HARM_CATEGORY_SEXUALLY_EXPLICIT"}, {"probability", "NEGLIGIBLE"}},
                         Json{{"category", "HARM_CATEGORY_HATE_SPEECH"}, {"probability", "NEGLIGIBLE"}},
                         Json{{"category", "HARM_CATEGORY_HARASSMENT"}, {"probability", "NEGLIGIBLE"}},
                         Json{{"category", "HARM_CATEGORY_DANGEROUS_CONTENT"}, {"probability", "NEGLIGIBLE"}}});
        const Json element{{"candidates", Json::array({candidate})}};
        // The array is pretty-printed with two blanks, one member per line;
        // elements are separated by a line holding only a comma.
        std::string pretty = element.dump(2);
        std::size_t start = 0;
        bool first = true;
        while (start <= pretty.size()) {
            const std::size_t end = pretty.find('\n', start);
            std::string line = pretty.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (first && i == 0) line = "[" + line;
            first = false;
            lines.push_back(std::move(line));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        lines.emplace_back(i + 1 == pieces.size() ? "]" : ",");
    }
    if (pieces.empty()) lines.emplace_back("[]");
    return lines;
}

}  // namespace

StreamFormat streamFormatOf(const std::string& model) {
    const std::string m = lower(model);
    if (m == "gpt35" || m == "gpt4" || m == "groqmixtral" || m == "groqllma") return StreamFormat::OpenAi;
    if (m == "gemini") return StreamFormat::Gemini;
    return StreamFormat::Claude;
}

std::vector<std::string> providerStreamLines(StreamFormat format, const std::string& model, const std::string& text) {
    switch (format) {
    case StreamFormat::OpenAi: return openAiLines(model, text);
    case StreamFormat::Claude: return claudeLines(model, text);
    case StreamFormat::Gemini: return geminiLines(text);
    }
    return {};
}

namespace {

std::string trimmed(const std::string& text) {
    std::string q = text;
    while (!q.empty() && std::isspace(static_cast<unsigned char>(q.back()))) q.pop_back();
    std::size_t lead = 0;
    while (lead < q.size() && std::isspace(static_cast<unsigned char>(q[lead]))) ++lead;
    return q.substr(lead);
}

// The text the title and emoji prompts wrap: between "<opening>[" and the
// "]" before the instructions (the text itself may hold brackets).
std::optional<std::string> wrappedText(const std::string& prompt, const char* heading, const char* opening) {
    if (prompt.rfind(heading, 0) != 0) return std::nullopt;
    const std::size_t start = prompt.find(opening);
    const std::size_t end = prompt.rfind("]\n\nInstructions:");
    if (start == std::string::npos || end == std::string::npos || end < start + std::strlen(opening))
        return std::nullopt;
    return prompt.substr(start + std::strlen(opening), end - start - std::strlen(opening));
}

// A short title from a question: its first words within 32 bytes (whole
// UTF-8 characters), without closing punctuation.
std::string titleFor(const std::string& question) {
    std::string q = trimmed(question);
    for (char& c : q)
        if (c == '\n' || c == '\t') c = ' ';
    constexpr std::size_t kMax = 32;
    if (q.size() > kMax) {
        std::size_t cut = q.rfind(' ', kMax);
        if (cut == std::string::npos || cut == 0) {
            cut = kMax;
            while (cut > 0 && (static_cast<unsigned char>(q[cut]) & 0xC0) == 0x80) --cut;
        }
        q = q.substr(0, cut);
    }
    while (!q.empty() && std::strchr(" ?!.,:;", q.back())) q.pop_back();
    return q.empty() ? std::string("Development chat") : q;
}

}  // namespace

std::string answerFor(const std::string& question) {
    // The title and emoji requests wrap the user's first message in fixed
    // prompts; they get a title made of its first words and one emoji.
    if (auto text = wrappedText(question, "Title Generator for Chat-Based Content", "Input Content: ["))
        return titleFor(*text);
    if (wrappedText(question, "Prompt for Emoji Generation Based on Text Input", "Input Text: ["))
        return "\xF0\x9F\x92\xA1";
    std::string q = trimmed(question);
    if (q.size() > 200) {
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(q[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
        q = q.substr(0, cut) + "…";
    }
    return "This answer comes from the Orvina development backend, a local stand-in for the real service. "
           "You asked: \xE2\x80\x9C" +
           q + "\xE2\x80\x9D";
}

std::string transcriptFor(std::size_t audioBytes) {
    return "This transcript comes from the Orvina development backend, which heard " + std::to_string(audioBytes) +
           " bytes of audio.";
}

}  // namespace devbackend
