#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvina {

using Json = nlohmann::ordered_json;

// A JSON value that a record reader could not accept. The message names the
// key that failed, never its value (the values are the user's data).
class JsonRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// UTF-8 form of a text for JSON. A UTF-16 unit that is not part of a valid
// pair (a lone surrogate) becomes U+FFFD, so writing JSON never fails on text.
std::string jsonString(const QString& text);
QString fromJsonString(const std::string& utf8);

// Reads JSON that came from outside (an answer, a stored text) through the
// bounded reader: nothing when it is too large, nested too deep or not JSON;
// error, when given, then receives why (naming source, never the text).
std::optional<Json> readOutsideJson(std::string_view utf8, std::string_view source, QString* error = nullptr);
std::optional<Json> readOutsideJson(const QString& text, std::string_view source, QString* error = nullptr);

// The compact text of a JSON value, keys in the value's own order.
QString compactJsonText(const Json& value);

// Strict readers of one key of a JSON object; each throws JsonRecordError
// when the key is missing, null or of another kind.
const Json& requiredValue(const Json& object, const char* key);
QString requiredString(const Json& object, const char* key);
bool requiredBool(const Json& object, const char* key);
// A JSON integer (3, not 3.0) that fits 64 bits.
std::int64_t requiredInt(const Json& object, const char* key);
const Json& requiredObject(const Json& object, const char* key);
const Json& requiredArray(const Json& object, const char* key);
// An optional integer: absent or null gives the fallback.
std::int64_t optionalInt(const Json& object, const char* key, std::int64_t fallback);
std::optional<std::int64_t> jsonInteger(const Json& value);

// A JSON array of each element's toJson(), in list order; elements may be
// records or pointers to records.
template <class List>
Json jsonArrayOf(const List& list) {
    Json array = Json::array();
    for (const auto& element : list) {
        if constexpr (requires { element->toJson(); })
            array.push_back(element->toJson());
        else
            array.push_back(element.toJson());
    }
    return array;
}

}  // namespace orvina
