#pragma once

#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "engine/binary_messenger.h"
#include "engine/export.h"
#include "engine/standard_codec.h"

namespace orvina::engine {

// The reply handle a method-call handler receives. Call one of its methods at
// most once; dropping it unanswered means the caller never hears back.
class ORVINA_ENGINE_API MethodResult {
public:
    MethodResult() = default;
    explicit MethodResult(BinaryReply reply);

    void success(const Value& value = {});
    void error(const QString& code, const QString& message = {}, const Value& details = {});
    void notImplemented();
    bool answered() const { return !_reply || *_answered; }

private:
    void answer(const QByteArray& bytes);

    BinaryReply _reply;
    std::shared_ptr<bool> _answered = std::make_shared<bool>(false);
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;

// A named channel on a messenger, carrying method calls in the standard codec.
class ORVINA_ENGINE_API MethodChannel {
public:
    // messenger must outlive this channel.
    MethodChannel(BinaryMessenger& messenger, QString name);
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const QString& name() const { return _name; }

    // Fire-and-forget unless onReply is given; a reply that never comes never calls it.
    void invokeMethod(const QString& method, const Value& arguments = {},
                      std::function<void(const MethodResponse&)> onReply = {});

    // Awaits the reply. Only for methods whose receiver always answers.
    QCoro::Task<MethodResponse> call(QString method, Value arguments = {});

    // Installs (or, when empty, removes) the handler for incoming calls.
    // Unreadable calls are answered with an error envelope.
    void setMethodCallHandler(MethodCallHandler handler);

private:
    BinaryMessenger& _messenger;
    QString _name;
};

}  // namespace orvina::engine
