// The end-to-end run's helper: what a shell script cannot measure or see
// precisely on its own.
//
//   orvina-e2e-probe launch TIMEOUT_MS LOG PROGRAM [ARGS...]
//       starts PROGRAM detached (output to LOG) and prints its pid and the
//       milliseconds from the start until its first top-level window is
//       mapped on the display ("pid=N", "mapped_ms=X").
//   orvina-e2e-probe key-map TIMEOUT_MS KEYS [WIDTH]
//       presses KEYS (xdotool style, "ctrl+alt+q") through XTest and prints
//       the milliseconds until a top-level window is mapped, or (with WIDTH)
//       one already shown takes that width ("mapped_ms=X").
//   orvina-e2e-probe shot FILE [X Y WIDTH HEIGHT]
//       saves the whole screen (or that part of it) as a PNG.
//   orvina-e2e-probe seed TURNS TITLE USER TIME_MS
//       stores a thread of TURNS messages, last active at TIME_MS, under the
//       user in the program's chat store (the program must not be running).
//   orvina-e2e-probe threads USER
//       prints each stored thread of the user: its title, its number of
//       messages and its messages' texts, one thread a line.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <cstdio>
#include <cstring>

#include "src/services/store/vorn_helper.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/qt_wait.h"

using namespace orvina;

namespace {

int usage() {
    std::fprintf(stderr, "usage: orvina-e2e-probe launch|key-map|shot|seed|threads ... (see the source)\n");
    return 2;
}

// Waits for the first MapNotify of a top-level window (not an override-
// redirect pop-up) on the root window; the elapsed milliseconds, or -1.
double waitForMap(Display* display, const QElapsedTimer& clock, int timeoutMs, int width = 0) {
    const int fd = ConnectionNumber(display);
    while (clock.elapsed() < timeoutMs) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) return double(clock.nsecsElapsed()) / 1e6;
            if (width > 0 && event.type == ConfigureNotify && !event.xconfigure.override_redirect &&
                event.xconfigure.width == width)
                return double(clock.nsecsElapsed()) / 1e6;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 5);
    }
    return -1;
}

Display* watchRoot() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    return display;
}

int launch(int timeoutMs, const QString& log, const QString& program, const QStringList& arguments) {
    Display* display = watchRoot();
    if (!display) return std::fprintf(stderr, "no display\n"), 1;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(log, QIODevice::Append);
    process.setStandardErrorFile(log, QIODevice::Append);
    QElapsedTimer clock;
    clock.start();
    qint64 pid = 0;
    if (!process.startDetached(&pid)) return std::fprintf(stderr, "cannot start %s\n", qPrintable(program)), 1;
    std::printf("pid=%lld\n", static_cast<long long>(pid));
    const double ms = waitForMap(display, clock, timeoutMs);
    std::printf("mapped_ms=%.1f\n", ms);
    XCloseDisplay(display);
    return ms < 0 ? 1 : 0;
}

int keyMap(int timeoutMs, const QString& keys, int width) {
    Display* display = watchRoot();
    if (!display) return std::fprintf(stderr, "no display\n"), 1;
    static const QMap<QString, QString> aliases{
        {"ctrl", "Control_L"}, {"alt", "Alt_L"}, {"shift", "Shift_L"}, {"super", "Super_L"}};
    QList<KeyCode> codes;
    for (const QString& part : keys.split('+')) {
        const QString name = aliases.value(part.toLower(), part);
        const KeySym sym = XStringToKeysym(name.toLatin1().constData());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (!code) return std::fprintf(stderr, "no key %s\n", qPrintable(part)), 1;
        codes << code;
    }
    QElapsedTimer clock;
    clock.start();
    for (KeyCode c : codes) XTestFakeKeyEvent(display, c, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XFlush(display);
    const double ms = waitForMap(display, clock, timeoutMs, width);
    std::printf("mapped_ms=%.1f\n", ms);
    XCloseDisplay(display);
    return ms < 0 ? 1 : 0;
}

int shot(const QString& file, const QRect& part) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    const QPixmap picture =
        part.isValid() ? screen->grabWindow(0, part.x(), part.y(), part.width(), part.height()) : screen->grabWindow(0);
    return picture.save(file, "PNG") ? 0 : 1;
}

ThreadPtr seededThread(int turns, const QString& title, qint64 time) {
    QList<ThreadItemPtr> items;
    for (int i = 0; i < turns; ++i) {
        const bool isUser = i % 2 == 0;
        const QString ref = QStringLiteral("seed-%1").arg(i);
        const auto owner = isUser ? MessageOwner::user : MessageOwner::bot;
        const QString text =
            isUser ? QStringLiteral("Question %1: how long does light take from the Sun to the Earth?").arg(i / 2)
                   : QStringLiteral(
                         "Answer %1: about eight minutes and twenty seconds, at 299 792 km/s "
                         "over one astronomical unit.")
                         .arg(i / 2);
        items << test::makeItem(ref, owner, {test::makeMessage(ref + "-m", owner, {{"messageContent", text}})});
    }
    auto thread = test::makeThread(QStringLiteral("seeded-%1").arg(turns), items, title, time);
    thread->threadEmoji = QStringLiteral("🌞");
    return thread;
}

int seed(int turns, const QString& title, const QString& user, qint64 time) {
    VornHelper store;
    test::runTask(store.initVorn());
    test::runTask(store.saveThread(seededThread(turns, title, time), VornHelper::kQueryThreads, user));
    return 0;
}

int threads(const QString& user) {
    VornHelper store;
    test::runTask(store.initVorn());
    for (const ThreadPtr& t : test::runTask(store.getThreadsByType(user))) {
        QStringList texts;
        for (const ThreadItemPtr& item : t->threadItems)
            for (const MessageModelPtr& m : item->messages)
                texts << m->messageContents.value(QStringLiteral("messageContent"));
        std::printf("%s\t%lld\t%s\n", qPrintable(t->threadTitle), static_cast<long long>(texts.size()),
                    qPrintable(texts.join(QStringLiteral(" | ")).replace('\n', ' ')));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const QString command = QString::fromLocal8Bit(argv[1]);
    QStringList args;
    for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (command == "launch" && args.size() >= 3) {
        QCoreApplication app(argc, argv);
        return launch(args[0].toInt(), args[1], args[2], args.mid(3));
    }
    if (command == "key-map" && (args.size() == 2 || args.size() == 3))
        return keyMap(args[0].toInt(), args[1], args.value(2).toInt());
    if (command == "shot" && (args.size() == 1 || args.size() == 5)) {
        QGuiApplication app(argc, argv);
        const QRect part =
            args.size() == 5 ? QRect(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt()) : QRect();
        return shot(args[0], part);
    }
    if ((command == "seed" && args.size() == 4) || (command == "threads" && args.size() == 1)) {
        // The program's own names, so the store is the one it reads.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication::setApplicationName(QStringLiteral("Orvina"));
        QApplication app(argc, argv);
        return command == "seed" ? seed(args[0].toInt(), args[1], args[2], args[3].toLongLong()) : threads(args[0]);
    }
    return usage();
}
