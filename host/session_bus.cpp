#include "session_bus.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace orvina::host {

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus() {
    if (!isRunning()) return;
    _daemon->terminate();
    if (!_daemon->waitForFinished(2000)) _daemon->kill();
    _daemon->waitForFinished(1000);
}

bool PrivateSessionBus::sessionHasBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

bool PrivateSessionBus::isRunning() const { return _daemon && _daemon->state() != QProcess::NotRunning; }

bool PrivateSessionBus::startIfMissing() {
    if (sessionHasBus()) return true;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) return false;
    _daemon = std::make_unique<QProcess>();
    _daemon->setProcessChannelMode(QProcess::SeparateChannels);
    _daemon->setStandardErrorFile(QProcess::nullDevice());
    // --print-address writes the bus's address on one line once it listens.
    _daemon->start(program,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!_daemon->waitForStarted(3000)) return false;
    QByteArray address;
    while (!address.contains('\n') && _daemon->waitForReadyRead(3000)) address += _daemon->readAllStandardOutput();
    address = address.trimmed();
    if (address.isEmpty()) {
        _daemon->kill();
        _daemon->waitForFinished(1000);
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}

}  // namespace orvina::host
