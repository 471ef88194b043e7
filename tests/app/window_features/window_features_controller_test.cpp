#include <gtest/gtest.h>

#include "engine/engine.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/analytics/analytics_helper.h"
#include "src/base/host_channels.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/qt_wait.h"
#include "tests/support/recording_peer.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace std::chrono_literals;

namespace {

QStringList queryShaping(double w, double h, double x, double y) {
    auto n = [](double v) { return QString::number(v); };
    return {"setSize(" + n(w) + ", " + n(h) + ")",
            "setPosition(" + n(x) + ", " + n(y) + ")",
            "setMinimumSize(760, 480)",
            "setHasShadow(true)",
            "setResizable(true)",
            "setClosable(false)",
            "setAlwaysOnTop(false)",
            "setHasShadow(true)",
            "setMinimizable(false)",
            "setMaximizable(false)"};
}
QStringList growable(double w, double h) {
    return {"setMaximumSize(1520, 960)", "setSize(" + QString::number(w) + ", " + QString::number(h) + ")"};
}
const QStringList kFixed = {"setMaximumSize(760, 480)", "setSize(760, 480)"};
const QStringList kShown = {"show()", "focus()"};
const QStringList kHidden = {"blur()", "hide()"};

OrviUserPtr someUser() {
    auto user = std::make_shared<OrviUser>();
    user->userNo = "42";
    return user;
}

class WindowFeaturesTest : public ::testing::Test {
protected:
    WindowFeaturesTest() : peer(engine.hostMessenger()) {
        peer.listen(channels::kWindowOperation);
        engine.hostLaunchFinished();
        _previous = AnalyticsHelper::setReporter([this](AnalyticsEvent e, const OrviUserPtr&) { events.push_back(e); });
        c = std::make_unique<WindowFeaturesController>(clock, wm, std::make_shared<HostChannels>(engine.appMessenger()),
                                                       [] { return 1200.0; });
        c->listen(&ctx, [this] { ++notifications; });
    }
    ~WindowFeaturesTest() override { AnalyticsHelper::setReporter(std::move(_previous)); }
    // Puts the controller on a page and type without keeping what that sent.
    void start(WindowType type, int page, bool isShow = true) {
        c->setWindowType(WindowType::queryWindow, page, 0, isShow);
        c->setWindowType(type, std::nullopt, std::nullopt, isShow);
        wm.log.clear();
        notifications = 0;
    }
    int closeSelectionSends() {
        test::drainEvents();
        int n = 0;
        for (const auto& call : peer.calls()) n += call.method == "closeSelectionButton";
        return n;
    }
    const WindowIndexModel& index() const { return *c->windowFeatures.indexModel; }

    // The controller's timers; time moves only when a test moves it.
    test::VirtualClock clock;
    test::FakeWindowManager fake;
    test::FakeWindowManager& wm = fake;
    engine::Engine engine;
    test::RecordingPeer peer;
    std::unique_ptr<WindowFeaturesController> c;
    QObject ctx;
    int notifications = 0;
    std::vector<AnalyticsEvent> events;

private:
    AnalyticsHelper::Reporter _previous;
};

}  // namespace

TEST(WindowTypes, SizesAndQuickTypes) {
    const std::vector<std::tuple<WindowType, QSizeF, bool>> cases = {
        {WindowType::listeningWindow, {360, 146}, false},  {WindowType::queryWindow, {760, 480}, false},
        {WindowType::quickWindowShort, {360, 60}, true},   {WindowType::quickWindowLong, {360, 192}, true},
        {WindowType::quickWindowResult, {360, 314}, true}, {WindowType::loginWindow, {760, 480}, false},
    };
    for (const auto& [type, size, quick] : cases) {
        EXPECT_EQ(windowSize(type), size);
        EXPECT_EQ(isQuickWindow(type), quick);
    }
}

