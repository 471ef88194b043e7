#include "platform/single_instance/single_instance.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>

#include "platform/single_instance/launch_handover.h"

namespace orvina::platform {

namespace {

// What a launch sends: this tag, then its arguments; the running program
// answers with one byte once it has taken them.
constexpr quint32 kTag = 0x4f52564e;  // "ORVN"
constexpr char kAck = 1;
// Arguments are a program path and a link or two; anything larger is refused.
constexpr qint64 kMaxMessageBytes = 64 * 1024;
constexpr int kReadTimeoutMs = 3000;

QString pathOrDefault(const QString& path) { return path.isEmpty() ? SingleInstance::defaultSocketPath() : path; }

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent),
      _path(pathOrDefault(socketPath)),
      _alias(std::make_unique<SocketPathAlias>(QFile::encodeName(_path).toStdString())),
      _address(QFile::decodeName(QByteArray::fromStdString(_alias->path()))) {}

SingleInstance::~SingleInstance() {
    if (_server) _server->close();
}

QString SingleInstance::defaultSocketPath() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/orvina.instance");
}

bool SingleInstance::forwardToRunning(const QStringList& arguments, const QString& socketPath, int timeoutMs) {
    const SocketPathAlias alias(QFile::encodeName(pathOrDefault(socketPath)).toStdString());
    if (alias.path().empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(QFile::decodeName(QByteArray::fromStdString(alias.path())));
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kTag << arguments;
    }
    QByteArray framed;
    QDataStream(&framed, QIODevice::WriteOnly) << quint32(message.size());
    framed += message;
    socket.write(framed);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QElapsedTimer waited;
    waited.start();
    while (socket.bytesAvailable() < 1) {
        const int left = timeoutMs - int(waited.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left)) return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAck;
}

bool SingleInstance::listen() {
    if (isListening()) return true;
    if (_address.isEmpty()) return false;
    if (!_server) {
        _server = new QLocalServer(this);
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    // Someone answers there: that is the running program, not a leftover.
    // (Asked first: listening with access options replaces the socket file.)
    {
        QLocalSocket probe;
        probe.connectToServer(_address);
        if (probe.waitForConnected(500)) return false;
    }
    QLocalServer::removeServer(_address);
    return _server->listen(_address);
}

bool SingleInstance::isListening() const { return _server && _server->isListening(); }

void SingleInstance::accept() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A launch that never finishes its message is dropped.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->property("orvinaDone").toBool()) return;
            if (socket->bytesAvailable() < qint64(sizeof(quint32))) return;
            quint32 size = 0;
            QDataStream(socket->peek(sizeof(quint32))) >> size;
            if (size > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(sizeof(quint32) + size)) return;
            socket->read(sizeof(quint32));
            const QByteArray message = socket->read(size);
            QDataStream in(message);
            in.setVersion(QDataStream::Qt_6_0);
            quint32 tag = 0;
            QStringList arguments;
            in >> tag >> arguments;
            socket->setProperty("orvinaDone", true);
            if (in.status() != QDataStream::Ok || tag != kTag) {
                socket->abort();
                return;
            }
            socket->putChar(kAck);
            socket->flush();
            socket->disconnectFromServer();
            emit activated(arguments);
        });
    }
}

}  // namespace orvina::platform
