#include <gtest/gtest.h>

#include "engine/channel_payloads.h"
#include "engine/channel_protocol.h"
#include "src/utils/channels/button_action_channel_method.h"
#include "src/utils/channels/window_operation_channel_method.h"
#include "tests/host/fake_host_platform.h"

using namespace orvina;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;

namespace {

std::string nameOf(const channels::ChannelMethod& call) {
    return std::string(call.channel.data()) + ' ' + std::string(call.method.data());
}

// The host's handlers, as its launch installs them on the engine, over fake
// desktop layers: a method without a handler (or a channel without one) is
// answered as not implemented.
TEST(ChannelProtocol, EveryCallTheLibrarySendsHasAHostHandler) {
    test::FakeHostEnvironment env;
    env.launch();
    for (const channels::ChannelMethod& call : channels::kSentByLibrary) {
        SCOPED_TRACE(nameOf(call));
        const std::optional<engine::MethodResponse> got = env.call(call.channel, call.method);
        EXPECT_FALSE(got && got->isNotImplemented());
    }
    // The check itself tells a missing handler.
    const std::optional<engine::MethodResponse> unknown = env.call(channels::kAuth, QString(channels::kLogout) + u'x');
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->isNotImplemented());
}

// The library receives on two channels, and answers every call there with
// null: what tells a handled method is its handler's table.
TEST(ChannelProtocol, EveryCallTheHostSendsHasALibraryHandler) {
    auto handled = [](const channels::ChannelMethod& call) {
        if (call.channel == channels::kWindowOperation) return WindowOperationChannelMethod::handles(call.method);
        if (call.channel == channels::kButtonAction) return ButtonActionChannelMethod::handles(call.method);
        return false;
    };
    for (const channels::ChannelMethod& call : channels::kSentByHost) {
        SCOPED_TRACE(nameOf(call));
        EXPECT_TRUE(handled(call));
    }
    EXPECT_FALSE(handled({channels::kWindowOperation, channels::kHideWindow}));
    EXPECT_FALSE(handled({channels::kDataTransfer, channels::kSetInlineData}));
}

// One payload row: what the sender's encode gives beside the wire form
// written out (none for a row of what only a malformed sender could send),
// and whether the receiver's decode of that wire form is the value meant.
struct PayloadRow {
    std::string name;
    std::optional<Value> encoded;
    Value wire;
    bool decodesAsMeant;
};

// A payload a sender builds: it encodes as exactly `wire`, and decoding that
// gives the payload back.
template <class Payload>
PayloadRow sent(std::string name, const Payload& payload, Value wire) {
    const bool back = Payload::decode(wire) == payload;
    return {std::move(name), payload.encode(), std::move(wire), back};
}

// A wire form no sender builds: it decodes as `meant` (nothing where the
// receiver leaves the call alone).
template <class Payload, class Meant>
PayloadRow received(std::string name, Value wire, const Meant& meant) {
    const bool as = Payload::decode(wire) == meant;
    return {std::move(name), std::nullopt, std::move(wire), as};
}

void checkRows(const std::vector<PayloadRow>& rows) {
    for (const PayloadRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.encoded) {
            EXPECT_EQ(*row.encoded, row.wire);
        }
        EXPECT_TRUE(row.decodesAsMeant);
    }
}

