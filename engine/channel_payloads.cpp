#include "engine/channel_payloads.h"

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
