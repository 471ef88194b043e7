#include "engine/method_channel.h"

namespace orvina::engine {

MethodResult::MethodResult(BinaryReply reply) : _reply(std::move(reply)) {}

void MethodResult::answer(const QByteArray& bytes) {
    if (!_reply || *_answered) return;
    *_answered = true;
    _reply(bytes);
}

void MethodResult::success(const Value& value) { answer(StandardMethodCodec::encodeSuccessEnvelope(value)); }

void MethodResult::error(const QString& code, const QString& message, const Value& details) {
    answer(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented() { answer(QByteArray()); }

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name)
    : _messenger(messenger), _name(std::move(name)) {}

void MethodChannel::invokeMethod(const QString& method, const Value& arguments,
                                 std::function<void(const MethodResponse&)> onReply) {
    BinaryReply reply;
    if (onReply) {
        reply = [onReply = std::move(onReply)](const QByteArray& bytes) {
            onReply(StandardMethodCodec::decodeEnvelope(bytes));
        };
    }
    _messenger.send(_name, StandardMethodCodec::encodeMethodCall({method, arguments}), std::move(reply));
}

namespace {

// Suspends the awaiting coroutine until the reply arrives.
struct ReplyAwaiter {
    MethodChannel* channel;
    const QString* method;
    const Value* arguments;
    std::shared_ptr<MethodResponse> response;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto response_ = response;
        channel->invokeMethod(*method, *arguments, [h, response_](const MethodResponse& r) {
            *response_ = r;
            h.resume();
        });
    }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<MethodResponse> MethodChannel::call(QString method, Value arguments) {
    // A named awaiter: GCC 12 mishandles non-trivial temporaries in co_await.
    auto response = std::make_shared<MethodResponse>();
    ReplyAwaiter awaiter{this, &method, &arguments, response};
    co_await awaiter;
    co_return std::move(*response);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    if (!handler) {
        _messenger.setMessageHandler(_name, {});
        return;
    }
    _messenger.setMessageHandler(_name, [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
        DecodedCall decoded = StandardMethodCodec::decodeMethodCall(message);
        MethodResult result(std::move(reply));
        if (!decoded.ok) {
            result.error(QStringLiteral("malformed"), decoded.error);
            return;
        }
        handler(decoded.call, std::move(result));
    });
}

}  // namespace orvina::engine
