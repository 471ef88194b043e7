#include "src/base/host_channels.h"

#include "src/base/error_guard.h"
#include "engine/channel_payloads.h"

namespace orvina {

using engine::MethodResponse;
using engine::Value;

namespace {

// Names the method and the error code only: the host's message and answer
// may hold the user's text, and this may reach the console or a crash report.
QString describe(const QString& channel, const QString& method, const MethodResponse& response) {
    const QString where = channel + QLatin1Char(' ') + method;
    if (response.isNotImplemented()) return where + QStringLiteral(": the host does not implement it");
    return where + QStringLiteral(": the host reported error ") + response.errorCode;
}

QString typeName(const Value& value) {
    switch (value.type()) {
    case Value::Type::Null: return QStringLiteral("nothing");
    case Value::Type::Bool: return QStringLiteral("a boolean");
    case Value::Type::Int: return QStringLiteral("an integer");
    case Value::Type::Double: return QStringLiteral("a number");
    case Value::Type::String: return QStringLiteral("a text");
    case Value::Type::List: return QStringLiteral("a list");
    case Value::Type::Map: return QStringLiteral("a map");
    }
    return QStringLiteral("an unknown value");
}

}  // namespace

HostChannels::HostChannels(engine::BinaryMessenger& messenger)
    : _windowOperation(messenger, channels::kWindowOperation),
      _buttonAction(messenger, channels::kButtonAction),
      _dataTransfer(messenger, channels::kDataTransfer),
      _permission(messenger, channels::kPermission),
      _auth(messenger, channels::kAuth) {}

void HostChannels::fireAndForget(engine::MethodChannel& channel, QLatin1String method, const Value& arguments) {
    channel.invokeMethod(method, arguments, [name = channel.name(), method](const MethodResponse& response) {
        if (!response.isSuccess()) reportUnhandled(describe(name, method, response));
    });
}

QCoro::Task<Value> HostChannels::awaitAnswer(engine::MethodChannel* channel, QLatin1String method) {
    auto reply = channel->call(method);
    const MethodResponse response = co_await reply;
    if (!response.isSuccess()) throw ChannelError(describe(channel->name(), method, response).toStdString());
    co_return response.value;
}

QCoro::Task<bool> HostChannels::awaitBool(engine::MethodChannel* channel, QLatin1String method) {
    auto reply = awaitAnswer(channel, method);
    const Value answer = co_await reply;
    const std::optional<channels::PermissionAnswer> permission = channels::PermissionAnswer::decode(answer);
    if (!permission)
        throw ChannelError(
            (channel->name() + ' ' + method + ": expected a boolean, got " + typeName(answer)).toStdString());
    co_return permission->granted;
}

void HostChannels::closeSelectionButton() { fireAndForget(_windowOperation, channels::kCloseSelectionButton); }
void HostChannels::hideWindow() { fireAndForget(_windowOperation, channels::kHideWindow); }
void HostChannels::selectedBarActive() { fireAndForget(_windowOperation, channels::kSelectedBarActive); }
void HostChannels::textActionsPromptMenu() { fireAndForget(_windowOperation, channels::kTextActionsPromptMenu); }
void HostChannels::setDockIconVisible() { fireAndForget(_windowOperation, channels::kSetDockIconVisible); }
void HostChannels::setDockIconInvisible() { fireAndForget(_windowOperation, channels::kSetDockIconUnvisible); }
void HostChannels::hotkeyRegisterRefreshMacSide() {
    fireAndForget(_windowOperation, channels::kHotkeyRegisterRefreshMacSide);
}

QCoro::Task<std::optional<QString>> HostChannels::textActionsDirectlyPrompts() {
    auto reply = awaitAnswer(&_windowOperation, channels::kTextActionsDirectlyPrompts);
    const Value answer = co_await reply;
    const std::optional<QString> selection = channels::SelectedTextAnswer::decode(answer).text;
    if (!selection || selection->trimmed().isEmpty()) co_return std::nullopt;
    co_return selection;
}

void HostChannels::sendDataToHost(const QString& promptsJson) {
    fireAndForget(_dataTransfer, channels::kSendDataToHost, channels::SendDataToHostArgs{promptsJson}.encode());
}

void HostChannels::sendMenuBarData(const std::optional<QString>& openOrvina, const std::optional<QString>& quickChat,
                                   const std::optional<QString>& quickVoice) {
    fireAndForget(_dataTransfer, channels::kSendMenuBarDatas,
                  channels::SendMenuBarDatasArgs{openOrvina, quickChat, quickVoice}.encode());
}

void HostChannels::setInlineDataToTextField(const QString& requestText) {
    fireAndForget(_dataTransfer, channels::kSetInlineDataToTextField,
                  channels::SetInlineDataToTextFieldArgs{requestText}.encode());
}

void HostChannels::forgetTextCapture() { fireAndForget(_dataTransfer, channels::kForgetTextCapture); }

QCoro::Task<bool> HostChannels::checkMicrophonePermission() {
    return awaitBool(&_permission, channels::kCheckMicrophone);
}
QCoro::Task<bool> HostChannels::checkAccessibilityPermission() {
    return awaitBool(&_permission, channels::kCheckAccessibility);
}
QCoro::Task<bool> HostChannels::requestMicrophonePermission() {
    return awaitBool(&_permission, channels::kRequestMicrophone);
}
QCoro::Task<bool> HostChannels::requestAccessibilityPermission() {
    return awaitBool(&_permission, channels::kRequestAccessibility);
}

void HostChannels::authTrue() { fireAndForget(_auth, channels::kAuthTrue); }
void HostChannels::authFalse() { fireAndForget(_auth, channels::kAuthFalse); }

void HostChannels::setWindowOperationHandler(engine::MethodCallHandler handler) {
    _windowOperation.setMethodCallHandler(std::move(handler));
}
void HostChannels::setButtonActionHandler(engine::MethodCallHandler handler) {
    _buttonAction.setMethodCallHandler(std::move(handler));
}

}  // namespace orvina
