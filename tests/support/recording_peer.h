#pragma once

#include <QString>

#include <map>
#include <optional>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/value.h"

namespace orvina::test {

// Stands in for the other side of the channels: records every call it gets,
// in order, and answers each method as configured (null by default).
class RecordingPeer {
public:
    struct Call {
        QString channel;
        QString method;
        engine::Value arguments;
    };
    enum class ReplyKind { Value, NotImplemented, None, Error };

    explicit RecordingPeer(engine::BinaryMessenger& messenger);

    // Starts recording the named channel.
    void listen(const QString& channel);
    void reply(const QString& channel, const QString& method, engine::Value value);
    void replyNotImplemented(const QString& channel, const QString& method);
    void replyNone(const QString& channel, const QString& method);
    // An error envelope with this code, message and details.
    void replyError(const QString& channel, const QString& method, QString code, QString message,
                    engine::Value details);

    const std::vector<Call>& calls() const { return _calls; }
    std::vector<QString> methods() const;
    void clear() { _calls.clear(); }

    // Sends a call to the side under test.
    void send(const QString& channel, const QString& method, const engine::Value& arguments = {},
              std::function<void(const engine::MethodResponse&)> onReply = {});

private:
    struct Answer {
        ReplyKind kind = ReplyKind::Value;
        engine::Value value;
        QString code{};
        QString message{};
    };
    engine::BinaryMessenger& _messenger;
    std::map<std::pair<QString, QString>, Answer> _answers;
    std::vector<Call> _calls;
};

}  // namespace orvina::test
