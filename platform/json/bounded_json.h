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
// Text for a number no value type can hold (1e999), at the given byte offset.
std::string numberRangeErrorText(std::string_view source, std::size_t byte);
// Text for any other failure while reading.
std::string readErrorText(std::string_view source, std::size_t byte, std::string_view what);

namespace detail {
// Builds the value as nlohmann's own reader does, but records where and why
// the text failed instead of throwing (a number out of range throws a
// different exception from a syntax error, and carries no offset).
template <class Json>
class Builder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit Builder(Json& root) : nlohmann::detail::json_sax_dom_parser<Json>(root, false) {}
    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception& e) {
        failed = true;
        byte = position;
        id = e.id;
        what = e.what();
        return false;
    }
    bool failed = false;
    std::size_t byte = 0;
    int id = 0;
    std::string what;
};
}  // namespace detail

// Reads one JSON text (nothing but white space after it). Never throws: every
// failure is the result's error.
template <class Json = nlohmann::ordered_json>
Result<Json> readAs(std::string_view bytes, std::string_view source, const Limits& limits = {}) {
    Result<Json> out;
    out.error = checkBounds(bytes, source, limits);
    if (!out.error.empty()) return out;
    Json value;
    detail::Builder<Json> builder(value);
    try {
        Json::sax_parse(bytes.begin(), bytes.end(), &builder);
    } catch (const std::exception& e) {
        out.error = readErrorText(source, builder.byte, e.what());
        return out;
    }
    if (!builder.failed) {
        out.value = std::move(value);
    } else if (builder.id == 406) {
        out.error = numberRangeErrorText(source, builder.byte);
    } else {
        out.error = parseErrorText(source, builder.byte, builder.what.find("UTF-8") != std::string::npos);
    }
    return out;
}

// The app's JSON type (keys kept in their order).
inline Result<nlohmann::ordered_json> read(std::string_view bytes, std::string_view source, const Limits& limits = {}) {
    return readAs<nlohmann::ordered_json>(bytes, source, limits);
}

}  // namespace orvina::platform::json
