#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"

using namespace orvina::engine;
using orvina::test::drainEvents;
using orvina::test::RecordingPeer;
using orvina::test::runTask;
using orvina::test::waitUntil;

namespace {

struct Channels : ::testing::Test {
    Engine engine;
    MethodChannel appSide{engine.appMessenger(), "orvina/windowOperation"};
    MethodChannel hostSide{engine.hostMessenger(), "orvina/windowOperation"};
};

}  // namespace

TEST_F(Channels, UnknownChannelGetsNotImplemented) {
    engine.hostLaunchFinished();
    std::optional<MethodResponse> got;
    MethodChannel(engine.appMessenger(), "orvina/nothingHere").invokeMethod("x", {}, [&](const MethodResponse& r) {
        got = r;
    });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->isNotImplemented());
}

TEST_F(Channels, ReplyKindsAndQueuedDelivery) {
    engine.hostLaunchFinished();
    int handled = 0;
    hostSide.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        ++handled;
        if (call.method == "value") result.success(Value(ValueList{call.arguments, Value("ok")}));
        if (call.method == "unknown") result.notImplemented();
        // "silent" never answers.
    });

    std::vector<QString> order;
    std::optional<MethodResponse> value, unknown;
    bool silentAnswered = false;
    appSide.invokeMethod("value", Value(5), [&](const MethodResponse& r) {
        value = r;
        order.push_back("value");
    });
    appSide.invokeMethod("silent", {}, [&](const MethodResponse&) { silentAnswered = true; });
    appSide.invokeMethod("unknown", {}, [&](const MethodResponse& r) {
        unknown = r;
        order.push_back("unknown");
    });
    // Nothing is delivered inside the send itself.
    EXPECT_EQ(handled, 0);
    order.push_back("after send");

    ASSERT_TRUE(waitUntil([&] { return value && unknown; }));
    drainEvents();
    EXPECT_EQ(handled, 3);
    EXPECT_EQ(value->value, Value(ValueList{Value(5), Value("ok")}));
    EXPECT_TRUE(unknown->isNotImplemented());
    EXPECT_FALSE(silentAnswered);
    EXPECT_EQ(order, (std::vector<QString>{"after send", "value", "unknown"}));
}

TEST_F(Channels, ReplyArrivesAfterTheHandlersNextStatement) {
    engine.hostLaunchFinished();
    // The handler answers at once; the caller still hears back only later.
    hostSide.setMethodCallHandler([&](const MethodCall&, MethodResult result) { result.success(Value(1)); });
    std::vector<int> seq;
    appSide.invokeMethod("m", {}, [&](const MethodResponse&) { seq.push_back(2); });
    seq.push_back(1);
    ASSERT_TRUE(waitUntil([&] { return seq.size() == 2; }));
    EXPECT_EQ(seq, (std::vector<int>{1, 2}));
}

TEST_F(Channels, HostBoundCallsWaitForLaunchThenArriveInOrder) {
    RecordingPeer host(engine.hostMessenger());
    // Library-bound calls are not held.
    RecordingPeer app(engine.appMessenger());
    app.listen("orvina/windowOperation");
    host.send("orvina/windowOperation", "hotkeyRegisterRefreshAppSide", Value(ValueList{}));

    for (int i = 0; i < 5; ++i) appSide.invokeMethod(QStringLiteral("call%1").arg(i), Value(i));
    drainEvents(20);
    EXPECT_EQ(app.calls().size(), 1u);
    EXPECT_TRUE(host.calls().empty());

    // The handler is installed at the end of launch, just before the release.
    host.listen("orvina/windowOperation");
    engine.hostLaunchFinished();
    appSide.invokeMethod("afterLaunch");
    ASSERT_TRUE(waitUntil([&] { return host.calls().size() == 6; }));
    EXPECT_EQ(host.methods(), (std::vector<QString>{"call0", "call1", "call2", "call3", "call4", "afterLaunch"}));
    EXPECT_EQ(host.calls()[3].arguments, Value(3));
}

TEST_F(Channels, AwaitedCallAndSilentCallDoNotBlock) {
    engine.hostLaunchFinished();
    RecordingPeer host(engine.hostMessenger());
    host.listen("orvina/permission");
    host.reply("orvina/permission", "/checkPermission/microphone", Value(true));
    host.replyNone("orvina/permission", "/windowOpen/microphone");
    MethodChannel permission(engine.appMessenger(), "orvina/permission");

    permission.invokeMethod("/windowOpen/microphone");
    const MethodResponse r = runTask(permission.call("/checkPermission/microphone"));
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.value, Value(true));
    EXPECT_EQ(host.methods(), (std::vector<QString>{"/windowOpen/microphone", "/checkPermission/microphone"}));
}

TEST_F(Channels, UnreadableCallGetsAnErrorEnvelope) {
    engine.hostLaunchFinished();
    bool handlerRan = false;
    hostSide.setMethodCallHandler([&](const MethodCall&, MethodResult r) {
        handlerRan = true;
        r.success();
    });
    std::optional<MethodResponse> got;
    engine.appMessenger().send("orvina/windowOperation", QByteArray("\x05\x09", 2),
                               [&](const QByteArray& b) { got = StandardMethodCodec::decodeEnvelope(b); });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->isError());
    EXPECT_FALSE(handlerRan);
}

TEST_F(Channels, SecondAnswerIsIgnored) {
    engine.hostLaunchFinished();
    hostSide.setMethodCallHandler([&](const MethodCall&, MethodResult r) {
        r.success(Value(1));
        r.success(Value(2));
        r.notImplemented();
    });
    int replies = 0;
    appSide.invokeMethod("m", {}, [&](const MethodResponse& r) {
        ++replies;
        EXPECT_EQ(r.value, Value(1));
    });
    ASSERT_TRUE(waitUntil([&] { return replies > 0; }));
    drainEvents();
    EXPECT_EQ(replies, 1);
}
