#include "platform_list.h"

#include <nlohmann/json.hpp>

#include <string_view>

#include "platform/json/bounded_json.h"

namespace orvina::host {

namespace {

using nlohmann::ordered_json;

struct Refused {};

QString text(const ordered_json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) throw Refused{};
    return QString::fromStdString(it->get<std::string>());
}

std::int64_t integer(const ordered_json& object, const char* key) {
    auto it = object.find(key);
    // A whole number that fits; 1.5 or a string is refused as the decoder would.
    if (it == object.end() || !(it->is_number_integer())) throw Refused{};
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) throw Refused{};
    return it->get<std::int64_t>();
}

PlatformModelElement entryOf(const ordered_json& o) {
    if (!o.is_object()) throw Refused{};
    PlatformModelElement e;
    e.id = integer(o, "ID");
    e.platform = text(o, "Platform");
    e.type = text(o, "Type");
    e.platformId = text(o, "PlatformId");
    e.websiteURL = text(o, "WebsiteUrl");
    e.category = text(o, "Category");
    e.tags = text(o, "Tags");
    struct Button {
        const char* key;
        QString* title;
        QString* tooltip;
        QString* action;
        QString* actionType;
    };
    const Button buttons[] = {
        {"First", &e.firstButton, &e.firstButtonTooltip, &e.firstButtonAction, &e.firstButtonActionType},
        {"Second", &e.secondButton, &e.secondButtonTooltip, &e.secondButtonAction, &e.secondButtonActionType},
        {"Third", &e.thirdButton, &e.thirdButtonTooltip, &e.thirdButtonAction, &e.thirdButtonActionType},
        {"Forth", &e.forthButton, &e.forthButtonTooltip, &e.forthButtonAction, &e.forthButtonActionType},
        {"Fifth", &e.fifthButton, &e.fifthButtonTooltip, &e.fifthButtonAction, &e.fifthButtonActionType},
        {"Sixth", &e.sixthButton, &e.sixthButtonTooltip, &e.sixthButtonAction, &e.sixthButtonActionType},
    };
    for (const Button& b : buttons) {
        const std::string stem = std::string(b.key) + "Button";
        *b.title = text(o, stem.c_str());
        *b.tooltip = text(o, (stem + "Tooltip").c_str());
        *b.action = text(o, (stem + "Action").c_str());
        *b.actionType = text(o, (stem + "ActionType").c_str());
    }
    return e;
}

}  // namespace

std::optional<PlatformList> decodePlatformList(const QByteArray& body) {
    auto read = platform::json::readAs<ordered_json>(
        std::string_view(body.constData(), static_cast<std::size_t>(body.size())), "the platform list");
    if (!read || !read.value->is_array()) return std::nullopt;
    PlatformList out;
    out.reserve(read.value->size());
    try {
        for (const ordered_json& o : *read.value) out.push_back(entryOf(o));
    } catch (const Refused&) {
        return std::nullopt;
    }
    return out;
}

}  // namespace orvina::host
