#include "src/base/host_channels.h"

#include "src/base/error_guard.h"

namespace orvina {

using engine::MethodResponse;
using engine::Value;
using engine::ValueMap;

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

Value optionalText(const std::optional<QString>& text) { return text ? Value(*text) : Value(); }

}  // namespace

HostChannels::HostChannels(engine::BinaryMessenger& messenger)
    : _windowOperation(messenger, channel_names::windowOperation),
      _buttonAction(messenger, channel_names::buttonAction),
      _dataTransfer(messenger, channel_names::dataTransfer),
      _permission(messenger, channel_names::permission),
      _auth(messenger, channel_names::auth) {}

void HostChannels::fireAndForget(engine::MethodChannel& channel, const QString& method, const Value& arguments) {
    channel.invokeMethod(method, arguments, [name = channel.name(), method](const MethodResponse& response) {
        if (!response.isSuccess()) reportUnhandled(describe(name, method, response));
    });
}

QCoro::Task<Value> HostChannels::awaitAnswer(engine::MethodChannel* channel, QString method) {
    auto reply = channel->call(method);
    const MethodResponse response = co_await reply;
    if (!response.isSuccess()) throw ChannelError(describe(channel->name(), method, response).toStdString());
    co_return response.value;
}

QCoro::Task<bool> HostChannels::awaitBool(engine::MethodChannel* channel, QString method) {
    auto reply = awaitAnswer(channel, method);
    const Value answer = co_await reply;
    if (!answer.isBool())
        throw ChannelError(
            (channel->name() + ' ' + method + ": expected a boolean, got " + typeName(answer)).toStdString());
    co_return answer.toBool();
}

void HostChannels::closeSelectionButton() { fireAndForget(_windowOperation, QStringLiteral("closeSelectionButton")); }
void HostChannels::hideWindow() { fireAndForget(_windowOperation, QStringLiteral("hideWindow")); }
void HostChannels::selectedBarActive() { fireAndForget(_windowOperation, QStringLiteral("selectedBarActive")); }
void HostChannels::textActionsPromptMenu() { fireAndForget(_windowOperation, QStringLiteral("textActionsPromptMenu")); }
void HostChannels::setDockIconVisible() { fireAndForget(_windowOperation, QStringLiteral("setDockIconVisible")); }
void HostChannels::setDockIconUnvisible() { fireAndForget(_windowOperation, QStringLiteral("setDockIconUnvisible")); }
void HostChannels::hotkeyRegisterRefreshMacSide() {
    fireAndForget(_windowOperation, QStringLiteral("hotkeyRegisterRefreshMacSide"));
}

QCoro::Task<std::optional<QString>> HostChannels::textActionsDirectlyPrompts() {
    auto reply = awaitAnswer(&_windowOperation, QStringLiteral("textActionsDirectlyPrompts"));
    const Value answer = co_await reply;
    if (!answer.isString() || answer.toString().trimmed().isEmpty()) co_return std::nullopt;
    co_return answer.toString();
}

void HostChannels::sendDataToHost(const QString& promptsJson) {
    fireAndForget(_dataTransfer, QStringLiteral("sendDataToHost"), ValueMap{{QStringLiteral("json"), promptsJson}});
}

void HostChannels::sendMenuBarDatas(const std::optional<QString>& openOrvina, const std::optional<QString>& quickChat,
                                    const std::optional<QString>& quickVoice) {
    fireAndForget(_dataTransfer, QStringLiteral("sendMenuBarDatas"),
                  ValueMap{{QStringLiteral("openOrvina"), optionalText(openOrvina)},
                           {QStringLiteral("quickChat"), optionalText(quickChat)},
                           {QStringLiteral("quickVoice"), optionalText(quickVoice)}});
}

void HostChannels::setInlineDataToTextField(const QString& requestText) {
    fireAndForget(_dataTransfer, QStringLiteral("setInlineDataToTextField"),
                  ValueMap{{QStringLiteral("requestText"), requestText}});
}

QCoro::Task<bool> HostChannels::checkMicrophonePermission() {
    return awaitBool(&_permission, QStringLiteral("/checkPermission/microphone"));
}
QCoro::Task<bool> HostChannels::checkAccessibilityPermission() {
    return awaitBool(&_permission, QStringLiteral("/checkPermission/accessibility"));
}
QCoro::Task<bool> HostChannels::requestMicrophonePermission() {
    return awaitBool(&_permission, QStringLiteral("/sendRequest/microphone"));
}
QCoro::Task<bool> HostChannels::requestAccessibilityPermission() {
    return awaitBool(&_permission, QStringLiteral("/sendRequest/accessibility"));
}

void HostChannels::authTrue() { fireAndForget(_auth, QStringLiteral("/auth/authTrue")); }
void HostChannels::authFalse() { fireAndForget(_auth, QStringLiteral("/auth/authFalse")); }

void HostChannels::setWindowOperationHandler(engine::MethodCallHandler handler) {
    _windowOperation.setMethodCallHandler(std::move(handler));
}
void HostChannels::setButtonActionHandler(engine::MethodCallHandler handler) {
    _buttonAction.setMethodCallHandler(std::move(handler));
}

}  // namespace orvina
