#pragma once

#include <QPointF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

#include "platform/core/clock.h"
#include "src/model/local_size_position_settings.h"
#include "src/model/orvi_user/orvi_user.h"
#include "src/model/window_features/window_index_model.h"
#include "src/base/notifier.h"

namespace orvina::platform {
class WindowManager;
}

namespace orvina {

class HostChannels;
namespace platform {
class Clock;
}

// Holds which window type is current, whether the window is shown, the main
// window's page state, the saved geometry and a few view flags, and shapes
// the host's window for each type. Window commands go to the window manager
// in the order written below and are not waited for; every change is
// announced to the views.
class WindowFeaturesController : public Notifier {
    Q_OBJECT
public:
    // viewDevicePixelWidth gives the width of the library's view in device
    // pixels: the quick window's first x, and where a hidden window is put
    // before the listening window slides to the top right. clock times the
    // copied notice; windowManager shapes the library's window; both must
    // outlive the controller.
    WindowFeaturesController(platform::Clock& clock, platform::WindowManager& windowManager,
                             std::shared_ptr<HostChannels> host,
                             std::function<double()> viewDevicePixelWidth = {});

    // How a window shown to a user is reported. The analytics service puts
    // its report here as the library loads (the model lies below the
    // services and does not call up to them); until then nothing is reported.
    using EventReport = void (*)(platform::Clock& clock, AnalyticsEvent event, const OrviUserPtr& user);
    static void setEventReport(EventReport report);

    LocalSizePositionSettings localSizePositionSettings;
    bool isRightPromptMenuVisible = false;
    ListeningScreenCreator listeningScreenCreator = ListeningScreenCreator::direct;
    bool isCopiedSnackbarVisible = false;
    bool isQueryWindowFocused = true;
    WindowFeatures windowFeatures;

    // Shaping. The first four drop a failure of their window commands and
    // keep the state changed so far.
    void setQueryWindow(std::optional<int> page, bool isShow, std::optional<int> activeSubIndex = std::nullopt,
                        OrviUserPtr orviUser = nullptr);
    void setQuickWindow(bool isShow, WindowType windowType, OrviUserPtr orviUser = nullptr);
    void setListeningWindow(OrviUserPtr user, ListeningScreenCreator creator);
    void setLoginWindow();
    void goFeedbackScreen();

    // State.
    void setWindowType(WindowType windowType, std::optional<int> page, std::optional<int> subIndex,
                       std::optional<bool> isShow = std::nullopt);
    void windowSetTypechangeIndex(std::optional<int> page, std::optional<int> subIndex);
    void indexConfigure(int page, int subIndex);
    void resizabilityConfigure();
    void changePageIndex(int page, int subIndex = 0);
    void updateSettingIndex(SettingWindowModel model);

    // Flags; each announces the change.
    void searchBarVisibilityChange();
    void threadSettingVisibilityChange(bool visible);
    void rightPromptMenuVisibilityChange(bool visible);
    void updateFocus(bool focused);
    // Shows the "copied" notice for 1100 ms. Each call has its own delay.
    void updateCopiedSnackbarVisibility();

    // Geometry. The two position setters do not announce.
    void updateQuerySavedPosition(QPointF offset);
    void updateQuickSavedPosition(QPointF offset);
    void updateWindowSize(QSizeF size);
    // Replaces the whole geometry (the saved record read at start) and announces it.
    void updateLocalSizePositionSettings(const LocalSizePositionSettings& settings);

    QSizeF getWindowSize() const;
    QPointF getTextFieldPromptMenuOffset() const;
    QPointF getAskAiPositionSize() const;

private:
    HostChannels& host() const;

    platform::Clock& _clock;
    platform::WindowManager& _windowManager;
    std::shared_ptr<HostChannels> _host;
    std::function<double()> _viewDevicePixelWidth;
};

}  // namespace orvina
