#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "engine/binary_messenger.h"
#include "engine/channel_protocol.h"
#include "engine/method_channel.h"

namespace orvina {

// A call whose answer the library waits for did not give one it can use: the
// host reported an error, did not know the method, or answered another type.
class ChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The library's side of the channels: every call it sends to the host, and
// the two channels on which it receives the host's calls. Calls the host
// never answers are sent without waiting; if the host does answer one with a
// failure, the failure goes to the crash reporter. Calls whose answer the
// library needs are awaited and throw ChannelError when it is unusable.
class HostChannels {
public:
    explicit HostChannels(engine::BinaryMessenger& messenger);

    // "orvina/windowOperation", not waited for.
    void closeSelectionButton();
    void hideWindow();
    void selectedBarActive();
    void textActionsPromptMenu();
    void setDockIconVisible();
    void setDockIconInvisible();
    void hotkeyRegisterRefreshMacSide();

    // "orvina/windowOperation", waited for: the text selected in the front
    // application, or nothing when the answer is not a text or is blank after
    // trimming. A text is returned untrimmed.
    QCoro::Task<std::optional<QString>> textActionsDirectlyPrompts();

    // "orvina/dataTransfer", not waited for.
    void sendDataToHost(const QString& promptsJson);
    // Shortcut labels of the menu-bar entries; an absent label is sent as null.
    void sendMenuBarData(const std::optional<QString>& openOrvina, const std::optional<QString>& quickChat,
                         const std::optional<QString>& quickVoice);
    void setInlineDataToTextField(const QString& requestText);
    // The host forgets the field captured for a text action.
    void forgetTextCapture();

    // "orvina/permission", waited for; each answers a boolean.
    QCoro::Task<bool> checkMicrophonePermission();
    QCoro::Task<bool> checkAccessibilityPermission();
    QCoro::Task<bool> requestMicrophonePermission();
    QCoro::Task<bool> requestAccessibilityPermission();

    // "orvina/auth", not waited for.
    void authTrue();
    void authFalse();

    // Installs (or, when empty, removes) the receiver of the host's calls.
    void setWindowOperationHandler(engine::MethodCallHandler handler);
    void setButtonActionHandler(engine::MethodCallHandler handler);

private:
    void fireAndForget(engine::MethodChannel& channel, QLatin1String method, const engine::Value& arguments = {});
    QCoro::Task<engine::Value> awaitAnswer(engine::MethodChannel* channel, QLatin1String method);
    QCoro::Task<bool> awaitBool(engine::MethodChannel* channel, QLatin1String method);

    engine::MethodChannel _windowOperation;
    engine::MethodChannel _buttonAction;
    engine::MethodChannel _dataTransfer;
    engine::MethodChannel _permission;
    engine::MethodChannel _auth;
};

}  // namespace orvina
