#include "provider_streams.h"

#include <algorithm>
#include <cctype>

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
        c["choices"] = Json::array({Json{{"index", 0}, {"delta", std::move(delta)}, {"logprobs", nullptr},
                                         {"finish_reason", std::move(finish)}}});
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
    event("message_start",
          Json{{"type", "message_start"},
               {"message", Json{{"id", "msg_devbackend"}, {"type", "message"}, {"role", "assistant"},
                                {"content", Json::array()}, {"model", model}, {"stop_reason", nullptr},
                                {"stop_sequence", nullptr}, {"usage", Json{{"input_tokens", 1}, {"output_tokens", 1}}}}}});
    event("content_block_start", Json{{"type", "content_block_start"}, {"index", 0},
                                      {"content_block", Json{{"type", "text"}, {"text", ""}}}});
    event("ping", Json{{"type", "ping"}});
    for (const auto& piece : chunks(text))
        event("content_block_delta", Json{{"type", "content_block_delta"}, {"index", 0},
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
        candidate["safetyRatings"] = Json::array(
            {Json{{"category", "HARM_CATEGORY_SEXUALLY_EXPLICIT"}, {"probability", "NEGLIGIBLE"}},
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

std::string answerFor(const std::string& question) {
    std::string q = question;
    while (!q.empty() && std::isspace(static_cast<unsigned char>(q.back()))) q.pop_back();
    std::size_t lead = 0;
    while (lead < q.size() && std::isspace(static_cast<unsigned char>(q[lead]))) ++lead;
    q = q.substr(lead);
    if (q.size() > 200) {
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(q[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
        q = q.substr(0, cut) + "…";
    }
    return "This answer comes from the Orvina development backend, a local stand-in for the real service. "
           "You asked: \xE2\x80\x9C" + q + "\xE2\x80\x9D";
}

}  // namespace devbackend
