#pragma once

#include <qcoro/qcorotask.h>

#include "src/components/popup_button/custom_macos_popup_button.h"
#include "src/screen/query/query_screens/settings/settings_common.h"

namespace orvina {

namespace platform {
class Clock;
}

class IdTokenProvider;
struct MainWindowParts;
class BlueToggle;
class HostChannels;
class HotkeyOperations;
class OrviUserController;
class QueryChatElementController;
class WindowFeaturesController;
class ButtonChip;

// The General tab: the main-window hotkey and the window to open (top box),
// the Startup and taskbar-icon toggles (centre box), the chat and image
// models (bottom box). Every build reads the user record again; a change is
// written through the user controller, which announces it and so rebuilds
// the tab, then the whole settings list is sent to the backend.
class GeneralScreen : public RebuildingView {
    Q_OBJECT
public:
    explicit GeneralScreen(const MainWindowParts& parts, QWidget* parent = nullptr);

    // The controls of the current build.
    CustomMacosPopupButton* windowToOpenButton() const { return _windowToOpen; }
    BlueToggle* startupToggle() const { return _startup; }
    CustomMacosPopupButton* chatModelButton() const { return _chatModel; }
    CustomMacosPopupButton* imageModelButton() const { return _imageModel; }

    // What the controls do, one step after another; each completes when its
    // awaited steps have.
    QCoro::Task<> chooseWindowToOpen(int value);
    QCoro::Task<> switchStartup(bool on);
    QCoro::Task<> switchTaskbarIcon(bool on);
    QCoro::Task<> chooseChatModel(int value);
    QCoro::Task<> chooseImageModel(int value);

    // The items of the pickers, value = position.
    static QList<CustomMacosPopupMenuItem> windowToOpenItems();
    static QList<CustomMacosPopupMenuItem> chatModelItems();
    static QList<CustomMacosPopupMenuItem> imageModelItems();

protected:
    void build(QVBoxLayout* layout) override;

private:
    QCoro::Task<> syncQuietly();

    std::shared_ptr<HostChannels> _host;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    std::shared_ptr<QueryChatElementController> _queryChat;
    platform::Clock& _clock;
    IdTokenProvider& _idTokens;
    std::shared_ptr<OrviUserController> _users;
    std::shared_ptr<HotkeyOperations> _hotkeys;

    ButtonChip* _hotkeyChip = nullptr;
    CustomMacosPopupButton* _windowToOpen = nullptr;
    BlueToggle* _startup = nullptr;
    BlueToggle* _taskbar = nullptr;
    CustomMacosPopupButton* _chatModel = nullptr;
    CustomMacosPopupButton* _imageModel = nullptr;
};

}  // namespace orvina
