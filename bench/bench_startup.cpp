// Orvina's start against a bare Qt Widgets program on the same X display,
// each started as a process and timed the same way: from the start of the
// process to the MapNotify of its window (a top-level window whose
// _NET_WM_PID is the process), seen on the root window by this program's
// own X connection.
//
// "SignInWindow": a signed-out Orvina (a home of its own, already started
// once) to its sign-in window, against bench_startup_peer showing one
// plain 760 x 480 Qt Widgets window.
// "FirstHotkey": a signed-in Orvina (its kept session written by a sign-in
// through the sign-in client before the runs) to the window of its first
// hotkey answered, against bench_startup_peer grabbing the same key
// (Ctrl+Alt+Shift+O, the development user's main-window hotkey) and showing
// a 760 x 480 window at its first press. For both sides the key is pressed
// through XTest every 5 ms from the start until the window is mapped.
//
// Each iteration starts the bare program, then Orvina, each ended (SIGTERM)
// before the next starts; the medians and their ratio are printed at the
// end, with Orvina's CPU time up to its window. Orvina talks to the
// development backend (started here on a loopback port).
//
// BENCH_STARTUP_ORVINA names another Orvina entry point to time (an earlier
// build's, to compare before and after a change in one sitting).
//
// It grabs keys and maps windows on $DISPLAY and reads the session bus's
// keyring: run it inside scripts/test-env (its own Xvfb display and bus).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/auth/auth_service.h"
#include "platform/auth/rest_auth_service.h"
#include "platform/env/env_file.h"
#include "tests/support/dev_backend_process.h"
#include "tests/support/run_task.h"

// Last: Xlib's macros (Bool, Status) clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#ifndef ORVINA_PROGRAM
#define ORVINA_PROGRAM "Orvina"
#endif
#ifndef STARTUP_PEER
#define STARTUP_PEER "bench_startup_peer"
#endif

extern char** environ;

