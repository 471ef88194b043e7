#include "engine/channel_payloads.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "platform/json/bounded_json.h"

namespace orvina::channels {

using engine::Value;
using engine::ValueList;
using engine::ValueMap;

namespace {

Value optionalText(const std::optional<QString>& text) { return text ? Value(*text) : Value(); }

std::optional<QString> textOrAbsent(const Value& value) {
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

}  // namespace

Value SetInlineDataArgs::encode() const {
    return ValueList{optionalText(fieldText), optionalText(selectedText), optionalText(requestText)};
}

SetInlineDataArgs SetInlineDataArgs::decode(const Value& arguments) {
    return {textOrAbsent(arguments.at(0)), textOrAbsent(arguments.at(1)), textOrAbsent(arguments.at(2))};
}

Value SpotWindowTestArgs::encode() const { return ValueList{note}; }

SpotWindowTestArgs SpotWindowTestArgs::decode(const Value& arguments) { return {arguments.at(0).toString()}; }

Value HotkeyRegisterRefreshAppSideArgs::encode() const { return ValueList{}; }

HotkeyRegisterRefreshAppSideArgs HotkeyRegisterRefreshAppSideArgs::decode(const Value&) { return {}; }

Value SelectedTextAnswer::encode() const { return optionalText(text); }

SelectedTextAnswer SelectedTextAnswer::decode(const Value& answer) { return {textOrAbsent(answer)}; }

Value ButtonActionArgs::encode() const { return ValueList{action, actionType, buttonTitle, platformId, selectedText}; }

std::optional<ButtonActionArgs> ButtonActionArgs::decode(const Value& arguments) {
    const Value& selected = arguments.at(4);
    if (!selected.isString()) return std::nullopt;
    return ButtonActionArgs{arguments.at(0).toString(), arguments.at(1).toString(), arguments.at(2).toString(),
                            arguments.at(3).toString(), selected.toString()};
}

Value SendDataToHostArgs::encode() const { return ValueMap{{QStringLiteral("json"), json}}; }

std::optional<SendDataToHostArgs> SendDataToHostArgs::decode(const Value& arguments) {
    const Value& json = arguments[QStringLiteral("json")];
    if (!json.isString()) return std::nullopt;
    return SendDataToHostArgs{json.toString()};
}

Value SendMenuBarDatasArgs::encode() const {
    return ValueMap{{QStringLiteral("openOrvina"), optionalText(openOrvina)},
                    {QStringLiteral("quickChat"), optionalText(quickChat)},
                    {QStringLiteral("quickVoice"), optionalText(quickVoice)}};
}

namespace {

using Json = nlohmann::ordered_json;

// UTF-8 for JSON: an unpaired surrogate becomes U+FFFD (toUtf8 alone would
// write "?").
std::string utf8Of(const QString& text) {
    QString clean;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            clean += c;
            clean += text[++i];
        } else {
            clean += c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c;
        }
    }
    return clean.toStdString();
}

struct Refused {
    QString description;
};

QString textAt(const Json& object, const char* key, std::size_t index) {
    auto it = object.find(key);
    if (it == object.end())
        throw Refused{QStringLiteral("element %1: missing key \"%2\"").arg(index).arg(QLatin1String(key))};
    if (!it->is_string())
        throw Refused{QStringLiteral("element %1: \"%2\" is not a string").arg(index).arg(QLatin1String(key))};
    return QString::fromStdString(it->get<std::string>());
}

PromptListEntry entryOf(const Json& object, std::size_t index) {
    if (!object.is_object()) throw Refused{QStringLiteral("element %1 is not an object").arg(index)};
    PromptListEntry e{textAt(object, "promptCategory", index),   textAt(object, "promptTitle", index),
                      textAt(object, "promptText", index),       textAt(object, "promptExample", index),
                      textAt(object, "promptCreativity", index), textAt(object, "promptAiModel", index),
                      textAt(object, "promptHotkey", index),     textAt(object, "promptInlineCall", index),
                      textAt(object, "promptId", index),         std::nullopt};
    auto pinned = object.find("isPinned");
    if (pinned != object.end() && !pinned->is_null()) {
        if (!pinned->is_boolean())
            throw Refused{QStringLiteral("element %1: \"isPinned\" is not a boolean").arg(index)};
        e.isPinned = pinned->get<bool>();
    }
    return e;
}

}  // namespace

QString PromptListPayload::toJson() const {
    Json list = Json::array();
    for (const PromptListEntry& e : prompts) {
        Json j = Json::object();
        j["promptCategory"] = utf8Of(e.promptCategory);
        j["promptTitle"] = utf8Of(e.promptTitle);
        j["promptText"] = utf8Of(e.promptText);
        j["promptExample"] = utf8Of(e.promptExample);
        j["promptCreativity"] = utf8Of(e.promptCreativity);
        j["promptAiModel"] = utf8Of(e.promptAiModel);
        j["promptHotkey"] = utf8Of(e.promptHotkey);
        j["promptInlineCall"] = utf8Of(e.promptInlineCall);
        j["promptId"] = utf8Of(e.promptId);
        j["isPinned"] = e.isPinned.value_or(false);
        list.push_back(std::move(j));
    }
    return QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::variant<PromptListPayload, PromptListNull, PromptListError> PromptListPayload::fromJson(const QByteArray& utf8) {
    auto read = platform::json::readAs<Json>(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), "the data");
    if (!read) return PromptListError{QString::fromStdString(read.error)};
    const Json& doc = *read.value;
    if (doc.is_null()) return PromptListNull{};
    if (!doc.is_array()) return PromptListError{QStringLiteral("expected an array of prompts or null")};
    PromptListPayload out;
    out.prompts.reserve(doc.size());
    try {
        for (std::size_t i = 0; i < doc.size(); ++i) out.prompts.push_back(entryOf(doc[i], i));
    } catch (const Refused& r) {
        return PromptListError{r.description};
    }
    return out;
}

std::optional<SendMenuBarDatasArgs> SendMenuBarDatasArgs::decode(const Value& arguments) {
    if (!arguments.isMap()) return std::nullopt;
    return SendMenuBarDatasArgs{textOrAbsent(arguments[QStringLiteral("openOrvina")]),
                                textOrAbsent(arguments[QStringLiteral("quickChat")]),
                                textOrAbsent(arguments[QStringLiteral("quickVoice")])};
}

Value SetInlineDataToTextFieldArgs::encode() const { return ValueMap{{QStringLiteral("requestText"), requestText}}; }

std::optional<SetInlineDataToTextFieldArgs> SetInlineDataToTextFieldArgs::decode(const Value& arguments) {
    if (!arguments.isMap()) return std::nullopt;
    return SetInlineDataToTextFieldArgs{arguments[QStringLiteral("requestText")].toString()};
}

Value PermissionAnswer::encode() const { return granted; }

std::optional<PermissionAnswer> PermissionAnswer::decode(const Value& answer) {
    if (!answer.isBool()) return std::nullopt;
    return PermissionAnswer{answer.toBool()};
}

}  // namespace orvina::channels
