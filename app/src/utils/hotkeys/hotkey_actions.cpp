#include "src/utils/hotkeys/hotkey_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QWidget>

#include "src/model/accesses/accesses_controller.h"
#include "src/model/is_logged/is_logged_controller.h"
#include "platform/core/clock.h"
#include "platform/screen_capture/screen_capturer.h"
#include "platform/single_instance/command_line_actions.h"
#include "platform/window_manager/window_manager.h"
#include "src/components/overlay/popup_service.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/analytics/analytics_helper.h"
#include "src/base/host_channels.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/utils/chat_actions/quick_chat_actions.h"
#include "src/base/error_guard.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "src/model/chat/chat_state.h"
#include "src/utils/hotkeys/bound_action.h"

namespace orvina {

namespace {

// Closes the topmost pop-up of the library's window, whatever page opened
// it (the prompt menu's host closes only its chat page's: AskAiMenuHost).
void closeLibraryWindowsTopmostPopup() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QWidget* root = top->findChild<QWidget*>(QStringLiteral("RootView"));
        if (root && PopupService::closeTopmost(root)) return;
    }
}

}  // namespace

HotkeyActions::HotkeyActions(platform::Clock& clock, platform::WindowManager& windowManager, HostChannels& host,
                             AccessesController& accesses, AskAiController& askAi,
                             ChatSwipableGridViewController& swipable, IsLoggedController& isLogged,
                             OrviUserController& users, RecorderController& recorder,
                             WindowFeaturesController& windowFeatures, const AskAiMenuHost& askAiMenu,
                             const ChatState& chatState, std::shared_ptr<QueryChatActions> queryChatActions,
                             std::shared_ptr<QuickChatActions> quickChatActions)
    : _clock(clock),
      _windowManager(windowManager),
      _host(host),
      _accesses(accesses),
      _askAi(askAi),
      _swipable(swipable),
      _isLogged(isLogged),
      _users(users),
      _recorder(recorder),
      _windowFeatures(windowFeatures),
      _askAiMenu(askAiMenu),
      _chatState(chatState),
      _queryChatActions(std::move(queryChatActions)),
      _quickChatActions(std::move(quickChatActions)) {}

template <QCoro::Task<> (HotkeyActions::*Member)()>
std::function<QCoro::Task<>()> HotkeyActions::bound() {
    return boundAction<HotkeyActions, Member>(weak_from_this());
}

bool HotkeyActions::runCommandLineAction(const QString& name) {
    const platform::CommandLineAction* action = platform::commandLineAction(name);
    if (!action) return false;
    const HotkeyType type = hotkeyEnumFromString(action->hotkeyType);
    runDetached([](std::function<QCoro::Task<>()> down, std::function<QCoro::Task<>()> up) -> QCoro::Task<> {
        if (down) co_await down();
        if (up) co_await up();
    }(keyDownFunction(type), keyUpFunction(type)));
    return true;
}

std::function<QCoro::Task<>()> HotkeyActions::keyDownFunction(HotkeyType type) {
    switch (type) {
    case HotkeyType::ovWindowOpen: return bound<&HotkeyActions::ovWindowOpenKeyDownFunction>();
    case HotkeyType::quickChat: return bound<&HotkeyActions::quickChatKeyDownFunction>();
    case HotkeyType::quickVoiceChat: return bound<&HotkeyActions::quickVoiceChatKeyDownFunction>();
    case HotkeyType::textAction: return bound<&HotkeyActions::textActionKeyDownFunction>();
    case HotkeyType::promptHotkey:
    case HotkeyType::visionHotkey: return bound<&HotkeyActions::visionKeyDownFunction>();
    case HotkeyType::inlineWriter: return {};
    }
    return {};
}

std::function<QCoro::Task<>()> HotkeyActions::keyUpFunction(HotkeyType type) {
    if (type == HotkeyType::textAction) return bound<&HotkeyActions::textActionKeyUpFunction>();
    return {};
}

