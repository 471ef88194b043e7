#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include "desktop_session.h"
#include "host_root.h"
#include "program_icon.h"
#include "platform/core/console.h"
#include "platform/deep_links/deep_links.h"
#include "platform/single_instance/command_line_actions.h"
#include "platform/single_instance/single_instance.h"
#include "session_bus.h"

// Last: Xlib defines macros (Bool, Status) that clash with names above.
#include <X11/Xlib.h>

#ifndef ORVINA_VERSION
#define ORVINA_VERSION "0.0.0"
#endif

namespace {

int gSignalFds[2] = {-1, -1};

void onTerminate(int) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(gSignalFds[0], &b, 1);
}

// SIGTERM, SIGINT and SIGHUP (a logout, `systemctl --user stop`, a closed
// terminal) reach the main thread through a socket. The handler is installed
// before anything else, so a signal that arrives during start-up waits in the
// socket and is answered as soon as the loop runs.
bool installSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    return true;
}

// exit(), not quit(): a window that refuses to close (the main window
// ignores its close control) would cancel a quit.
void exitNow() { QCoreApplication::exit(0); }

// The first signal has the library write what its store kept back and quit,
// as the tray's Quit does but without asking; the program ends by itself
// shortly after the library's bound for that write, should the library not
// answer (not loaded yet, busy). A second signal ends it at once.
void quitOnSignals(QApplication& app, orvina::host::ChannelHolder& library) {
    auto* notifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, &app);
    auto* fallback = new QTimer(&app);
    fallback->setSingleShot(true);
    QObject::connect(fallback, &QTimer::timeout, &app, exitNow);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [fallback, &library]() {
        char b;
        [[maybe_unused]] ssize_t n = ::read(gSignalFds[1], &b, 1);
        if (fallback->isActive() || !library.isBound()) {
            exitNow();
            return;
        }
        fallback->start(orvina::channels::kLastWriteBound + std::chrono::milliseconds(500));
        library.invokeMethod(orvina::channels::kQuitOnSignal);
    });
}

const char kUsage[] =
    "Usage: Orvina [orvina:LINK] [--action=NAME]\n"
    "A desktop AI assistant for X11. It lives in the system tray (or, with no tray, comes up\n"
    "again when started a second time) and answers its global hotkeys.\n"
    "\n"
    "  orvina:LINK   a sign-in link, handed to the running Orvina when there is one\n"
    "  --action=NAME run a hotkey's action in the running Orvina (started first when none\n"
    "                runs), for a desktop whose own settings bind the keys; NAME is one of:\n"
    "%s"
    "  --help        show this text and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "Environment: ORVINA_ENV_FILE (the environment file to read; otherwise\n"
    "$XDG_CONFIG_HOME/Orvina/orvina.env, then /etc/orvina/orvina.env), DISPLAY,\n"
    "QT_LOGGING_RULES (for example \"orvina*.info=false\" silences the console lines).\n";

void printUsage(FILE* to) { std::fprintf(to, kUsage, orvina::platform::actionsUsage().toLocal8Bit().constData()); }

QStringList argumentList(int argc, char** argv) {
    QStringList list;
    for (int i = 0; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
    return list;
}

// The answer to --help, --version, an unknown action and an option the
// program does not know, before anything needs a display. Returns -1 when
// the program should go on.
int answerOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Orvina %s\n", ORVINA_VERSION);
            return 0;
        }
    }
    if (const std::optional<QString> action = orvina::platform::requestedAction(argumentList(argc, argv));
        action && !orvina::platform::commandLineAction(*action)) {
        std::fprintf(stderr, "Orvina: unknown action \"%s\"\n", action->toLocal8Bit().constData());
        printUsage(stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const bool actionOption = std::strncmp(argv[i], "--action=", 9) == 0;
        if (std::strcmp(argv[i], "--action") == 0) {
            ++i;  // its name, checked above
            continue;
        }
        if (argv[i][0] == '-' && !actionOption) {
            std::fprintf(stderr, "Orvina: unknown option %s\n", argv[i]);
            printUsage(stderr);
            return 2;
        }
    }
    return -1;
}

// Whether Qt will find a display to open; checked first, so a missing one
// gives a clear line instead of the platform plugin's abort.
bool displayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal") return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

QtMessageHandler gQtMessages = nullptr;

// Qt's audio layer warns when no sound server answers; the microphone's
// status line says what that means for the user, so the warning is dropped.
// Our own console lines are written as they are (they name their subject);
// QT_MESSAGE_PATTERN, when set, formats them like any other.
void filterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("PulseAudioService: "))) return;
    if (type == QtInfoMsg && orvina::platform::Console::isOurCategory(context.category) &&
        qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN")) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    if (gQtMessages) gQtMessages(type, context, message);
}

