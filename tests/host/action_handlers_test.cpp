#include <QWidget>

#include <gtest/gtest.h>

#include "fake_host_platform.h"
#include "tests/support/fakes.h"

using namespace orvina;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using host::HostState;

namespace {

enum class Reply { None, NotImplemented, Value };

struct Row {
    const char* name;
    QString method;
    Value args;
    Reply reply;
    Value value;
    QStringList effects;     // the fakes' log after the call
    QString selection = {};  // what reading the selection finds
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class HandlerTable : public ::testing::TestWithParam<Row> {};

void expectReply(const std::optional<engine::MethodResponse>& got, const Row& row);

// Runs the row's call on a launched host (after prepare) and checks its reply and effects.
void runRow(const QString& channel, const Row& row,
            const std::function<void(test::FakeHostEnvironment&)>& prepare = {}) {
    test::FakeHostEnvironment env;
    env.launch();
    if (prepare) prepare(env);
    expectReply(env.call(channel, row.method, row.args), row);
    EXPECT_EQ(*env.log, row.effects);
}

void expectReply(const std::optional<engine::MethodResponse>& got, const Row& row) {
    switch (row.reply) {
    case Reply::None: EXPECT_FALSE(got.has_value()); break;
    case Reply::NotImplemented:
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(got->isNotImplemented());
        break;
    case Reply::Value:
        ASSERT_TRUE(got.has_value());
        ASSERT_TRUE(got->isSuccess());
        EXPECT_EQ(got->value, row.value);
        break;
    }
}

// Window operation: with a selection "picked" readable, and "copied" left by the copy key.
class WindowOperation : public HandlerTable {};

TEST_P(WindowOperation, RepliesAndActs) {
    runRow(channels::kWindowOperation, GetParam(), [](test::FakeHostEnvironment& env) {
        env.capture->selection = GetParam().selection;
        env.capture->clipboardText = QStringLiteral("copied");
    });
}

INSTANTIATE_TEST_SUITE_P(
    Methods, WindowOperation,
    ::testing::Values(
        // clang-format off
        Row{"directly prompts, selection found", "textActionsDirectlyPrompts", {}, Reply::Value, "picked",
            {"capture.readField", "capture.readSelectedText"}, "picked"},
        Row{"directly prompts, copied instead", "textActionsDirectlyPrompts", {}, Reply::Value, "copied",
            // clang-format on
            {"capture.readField", "capture.readSelectedText", "capture.copySelectionWithKeystroke"}},
        Row{"bring to front", "bringWindowToFront", {}, Reply::None, {}, {"activation.bringToFront"}},
        Row{"hide", "hideWindow", {}, Reply::None, {}, {"activation.hideApplication"}},
        Row{"prompt menu", "textActionsPromptMenu", {}, Reply::None, {}, {"panels.openPromptMenu"}},
        Row{"has selected text, found",
            "hasSelectedText",
            {},
            Reply::Value,
            "picked",
            {"capture.readSelectedText"},
            "picked"},
        Row{"has selected text, none", "hasSelectedText", {}, Reply::Value, {}, {"capture.readSelectedText"}},
        Row{"dock visible", "setDockIconVisible", {}, Reply::None, {}, {"activation.policy(regular)"}},
        Row{"dock hidden", "setDockIconUnvisible", {}, Reply::None, {}, {"activation.policy(accessory)"}},
        Row{"selection bar", "selectedBarActive", {}, Reply::None, {}, {"panels.showSelectionBar"}},
        Row{"unknown", "closeSelection", {}, Reply::NotImplemented, {}, {}},
        Row{"other case", "HideWindow", {}, Reply::NotImplemented, {}, {}}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(WindowOperationHandler, CloseSelectionButtonHidesBothPanelsWithoutReply) {
    test::FakeHostEnvironment env;
    env.launch();
    auto bar = std::make_unique<QWidget>();
    auto menu = std::make_unique<QWidget>();
    bar->show();
    menu->show();
    QWidget* barRaw = bar.get();
    QWidget* menuRaw = menu.get();
    env.delegate->setCustomPanel(std::move(bar));
    env.delegate->setTextActionPromptPanel(std::move(menu));
    EXPECT_FALSE(env.call(channels::kWindowOperation, "closeSelectionButton").has_value());
    EXPECT_FALSE(barRaw->isVisible());
    EXPECT_FALSE(menuRaw->isVisible());
    // Without panels there is nothing to hide, and still no reply.
    test::FakeHostEnvironment bare;
    bare.launch();
    EXPECT_FALSE(bare.call(channels::kWindowOperation, "closeSelectionButton").has_value());
}

TEST(WindowOperationHandler, DirectlyPromptsClearsAnEarlierSelectionWhenNothingIsCopied) {
    test::FakeHostEnvironment env;
    env.launch();
    env.state().selectedText = QStringLiteral("old");
    auto got = env.call(channels::kWindowOperation, "textActionsDirectlyPrompts");
    ASSERT_TRUE(got && got->isSuccess());
    EXPECT_EQ(got->value, Value(QString()));
}

TEST(WindowOperationHandler, RefreshAsksTheLibraryBackWithAnEmptyList) {
    test::FakeHostEnvironment env;
    env.launch();
    EXPECT_FALSE(env.call(channels::kWindowOperation, "hotkeyRegisterRefreshMacSide").has_value());
    ASSERT_EQ(env.peer->calls().size(), 1u);
    EXPECT_EQ(env.peer->calls()[0].channel, channels::kWindowOperation);
    EXPECT_EQ(env.peer->calls()[0].method, "hotkeyRegisterRefreshAppSide");
    EXPECT_EQ(env.peer->calls()[0].arguments, Value(ValueList{}));
}

// Button action.
class ButtonAction : public HandlerTable {};

TEST_P(ButtonAction, RepliesAndActs) { runRow(channels::kButtonAction, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Methods, ButtonAction,
    ::testing::Values(Row{"close", "closeSelectionButton", {}, Reply::Value, {}, {}},
                      Row{"test", "test", {}, Reply::Value, "test", {}},
                      Row{"Test", "Test", {}, Reply::NotImplemented, {}, {}},
                      Row{"unknown", "buttonAction/TextActionWrite", {}, Reply::NotImplemented, {}, {}}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// Data transfer.
class DataTransfer : public HandlerTable {};

TEST_P(DataTransfer, RepliesAndActs) {
    runRow(channels::kDataTransfer, GetParam(),
           [](test::FakeHostEnvironment& env) { env.state().selectedText = QStringLiteral("captured"); });
}

INSTANTIATE_TEST_SUITE_P(
    Methods, DataTransfer,
    ::testing::Values(
        Row{"write back",
            "setInlineDataToTextField",
            ValueMap{{"requestText", "answer"}},
            Reply::None,
            {},
            {"capture.writeBack(answer)"}},
        Row{"write back, null", "setInlineDataToTextField", {}, Reply::None, {}, {"capture.writeBack(captured)"}},
        // No text to write: the field is not touched at all, and the text
        // action is over.
        Row{"write back, no text",
            "setInlineDataToTextField",
            ValueMap{{"other", "x"}},
            Reply::None,
            {},
            {"capture.forget"}},
        Row{"write back, text not a string",
            "setInlineDataToTextField",
            ValueMap{{"requestText", 3}},
            Reply::None,
            {},
            {"capture.forget"}},
        Row{"forget the capture", "forgetTextCapture", {}, Reply::None, {}, {"capture.forget"}},
        Row{"prompts", "sendDataToHost", ValueMap{{"json", "[]"}}, Reply::None, {}, {}},
        Row{"shortcuts", "sendMenuBarDatas", ValueMap{}, Reply::None, {}, {"tray.setMenu"}},  // built again at once
        Row{"unknown", "sendDataToLibrary", {}, Reply::NotImplemented, {}, {}}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(DataTransferHandler, PromptListIsReplacedOnlyFromAJsonString) {
    test::FakeHostEnvironment env;
    env.launch();
    auto& list = env.prompts();
    env.call(channels::kDataTransfer, "sendDataToHost", ValueMap{{"json", 5}});
    env.call(channels::kDataTransfer, "sendDataToHost", "[]");
    EXPECT_EQ(list.size(), 1u);
    env.call(channels::kDataTransfer, "sendDataToHost", ValueMap{{"json", "[]"}});
    EXPECT_TRUE(list.empty());
}

TEST(DataTransferHandler, ShortcutTextsChangeOnlyForStringValues) {
    test::FakeHostEnvironment env;
    env.launch();
    HostState& s = env.state();
    s.openShortcutText = "open";
    s.quickVoiceShortcutText = "voice";
    env.call(channels::kDataTransfer, "sendMenuBarDatas", ValueMap{{"quickChat", "⌘k"}, {"openOrvina", 4}});
    EXPECT_EQ(s.openShortcutText, "open");
    EXPECT_EQ(s.quickChatShortcutText, "⌘k");
    EXPECT_EQ(s.quickVoiceShortcutText, "voice");
    env.call(channels::kDataTransfer, "sendMenuBarDatas", ValueList{"x", "y", "z"});
    EXPECT_EQ(s.openShortcutText, "open");
}

// Permission.
class Permission : public HandlerTable {};

TEST_P(Permission, RepliesAndActs) { runRow(channels::kPermission, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Methods, Permission,
    ::testing::Values(
        Row{"check accessibility",
            "/checkPermission/accessibility",
            {},
            Reply::Value,
            true,
            {"accessibility.isTrusted(noPrompt)"}},
        Row{"request accessibility",
            "/sendRequest/accessibility",
            {},
            Reply::Value,
            true,
            {"accessibility.isTrusted(prompt)"}},
        Row{"check microphone", "/checkPermission/microphone", {}, Reply::Value, true, {"microphone.status"}},
        Row{"restart", "/restart", {}, Reply::None, {}, {"relaunch"}},
        Row{"accessibility pane", "/windowOpen/accessibility", {}, Reply::None, {}, {"panes.open(accessibility)"}},
        Row{"microphone pane", "/windowOpen/microphone", {}, Reply::None, {}, {"panes.open(microphone)"}},
        Row{"unknown", "/checkPermission/camera", {}, Reply::NotImplemented, {}, {}}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(PermissionHandler, AccessibilityLinePrintedOnlyWhenTrusted) {
    test::FakeHostEnvironment env;
    env.launch();
    test::ConsoleCapture console;
    env.accessibility->trusted = false;
    auto got = env.call(channels::kPermission, "/checkPermission/accessibility");
    ASSERT_TRUE(got && got->isSuccess());
    EXPECT_EQ(got->value, Value(false));
    EXPECT_TRUE(console.lines.isEmpty());
    env.accessibility->trusted = true;
    env.call(channels::kPermission, "/sendRequest/accessibility");
    EXPECT_EQ(console.lines, QStringList{"Accessibility access granted."});
}

TEST(PermissionHandler, MicrophoneCheckPrintsItsStatusLineOncePerChange) {
    const std::pair<host::MicrophoneStatus, const char*> rows[] = {
        {host::MicrophoneStatus::NotDetermined, "Microphone access has not been determined yet."},
        {host::MicrophoneStatus::Restricted, "Microphone access is restricted. No audio input was found"},
        {host::MicrophoneStatus::Denied, "Microphone access is denied."},
        {host::MicrophoneStatus::Authorized, "Microphone access is authorized."},
    };
    test::FakeHostEnvironment env;
    env.launch();
    for (const auto& [status, line] : rows) {
        test::ConsoleCapture console;
        env.microphone->current = status;
        auto got = env.call(channels::kPermission, "/checkPermission/microphone");
        ASSERT_TRUE(got && got->isSuccess());
        EXPECT_EQ(got->value, Value(status == host::MicrophoneStatus::Authorized)) << line;
        ASSERT_EQ(console.lines.size(), 1) << line;
        EXPECT_TRUE(console.lines[0].startsWith(line)) << console.lines[0].toStdString();
        // The same status again: nothing new to say.
        env.call(channels::kPermission, "/checkPermission/microphone");
        EXPECT_EQ(console.lines.size(), 1) << line;
    }
}

struct MicRequestRow {
    host::MicrophoneStatus status;
    bool answer;
    bool reply;
    QStringList effects;
};

class MicrophoneRequest : public ::testing::TestWithParam<MicRequestRow> {};

TEST_P(MicrophoneRequest, AnsweredOnceOnTheMainThread) {
    test::FakeHostEnvironment env;
    env.launch();
    env.microphone->current = GetParam().status;
    env.microphone->answer = GetParam().answer;
    int replies = 0;
    std::optional<engine::MethodResponse> got;
    env.peer->send(channels::kPermission, "/sendRequest/microphone", {}, [&](const engine::MethodResponse& r) {
        ++replies;
        got = r;
    });
    test::drainEvents(10);
    EXPECT_EQ(replies, 1);
    ASSERT_TRUE(got && got->isSuccess());
    EXPECT_EQ(got->value, Value(GetParam().reply));
    EXPECT_EQ(*env.log, GetParam().effects);
    for (QThread* t : env.panes->threads) EXPECT_EQ(t, QThread::currentThread());
}

INSTANTIATE_TEST_SUITE_P(
    States, MicrophoneRequest,
    ::testing::Values(
        MicRequestRow{host::MicrophoneStatus::Authorized, false, true, {"microphone.status"}},
        MicRequestRow{host::MicrophoneStatus::NotDetermined, false, false, {"microphone.status", "microphone.request"}},
        MicRequestRow{host::MicrophoneStatus::NotDetermined, true, true, {"microphone.status", "microphone.request"}},
        MicRequestRow{host::MicrophoneStatus::Denied,
                      false,
                      false,
                      {"microphone.status", "microphone.request", "panes.open(microphone)"}},
        MicRequestRow{host::MicrophoneStatus::Denied, true, true, {"microphone.status", "microphone.request"}},
        MicRequestRow{host::MicrophoneStatus::Restricted,
                      false,
                      false,
                      {"microphone.status", "microphone.request", "panes.open(microphone)"}}));

// Auth.
TEST(AuthHandler, SignInAndOutSetTheSignedInStateAndRepeatSafely) {
    test::FakeHostEnvironment env;
    env.launch();
    int announced = 0;
    QObject::connect(&env.state().userAuth, &host::GlobalUserAuth::userAuthChanged, env.delegate,
                     [&](bool) { ++announced; });
    for (int i = 0; i < 2; ++i) {
        auto got = env.call(channels::kAuth, "/auth/authTrue");
        ASSERT_TRUE(got && got->isSuccess());
        EXPECT_TRUE(got->value.isNull());
        EXPECT_TRUE(env.state().userAuth.userAuth());
    }
    EXPECT_EQ(announced, 2);
    // The tray menu is rebuilt on each, nothing else happens.
    EXPECT_EQ(*env.log, (QStringList{"tray.setMenu", "tray.setMenu"}));
    for (const char* method : {"/auth/authFalse", "/auth/logout"}) {
        env.call(channels::kAuth, "/auth/authTrue");
        env.log->clear();
        auto got = env.call(channels::kAuth, method);
        ASSERT_TRUE(got && got->isSuccess()) << method;
        EXPECT_FALSE(env.state().userAuth.userAuth()) << method;
        EXPECT_EQ(*env.log, (QStringList{"tray.setMenu", "activation.policy(regular)"})) << method;
    }
    auto unknown = env.call(channels::kAuth, "/auth/authtrue");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_TRUE(unknown->isNotImplemented());
}

// Each root is a host of its own: what one is told (signed in, a new prompt
// list, shortcut labels) and sends (on its holders) stays with it, also while
// a second one runs beside it.
TEST(HostRoot, TwoRootsKeepTheirOwnStateAndChannels) {
    test::FakeHostEnvironment first;
    first.launch();
    test::FakeHostEnvironment second;
    second.launch();
    first.call(channels::kAuth, "/auth/authTrue");
    first.call(channels::kDataTransfer, "sendDataToHost", ValueMap{{"json", "[]"}});
    first.call(channels::kDataTransfer, "sendMenuBarDatas", ValueMap{{"quickChat", "Ctrl+K"}});
    EXPECT_TRUE(first.state().isUserSignedIn());
    EXPECT_TRUE(first.prompts().empty());
    EXPECT_EQ(first.state().quickChatShortcutText, "Ctrl+K");
    EXPECT_FALSE(second.state().isUserSignedIn());
    ASSERT_EQ(second.prompts().size(), 1u);
    EXPECT_EQ(second.prompts()[0].promptTitle, "Translate English");
    EXPECT_EQ(second.state().quickChatShortcutText, "");
    // The refresh is asked back on the holder of the root that was asked.
    first.peer->clear();
    second.peer->clear();
    second.call(channels::kWindowOperation, "hotkeyRegisterRefreshMacSide");
    EXPECT_TRUE(first.peer->calls().empty());
    ASSERT_EQ(second.peer->calls().size(), 1u);
    EXPECT_EQ(second.peer->calls()[0].method, "hotkeyRegisterRefreshAppSide");
}

}  // namespace
