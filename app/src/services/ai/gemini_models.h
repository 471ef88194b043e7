#pragma once

// Records of the Gemini-style streamed answer: each element of the streamed
// array holds a list of candidates; the first candidate's first content part
// carries the text. fromJson reads a decoded JSON object and gives nothing
// when a member has the wrong kind; toJson writes the same keys back, in
// order, with null for what is absent. The records live in orvina::gemini so
// their short names stay clear of the other records of the library.

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orvina::gemini {

enum class Category {
    HARM_CATEGORY_DANGEROUS_CONTENT,
    HARM_CATEGORY_HARASSMENT,
    HARM_CATEGORY_HATE_SPEECH,
    HARM_CATEGORY_SEXUALLY_EXPLICIT,
};

enum class Probability { NEGLIGIBLE };

// A map from JSON text to enumeration value; reverse() is the map back, built
// at its first use and kept.
template <class T>
class EnumValues {
public:
    explicit EnumValues(std::map<std::string, T> map) : map(std::move(map)) {}

    const std::map<std::string, T> map;

    const std::map<T, std::string>& reverse() const {
        std::call_once(_reverseBuilt, [this] {
            for (const auto& [text, value] : map) _reverse.emplace(value, text);
        });
        return _reverse;
    }

private:
    mutable std::once_flag _reverseBuilt;
    mutable std::map<T, std::string> _reverse;
};

const EnumValues<Category>& categoryValues();
const EnumValues<Probability>& probabilityValues();

// One safety rating. A category or probability outside the tables above is
// read as nothing rather than failing: the ratings are never used, and real
// answers carry values (LOW, MEDIUM, newer categories) beyond the tables.
struct SafetyRating {
    std::optional<Category> category;
    std::optional<Probability> probability;

    static std::optional<SafetyRating> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;  // {"category", "probability"}
    bool operator==(const SafetyRating&) const = default;
};

struct Part {
    std::optional<QString> text;

    static std::optional<Part> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;  // {"text"}
    bool operator==(const Part&) const = default;
};

struct Content {
    QList<Part> parts;  // empty when absent
    std::optional<QString> role;

    static std::optional<Content> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;  // {"parts", "role"}
    bool operator==(const Content&) const = default;
};

struct Candidate {
    std::optional<Content> content;
    std::optional<QString> finishReason;
    std::optional<std::int64_t> index;
    QList<SafetyRating> safetyRatings;  // empty when absent

    static std::optional<Candidate> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;  // {"content", "finishReason", "index", "safetyRatings"}
    bool operator==(const Candidate&) const = default;
};

}  // namespace orvina::gemini
