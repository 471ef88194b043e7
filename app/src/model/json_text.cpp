#include "src/model/json_text.h"

#include "platform/json/bounded_json.h"

namespace orvina {

std::string jsonString(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    return out;
}

QString fromJsonString(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<Json> readOutsideJson(std::string_view utf8, std::string_view source, QString* error) {
    auto read = platform::json::read(utf8, source);
    if (!read && error) *error = QString::fromStdString(read.error);
    return std::move(read.value);
}

std::optional<Json> readOutsideJson(const QString& text, std::string_view source, QString* error) {
    return readOutsideJson(jsonString(text), source, error);
}

QString compactJsonText(const Json& value) {
    // The replace handler is a second guard: strings built by jsonString are
    // already valid UTF-8.
    return fromJsonString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {
[[noreturn]] void fail(const char* key, const char* what) {
    throw JsonRecordError(std::string("\"") + key + "\" " + what);
}
}  // namespace

const Json& requiredValue(const Json& object, const char* key) {
    if (!object.is_object()) throw JsonRecordError(std::string("not an object where \"") + key + "\" was expected");
    auto it = object.find(key);
    if (it == object.end()) fail(key, "is missing");
    if (it->is_null()) fail(key, "is null");
    return *it;
}

QString requiredString(const Json& object, const char* key) {
    const Json& v = requiredValue(object, key);
    if (!v.is_string()) fail(key, "is not a text");
    return fromJsonString(v.get_ref<const std::string&>());
}

bool requiredBool(const Json& object, const char* key) {
    const Json& v = requiredValue(object, key);
    if (!v.is_boolean()) fail(key, "is not a boolean");
    return v.get<bool>();
}

std::optional<std::int64_t> jsonInteger(const Json& value) {
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::int64_t requiredInt(const Json& object, const char* key) {
    auto n = jsonInteger(requiredValue(object, key));
    if (!n) fail(key, "is not a whole number");
    return *n;
}

const Json& requiredObject(const Json& object, const char* key) {
    const Json& v = requiredValue(object, key);
    if (!v.is_object()) fail(key, "is not an object");
    return v;
}

const Json& requiredArray(const Json& object, const char* key) {
    const Json& v = requiredValue(object, key);
    if (!v.is_array()) fail(key, "is not an array");
    return v;
}

std::int64_t optionalInt(const Json& object, const char* key, std::int64_t fallback) {
    if (!object.is_object()) throw JsonRecordError(std::string("not an object where \"") + key + "\" was expected");
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    auto n = jsonInteger(*it);
    if (!n) fail(key, "is not a whole number");
    return *n;
}

}  // namespace orvina
