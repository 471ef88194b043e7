#include "platform/json/bounded_json.h"

namespace orvina::platform::json {

namespace {
std::string named(std::string_view source) {
    return source.empty() ? std::string("the JSON text") : std::string(source);
}
}  // namespace

std::string checkBounds(std::string_view bytes, std::string_view source, const Limits& limits) {
    if (bytes.size() > limits.maxBytes)
        return named(source) + " is too large (" + std::to_string(bytes.size()) + " bytes, the limit is " +
               std::to_string(limits.maxBytes) + ")";
    // Brackets outside strings are the structure of a valid text; an invalid
    // one is refused by the parser anyway, so counting them is enough here.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > limits.maxDepth)
                return named(source) + " is nested deeper than " + std::to_string(limits.maxDepth) +
                       " levels (at byte " + std::to_string(i) + ")";
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return {};
}

std::string parseErrorText(std::string_view source, std::size_t byte, bool badUtf8) {
    return named(source) + (badUtf8 ? " is not valid UTF-8" : " is not valid JSON") + " (at byte " +
           std::to_string(byte) + ")";
}

std::string numberRangeErrorText(std::string_view source, std::size_t byte) {
    return named(source) + " is not readable JSON: a number is out of range (at byte " + std::to_string(byte) + ")";
}

std::string readErrorText(std::string_view source, std::size_t byte, std::string_view what) {
    // nlohmann's message names the token it failed on, which may be part of
    // the text: only its kind goes into the error.
    const std::string_view kind = what.substr(0, what.find(']') == std::string_view::npos ? 0 : what.find(']') + 1);
    return named(source) + " is not readable JSON" + (kind.empty() ? std::string() : " " + std::string(kind)) +
           " (at byte " + std::to_string(byte) + ")";
}

}  // namespace orvina::platform::json
