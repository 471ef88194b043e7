// A second launch of the program, as the desktop makes one when a sign-in
// link is opened: it hands its arguments to the running instance over the
// single-instance socket ($ORVINA_INSTANCE_SOCKET) and exits 0, or exits 1
// when no instance took them.
#include <QCoreApplication>

#include "platform/single_instance/single_instance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString socket = qEnvironmentVariable("ORVINA_INSTANCE_SOCKET");
    return orvina::platform::SingleInstance::forwardToRunning(QCoreApplication::arguments(), socket) ? 0 : 1;
}
