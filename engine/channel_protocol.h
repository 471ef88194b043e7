#pragma once

#include <QLatin1String>

#include <chrono>

// The protocol between the host program and the library: the five channels
// and every method name either side sends or handles, as they go on the
// wire. Both sides use these names and no others. A call's arguments and
// answer, where it has any, are a struct of engine/channel_payloads.h whose
// one encode the sender and one decode the receiver use.
namespace orvina::channels {

// --- channels -----------------------------------------------------------------

// Window commands both ways: the library's windows and panels, the tray's
// commands, the captured selection and the hotkey refresh.
inline constexpr QLatin1String kWindowOperation{"orvina/windowOperation"};
// The selection bar's buttons and the prompt menu's choice, to the library.
inline constexpr QLatin1String kButtonAction{"orvina/buttonAction"};
// The prompt list, the tray's shortcut labels and the text to write back, to the host.
inline constexpr QLatin1String kDataTransfer{"orvina/dataTransfer"};
// Accessibility and microphone access, to the host.
inline constexpr QLatin1String kPermission{"orvina/permission"};
// The signed-in state, to the host.
inline constexpr QLatin1String kAuth{"orvina/auth"};

// --- kWindowOperation, handled by the host --------------------------------------

// Closes the selection bar and the prompt menu (also on kButtonAction).
inline constexpr QLatin1String kCloseSelectionButton{"closeSelectionButton"};
// Answers the text selected in the front program (a copy key when needed),
// a SelectedTextAnswer.
inline constexpr QLatin1String kTextActionsDirectlyPrompts{"textActionsDirectlyPrompts"};
inline constexpr QLatin1String kBringWindowToFront{"bringWindowToFront"};
inline constexpr QLatin1String kHideWindow{"hideWindow"};
// Opens the prompt menu; the host sends it to the library for its third
// button, and the library sends it back.
inline constexpr QLatin1String kTextActionsPromptMenu{"textActionsPromptMenu"};
// Answers the selected text as read over accessibility, or null: a
// SelectedTextAnswer.
inline constexpr QLatin1String kHasSelectedText{"hasSelectedText"};
inline constexpr QLatin1String kSetDockIconVisible{"setDockIconVisible"};
inline constexpr QLatin1String kSetDockIconUnvisible{"setDockIconUnvisible"};
// Shows the selection bar at the pointer.
inline constexpr QLatin1String kSelectedBarActive{"selectedBarActive"};
// Asks the host to have the library register its base hotkeys again.
inline constexpr QLatin1String kHotkeyRegisterRefreshMacSide{"hotkeyRegisterRefreshMacSide"};

// --- kWindowOperation, handled by the library -----------------------------------

// The tray's entries.
inline constexpr QLatin1String kShowMainWindow{"sBar/Show"};
inline constexpr QLatin1String kQuickChat{"sBar/quickChat"};
inline constexpr QLatin1String kQuickVoice{"sBar/quickVoice"};
inline constexpr QLatin1String kCheckForUpdates{"sBar/checkForUpdates"};
inline constexpr QLatin1String kOpenSettings{"sBar/openSettings"};
inline constexpr QLatin1String kQuitApp{"sBar/quitApp"};
// Sent when the session ends the program (SIGTERM, SIGINT, SIGHUP): the
// library writes what the store kept back, for at most kLastWriteBound, and
// quits without asking (nobody is there to answer at a logout).
inline constexpr QLatin1String kQuitOnSignal{"sBar/quitOnSignal"};
inline constexpr std::chrono::milliseconds kLastWriteBound{2500};
// Sent when a write-back found no focused field to take it; does nothing
// (SpotWindowTestArgs).
inline constexpr QLatin1String kSpotWindowTest{"spotWindow/test"};
// The captured field text, selection and a third text (SetInlineDataArgs).
inline constexpr QLatin1String kSetInlineData{"setInlineData"};
// The host's answer to kHotkeyRegisterRefreshMacSide
// (HotkeyRegisterRefreshAppSideArgs).
inline constexpr QLatin1String kHotkeyRegisterRefreshAppSide{"hotkeyRegisterRefreshAppSide"};

// --- kButtonAction --------------------------------------------------------------

// Handled by the host: answers "test".
inline constexpr QLatin1String kTest{"test"};
// Handled by the library; every call carries five texts, the fifth the
// selection (ButtonActionArgs). The selection bar's second button sends this
// prefix followed by the action type of the platform list's entry.
inline constexpr QLatin1String kButtonActionPrefix{"buttonAction/"};
inline constexpr QLatin1String kTextActionWrite{"buttonAction/TextActionWrite"};
inline constexpr QLatin1String kOrvinaDictation{"buttonAction/OrvinaDictation"};
inline constexpr QLatin1String kSelectedBarToAssistant{"buttonAction/SelectedBarToAssistant"};

// --- kDataTransfer, handled by the host -----------------------------------------

// These three carry SendDataToHostArgs, SendMenuBarDatasArgs and
// SetInlineDataToTextFieldArgs.
inline constexpr QLatin1String kSendDataToHost{"sendDataToHost"};
inline constexpr QLatin1String kSendMenuBarDatas{"sendMenuBarDatas"};
inline constexpr QLatin1String kSetInlineDataToTextField{"setInlineDataToTextField"};
// Forgets the field captured for a text action: a quick chat began that did
// not come from it, so no answer may be written into its selection.
inline constexpr QLatin1String kForgetTextCapture{"forgetTextCapture"};

// --- kPermission, handled by the host -------------------------------------------

// The checks and requests answer a boolean (PermissionAnswer).
inline constexpr QLatin1String kCheckAccessibility{"/checkPermission/accessibility"};
inline constexpr QLatin1String kCheckMicrophone{"/checkPermission/microphone"};
inline constexpr QLatin1String kRequestAccessibility{"/sendRequest/accessibility"};
inline constexpr QLatin1String kRequestMicrophone{"/sendRequest/microphone"};
inline constexpr QLatin1String kOpenAccessibilitySettings{"/windowOpen/accessibility"};
inline constexpr QLatin1String kOpenMicrophoneSettings{"/windowOpen/microphone"};
inline constexpr QLatin1String kRestart{"/restart"};

// --- kAuth, handled by the host -------------------------------------------------

inline constexpr QLatin1String kAuthTrue{"/auth/authTrue"};
inline constexpr QLatin1String kAuthFalse{"/auth/authFalse"};
inline constexpr QLatin1String kLogout{"/auth/logout"};

// --- who sends what -------------------------------------------------------------

// The side whose handler answers a method.
enum class HandledBy { host, library };

struct ChannelMethod {
    QLatin1String channel;
    QLatin1String method;
    HandledBy handledBy;
};

// Every method named above, on each channel it goes on, with the side that
// handles it there (the selection bar's kButtonActionPrefix calls are named
// by the platform list and have no entry of their own). The channel tests
// check that each has its handler and that every name above is here.
inline constexpr ChannelMethod kMethods[] = {
    {kWindowOperation, kCloseSelectionButton, HandledBy::host},
    {kWindowOperation, kTextActionsDirectlyPrompts, HandledBy::host},
    {kWindowOperation, kBringWindowToFront, HandledBy::host},
    {kWindowOperation, kHideWindow, HandledBy::host},
    {kWindowOperation, kTextActionsPromptMenu, HandledBy::host},
    {kWindowOperation, kHasSelectedText, HandledBy::host},
    {kWindowOperation, kSetDockIconVisible, HandledBy::host},
    {kWindowOperation, kSetDockIconUnvisible, HandledBy::host},
    {kWindowOperation, kSelectedBarActive, HandledBy::host},
    {kWindowOperation, kHotkeyRegisterRefreshMacSide, HandledBy::host},
    {kWindowOperation, kShowMainWindow, HandledBy::library},
    {kWindowOperation, kQuickChat, HandledBy::library},
    {kWindowOperation, kQuickVoice, HandledBy::library},
    {kWindowOperation, kCheckForUpdates, HandledBy::library},
    {kWindowOperation, kOpenSettings, HandledBy::library},
    {kWindowOperation, kQuitApp, HandledBy::library},
    {kWindowOperation, kQuitOnSignal, HandledBy::library},
    {kWindowOperation, kSpotWindowTest, HandledBy::library},
    {kWindowOperation, kSetInlineData, HandledBy::library},
    {kWindowOperation, kTextActionsPromptMenu, HandledBy::library},
    {kWindowOperation, kHotkeyRegisterRefreshAppSide, HandledBy::library},
    {kButtonAction, kCloseSelectionButton, HandledBy::host},
    {kButtonAction, kTest, HandledBy::host},
    {kButtonAction, kTextActionWrite, HandledBy::library},
    {kButtonAction, kOrvinaDictation, HandledBy::library},
    {kButtonAction, kSelectedBarToAssistant, HandledBy::library},
    {kDataTransfer, kSendDataToHost, HandledBy::host},
    {kDataTransfer, kSendMenuBarDatas, HandledBy::host},
    {kDataTransfer, kSetInlineDataToTextField, HandledBy::host},
    {kDataTransfer, kForgetTextCapture, HandledBy::host},
    {kPermission, kCheckAccessibility, HandledBy::host},
    {kPermission, kCheckMicrophone, HandledBy::host},
    {kPermission, kRequestAccessibility, HandledBy::host},
    {kPermission, kRequestMicrophone, HandledBy::host},
    {kPermission, kOpenAccessibilitySettings, HandledBy::host},
    {kPermission, kOpenMicrophoneSettings, HandledBy::host},
    {kPermission, kRestart, HandledBy::host},
    {kAuth, kAuthTrue, HandledBy::host},
    {kAuth, kAuthFalse, HandledBy::host},
    {kAuth, kLogout, HandledBy::host},
};

}  // namespace orvina::channels