TEST_F(WindowFeaturesTest, StartsWithTheDefaults) {
    EXPECT_EQ(c->localSizePositionSettings.queryX, 380);
    EXPECT_EQ(c->localSizePositionSettings.queryY, 240);
    EXPECT_EQ(c->getWindowSize(), QSizeF(760, 480));
    EXPECT_EQ(c->localSizePositionSettings.quickX, 1200);
    EXPECT_EQ(c->localSizePositionSettings.quickY, 0);
    EXPECT_EQ(c->windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_TRUE(c->windowFeatures.isShow);
    EXPECT_EQ(index().pageIndex, 1);
    EXPECT_FALSE(index().isChatPageSelected);
    EXPECT_TRUE(c->isQueryWindowFocused);
    EXPECT_EQ(c->listeningScreenCreator, ListeningScreenCreator::direct);
}

TEST_F(WindowFeaturesTest, QueryWindowCommandsForEachPageAndShownState) {
    struct Case {
        std::optional<int> page;
        bool isShow;
        bool withUser;
        QStringList resize;
        QStringList tail;
        int pageAfter;
        int subAfter;
        bool reported;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true, true, growable(960, 600), kShown, 1, 4, true},  // no page: page and sub kept
        {2, true, false, kFixed, kShown, 2, 0, false},
        {3, false, true, kFixed, kHidden, 3, 0, false},
        {0, true, true, growable(960, 600), kShown, 0, 0, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.page.value_or(-1));
        start(WindowType::quickWindowShort, 1);
        c->changePageIndex(1, 4);
        c->updateWindowSize({960, 600});
        c->updateQuerySavedPosition({100, 50});
        wm.log.clear();
        events.clear();
        notifications = 0;
        c->setQueryWindow(k.page, k.isShow, std::nullopt, k.withUser ? someUser() : nullptr);
        EXPECT_EQ(wm.log, queryShaping(960, 600, 100, 50) + k.resize + k.tail);
        EXPECT_EQ(c->windowFeatures.windowType, WindowType::queryWindow);
        EXPECT_EQ(c->windowFeatures.isShow, k.isShow);
        EXPECT_EQ(index().pageIndex, k.pageAfter);
        EXPECT_EQ(index().activeSubIndex, k.subAfter);
        EXPECT_EQ(events.size(), k.reported ? 1u : 0u);
        EXPECT_EQ(notifications, 2);  // the type change, then the end of the shaping
    }
    EXPECT_EQ(closeSelectionSends(), int(cases.size()));
}

TEST_F(WindowFeaturesTest, SearchBarRuleOfThePageChoice) {
    struct Case {
        int from;
        bool barBefore;
        int to;
        bool barAfter;
    };
    const std::vector<Case> cases = {
        {1, false, 0, true}, {0, true, 0, false}, {0, false, 0, true},
        {0, true, 1, false}, {0, true, 2, false}, {0, true, 3, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(QString("%1 -> %2").arg(k.from).arg(k.to).toStdString());
        start(WindowType::queryWindow, k.from);
        c->windowFeatures.indexModel->isSearchBarVisible = k.barBefore;
        c->changePageIndex(k.to, 2);
        EXPECT_EQ(index().isSearchBarVisible, k.barAfter);
        EXPECT_EQ(index().isChatPageSelected, k.to == 1);
        EXPECT_EQ(index().pageIndex, k.to);
        EXPECT_EQ(index().activeSubIndex, 2);
        EXPECT_EQ(wm.log, k.to <= 1 ? growable(760, 480) : kFixed);
    }
    // A page outside 0 to 3 changes nothing, and the window counts as fixed.
    start(WindowType::queryWindow, 0);
    c->changePageIndex(7, 3);
    EXPECT_EQ(index().pageIndex, 0);
    EXPECT_EQ(index().activeSubIndex, 0);
    c->setWindowType(WindowType::queryWindow, std::nullopt, 5);  // a sub-index alone is ignored
    EXPECT_EQ(index().activeSubIndex, 0);
    c->windowFeatures.indexModel->pageIndex = 9;
    wm.log.clear();
    c->resizabilityConfigure();
    EXPECT_EQ(wm.log, kFixed);
}

TEST_F(WindowFeaturesTest, QuickWindowCommandsAndThePageRuleAppliedAgain) {
    start(WindowType::queryWindow, 0);
    const bool barBefore = index().isSearchBarVisible;
    c->setQuickWindow(true, WindowType::quickWindowLong, someUser());
    EXPECT_EQ(wm.log,
              (QStringList{"setClosable(false)", "setHasShadow(true)", "setMinimizable(false)", "setMaximizable(false)",
                           "setSize(360, 192)", "setAlwaysOnTop(true)", "setMaximumSize(360, 192)",
                           "setMinimumSize(360, 192)", "setPosition(1200, 0)", "show()", "focus()"}));
    EXPECT_EQ(index().isSearchBarVisible, !barBefore);  // page 0 again toggles it
    EXPECT_EQ(c->windowFeatures.windowType, WindowType::quickWindowLong);
    EXPECT_EQ(events, std::vector<AnalyticsEvent>{AnalyticsEvent::openQuickChat});

    wm.log.clear();
    c->updateQuickSavedPosition({30.5, 12});
    c->setQuickWindow(false, WindowType::quickWindowShort);
    EXPECT_EQ(wm.log.mid(4, 5), (QStringList{"setSize(360, 60)", "setAlwaysOnTop(true)", "setMaximumSize(360, 60)",
                                             "setMinimumSize(360, 60)", "setPosition(30.5, 12)"}));
    EXPECT_EQ(wm.log.mid(9), kHidden);
    EXPECT_FALSE(c->windowFeatures.isShow);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(closeSelectionSends(), 2);
}

TEST_F(WindowFeaturesTest, ListeningWindowIsPlacedFirstOnlyWhenHidden) {
    const QStringList rest = {
        "setAlignment(topRight, true)", "setAlwaysOnTop(true)",  "setClosable(false)", "setHasShadow(true)",
        "setMinimizable(false)",        "setMaximizable(false)", "setClosable(false)", "show()"};
    start(WindowType::quickWindowShort, 1, /*isShow=*/false);
    c->setListeningWindow(someUser(), ListeningScreenCreator::textAction);
    EXPECT_EQ(wm.log, (QStringList{"setSize(360, 146)", "setPosition(1200, 0)"} + rest));
    EXPECT_EQ(c->windowFeatures.windowType, WindowType::listeningWindow);
    EXPECT_TRUE(c->windowFeatures.isShow);
    EXPECT_EQ(c->listeningScreenCreator, ListeningScreenCreator::textAction);
    EXPECT_EQ(events, std::vector<AnalyticsEvent>{AnalyticsEvent::openVoiceChat});

    wm.log.clear();
    c->setListeningWindow(someUser(), ListeningScreenCreator::direct);  // already shown
    EXPECT_EQ(wm.log, (QStringList{"setSize(360, 146)"} + rest));
    EXPECT_EQ(c->listeningScreenCreator, ListeningScreenCreator::direct);
    EXPECT_EQ(closeSelectionSends(), 2);
}

// Where an X grab gets no key while a Wayland program has the focus (GNOME,
// sway), the listening window takes the focus for its keys; on KDE and X11
// the program in front keeps it.
TEST_F(WindowFeaturesTest, ListeningWindowTakesTheFocusOnlyWhereKeyGrabsMissWaylandPrograms) {
    const QByteArray type = qgetenv("XDG_SESSION_TYPE"), desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"wayland", "GNOME", true}, {"wayland", "ubuntu:GNOME", true}, {"wayland", "sway", true},
        {"wayland", "KDE", false},  {"x11", "GNOME", false},
    };
    for (const auto& [sessionType, currentDesktop, focuses] : rows) {
        SCOPED_TRACE(std::string(sessionType) + " " + currentDesktop);
        qputenv("XDG_SESSION_TYPE", sessionType);
        qputenv("XDG_CURRENT_DESKTOP", currentDesktop);
        start(WindowType::quickWindowShort, 1, /*isShow=*/false);
        c->setListeningWindow(someUser(), ListeningScreenCreator::direct);
        ASSERT_GE(wm.log.size(), 2);
        EXPECT_EQ(wm.log.last(), focuses ? "focus()" : "show()");
        EXPECT_EQ(wm.log.contains("focus()"), focuses);
    }
    for (auto [name, value] : {std::pair{"XDG_SESSION_TYPE", type}, std::pair{"XDG_CURRENT_DESKTOP", desktop},
                               std::pair{"WAYLAND_DISPLAY", wayland}}) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

