#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

#include "engine/channel_payloads.h"
#include "engine/channel_protocol.h"
#include "src/base/host_channels.h"
#include "src/model/json_text.h"
#include "src/model/prompts/prompt_model.h"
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

// Every method of the protocol's list has its handler on the side the list
// names: the host's handlers, as its launch installs them on the engine over
// fake desktop layers (a method without one is answered as not
// implemented), and the library's handler tables.
TEST(ChannelProtocol, EveryMethodOfTheProtocolHasItsHandler) {
    auto libraryHandles = [](const channels::ChannelMethod& call) {
        if (call.channel == channels::kWindowOperation) return WindowOperationChannelMethod::handles(call.method);
        if (call.channel == channels::kButtonAction) return ButtonActionChannelMethod::handles(call.method);
        return false;
    };
    test::FakeHostEnvironment env;
    env.launch();
    for (const channels::ChannelMethod& call : channels::kMethods) {
        SCOPED_TRACE(nameOf(call));
        if (call.handledBy == channels::HandledBy::library) {
            EXPECT_TRUE(libraryHandles(call));
        } else {
            const std::optional<engine::MethodResponse> got = env.call(call.channel, call.method);
            EXPECT_FALSE(got && got->isNotImplemented());
        }
    }
    // The checks themselves tell a missing handler, on either side.
    const std::optional<engine::MethodResponse> unknown = env.call(channels::kAuth, QString(channels::kLogout) + u'x');
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->isNotImplemented());
    EXPECT_FALSE(libraryHandles({channels::kWindowOperation, channels::kHideWindow, channels::HandledBy::library}));
    EXPECT_FALSE(libraryHandles({channels::kDataTransfer, channels::kSetInlineData, channels::HandledBy::library}));
}