std::function<QCoro::Task<>()> HotkeyActions::promptHotkeyAction(PromptModel prompt) {
    return [weak = weak_from_this(), prompt = std::move(prompt)] {
        return runBound(weak, &HotkeyActions::promptHotkeyFunction, prompt);
    };
}

QCoro::Task<> HotkeyActions::ovWindowOpenKeyDownFunction() {
    const WindowType type = _windowFeatures.windowFeatures.windowType;
    if (type == WindowType::listeningWindow) co_return;
    auto& window = _windowManager;
    // The window's own state, not the controller's shown flag.
    const bool visible = window.isVisible();
    if (visible) closeLibraryWindowsTopmostPopup();
    const bool focused = window.isFocused();
    const bool query = type == WindowType::queryWindow;
    if (!query || (!visible && !focused)) {
        const OrviUserPtr user = _users.orviUser();
        if (_users.getWindowToOpen() == WindowToOpen::recent) {
            _windowFeatures.setQueryWindow(std::nullopt, true, std::nullopt, user);
        } else {
            _queryChatActions->addNewChat(_users.getAiCreativity(), _users.getAiModel());
            _windowFeatures.setQueryWindow(1, true, 0, user);
        }
    } else if (visible && focused) {
        _windowFeatures.setQueryWindow(std::nullopt, false);
        _host.hideWindow();
    } else if (visible) {
        window.focus();
    }
    co_return;
}

QCoro::Task<> HotkeyActions::quickChatKeyDownFunction() {
    if (_windowFeatures.windowFeatures.windowType == WindowType::listeningWindow) co_return;
    // The list belongs to the main window's page, which the quick window replaces.
    if (_askAi.getIsAskAiWindowActive()) _askAiMenu.closeTopmostPopup();
    _windowFeatures.setQuickWindow(true, WindowType::quickWindowShort, _users.orviUser());
    co_return;
}

QCoro::Task<> HotkeyActions::quickVoiceChatKeyDownFunction() {
    // Not waited for: a first press before the answer only asks.
    runDetached(_accesses.sendMicrophonePermission());
    const bool listening = _windowFeatures.windowFeatures.windowType == WindowType::listeningWindow;
    if (!_accesses.isMicrophoneGranted) {
        // No microphone at all: the listening window comes up with its notice
        // that one is missing (it starts no recording), so the press shows
        // something instead of nothing.
        if (!_recorder.hasMicrophone() && !listening) {
            if (_askAi.getIsAskAiWindowActive()) _askAiMenu.closeTopmostPopup();
            _windowFeatures.setListeningWindow(_users.orviUser(), ListeningScreenCreator::direct);
        }
        co_return;
    }
    if (listening) {
        // The running recording becomes a quick voice question, about the
        // capture when a text action began the dictation.
        const bool fromCapture = _windowFeatures.listeningScreenCreator == ListeningScreenCreator::textAction;
        std::shared_ptr<QuickChatActions> actions = _quickChatActions;
        co_await actions->addNewQuickChat(true, std::nullopt, fromCapture);
        co_return;
    }
    if (_askAi.getIsAskAiWindowActive()) _askAiMenu.closeTopmostPopup();
    QApplication::clipboard()->setText(QString());
    // Recording before the window comes up, so the listening window finds it
    // running and starts no second one.
    co_await _recorder.audioRecordStart();
    _windowFeatures.setListeningWindow(_users.orviUser(), ListeningScreenCreator::direct);
}

QCoro::Task<> HotkeyActions::textActionKeyDownFunction() {
    const bool grantedBefore = _accesses.isAccessibilityGranted;
    co_await _accesses.sendAccessibilityPermission();
    const bool shown = _windowFeatures.windowFeatures.isShow;
    if (!_isLogged.isLogged || !_accesses.isAccessibilityGranted) co_return;
    HostChannels& host = _host;
    // Granted during this press: its key-up came while the consent dialog
    // was open and sent no prompts, so the bar's prompt menu would hold only
    // the host's own. They are sent now.
    if (!grantedBefore) host.sendDataToHost(promptModelsToJson(_users.getUserPrompts()));
    if (!shown) {
        host.selectedBarActive();
        co_return;
    }
    if (_users.getWindowToOpen() == WindowToOpen::recent)
        _windowFeatures.setQueryWindow(std::nullopt, false);
    else
        _windowFeatures.setQueryWindow(1, false, 1);
    // After the window has gone, so the selection read is the other program's.
    _clock.after(std::chrono::milliseconds(200), &_windowFeatures, [&host = _host] { host.selectedBarActive(); });
}