// The host's calls and answers, as its senders encode them and the
// library's handlers decode them.
TEST(ChannelProtocol, HostToLibraryPayloadsKeepTheirWireForm) {
    using namespace channels;
    const std::optional<ButtonActionArgs> noButtonAction;
    const std::optional<PermissionAnswer> noPermission;
    checkRows({
        sent("setInlineData", SetInlineDataArgs{"Hello world", "world", ""}, ValueList{"Hello world", "world", ""}),
        sent("setInlineData, absent texts", SetInlineDataArgs{std::nullopt, "sel", std::nullopt},
             ValueList{Value(), "sel", Value()}),
        received<SetInlineDataArgs>("setInlineData, short list and a number", ValueList{3, "sel"},
                                    SetInlineDataArgs{std::nullopt, "sel", std::nullopt}),
        received<SetInlineDataArgs>("setInlineData, not a list", Value("text"), SetInlineDataArgs{}),

        sent("spotWindow/test", SpotWindowTestArgs{"tavo/inline data returned"},
             ValueList{"tavo/inline data returned"}),
        received<SpotWindowTestArgs>("spotWindow/test, null", Value(), SpotWindowTestArgs{}),
        sent("hotkeyRegisterRefreshAppSide", HotkeyRegisterRefreshAppSideArgs{}, ValueList{}),

        sent("buttonAction", ButtonActionArgs{"p0", "Summarize", "Summary", "platform-1", "the selection"},
             ValueList{"p0", "Summarize", "Summary", "platform-1", "the selection"}),
        sent("buttonAction, the prompt menu's choice", ButtonActionArgs{"customPrompt", "typed", "", "", ""},
             ValueList{"customPrompt", "typed", "", "", ""}),
        received<ButtonActionArgs>("buttonAction, four texts", ValueList{"a", "b", "c", "d"}, noButtonAction),
        received<ButtonActionArgs>("buttonAction, fifth not a text", ValueList{"a", "b", "c", "d", Value()},
                                   noButtonAction),
        received<ButtonActionArgs>("buttonAction, a map", ValueMap{{"selectedText", "x"}}, noButtonAction),
        received<ButtonActionArgs>("buttonAction, other items not texts, one more item",
                                   ValueList{1, Value(), true, ValueList{}, "sel", "extra"},
                                   ButtonActionArgs{"", "", "", "", "sel"}),

        sent("selected text", SelectedTextAnswer{"  picked "}, Value("  picked ")),
        sent("selected text, empty", SelectedTextAnswer{""}, Value("")),
        sent("selected text, none", SelectedTextAnswer{}, Value()),
        received<SelectedTextAnswer>("selected text, a number", Value(4), SelectedTextAnswer{}),

        sent("permission granted", PermissionAnswer{true}, Value(true)),
        sent("permission refused", PermissionAnswer{false}, Value(false)),
        received<PermissionAnswer>("permission, null", Value(), noPermission),
        received<PermissionAnswer>("permission, a number", Value(1), noPermission),
    });
}

// The library's calls, as its senders encode them and the host's handlers
// decode them.
TEST(ChannelProtocol, LibraryToHostPayloadsKeepTheirWireForm) {
    using namespace channels;
    const std::optional<SendDataToHostArgs> noPrompts;
    const std::optional<SendMenuBarDatasArgs> noLabels;
    const std::optional<SetInlineDataToTextFieldArgs> noRequest;
    checkRows({
        sent("sendDataToHost", SendDataToHostArgs{"[{\"id\":1}]"}, ValueMap{{"json", "[{\"id\":1}]"}}),
        received<SendDataToHostArgs>("sendDataToHost, json not a text", ValueMap{{"json", 5}}, noPrompts),
        received<SendDataToHostArgs>("sendDataToHost, no json", ValueMap{{"other", "[]"}}, noPrompts),
        received<SendDataToHostArgs>("sendDataToHost, a bare text", Value("[]"), noPrompts),

        sent("sendMenuBarDatas", SendMenuBarDatasArgs{"Ctrl+O", "Ctrl+K", "Ctrl+V"},
             ValueMap{{"openOrvina", "Ctrl+O"}, {"quickChat", "Ctrl+K"}, {"quickVoice", "Ctrl+V"}}),
        sent("sendMenuBarDatas, absent labels", SendMenuBarDatasArgs{std::nullopt, "Ctrl+K", std::nullopt},
             ValueMap{{"openOrvina", Value()}, {"quickChat", "Ctrl+K"}, {"quickVoice", Value()}}),
        received<SendMenuBarDatasArgs>("sendMenuBarDatas, a number and a missing key",
                                       ValueMap{{"quickChat", "k"}, {"openOrvina", 4}},
                                       SendMenuBarDatasArgs{std::nullopt, "k", std::nullopt}),
        received<SendMenuBarDatasArgs>("sendMenuBarDatas, a list", ValueList{"x", "y", "z"}, noLabels),

        sent("setInlineDataToTextField", SetInlineDataToTextFieldArgs{"answer"}, ValueMap{{"requestText", "answer"}}),
        sent("setInlineDataToTextField, empty", SetInlineDataToTextFieldArgs{""}, ValueMap{{"requestText", ""}}),
        received<SetInlineDataToTextFieldArgs>("setInlineDataToTextField, text not a string",
                                               ValueMap{{"requestText", 3}}, SetInlineDataToTextFieldArgs{""}),
        received<SetInlineDataToTextFieldArgs>("setInlineDataToTextField, no text", ValueMap{{"other", "x"}},
                                               SetInlineDataToTextFieldArgs{""}),
        received<SetInlineDataToTextFieldArgs>("setInlineDataToTextField, null", Value(), noRequest),
    });
}

}  // namespace
