#include "src/model/window_features/window_features_controller.h"

#include "platform/core/clock.h"
#include "platform/screen_capture/portal_screenshot.h"
#include "platform/window_manager/window_manager.h"
#include "src/base/host_channels.h"
#include "src/base/error_guard.h"

namespace orvina {

using namespace std::chrono_literals;
using platform::WindowAlignment;

namespace {

constexpr QSizeF kQuerySize{760, 480};
constexpr QSizeF kQueryMaximumSize{1520, 960};
constexpr QSizeF kListeningSize{360, 146};
constexpr auto kCopiedNoticeTime = 1100ms;

// Constant-initialised, so it is null before any static initialiser of
// another file sets it.
constinit WindowFeaturesController::EventReport eventReport = nullptr;

// Runs a shaping sequence; a failure ends the rest of it (the window keeps
// its last shape) and goes to the console.
template <class Fn>
void guarded(Fn&& fn) {
    try {
        fn();
    } catch (...) {
        logFailure(QStringLiteral("shaping the window"), std::current_exception());
    }
}

// Shown: show, focus and, with a user, the event; hidden: blur, hide.
void showOrHide(platform::Clock& clock, platform::WindowManager& window, bool isShow, AnalyticsEvent event,
                const OrviUserPtr& user) {
    if (isShow) {
        window.show();
        window.focus();
        if (user && eventReport) eventReport(clock, event, user);
    } else {
        window.blur();
        window.hide();
    }
}

}  // namespace

QSizeF windowSize(WindowType type) {
    switch (type) {
    case WindowType::listeningWindow: return kListeningSize;
    case WindowType::queryWindow: return kQuerySize;
    case WindowType::quickWindowShort: return {360, 60};
    case WindowType::quickWindowLong: return {360, 192};
    case WindowType::quickWindowResult: return {360, 314};
    case WindowType::loginWindow: return kQuerySize;
    }
    return kQuerySize;
}

bool isQuickWindow(WindowType type) {
    return type == WindowType::quickWindowShort || type == WindowType::quickWindowLong ||
           type == WindowType::quickWindowResult;
}

HostChannels& WindowFeaturesController::host() const { return *_host; }

void WindowFeaturesController::setEventReport(EventReport report) { eventReport = report; }

WindowFeaturesController::WindowFeaturesController(platform::Clock& clock, platform::WindowManager& windowManager,
                                                   std::shared_ptr<HostChannels> host,
                                                   std::function<double()> viewDevicePixelWidth)
    : _clock(clock),
      _windowManager(windowManager),
      _host(std::move(host)),
      _viewDevicePixelWidth(viewDevicePixelWidth ? std::move(viewDevicePixelWidth) : [] { return 0.0; }) {
    localSizePositionSettings = {380, 240, 480, 760, _viewDevicePixelWidth(), 0};
}

void WindowFeaturesController::setQueryWindow(std::optional<int> page, bool isShow, std::optional<int> activeSubIndex,
                                              OrviUserPtr orviUser) {
    guarded([&] {
        host().closeSelectionButton();
        const auto& g = localSizePositionSettings;
        _windowManager.setSize({g.queryWidth, g.queryHeight});
        _windowManager.setPosition({g.queryX, g.queryY});
        _windowManager.setMinimumSize(kQuerySize);
        _windowManager.setHasShadow(true);
        _windowManager.setResizable(true);
        _windowManager.setClosable(false);
        _windowManager.setAlwaysOnTop(false);
        _windowManager.setHasShadow(true);
        _windowManager.setMinimizable(false);
        _windowManager.setMaximizable(false);
        setWindowType(WindowType::queryWindow, page, activeSubIndex, isShow);
        showOrHide(_clock, _windowManager, isShow, AnalyticsEvent::openOrvinaWindow, orviUser);
    });
    notify();
}

void WindowFeaturesController::setQuickWindow(bool isShow, WindowType windowType, OrviUserPtr orviUser) {
    guarded([&] {
        host().closeSelectionButton();
        const QSizeF size = windowSize(windowType);
        _windowManager.setClosable(false);
        _windowManager.setHasShadow(true);
        _windowManager.setMinimizable(false);
        _windowManager.setMaximizable(false);
        _windowManager.setSize(size);
        _windowManager.setAlwaysOnTop(true);
        _windowManager.setMaximumSize(size);
        _windowManager.setMinimumSize(size);
        _windowManager.setPosition({localSizePositionSettings.quickX, localSizePositionSettings.quickY});
        const auto& index = *windowFeatures.indexModel;
        setWindowType(windowType, index.pageIndex, index.activeSubIndex, isShow);
        showOrHide(_clock, _windowManager, isShow, AnalyticsEvent::openQuickChat, orviUser);
    });
    notify();
}

void WindowFeaturesController::setListeningWindow(OrviUserPtr user, ListeningScreenCreator creator) {
    guarded([&] {
        host().closeSelectionButton();
        _windowManager.setSize(kListeningSize);
        if (!windowFeatures.isShow) _windowManager.setPosition({_viewDevicePixelWidth(), 0});
        _windowManager.setAlignment(WindowAlignment::topRight, true);
        _windowManager.setAlwaysOnTop(true);
        _windowManager.setClosable(false);
        _windowManager.setHasShadow(true);
        _windowManager.setMinimizable(false);
        _windowManager.setMaximizable(false);
        _windowManager.setClosable(false);
        setWindowType(WindowType::listeningWindow, std::nullopt, std::nullopt, true);
        listeningScreenCreator = creator;
        notify();
        _windowManager.show();
        // Its keys are X grabs, which get none while a Wayland program has
        // the focus on GNOME and sway: there it takes the focus.
        if (platform::keyGrabsMissWaylandPrograms()) _windowManager.focus();
        if (eventReport) eventReport(_clock, AnalyticsEvent::openVoiceChat, user);
    });
}

void WindowFeaturesController::setLoginWindow() {
    guarded([&] {
        _windowManager.setSize(kQuerySize);
        _windowManager.center(false);
        _windowManager.setMinimizable(true);
        _windowManager.setResizable(false);
        _windowManager.setAlwaysOnTop(false);
        _windowManager.focus();
        _windowManager.setClosable(true);
        setWindowType(WindowType::loginWindow, std::nullopt, std::nullopt);
        _windowManager.show();
        notify();
    });
}

void WindowFeaturesController::goFeedbackScreen() {
    if (windowFeatures.windowType != WindowType::queryWindow) setQueryWindow(3, true);
    auto index = std::make_shared<WindowIndexModel>();
    index->pageIndex = 3;
    index->settingWindowModel = {3, true};
    windowFeatures = {index, WindowType::queryWindow, true};
    notify();
}

void WindowFeaturesController::setWindowType(WindowType windowType, std::optional<int> page,
                                             std::optional<int> subIndex, std::optional<bool> isShow) {
    windowSetTypechangeIndex(page, subIndex);
    windowFeatures = {windowFeatures.indexModel, windowType, isShow.value_or(windowFeatures.isShow)};
    if (windowType == WindowType::queryWindow) resizabilityConfigure();
    notify();
}

void WindowFeaturesController::windowSetTypechangeIndex(std::optional<int> page, std::optional<int> subIndex) {
    if (!page) return;
    indexConfigure(*page, subIndex.value_or(0));
}

void WindowFeaturesController::indexConfigure(int page, int subIndex) {
    auto& m = *windowFeatures.indexModel;
    if (page == 0 || page == 2 || page == 3) {
        // Choosing the thread page again toggles its search bar.
        m.isSearchBarVisible = page == 0 ? (m.pageIndex != 0 ? true : !m.isSearchBarVisible) : false;
        m.isChatPageSelected = false;
    } else if (page == 1) {
        m.isSearchBarVisible = false;
        m.isChatPageSelected = true;
    } else {
        return;
    }
    m.pageIndex = page;
    m.activeSubIndex = subIndex;
}

void WindowFeaturesController::resizabilityConfigure() {
    const int page = windowFeatures.indexModel->pageIndex;
    if (page == 0 || page == 1) {
        _windowManager.setMaximumSize(kQueryMaximumSize);
        _windowManager.setSize({localSizePositionSettings.queryWidth, localSizePositionSettings.queryHeight});
    } else {
        _windowManager.setMaximumSize(kQuerySize);
        _windowManager.setSize(kQuerySize);
    }
}

void WindowFeaturesController::changePageIndex(int page, int subIndex) {
    if (page != 3) windowFeatures.indexModel->settingWindowModel.isFeedbackScreen = false;
    indexConfigure(page, subIndex);
    if (windowFeatures.windowType == WindowType::queryWindow) resizabilityConfigure();
    notify();
}

void WindowFeaturesController::updateSettingIndex(SettingWindowModel model) {
    windowFeatures.indexModel->settingWindowModel = model;
    notify();
}

void WindowFeaturesController::searchBarVisibilityChange() {
    windowFeatures.indexModel->isSearchBarVisible = false;
    notify();
}

void WindowFeaturesController::threadSettingVisibilityChange(bool visible) {
    windowFeatures.indexModel->isThreadSettingsVisible = visible;
    notify();
}

void WindowFeaturesController::rightPromptMenuVisibilityChange(bool visible) {
    isRightPromptMenuVisible = visible;
    notify();
}

void WindowFeaturesController::updateFocus(bool focused) {
    isQueryWindowFocused = focused;
    notify();
}

void WindowFeaturesController::updateCopiedSnackbarVisibility() {
    isCopiedSnackbarVisible = true;
    notify();
    _clock.after(kCopiedNoticeTime, this, [this] {
        isCopiedSnackbarVisible = false;
        notify();
    });
}

void WindowFeaturesController::updateQuerySavedPosition(QPointF offset) {
    localSizePositionSettings.queryX = offset.x();
    localSizePositionSettings.queryY = offset.y();
}

void WindowFeaturesController::updateQuickSavedPosition(QPointF offset) {
    localSizePositionSettings.quickX = offset.x();
    localSizePositionSettings.quickY = offset.y();
}

void WindowFeaturesController::updateWindowSize(QSizeF size) {
    localSizePositionSettings.queryWidth = size.width();
    localSizePositionSettings.queryHeight = size.height();
    notify();
}

void WindowFeaturesController::updateLocalSizePositionSettings(const LocalSizePositionSettings& settings) {
    localSizePositionSettings = settings;
    notify();
}

QSizeF WindowFeaturesController::getWindowSize() const {
    return {localSizePositionSettings.queryWidth, localSizePositionSettings.queryHeight};
}

QPointF WindowFeaturesController::getTextFieldPromptMenuOffset() const {
    const auto& g = localSizePositionSettings;
    return {235 + (g.queryWidth - 760) / 2, 23 + (g.queryHeight - 480) / 2};
}

QPointF WindowFeaturesController::getAskAiPositionSize() const {
    const auto& g = localSizePositionSettings;
    return {42 - (g.queryWidth - 760) / 2, 45 + (g.queryHeight - 480) / 2};
}

}  // namespace orvina
