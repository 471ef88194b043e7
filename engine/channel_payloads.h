#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

#include "engine/export.h"
#include "engine/value.h"

// What the calls of channel_protocol.h carry: for each method with arguments
// or an answer, one struct with the one encode (struct to wire value) and the
// one decode (wire value to struct) both sides use. A decode that can fail
// gives nothing for a payload its receiver does not act on; any other decode
// takes whatever arrives and reads an item of the wrong type as absent or
// empty, as its receiver does. Kept apart from the names so that list stays
// free of engine::Value and of the engine library.
namespace orvina::channels {

// --- kWindowOperation, host to library ------------------------------------------

// kSetInlineData: [fieldText, selectedText, requestText]. The host sends three
// texts (the third empty); an item that is not a text, or is missing, decodes
// as absent, and absent encodes as null.
struct ORVINA_ENGINE_API SetInlineDataArgs {
    std::optional<QString> fieldText;
    std::optional<QString> selectedText;
    std::optional<QString> requestText;

    engine::Value encode() const;
    static SetInlineDataArgs decode(const engine::Value& arguments);
    bool operator==(const SetInlineDataArgs&) const = default;
};

// kSpotWindowTest: [note]. The library reads nothing of it; a note that is
// not a text decodes as empty.
struct ORVINA_ENGINE_API SpotWindowTestArgs {
    QString note;

    engine::Value encode() const;
    static SpotWindowTestArgs decode(const engine::Value& arguments);
    bool operator==(const SpotWindowTestArgs&) const = default;
};

// kHotkeyRegisterRefreshAppSide: an empty list (not null). The library reads
// nothing of it.
struct ORVINA_ENGINE_API HotkeyRegisterRefreshAppSideArgs {
    engine::Value encode() const;
    static HotkeyRegisterRefreshAppSideArgs decode(const engine::Value& arguments);
    bool operator==(const HotkeyRegisterRefreshAppSideArgs&) const = default;
};

// --- kWindowOperation answers, host to library ----------------------------------

// The answer of kTextActionsDirectlyPrompts and kHasSelectedText: the
// selected text, or null. Anything but a text decodes as no text; a blank
// text stays a text here.
struct ORVINA_ENGINE_API SelectedTextAnswer {
    std::optional<QString> text;

    engine::Value encode() const;
    static SelectedTextAnswer decode(const engine::Value& answer);
    bool operator==(const SelectedTextAnswer&) const = default;
};

// --- kButtonAction, host to library ---------------------------------------------

// Every kButtonActionPrefix call: [action, actionType, buttonTitle,
// platformId, selectedText]. The selection bar sends its button's action,
// action type and title and the platform's ID; the prompt menu's choice
// sends the prompt's ID and text as action and actionType, and two empty
// texts. Without a text in the fifth place the call decodes as nothing; any
// other item that is not a text decodes as empty.
struct ORVINA_ENGINE_API ButtonActionArgs {
    QString action;
    QString actionType;
    QString buttonTitle;
    QString platformId;
    QString selectedText;

    engine::Value encode() const;
    static std::optional<ButtonActionArgs> decode(const engine::Value& arguments);
    bool operator==(const ButtonActionArgs&) const = default;
};

// --- kDataTransfer, library to host ---------------------------------------------

// kSendDataToHost: {json}. Anything but a map with a text under "json"
// decodes as nothing.
struct ORVINA_ENGINE_API SendDataToHostArgs {
    QString json;

    engine::Value encode() const;
    static std::optional<SendDataToHostArgs> decode(const engine::Value& arguments);
    bool operator==(const SendDataToHostArgs&) const = default;
};

// One saved prompt of kSendDataToHost's list, its enumerations by the raw
// names the library writes (the host matches them to its cases).
struct ORVINA_ENGINE_API PromptListEntry {
    QString promptCategory;
    QString promptTitle;
    QString promptText;
    QString promptExample;
    QString promptCreativity;
    QString promptAiModel;
    QString promptHotkey;  // the hotkey's JSON text, or "empty"
    QString promptInlineCall;
    QString promptId;
    std::optional<bool> isPinned;

    bool operator==(const PromptListEntry&) const = default;
};

// What a prompt list text decodes to besides a list: a JSON null, or the
// reason it was refused.
struct PromptListNull {};
struct PromptListError {
    QString description;
};

// The prompt list kSendDataToHost carries: one JSON text under "json", a
// compact array of objects with the keys of PromptListEntry in its order
// (isPinned written as false when unset).
struct ORVINA_ENGINE_API PromptListPayload {
    std::vector<PromptListEntry> prompts;

    QString toJson() const;
    engine::Value encode() const { return SendDataToHostArgs{toJson()}.encode(); }
    // Strict: every key but isPinned present with a text, isPinned absent,
    // null or a boolean; one bad element refuses the whole list. Other keys
    // are ignored. Reads UTF-8, so a text that is not is refused too.
    static std::variant<PromptListPayload, PromptListNull, PromptListError> fromJson(const QByteArray& utf8);
    bool operator==(const PromptListPayload&) const = default;
};

// kSendMenuBarDatas: {openOrvina, quickChat, quickVoice}, the tray entries'
// shortcut labels, each a text or null. Anything but a map decodes as
// nothing; in a map, a key that is missing or holds no text is absent.
struct ORVINA_ENGINE_API SendMenuBarDatasArgs {
    std::optional<QString> openOrvina;
    std::optional<QString> quickChat;
    std::optional<QString> quickVoice;

    engine::Value encode() const;
    static std::optional<SendMenuBarDatasArgs> decode(const engine::Value& arguments);
    bool operator==(const SendMenuBarDatasArgs&) const = default;
};

// kSetInlineDataToTextField: {requestText}, the text to write back. Anything
// but a map decodes as nothing; in a map, a missing or non-text requestText
// is empty.
struct ORVINA_ENGINE_API SetInlineDataToTextFieldArgs {
    QString requestText;

    engine::Value encode() const;
    static std::optional<SetInlineDataToTextFieldArgs> decode(const engine::Value& arguments);
    bool operator==(const SetInlineDataToTextFieldArgs&) const = default;
};

// --- kPermission answers, host to library ---------------------------------------

// The answer of the permission checks and requests: a boolean. Anything else
// decodes as nothing.
struct ORVINA_ENGINE_API PermissionAnswer {
    bool granted = false;

    engine::Value encode() const;
    static std::optional<PermissionAnswer> decode(const engine::Value& answer);
    bool operator==(const PermissionAnswer&) const = default;
};

}  // namespace orvina::channels