QCoro::Task<> HotkeyActions::textActionKeyUpFunction() {
    if (!_accesses.isAccessibilityGranted) co_return;
    _host.sendDataToHost(promptModelsToJson(_users.getUserPrompts()));
    AnalyticsHelper::report(_clock, AnalyticsEvent::openTextActions, _users.orviUser());
}

QCoro::Task<> HotkeyActions::visionKeyDownFunction() {
    const bool wasShown = _windowFeatures.windowFeatures.isShow;
    const auto index = _windowFeatures.windowFeatures.indexModel;
    const int page = index->pageIndex;
    const int subIndex = index->activeSubIndex;
    if (wasShown) _windowFeatures.setQueryWindow(page, false, subIndex);
    const std::optional<QString> image = co_await platform::captureScreenRegionToCache(_clock);
    if (!image) {
        // Left without a picture: the window that was up comes back as it was.
        if (wasShown) _windowFeatures.setQueryWindow(page, true, subIndex, _users.orviUser());
        co_return;
    }
    if (!wasShown) _queryChatActions->addNewChat(_users.getAiCreativity(), _users.getAiModel());
    if (!_windowFeatures.windowFeatures.isShow) _windowFeatures.setQueryWindow(1, true, 0, _users.orviUser());
    _swipable.addSwipableVisionContentItem(*image);
    AnalyticsHelper::report(_clock, AnalyticsEvent::openScreenCapture, _users.orviUser());
}

QCoro::Task<> HotkeyActions::promptHotkeyFunction(PromptModel prompt) {
    const bool focused = _windowManager.isFocused();
    if (_chatState.eitherStreaming()) co_return;
    const WindowFeatures& window = _windowFeatures.windowFeatures;
    const int page = window.indexModel->pageIndex;
    if (window.windowType == WindowType::queryWindow && window.isShow && focused && (page == 0 || page == 1) &&
        _askAi.getIsAskAiWindowActive()) {
        auto routing = [](std::shared_ptr<QueryChatActions> actions, PromptModel p, bool isAudio) -> QCoro::Task<> {
            co_await actions->messageTypeRouter(std::move(p), isAudio);
        };
        runDetached(routing(_queryChatActions, std::move(prompt), _askAi.isAudioMessage()));
        co_return;
    }
    if (window.windowType == WindowType::quickWindowResult && window.isShow && focused) {
        std::shared_ptr<QuickChatActions> actions = _quickChatActions;
        co_await actions->quickChatPromptHotkeyFunction(std::move(prompt));
        co_return;
    }
    co_await promptOnSelection(std::move(prompt));
}

QCoro::Task<> HotkeyActions::promptOnSelection(PromptModel prompt) {
    if (_users.getWindowToOpen() == WindowToOpen::recent)
        _windowFeatures.setQueryWindow(std::nullopt, false);
    else
        _windowFeatures.setQueryWindow(1, false, 0);
    const std::optional<QString> selected = co_await _host.textActionsDirectlyPrompts();
    if (!selected || selected->trimmed().isEmpty()) co_return;
    try {
        std::shared_ptr<QueryChatActions> actions = _queryChatActions;
        actions->addNewChat(prompt.promptCreativity, prompt.promptAiModel);
        _swipable.addSwipableClipboardContentItem(*selected);
        _windowFeatures.setQueryWindow(1, true, 0, _users.orviUser());
        co_await actions->messageTypeRouter(prompt);
    } catch (...) {
        // A failed send leaves the new chat as it is.
        logFailure(QStringLiteral("Sending the prompt hotkey's question"), std::current_exception());
    }
}

}  // namespace orvina
