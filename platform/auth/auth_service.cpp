#include "platform/auth/auth_service.h"

#include <QCryptographicHash>
#include <QFile>

namespace orvina::platform {

namespace {

QByteArray readMachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray id = file.readAll().trimmed();
            if (!id.isEmpty()) return id;
        }
    }
    return {};
}

}  // namespace

QString deviceIdentifier() {
    const QByteArray machineId = readMachineId();
    if (machineId.isEmpty()) return {};
    // Salted with the program's name so the value cannot be matched with
    // other programs' uses of the machine id.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayLiteral("orvina-device:"));
    hash.addData(machineId);
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace orvina::platform
