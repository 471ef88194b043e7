#include "src/services/ai/gemini_models.h"

#include "src/services/ai/json_read.h"

namespace orvina::gemini {

using namespace jsonread;

const EnumValues<Category>& categoryValues() {
    static const EnumValues<Category> values({
        {"HARM_CATEGORY_DANGEROUS_CONTENT", Category::HARM_CATEGORY_DANGEROUS_CONTENT},
        {"HARM_CATEGORY_HARASSMENT", Category::HARM_CATEGORY_HARASSMENT},
        {"HARM_CATEGORY_HATE_SPEECH", Category::HARM_CATEGORY_HATE_SPEECH},
        {"HARM_CATEGORY_SEXUALLY_EXPLICIT", Category::HARM_CATEGORY_SEXUALLY_EXPLICIT},
    });
    return values;
}

const EnumValues<Probability>& probabilityValues() {
    static const EnumValues<Probability> values({{"NEGLIGIBLE", Probability::NEGLIGIBLE}});
    return values;
}

namespace {

template <class T>
std::optional<T> lookUp(const EnumValues<T>& values, const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    auto it = values.map.find(v->get_ref<const std::string&>());
    if (it == values.map.end()) return std::nullopt;
    return it->second;
}

template <class T>
Json reverseText(const EnumValues<T>& values, const std::optional<T>& value) {
    if (!value) return nullptr;
    return values.reverse().at(*value);
}

Json optionalJson(const std::optional<QString>& text) {
    if (!text) return nullptr;
    return text->toStdString();
}

// Each list element read by its record's fromJson; any unreadable element fails the list.
template <class T>
QList<T> readList(const Json& object, const char* key) {
    QList<T> out;
    if (const Json* list = optionalArray(object, key)) {
        for (const Json& item : *list) {
            auto read = T::fromJson(item);
            if (!read) fail(key, "element unreadable");
            out.push_back(std::move(*read));
        }
    }
    return out;
}

template <class T>
Json writeList(const QList<T>& list) {
    Json out = Json::array();
    for (const T& item : list) out.push_back(item.toJson());
    return out;
}

template <class Read>
auto readObject(const Json& json, Read read) {
    return readOrNothing([&] {
        if (!json.is_object()) fail("element", "not an object");
        return read();
    });
}

}  // namespace

std::optional<SafetyRating> SafetyRating::fromJson(const Json& json) {
    return readObject(json, [&] {
        return SafetyRating{lookUp(categoryValues(), json, "category"),
                            lookUp(probabilityValues(), json, "probability")};
    });
}

Json SafetyRating::toJson() const {
    return Json{{"category", reverseText(categoryValues(), category)},
                {"probability", reverseText(probabilityValues(), probability)}};
}

std::optional<Part> Part::fromJson(const Json& json) {
    return readObject(json, [&] { return Part{optionalString(json, "text")}; });
}

Json Part::toJson() const { return Json{{"text", optionalJson(text)}}; }

std::optional<Content> Content::fromJson(const Json& json) {
    return readObject(json, [&] { return Content{readList<Part>(json, "parts"), optionalString(json, "role")}; });
}

Json Content::toJson() const { return Json{{"parts", writeList(parts)}, {"role", optionalJson(role)}}; }

std::optional<Candidate> Candidate::fromJson(const Json& json) {
    return readObject(json, [&] {
        Candidate candidate;
        if (const Json* content = member(json, "content")) {
            auto read = Content::fromJson(*content);
            if (!read) fail("content", "unreadable");
            candidate.content = std::move(*read);
        }
        candidate.finishReason = optionalString(json, "finishReason");
        candidate.index = optionalInt(json, "index");
        candidate.safetyRatings = readList<SafetyRating>(json, "safetyRatings");
        return candidate;
    });
}

Json Candidate::toJson() const {
    return Json{{"content", content ? content->toJson() : Json(nullptr)},
                {"finishReason", optionalJson(finishReason)},
                {"index", index ? Json(*index) : Json(nullptr)},
                {"safetyRatings", writeList(safetyRatings)}};
}

}  // namespace orvina::gemini
