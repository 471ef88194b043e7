#include "engine/engine.h"

#include <QMetaObject>

namespace orvina::engine {

Engine::Engine(QObject* parent)
    : QObject(parent), _host(new MessengerEndpoint(*this, true)), _app(new MessengerEndpoint(*this, false)) {}

Engine::~Engine() = default;

void Engine::hostLaunchFinished() {
    if (_hostLaunched) return;
    _hostLaunched = true;
    while (!_heldForHost.empty()) {
        Pending p = std::move(_heldForHost.front());
        _heldForHost.pop_front();
        post(*_host, std::move(p));
    }
}

void Engine::post(MessengerEndpoint& target, Pending p) {
    QPointer<Engine> self(this);
    MessengerEndpoint* t = &target;
    QMetaObject::invokeMethod(
        this,
        [self, t, p = std::move(p)]() mutable {
            if (self) t->deliver(p.channel, p.message, std::move(p.onReply));
        },
        Qt::QueuedConnection);
}

void MessengerEndpoint::send(const QString& channel, const QByteArray& message, BinaryReply onReply) {
    MessengerEndpoint& target = _isHost ? *_engine._app : *_engine._host;
    Engine::Pending p{channel, message, std::move(onReply)};
    if (!_isHost && !_engine._hostLaunched) {
        _engine._heldForHost.push_back(std::move(p));
        return;
    }
    _engine.post(target, std::move(p));
}

void MessengerEndpoint::setMessageHandler(const QString& channel, BinaryMessageHandler handler) {
    if (handler)
        _handlers[channel] = std::move(handler);
    else
        _handlers.erase(channel);
}

void MessengerEndpoint::deliver(const QString& channel, const QByteArray& message, BinaryReply onReply) {
    // The reply travels back queued as well, and at most once.
    QPointer<Engine> engine(&_engine);
    auto answered = std::make_shared<bool>(false);
    BinaryReply reply = [engine, answered, onReply = std::move(onReply)](const QByteArray& bytes) {
        if (*answered || !onReply || !engine) return;
        *answered = true;
        QMetaObject::invokeMethod(
            engine.data(), [onReply, bytes]() { onReply(bytes); }, Qt::QueuedConnection);
    };
    auto it = _handlers.find(channel);
    if (it == _handlers.end()) {
        reply(QByteArray());
        return;
    }
    // Copy, so a handler that replaces itself stays alive for this call.
    BinaryMessageHandler handler = it->second;
    handler(message, std::move(reply));
}

}  // namespace orvina::engine
