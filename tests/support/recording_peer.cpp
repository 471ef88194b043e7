#include "tests/support/recording_peer.h"

namespace orvina::test {

RecordingPeer::RecordingPeer(engine::BinaryMessenger& messenger) : _messenger(messenger) {}

void RecordingPeer::listen(const QString& channel) {
    engine::MethodChannel(_messenger, channel)
        .setMethodCallHandler([this, channel](const engine::MethodCall& call, engine::MethodResult result) {
            _calls.push_back({channel, call.method, call.arguments});
            auto it = _answers.find({channel, call.method});
            const Answer answer = it == _answers.end() ? Answer{} : it->second;
            switch (answer.kind) {
            case ReplyKind::Value: result.success(answer.value); break;
            case ReplyKind::NotImplemented: result.notImplemented(); break;
            case ReplyKind::None: break;
            case ReplyKind::Error: result.error(answer.code, answer.message, answer.value); break;
            }
        });
}

void RecordingPeer::reply(const QString& channel, const QString& method, engine::Value value) {
    _answers[{channel, method}] = {ReplyKind::Value, std::move(value)};
}

void RecordingPeer::replyNotImplemented(const QString& channel, const QString& method) {
    _answers[{channel, method}] = {ReplyKind::NotImplemented, {}};
}

void RecordingPeer::replyError(const QString& channel, const QString& method, QString code, QString message,
                               engine::Value details) {
    _answers[{channel, method}] = {ReplyKind::Error, std::move(details), std::move(code), std::move(message)};
}

void RecordingPeer::replyNone(const QString& channel, const QString& method) {
    _answers[{channel, method}] = {ReplyKind::None, {}};
}

std::vector<QString> RecordingPeer::methods() const {
    std::vector<QString> out;
    for (const auto& c : _calls) out.push_back(c.method);
    return out;
}

void RecordingPeer::send(const QString& channel, const QString& method, const engine::Value& arguments,
                         std::function<void(const engine::MethodResponse&)> onReply) {
    engine::MethodChannel(_messenger, channel).invokeMethod(method, arguments, std::move(onReply));
}

}  // namespace orvina::test