namespace {

constexpr int kIterations = 15;
constexpr int kWindowLimitMs = 20000;
constexpr int kPressEveryMs = 5;

std::map<std::string, std::vector<double>> gMs;
std::map<std::string, std::vector<double>> gCpuMs;
orvina::test::DevBackendProcess* gBackend = nullptr;
QTemporaryDir* gSignedOut = nullptr;
QTemporaryDir* gSignedIn = nullptr;
std::string gOrvina = ORVINA_PROGRAM;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The environment of every program started: this one's, with a home of its
// own (so Orvina's store, settings and session are the run's) and the
// development backend's environment file.
std::vector<std::string> environmentFor(const QString& home) {
    std::vector<std::string> env;
    const std::vector<std::string> replaced{"HOME=",
                                            "XDG_CONFIG_HOME=",
                                            "XDG_DATA_HOME=",
                                            "XDG_CACHE_HOME=",
                                            "XDG_RUNTIME_DIR=",
                                            "ORVINA_ENV_FILE=",
                                            "QT_QPA_PLATFORM="};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (std::none_of(replaced.begin(), replaced.end(), [&](const std::string& r) { return entry.rfind(r, 0) == 0; }))
            env.push_back(entry);
    }
    const std::string root = home.toStdString();
    env.push_back("HOME=" + root);
    env.push_back("XDG_CONFIG_HOME=" + root + "/.config");
    env.push_back("XDG_DATA_HOME=" + root + "/.local/share");
    env.push_back("XDG_CACHE_HOME=" + root + "/.cache");
    env.push_back("XDG_RUNTIME_DIR=" + root + "/run");
    env.push_back("ORVINA_ENV_FILE=" + gBackend->envFile().toStdString());
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

void makeHome(const QString& home) {
    for (const char* sub : {".config", ".local/share", ".cache", "run"}) QDir().mkpath(home + "/" + sub);
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// Ends a started program and waits for it (SIGKILL after 10 s).
void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

double cpuMsOf(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char buffer[2048] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    const char* rest = std::strrchr(buffer, ')');
    if (!rest) return -1;
    // After the name: state, then fields 4.. ; utime and stime are fields 14 and 15.
    unsigned long utime = 0, stime = 0;
    if (std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
    return double(utime + stime) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// This program's view of the display: MapNotify of every top-level window,
// and the keys it presses.
class DisplayWatch {
public:
    DisplayWatch() : _display(XOpenDisplay(nullptr)) {
        if (!_display) return;
        XSetErrorHandler(ignoreXErrors);
        _pidAtom = XInternAtom(_display, "_NET_WM_PID", False);
        XSelectInput(_display, DefaultRootWindow(_display), SubstructureNotifyMask);
        for (const char* name : {"Control_L", "Alt_L", "Shift_L", "o"})
            _keys.push_back(XKeysymToKeycode(_display, XStringToKeysym(name)));
        XSync(_display, False);
    }
    ~DisplayWatch() {
        if (_display) XCloseDisplay(_display);
    }
    bool ok() const { return _display && std::find(_keys.begin(), _keys.end(), 0) == _keys.end(); }
    int keycode() const { return _keys.back(); }
    static int modifiers() { return ControlMask | Mod1Mask | ShiftMask; }

    // Drops what came before a launch.
    void drain() {
        XSync(_display, False);
        while (XPending(_display)) {
            XEvent event;
            XNextEvent(_display, &event);
        }
    }

    // Milliseconds from clock's start until pid maps a top-level window
    // (pressing the key every kPressEveryMs when asked); -1 at the limit.
    double waitForWindowOf(pid_t pid, const QElapsedTimer& clock, bool pressKey) {
        const int fd = ConnectionNumber(_display);
        qint64 lastPress = -kPressEveryMs;
        while (clock.elapsed() < kWindowLimitMs) {
            while (XPending(_display)) {
                XEvent event;
                XNextEvent(_display, &event);
                if (event.type == MapNotify && !event.xmap.override_redirect && pidOf(event.xmap.window) == pid)
                    return double(clock.nsecsElapsed()) / 1e6;
            }
            if (pressKey && clock.elapsed() - lastPress >= kPressEveryMs) {
                lastPress = clock.elapsed();
                for (KeyCode c : _keys) XTestFakeKeyEvent(_display, c, True, CurrentTime);
                for (auto it = _keys.rbegin(); it != _keys.rend(); ++it) XTestFakeKeyEvent(_display, *it, False, CurrentTime);
                XFlush(_display);
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1);
        }
        return -1;
    }

private:
    pid_t pidOf(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        if (XGetWindowProperty(_display, window, _pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32 && count == 1)
            pid = pid_t(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

    Display* _display;
    Atom _pidAtom = None;
    std::vector<KeyCode> _keys;
};

DisplayWatch* gScreen = nullptr;

// One start of a program to its window; false when it never came.
bool timeStart(const std::string& side, const std::vector<std::string>& arguments, const QString& home,
               bool pressKey) {
    const std::vector<std::string> env = environmentFor(home);
    gScreen->drain();
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = spawn(arguments, env);
    if (pid < 0) return false;
    const double ms = gScreen->waitForWindowOf(pid, clock, pressKey);
    const double cpu = cpuMsOf(pid);
    stop(pid);
    if (ms < 0) return false;
    gMs[side].push_back(ms);
    gCpuMs[side].push_back(cpu);
    return true;
}

void BM_SignInWindow(benchmark::State& state) {
    for (auto _ : state) {
        if (!timeStart("BareWindow", {STARTUP_PEER, "window"}, gSignedOut->path(), false) ||
            !timeStart("SignInWindow", {gOrvina}, gSignedOut->path(), false)) {
            state.SkipWithError("a window did not come");
            return;
        }
        state.SetIterationTime(gMs["SignInWindow"].back() / 1000.0);
    }
}

void BM_FirstHotkey(benchmark::State& state) {
    const std::string keycode = std::to_string(gScreen->keycode()), modifiers = std::to_string(DisplayWatch::modifiers());
    for (auto _ : state) {
        if (!timeStart("BareGrab", {STARTUP_PEER, "hotkey", keycode, modifiers}, gSignedIn->path(), true) ||
            !timeStart("FirstHotkey", {gOrvina}, gSignedIn->path(), true)) {
            state.SkipWithError("the hotkey's window did not come");
            return;
        }
        state.SetIterationTime(gMs["FirstHotkey"].back() / 1000.0);
    }
}

// The kept session of a signed-in start: a sign-in through the program's own
// sign-in client, in a process with the signed-in home's environment.
int signIn(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvina"));
    try {
        orvina::platform::Env::load(orvina::platform::Env::defaultPath());
        orvina::platform::SystemClock clock;
        orvina::platform::RestAuthService auth(clock);
        orvina::test::runTask(auth.start(orvina::platform::AuthOptions::fromEnv()));
        orvina::test::runTask(auth.signInWithCustomToken(QString::fromLocal8Bit(argv[2])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_startup: the sign-in failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

bool signInOnce(const QString& home) {
    const pid_t pid =
        spawn({QCoreApplication::applicationFilePath().toStdString(), "--sign-in", gBackend->customToken().toStdString()},
              environmentFor(home));
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void printRatio(const char* what, const char* orvinaSide, const char* bareSide, const char* bareWhat) {
    const double orvina = median(gMs[orvinaSide]), bare = median(gMs[bareSide]);
    std::printf("%s, median of %zu: Orvina %.1f ms (CPU %.0f ms), %s %.1f ms (CPU %.0f ms): %.2fx (target <= 1.5x)\n",
                what, gMs[orvinaSide].size(), orvina, median(gCpuMs[orvinaSide]), bareWhat, bare,
                median(gCpuMs[bareSide]), bare > 0 ? orvina / bare : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--sign-in") == 0) return signIn(argc, argv);
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsEmpty("BENCH_STARTUP_ORVINA")) gOrvina = qgetenv("BENCH_STARTUP_ORVINA").toStdString();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_startup: no DISPLAY; run it inside scripts/test-env\n");
        return 1;
    }
    orvina::test::DevBackendProcess backend;
    if (!backend.isRunning()) {
        std::printf("bench_startup: the development backend did not start\n");
        return 1;
    }
    gBackend = &backend;
    DisplayWatch screen;
    if (!screen.ok()) {
        std::printf("bench_startup: cannot open the display or find the keys\n");
        return 1;
    }
    gScreen = &screen;
    QTemporaryDir signedOut, signedIn;
    makeHome(signedOut.path());
    makeHome(signedIn.path());
    gSignedOut = &signedOut;
    gSignedIn = &signedIn;
    if (!signInOnce(signedIn.path())) {
        std::printf("bench_startup: could not sign in for the signed-in start\n");
        return 1;
    }
    // One start of each home first: the store and settings exist, as at
    // every start after the first.
    timeStart("warm-up", {gOrvina}, signedOut.path(), false);
    timeStart("warm-up", {gOrvina}, signedIn.path(), true);

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("StartUp/SignInWindow", BM_SignInWindow)
        ->Iterations(kIterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StartUp/FirstHotkey", BM_FirstHotkey)
        ->Iterations(kIterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nOrvina: %s\n", gOrvina.c_str());
    printRatio("Start to the sign-in window", "SignInWindow", "BareWindow", "bare Qt Widgets window");
    printRatio("Signed-in start to the first hotkey answered", "FirstHotkey", "BareGrab",
               "bare Qt Widgets program grabbing the key");
    return 0;
}
