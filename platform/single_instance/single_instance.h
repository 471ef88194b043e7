#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace orvina::platform {

class SocketPathAlias;

// One running program per user. The first launch listens on a local socket
// in the user's runtime folder (readable by the user only); a later launch
// hands its arguments (its deep link among them) to the running one and
// exits. A runtime folder of any length works: a path too long for a socket
// address is reached through the folder's descriptor.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // socketPath: the socket's path; defaultSocketPath() when empty.
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands arguments to the running program; true when one took them. False
    // when none listens (or it did not answer within timeoutMs).
    static bool forwardToRunning(const QStringList& arguments, const QString& socketPath = {}, int timeoutMs = 3000);

    // Starts listening. A socket left behind by a program that ended without
    // removing it is replaced; false when another program listens there or the
    // socket cannot be made.
    bool listen();
    bool isListening() const;
    QString socketPath() const { return _path; }

    // $XDG_RUNTIME_DIR/orvina.instance (Qt's runtime folder when unset).
    static QString defaultSocketPath();

signals:
    // A later launch's arguments (its program path first).
    void activated(const QStringList& arguments);

private:
    void accept();

    QString _path;
    // The path the socket is made at: _path, or its alias while that is too long.
    std::unique_ptr<SocketPathAlias> _alias;
    QString _address;
    QLocalServer* _server = nullptr;
};

}  // namespace orvina::platform
