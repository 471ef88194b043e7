#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <map>
#include <memory>

#include "engine/binary_messenger.h"
#include "engine/export.h"

namespace orvina::engine {

class Engine;

// One side of the engine's channel pair. What it sends is delivered to the
// other side's handlers on a later turn of the event loop.
class ORVINA_ENGINE_API MessengerEndpoint final : public BinaryMessenger {
public:
    void send(const QString& channel, const QByteArray& message, BinaryReply onReply = {}) override;
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override;

private:
    friend class Engine;
    MessengerEndpoint(Engine& engine, bool isHost) : _engine(engine), _isHost(isHost) {}
    void deliver(const QString& channel, const QByteArray& message, BinaryReply onReply);

    Engine& _engine;
    bool _isHost;
    std::map<QString, BinaryMessageHandler> _handlers;
};

// The UI engine's channel core. The host talks through hostMessenger(), the
// application library through appMessenger(). Every delivery and every reply
// is queued, so nothing runs re-entrantly inside a send. Calls addressed to the
// host are held until the host reports that its launch has finished, then
// delivered in the order they were sent.
class ORVINA_ENGINE_API Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QObject* parent = nullptr);
    ~Engine() override;

    BinaryMessenger& hostMessenger() { return *_host; }
    BinaryMessenger& appMessenger() { return *_app; }

    void hostLaunchFinished();
    bool isHostLaunched() const { return _hostLaunched; }

private:
    friend class MessengerEndpoint;
    struct Pending {
        QString channel;
        QByteArray message;
        BinaryReply onReply;
    };
    void post(MessengerEndpoint& target, Pending p);

    std::unique_ptr<MessengerEndpoint> _host;
    std::unique_ptr<MessengerEndpoint> _app;
    bool _hostLaunched = false;
    std::deque<Pending> _heldForHost;
};

}  // namespace orvina::engine
