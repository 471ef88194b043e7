#pragma once

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "src/model/enums/enums.h"
#include "src/model/prompts/prompt_model.h"

namespace orvina::platform {
class WindowManager;
}

namespace orvina {

namespace platform {
class Clock;
}
class AccessesController;
struct AskAiMenuHost;
class ChatState;
class HostChannels;
class QueryChatActions;
class AskAiController;
class ChatSwipableGridViewController;
class IsLoggedController;
class OrviUserController;
class QuickChatActions;
class RecorderController;
class WindowFeaturesController;

// What the user's hotkeys do when pressed and released, per hotkey type,
// and what a prompt's own hotkey does; the tray's entries run three of the
// key-down functions. Made once by the composition root (and shared, so a
// key's action holds it while it runs); holds what it uses of the root's
// objects, which the root makes first and which outlive it, and no other
// state.
class HotkeyActions : public std::enable_shared_from_this<HotkeyActions> {
public:
    HotkeyActions(platform::Clock& clock, platform::WindowManager& windowManager, HostChannels& host,
                  AccessesController& accesses, AskAiController& askAi,
                  ChatSwipableGridViewController& swipable, IsLoggedController& isLogged, OrviUserController& users,
                  RecorderController& recorder, WindowFeaturesController& windowFeatures,
                  const AskAiMenuHost& askAiMenu, const ChatState& chatState,
                  std::shared_ptr<QueryChatActions> queryChatActions,
                  std::shared_ptr<QuickChatActions> quickChatActions);

    // What pressing and releasing a user hotkey of this type does; empty
    // where the type does nothing. Once this object is gone they do nothing.
    std::function<QCoro::Task<>()> keyDownFunction(HotkeyType type);
    std::function<QCoro::Task<>()> keyUpFunction(HotkeyType type);
    // What a prompt's own hotkey does (promptHotkeyFunction), likewise.
    std::function<QCoro::Task<>()> promptHotkeyAction(PromptModel prompt);
    // A hotkey action asked for on the command line ("--action=quick-chat"),
    // as a whole press: its key-down, then its key-up. False, with nothing
    // run, for a name that is not one of the command-line actions.
    bool runCommandLineAction(const QString& name);

    // Opens the main window (on its last page for the "recent" setting, on a
    // fresh chat page otherwise), hides it when it is up and focused, focuses
    // it when it is up but not focused. Nothing while the listening window
    // is up.
    QCoro::Task<> ovWindowOpenKeyDownFunction();
    // Shows the short quick window. Nothing while the listening window is up.
    QCoro::Task<> quickChatKeyDownFunction();
    // With the microphone granted, empties the clipboard and shows the
    // listening window for a direct voice question; otherwise asks for the
    // microphone and stops.
    QCoro::Task<> quickVoiceChatKeyDownFunction();
    // Hides a shown main window and asks the host for the selection bar (200 ms
    // later when the window was shown, so it is gone first); only when signed
    // in with accessibility granted.
    QCoro::Task<> textActionKeyDownFunction();
    // Sends the prompt list to the host's prompt menu and reports the event,
    // whenever accessibility is granted.
    QCoro::Task<> textActionKeyUpFunction();
    // A region of the screen captured into the cache becomes an image
    // attachment: of the current chat when the main window was shown, else
    // of a new chat. A cancelled capture changes only the window's visibility.
    QCoro::Task<> visionKeyDownFunction();
    // Applies the prompt: through the open Ask-AI list of the focused main
    // window, to the focused quick result, or else to the text selected in
    // the front program in a new chat.
    QCoro::Task<> promptHotkeyFunction(PromptModel prompt);

private:
    template <QCoro::Task<> (HotkeyActions::*Member)()>
    std::function<QCoro::Task<>()> bound();
    QCoro::Task<> promptOnSelection(PromptModel prompt);

    platform::Clock& _clock;
    platform::WindowManager& _windowManager;
    HostChannels& _host;
    AccessesController& _accesses;
    AskAiController& _askAi;
    ChatSwipableGridViewController& _swipable;
    IsLoggedController& _isLogged;
    OrviUserController& _users;
    RecorderController& _recorder;
    WindowFeaturesController& _windowFeatures;
    const AskAiMenuHost& _askAiMenu;
    const ChatState& _chatState;
    std::shared_ptr<QueryChatActions> _queryChatActions;
    std::shared_ptr<QuickChatActions> _quickChatActions;
};

}  // namespace orvina
