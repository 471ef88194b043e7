#include <gtest/gtest.h>

#include "engine/engine.h"
#include "src/base/host_channels.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"
#include "tests/support/task_outcome.h"

using namespace orvina;
using engine::Value;
using engine::ValueMap;

namespace {

const QStringList kChannels = {channels::kWindowOperation, channels::kButtonAction, channels::kDataTransfer,
                               channels::kPermission, channels::kAuth};

class HostChannelsTest : public ::testing::Test {
protected:
    HostChannelsTest() : peer(engine.hostMessenger()), channels(engine.appMessenger()) {
        for (const auto& c : kChannels) peer.listen(c);
        engine.hostLaunchFinished();
    }
    engine::Engine engine;
    test::RecordingPeer peer;
    HostChannels channels;
};

}  // namespace

TEST_F(HostChannelsTest, SendsEachCallOnItsChannelInOrderWithoutWaiting) {
    peer.replyNone(channels::kWindowOperation, "hideWindow");
    channels.closeSelectionButton();
    channels.hideWindow();
    channels.selectedBarActive();
    channels.textActionsPromptMenu();
    channels.setDockIconVisible();
    channels.setDockIconInvisible();
    channels.hotkeyRegisterRefreshMacSide();
    channels.sendDataToHost("[]");
    channels.sendMenuBarData(QString("⌘o"), std::nullopt, QString("⌥v"));
    channels.setInlineDataToTextField("fixed text");
    channels.authTrue();
    channels.authFalse();
    // Nothing has reached the host yet: every send is queued.
    EXPECT_TRUE(peer.calls().empty());
    ASSERT_TRUE(test::waitUntil([&] { return peer.calls().size() == 12; }));

    const std::vector<std::tuple<QString, QString, Value>> expected = {
        {channels::kWindowOperation, "closeSelectionButton", {}},
        {channels::kWindowOperation, "hideWindow", {}},
        {channels::kWindowOperation, "selectedBarActive", {}},
        {channels::kWindowOperation, "textActionsPromptMenu", {}},
        {channels::kWindowOperation, "setDockIconVisible", {}},
        {channels::kWindowOperation, "setDockIconUnvisible", {}},
        {channels::kWindowOperation, "hotkeyRegisterRefreshMacSide", {}},
        {channels::kDataTransfer, "sendDataToHost", ValueMap{{"json", "[]"}}},
        {channels::kDataTransfer, "sendMenuBarDatas",
         ValueMap{{"openOrvina", "⌘o"}, {"quickChat", Value()}, {"quickVoice", "⌥v"}}},
        {channels::kDataTransfer, "setInlineDataToTextField", ValueMap{{"requestText", "fixed text"}}},
        {channels::kAuth, "/auth/authTrue", {}},
        {channels::kAuth, "/auth/authFalse", {}},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(peer.calls()[i].channel, std::get<0>(expected[i]));
        EXPECT_EQ(peer.calls()[i].method, std::get<1>(expected[i]));
        EXPECT_EQ(peer.calls()[i].arguments, std::get<2>(expected[i]));
    }
}

TEST_F(HostChannelsTest, AHostFailureOnACallNotWaitedForReachesTheCrashReporter) {
    test::FakeCrashReporter reporter;
    peer.replyNotImplemented(channels::kWindowOperation, "selectedBarActive");
    channels.selectedBarActive();
    channels.hideWindow();  // answered null: fine
    ASSERT_TRUE(test::waitUntil([&] { return !reporter.messages.empty(); }));
    test::drainEvents();
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_TRUE(reporter.messages[0].contains("selectedBarActive"));
}

TEST_F(HostChannelsTest, PermissionAnswersAreBooleans) {
    peer.reply(channels::kPermission, "/checkPermission/microphone", true);
    peer.reply(channels::kPermission, "/checkPermission/accessibility", false);
    peer.reply(channels::kPermission, "/sendRequest/microphone", true);
    peer.reply(channels::kPermission, "/sendRequest/accessibility", "yes");
    EXPECT_TRUE(test::runTask(channels.checkMicrophonePermission()));
    EXPECT_FALSE(test::runTask(channels.checkAccessibilityPermission()));
    EXPECT_TRUE(test::runTask(channels.requestMicrophonePermission()));
    EXPECT_THROW(test::rethrowOutcome(test::runTaskOutcome(channels.requestAccessibilityPermission())), ChannelError);
    EXPECT_EQ(peer.methods(), (std::vector<QString>{"/checkPermission/microphone", "/checkPermission/accessibility",
                                                    "/sendRequest/microphone", "/sendRequest/accessibility"}));

    peer.replyNotImplemented(channels::kPermission, "/checkPermission/microphone");
    EXPECT_THROW(test::rethrowOutcome(test::runTaskOutcome(channels.checkMicrophonePermission())), ChannelError);
}

