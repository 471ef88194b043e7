#include <gtest/gtest.h>

#include "engine/engine.h"
#include "src/model/accesses/accesses_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "src/base/host_channels.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"
#include "tests/support/task_outcome.h"

using namespace orvina;
using engine::Value;

namespace {

const QString kCheckMic = "/checkPermission/microphone";
const QString kCheckAcc = "/checkPermission/accessibility";
const QString kAskMic = "/sendRequest/microphone";
const QString kAskAcc = "/sendRequest/accessibility";

class ControllersTest : public ::testing::Test {
protected:
    ControllersTest() : peer(engine.hostMessenger()) {
        peer.listen(channels::kPermission);
        peer.listen(channels::kAuth);
        engine.hostLaunchFinished();
        accesses.listen(&ctx, [this] { ++notifications; });
        logged.listen(&ctx, [this] { ++notifications; });
    }
    engine::Engine engine;
    test::RecordingPeer peer;
    std::shared_ptr<HostChannels> host = std::make_shared<HostChannels>(engine.appMessenger());
    AccessesController accesses{host};
    IsLoggedController logged{host};
    QObject ctx;
    int notifications = 0;
};

}  // namespace

TEST_F(ControllersTest, InitAllAccessReadsMicrophoneThenAccessibility) {
    peer.reply(channels::kPermission, kCheckMic, Value(true));
    peer.reply(channels::kPermission, kCheckAcc, Value(false));
    test::runTask(accesses.initAllAccess());
    EXPECT_TRUE(accesses.isMicrophoneGranted);
    EXPECT_FALSE(accesses.isAccessibilityGranted);
    EXPECT_EQ(peer.methods(), (std::vector<QString>{kCheckMic, kCheckAcc}));
    EXPECT_EQ(notifications, 1);
}

// The answer of the request is the new flag, so a caller that grants access
// sees it granted when the call ends.
TEST_F(ControllersTest, PermissionRequestsAskOnlyWhenNotGrantedAndStoreTheAnswer) {
    struct Case {
        bool microphone;
        bool granted;
        std::optional<bool> userAnswer;  // nothing: no request expected
    };
    for (const Case& c : {Case{true, true, {}}, Case{true, false, true}, Case{true, false, false},
                          Case{false, true, {}}, Case{false, false, true}, Case{false, false, false}}) {
        SCOPED_TRACE(QString("microphone %1, granted %2").arg(c.microphone).arg(c.granted).toStdString());
        peer.clear();
        notifications = 0;
        accesses.isMicrophoneGranted = accesses.isAccessibilityGranted = !c.granted;
        const QString check = c.microphone ? kCheckMic : kCheckAcc;
        const QString ask = c.microphone ? kAskMic : kAskAcc;
        peer.reply(channels::kPermission, check, Value(c.granted));
        peer.reply(channels::kPermission, ask, Value(c.userAnswer.value_or(false)));

        test::runTask(c.microphone ? accesses.sendMicrophonePermission() : accesses.sendAccessibilityPermission());

        const bool flag = c.microphone ? accesses.isMicrophoneGranted : accesses.isAccessibilityGranted;
        EXPECT_EQ(flag, c.userAnswer.value_or(c.granted));
        std::vector<QString> expected{check};
        if (c.userAnswer) expected.push_back(ask);
        EXPECT_EQ(peer.methods(), expected);
        EXPECT_EQ(notifications, 1);
    }
}

TEST_F(ControllersTest, AnAnswerThatIsNoBooleanFailsAndKeepsTheFlagsSetSoFar) {
    enum class Answer { text, null, notImplemented };
    for (Answer answer : {Answer::text, Answer::null, Answer::notImplemented}) {
        SCOPED_TRACE(int(answer));
        notifications = 0;
        accesses.isAccessibilityGranted = true;
        peer.reply(channels::kPermission, kCheckMic, Value(true));
        if (answer == Answer::text) peer.reply(channels::kPermission, kCheckAcc, Value(QString("yes")));
        if (answer == Answer::null) peer.reply(channels::kPermission, kCheckAcc, Value());
        if (answer == Answer::notImplemented) peer.replyNotImplemented(channels::kPermission, kCheckAcc);

        const auto outcome = test::runTaskOutcome([](AccessesController* a) -> QCoro::Task<bool> {
            auto init = a->initAllAccess();
            co_await init;
            co_return true;
        }(&accesses));

        EXPECT_THROW(test::rethrowOutcome(outcome), ChannelError);
        EXPECT_TRUE(accesses.isMicrophoneGranted);
        EXPECT_TRUE(accesses.isAccessibilityGranted);
        EXPECT_EQ(notifications, 0);
    }
}

TEST_F(ControllersTest, SignedInStateIsSentTwiceWithoutWaiting) {
    // The host never answers: the sends must not wait for it.
    peer.replyNone(channels::kAuth, "/auth/authTrue");
    peer.replyNone(channels::kAuth, "/auth/authFalse");
    for (bool flag : {true, false}) {
        peer.clear();
        notifications = 0;
        logged.updateIsLogged(flag);
        EXPECT_EQ(logged.isLogged, flag);
        EXPECT_EQ(notifications, 1);
        test::drainEvents();
        const QString method = flag ? "/auth/authTrue" : "/auth/authFalse";
        EXPECT_EQ(peer.methods(), (std::vector<QString>{method, method}));
    }
}

TEST(WindowOptionsTest, StartUpOptionsFixTheSizeForTheSignedInState) {
    for (bool signedIn : {true, false}) {
        const auto o = AccessesController::getWindowOptions(signedIn);
        const QSizeF size = signedIn ? QSizeF(760, 480) : QSizeF(484, 472);
        EXPECT_EQ(o.size, size);
        EXPECT_EQ(o.minimumSize, size);
        EXPECT_EQ(o.maximumSize, size);
        EXPECT_TRUE(o.center);
        EXPECT_EQ(o.alwaysOnTop, true);
        EXPECT_EQ(o.titleBarStyle, platform::TitleBarStyle::hidden);
        EXPECT_FALSE(o.windowButtonVisibility);
    }
}