// Every method name the protocol header declares is in its list, so none
// escapes the handler check: the header's text is read for its names.
TEST(ChannelProtocol, EveryMethodNameOfTheHeaderIsListed) {
    QFile header(QStringLiteral(CHANNEL_PROTOCOL_HEADER));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(header.readAll());
    static const QRegularExpression declared(QStringLiteral(R"re(inline constexpr QLatin1String (k\w+)\{"([^"]*)"\})re"));
    QStringList names;
    for (auto it = declared.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(2);
        // Channel names and the selection bar's prefix are no methods.
        if (value.startsWith(QLatin1String("orvina/")) || value.endsWith(u'/')) continue;
        names << m.captured(1);
        const bool listed = std::any_of(std::begin(channels::kMethods), std::end(channels::kMethods),
                                        [&](const channels::ChannelMethod& c) { return c.method == value; });
        EXPECT_TRUE(listed) << m.captured(1).toStdString();
    }
    // The reading found the names (kHideWindow is one of them).
    EXPECT_GE(names.size(), 38);
    EXPECT_TRUE(names.contains(QStringLiteral("kHideWindow")));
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

// The prompt list on its whole road: the library's encoder and sender, the
// engine, the host's handler and decoder, into the list the prompt menu
// shows. Every case of each enumeration, the pinned flag set, cleared and
// unset, and texts JSON must escape arrive as they were sent; the text on the
// wire is byte for byte the one the library wrote before the list was a
// payload (its records' own toJson).
TEST(ChannelProtocol, PromptListRoundTripsFromTheLibrarysEncoderIntoTheHostsList) {
    struct Row {
        PromptCategory category;
        AICreativity creativity;
        AIModel model;
        std::optional<bool> pinned;
        host::PromptCategory hostCategory;
        host::AICreativity hostCreativity;
        host::AIModel hostModel;
        bool hostPinned;
    };
    const Row rows[] = {
        {PromptCategory::orvina, AICreativity::determinist, AIModel::gpt35, true, host::PromptCategory::orvina,
         host::AICreativity::determinist, host::AIModel::gpt35, true},
        {PromptCategory::user, AICreativity::medium, AIModel::claudeHaiku, false, host::PromptCategory::user,
         host::AICreativity::medium, host::AIModel::claudeHaiku, false},
        {PromptCategory::search, AICreativity::creative, AIModel::gpt4, std::nullopt, host::PromptCategory::search,
         host::AICreativity::creative, host::AIModel::gpt4, false},
        {PromptCategory::user, AICreativity::medium, AIModel::gemini, {}, host::PromptCategory::user,
         host::AICreativity::medium, host::AIModel::gemini, false},
        {PromptCategory::user, AICreativity::medium, AIModel::groqMixtral, {}, host::PromptCategory::user,
         host::AICreativity::medium, host::AIModel::groqMixtral, false},
        {PromptCategory::user, AICreativity::medium, AIModel::groqLlma, {}, host::PromptCategory::user,
         host::AICreativity::medium, host::AIModel::groqLlma, false},
        {PromptCategory::user, AICreativity::medium, AIModel::claudeOpus, {}, host::PromptCategory::user,
         host::AICreativity::medium, host::AIModel::claudeOpus, false},
        {PromptCategory::user, AICreativity::medium, AIModel::claudeSonnet, {}, host::PromptCategory::user,
         host::AICreativity::medium, host::AIModel::claudeSonnet, false},
    };
    const QString loneSurrogate(QChar(0xD83D));
    QList<PromptModel> sent;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const QString n = QString::number(i);
        sent.append(PromptModel{rows[i].category, "Résumé \"" + n + "\" ✨", "Line 1\nLine 2\t\\ " + loneSurrogate,
                                "", rows[i].creativity, rows[i].model,
                                i == 0 ? R"({"keyCode":5,"modifiers":[1],"identifier":"p","scope":"global"})" : "empty",
                                "/ov-" + n, "id-" + n, rows[i].pinned});
    }

    const QString wire = promptModelsToJson(sent);
    EXPECT_EQ(wire, compactJsonText(jsonArrayOf(sent)));
    EXPECT_TRUE(wire.startsWith(QStringLiteral(R"([{"promptCategory":"orvina","promptTitle":"Résumé \"0\" ✨",)")))
        << wire.toStdString();

    test::FakeHostEnvironment env;
    env.launch();
    HostChannels library(env.delegate->engine().appMessenger());
    library.sendDataToHost(wire);
    ASSERT_TRUE(test::waitUntil([&] { return env.prompts().size() == std::size(rows); }));
    const std::vector<host::PromptModel>& got = env.prompts();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const QString n = QString::number(i);
        EXPECT_EQ(got[i].promptCategory, rows[i].hostCategory);
        EXPECT_EQ(got[i].promptTitle, "Résumé \"" + n + "\" ✨");
        // An unpaired surrogate is no text JSON can carry: it arrives as U+FFFD.
        EXPECT_EQ(got[i].promptText, QStringLiteral("Line 1\nLine 2\t\\ \uFFFD"));
        EXPECT_EQ(got[i].promptExample, "");
        EXPECT_EQ(got[i].promptCreativity, rows[i].hostCreativity);
        EXPECT_EQ(got[i].promptAiModel, rows[i].hostModel);
        EXPECT_EQ(got[i].promptHotkey, sent[static_cast<qsizetype>(i)].promptHotkey);
        EXPECT_EQ(got[i].promptInlineCall, "/ov-" + n);
        EXPECT_EQ(got[i].promptId, "id-" + n);
        EXPECT_EQ(got[i].isPinned, std::optional<bool>(rows[i].hostPinned));
    }

    // An empty list empties the menu; the payload decodes its own encoding.
    library.sendDataToHost(promptModelsToJson({}));
    ASSERT_TRUE(test::waitUntil([&] { return env.prompts().empty(); }));
    const channels::PromptListPayload one{{{"user", "T", "P", "", "medium", "gpt4", "empty", "", "x", true}}};
    EXPECT_EQ(std::get<channels::PromptListPayload>(channels::PromptListPayload::fromJson(one.toJson().toUtf8())), one);
    EXPECT_EQ(one.encode(), Value(ValueMap{{"json", one.toJson()}}));
}

}  // namespace