TEST_F(HostChannelsTest, AChannelErrorNamesTheMethodAndCodeButNotTheHostsAnswer) {
    const QString secret = QStringLiteral("the user's selected text");
    peer.replyError(channels::kPermission, "/checkPermission/microphone", "E_DENIED", secret,
                    ValueMap{{"text", secret}});
    peer.reply(channels::kPermission, "/sendRequest/microphone", ValueMap{{"text", secret}});
    test::FakeCrashReporter reporter;
    peer.replyError(channels::kWindowOperation, "selectedBarActive", "E_FAIL", secret, secret);
    channels.selectedBarActive();
    ASSERT_TRUE(test::waitUntil([&] { return !reporter.messages.empty(); }));

    std::vector<std::string> messages;
    auto failureOf = [&](QCoro::Task<bool> task) {
        try {
            test::rethrowOutcome(test::runTaskOutcome(std::move(task)));
            ADD_FAILURE() << "no error";
        } catch (const ChannelError& e) {
            messages.push_back(e.what());
        }
    };
    failureOf(channels.checkMicrophonePermission());
    failureOf(channels.requestMicrophonePermission());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], std::string(channels::kPermission.data()) +
                               " /checkPermission/microphone: the host reported error E_DENIED");
    EXPECT_EQ(messages[1],
              std::string(channels::kPermission.data()) + " /sendRequest/microphone: expected a boolean, got a map");
    EXPECT_TRUE(reporter.messages[0].contains("selectedBarActive"));
    EXPECT_TRUE(reporter.messages[0].contains("E_FAIL"));
    EXPECT_FALSE(reporter.messages[0].contains(secret));
}

TEST_F(HostChannelsTest, SelectedTextAnswerKeepsOnlyNonBlankTextUntrimmed) {
    const std::vector<std::pair<Value, std::optional<QString>>> cases = {
        {Value("  picked text "), QString("  picked text ")},
        {Value(""), std::nullopt},
        {Value(" \n\t "), std::nullopt},
        {Value(), std::nullopt},
        {Value(7), std::nullopt},
    };
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(answer.debugString().toStdString());
        peer.reply(channels::kWindowOperation, "textActionsDirectlyPrompts", answer);
        EXPECT_EQ(test::runTask(channels.textActionsDirectlyPrompts()), expected);
    }
    peer.replyNotImplemented(channels::kWindowOperation, "textActionsDirectlyPrompts");
    EXPECT_THROW(test::rethrowOutcome(test::runTaskOutcome(channels.textActionsDirectlyPrompts())), ChannelError);
}

TEST_F(HostChannelsTest, ReceivesTheHostsCallsOnTheTwoInboundChannels) {
    std::vector<QString> seen;
    channels.setWindowOperationHandler([&](const engine::MethodCall& call, engine::MethodResult result) {
        seen.push_back(call.method);
        result.success();
    });
    channels.setButtonActionHandler([&](const engine::MethodCall& call, engine::MethodResult result) {
        seen.push_back(call.method + ":" + call.arguments.at(4).toString());
        result.success();
    });
    std::optional<engine::MethodResponse> answer;
    peer.send(channels::kWindowOperation, channels::kShowMainWindow, {},
              [&](const engine::MethodResponse& r) { answer = r; });
    peer.send(channels::kButtonAction, channels::kTextActionWrite, engine::ValueList{"a", "b", "c", "d", "selected"});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2 && answer; }));
    EXPECT_EQ(seen, (std::vector<QString>{"sBar/Show", "buttonAction/TextActionWrite:selected"}));
    EXPECT_TRUE(answer->isSuccess());
    EXPECT_TRUE(answer->value.isNull());
}
