#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "app_delegate.h"

namespace {

int gSignalFds[2] = {-1, -1};

void onTerminate(int) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(gSignalFds[0], &b, 1);
}

// SIGTERM and SIGINT end the event loop through a socket, so shutdown runs
// on the main thread like any other quit. The handler is installed before
// anything else, so a signal that arrives during start-up waits in the socket
// and ends the loop as soon as it runs.
bool installSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return true;
}

void quitOnSignals(QApplication& app) {
    auto* notifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app]() {
        char b;
        [[maybe_unused]] ssize_t n = ::read(gSignalFds[1], &b, 1);
        app.quit();
    });
}

}  // namespace

int main(int argc, char** argv) {
    const bool signalsInstalled = installSignalHandlers();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvina"));
    QApplication::setOrganizationName(QStringLiteral("Orvina"));
    if (signalsInstalled) quitOnSignals(app);

    orvina::host::AppDelegate delegate(orvina::host::HostPlatform::desktop());
    if (!delegate.start()) return 2;
    return app.exec();
}