void say(const QString& line) { orvina::platform::Console::print(orvina::platform::lcOrvinaHost(), line); }

// The program from its message filter on: everything it makes, the session
// bus, the application and the roots, has ended when this returns.
int runProgram(int argc, char** argv) {
    gQtMessages = qInstallMessageHandler(filterQtMessages);
    const bool waylandSession = orvina::host::isWaylandSession();
    // X11 only: the hotkeys, the selection bar and the window hints need it.
    const orvina::host::PlatformChoice platform =
        orvina::host::choosePlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"));
    qputenv("QT_QPA_PLATFORM", platform.platform);
    if (!displayAvailable()) {
        std::fprintf(stderr, "Orvina: no X11 display could be opened (DISPLAY=%s); start it in an X11 session%s.\n",
                     qEnvironmentVariableIsEmpty("DISPLAY") ? "not set" : qgetenv("DISPLAY").constData(),
                     waylandSession ? " or one whose Wayland desktop runs XWayland" : "");
        return 1;
    }
    if (!platform.notice.isEmpty()) say(platform.notice);

    const bool signalsInstalled = installSignalHandlers();
    orvina::host::PrivateSessionBus sessionBus;
    const bool hadBus = orvina::host::PrivateSessionBus::sessionHasBus();
    sessionBus.startIfMissing();
    if (!hadBus)
        say(sessionBus.isRunning()
                ? QStringLiteral("Orvina: this session has no D-Bus session bus, so Orvina started its own; the "
                                 "desktop's keyring, its tray and its accessibility bus cannot be reached through "
                                 "it (the sign-in session is kept in a private file instead; the tray item and the "
                                 "selection bar may be missing).")
                : QStringLiteral("Orvina: this session has no D-Bus session bus and none could be started; the "
                                 "keyring, the tray and the accessibility bus cannot be reached."));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvina"));
    // No organisation: the data, cache and configuration folders are one
    // "Orvina" folder each (~/.local/share/Orvina), not Orvina/Orvina.
    QApplication::setApplicationVersion(QStringLiteral(ORVINA_VERSION));
    // The desktop entry's name: window lists and docks match our windows to
    // it, and its icon is the one installed in the icon theme.
    QApplication::setDesktopFileName(QStringLiteral("orvina"));
    orvina::host::setProgramIconAfterFirstWindow();

    // One program per user: a later launch hands over its link and ends,
    // saying here what it brought that Orvina does not take (the running
    // program says it too, and shows the links).
    if (orvina::platform::SingleInstance::forwardToRunning(QApplication::arguments())) {
        for (const auto& ignored : orvina::platform::DeepLinks::ignoredIn(QApplication::arguments()))
            say(orvina::platform::DeepLinks::ignoredLine(ignored));
        return 0;
    }

    // Made after the application and gone before it: its windows need it.
    orvina::host::HostRoot root(&orvina::host::HostPlatform::desktop);
    if (signalsInstalled) quitOnSignals(app, root.channels.windowOperation);
    if (!root.delegate.start()) return 2;
    if (waylandSession) orvina::host::WaylandNotice::showAfterFirstWindow();
    return app.exec();
}

// Ends the process with code once the program has ended. With Qt Multimedia
// loaded (the microphone was asked about, or a sound or recording ran), the
// libraries' exit-time teardown is skipped: Qt Multimedia 6.4's connection to
// the sound server can abort in it (a PulseAudio mainloop freed with I/O
// events it never scanned), turning a clean quit into a crash. Nothing of
// ours runs there: the roots, the application and the session bus are gone,
// and the output is flushed first.
int endProcess(int code) {
    if (!dlopen("libQt6Multimedia.so.6", RTLD_NOW | RTLD_NOLOAD)) return code;
    std::fflush(nullptr);
    _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = answerOptions(argc, argv); answered >= 0) return answered;
    // An action for the running program is handed over before anything else
    // is made (no display, no library, no window): a desktop's key binding
    // starts this for every press. With none running, this launch becomes
    // the program and acts once started.
    if (orvina::platform::requestedAction(argumentList(argc, argv))) {
        QCoreApplication handOver(argc, argv);
        if (orvina::platform::SingleInstance::forwardToRunning(QCoreApplication::arguments(), {}, 1000)) return 0;
    }
    return endProcess(runProgram(argc, argv));
}