TEST_F(WindowFeaturesTest, LoginWindowKeepsTheShownFlagAndSetsNoLimits) {
    start(WindowType::queryWindow, 2, /*isShow=*/false);
    c->setLoginWindow();
    EXPECT_EQ(wm.log, (QStringList{"setSize(760, 480)", "center(false)", "setMinimizable(true)", "setResizable(false)",
                                   "setAlwaysOnTop(false)", "focus()", "setClosable(true)", "show()"}));
    EXPECT_EQ(c->windowFeatures.windowType, WindowType::loginWindow);
    EXPECT_FALSE(c->windowFeatures.isShow);
    EXPECT_EQ(index().pageIndex, 2);
    EXPECT_EQ(closeSelectionSends(), 0);
}

TEST_F(WindowFeaturesTest, FeedbackScreenFromAQuickWindowShowsTheMainWindowFirst) {
    start(WindowType::quickWindowResult, 1);
    const auto before = c->windowFeatures.indexModel;
    c->goFeedbackScreen();
    EXPECT_EQ(wm.log, queryShaping(760, 480, 380, 240) + kFixed + kShown);
    EXPECT_NE(c->windowFeatures.indexModel, before);  // a new index model
    EXPECT_EQ(index().pageIndex, 3);
    EXPECT_EQ(index().settingWindowModel, (SettingWindowModel{3, true}));
    EXPECT_EQ(c->windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_TRUE(c->windowFeatures.isShow);
    EXPECT_TRUE(events.empty());

    // From the main window nothing is sent; leaving page 3 closes the feedback screen.
    wm.log.clear();
    c->goFeedbackScreen();
    EXPECT_TRUE(wm.log.isEmpty());
    c->changePageIndex(3);
    EXPECT_TRUE(index().settingWindowModel.isFeedbackScreen);
    c->changePageIndex(1);
    EXPECT_FALSE(index().settingWindowModel.isFeedbackScreen);
    c->updateSettingIndex({2, false});
    EXPECT_EQ(index().settingWindowModel, (SettingWindowModel{2, false}));
}

TEST_F(WindowFeaturesTest, AFailingCommandEndsTheSequenceAndKeepsTheStateSoFar) {
    // Main and quick windows announce even after a failure; the other two do not.
    const std::vector<std::tuple<const char*, std::function<void()>, int>> firstCommandFails = {
        {"query", [&] { c->setQueryWindow(1, true, std::nullopt, someUser()); }, 1},
        {"quick", [&] { c->setQuickWindow(true, WindowType::quickWindowShort, someUser()); }, 1},
        {"listening", [&] { c->setListeningWindow(someUser(), ListeningScreenCreator::textAction); }, 0},
        {"login", [&] { c->setLoginWindow(); }, 0},
    };
    for (const auto& [name, shape, expectedNotifications] : firstCommandFails) {
        SCOPED_TRACE(name);
        start(WindowType::quickWindowLong, 1, false);
        wm.failAtIndex = 0;
        shape();
        wm.failAtIndex = -1;
        EXPECT_EQ(wm.log.size(), 1);
        EXPECT_EQ(notifications, expectedNotifications);
        EXPECT_EQ(c->windowFeatures.windowType, WindowType::quickWindowLong);
        EXPECT_EQ(c->listeningScreenCreator, ListeningScreenCreator::direct);
    }
    EXPECT_TRUE(events.empty());

    // A failure at show: the type change stays, nothing is reported.
    start(WindowType::quickWindowLong, 1, false);
    wm.failOn = "show";
    c->setQueryWindow(2, true, std::nullopt, someUser());
    EXPECT_EQ(c->windowFeatures.windowType, WindowType::queryWindow);
    EXPECT_TRUE(c->windowFeatures.isShow);
    EXPECT_EQ(index().pageIndex, 2);
    EXPECT_EQ(wm.log.last(), "show()");
    c->setListeningWindow(someUser(), ListeningScreenCreator::textAction);
    EXPECT_EQ(c->windowFeatures.windowType, WindowType::listeningWindow);
    EXPECT_EQ(c->listeningScreenCreator, ListeningScreenCreator::textAction);
    EXPECT_TRUE(events.empty());
}

TEST_F(WindowFeaturesTest, PopUpOffsetsFollowTheSavedSize) {
    EXPECT_EQ(c->getTextFieldPromptMenuOffset(), QPointF(235, 23));
    EXPECT_EQ(c->getAskAiPositionSize(), QPointF(42, 45));
    c->updateWindowSize({960, 600});
    EXPECT_EQ(c->getTextFieldPromptMenuOffset(), QPointF(335, 83));
    EXPECT_EQ(c->getAskAiPositionSize(), QPointF(-58, 105));
    c->updateWindowSize({761, 481});
    EXPECT_EQ(c->getTextFieldPromptMenuOffset(), QPointF(235.5, 23.5));
}

TEST_F(WindowFeaturesTest, CopiedNoticeHidesAfterTheFirstCallsDelay) {
    c->updateCopiedSnackbarVisibility();
    clock.advance(600ms);
    c->updateCopiedSnackbarVisibility();
    EXPECT_TRUE(c->isCopiedSnackbarVisible);
    clock.advance(499ms);
    EXPECT_TRUE(c->isCopiedSnackbarVisible);
    clock.advance(1ms);
    EXPECT_FALSE(c->isCopiedSnackbarVisible);  // 1100 ms after the first call
    clock.advance(600ms);
    EXPECT_FALSE(c->isCopiedSnackbarVisible);
    EXPECT_EQ(notifications, 4);
}

TEST_F(WindowFeaturesTest, FlagsAndGeometrySetters) {
    c->updateQuerySavedPosition({5, 6});
    c->updateQuickSavedPosition({7, 8});
    EXPECT_EQ(notifications, 0);  // positions are kept silently
    c->threadSettingVisibilityChange(true);
    c->rightPromptMenuVisibilityChange(true);
    c->updateFocus(false);
    c->windowFeatures.indexModel->isSearchBarVisible = true;
    c->searchBarVisibilityChange();
    EXPECT_TRUE(index().isThreadSettingsVisible);
    EXPECT_TRUE(c->isRightPromptMenuVisible);
    EXPECT_FALSE(c->isQueryWindowFocused);
    EXPECT_FALSE(index().isSearchBarVisible);
    c->updateLocalSizePositionSettings({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(c->getWindowSize(), QSizeF(4, 3));
    EXPECT_EQ(notifications, 5);
}
