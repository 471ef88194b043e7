#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The one reader of JSON that comes from outside the process: HTTP answers,
// stream lines, stored JSON texts and the development backend's requests.
// Size and nesting are checked on the raw bytes before any value is built,
// so a hostile text is a clear error, never a stack overflow or a huge
// allocation. Needs nlohmann only (no Qt), so the development backend uses it
// as well.
namespace orvina::platform::json {

inline constexpr std::size_t kMaxDepth = 256;
inline constexpr std::size_t kMaxBytes = std::size_t{32} * 1024 * 1024;

struct Limits {
    std::size_t maxDepth = kMaxDepth;  // arrays and objects open at once
    std::size_t maxBytes = kMaxBytes;
};

// The value read, or the error. The error names the source ("the service's
// answer is nested deeper than 256 levels (at byte 12)") and a byte offset,
// never the text itself.
template <class Json>
struct Result {
    std::optional<Json> value;
    std::string error;
    explicit operator bool() const { return value.has_value(); }
};

// Checks the size and the nesting depth of the text without building
// anything. Gives an empty string when both are within the limits, the
// error text otherwise.
std::string checkBounds(std::string_view bytes, std::string_view source, const Limits& limits = {});

// Text for a parser failure at the given byte offset.
std::string parseErrorText(std::string_view source, std::size_t byte, bool badUtf8);

// Reads one JSON text (nothing but white space after it).
template <class Json = nlohmann::ordered_json>
Result<Json> readAs(std::string_view bytes, std::string_view source, const Limits& limits = {}) {
    Result<Json> out;
    out.error = checkBounds(bytes, source, limits);
    if (!out.error.empty()) return out;
    try {
        out.value = Json::parse(bytes.begin(), bytes.end());
    } catch (const typename Json::parse_error& e) {
        const std::string_view what = e.what();
        out.error = parseErrorText(source, e.byte, what.find("UTF-8") != std::string_view::npos);
    }
    return out;
}

// The app's JSON type (keys kept in their order).
inline Result<nlohmann::ordered_json> read(std::string_view bytes, std::string_view source,
                                           const Limits& limits = {}) {
    return readAs<nlohmann::ordered_json>(bytes, source, limits);
}

}  // namespace orvina::platform::json
