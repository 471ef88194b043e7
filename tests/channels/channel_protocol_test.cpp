#include <gtest/gtest.h>

#include "engine/channel_protocol.h"
#include "src/utils/channels/button_action_channel_method.h"
#include "src/utils/channels/window_operation_channel_method.h"
#include "tests/host/fake_host_platform.h"

using namespace orvina;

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

}  // namespace
