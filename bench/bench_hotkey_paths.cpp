// From a hotkey's press to the window it brings up being on screen, per way
// the keys reach the program, on a real X display and the session bus (run
// it as the tests run: under Xvfb and dbus-run-session).
//
// Each iteration hides the window, then presses the key and waits until the
// window the key-down shows is exposed on the X server, then releases it.
// "X11Grab" is the X11 session's way: XTest presses the grabbed key on the
// server. "KGlobalAccel" is KDE's shortcut service: the stand-in on the bus
// sends globalShortcutPressed, as the desktop does for the key. "Portal" is
// the desktop portal's GlobalShortcuts: the stand-in sends Activated. The
// two bus sides start at the desktop's signal; the desktop's own key
// handling before it is not part of the figure.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "platform/hotkey_service/kglobalaccel_hotkey_service.h"
#include "platform/hotkey_service/portal_hotkey_service.h"
#include "platform/hotkey_service/x11_hotkey_service.h"
#include "tests/support/kglobalaccel_stand_in.h"
#include "tests/support/portal_stand_in.h"
#include "tests/support/qt_wait.h"
#include "tests/support/run_task.h"

// Last: Xlib's macros must not meet Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace orvina::platform;
using orvina::test::runTask;
using orvina::test::waitUntil;

namespace {

std::map<std::string, std::vector<double>> gMs;

QWidget* window() {
    static QWidget* w = [] {
        auto* widget = new QWidget;
        widget->resize(480, 320);
        widget->setWindowTitle(QStringLiteral("Orvina"));
        return widget;
    }();
    return w;
}

HotKeyHandler showWindow() {
    return [](const HotKey&) {
        window()->show();
        window()->raise();
    };
}

bool exposed() { return window()->windowHandle() && window()->windowHandle()->isExposed(); }

void hideWindow() {
    window()->hide();
    [[maybe_unused]] bool hidden = waitUntil([] { return !exposed(); }, 2000);
}

// One side: press() sends the key-down, release() the key-up.
void measure(benchmark::State& state, const std::string& name, const std::function<void()>& press,
             const std::function<void()>& release) {
    for (auto _ : state) {
        state.PauseTiming();
        hideWindow();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        press();
        if (!waitUntil(exposed, 3000)) {
            state.SkipWithError("the window did not come up");
            return;
        }
        gMs[name].push_back(t.nsecsElapsed() / 1e6);
        state.PauseTiming();
        release();
        orvina::test::drainEvents(5);
        state.ResumeTiming();
    }
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_X11Grab(benchmark::State& state) {
    X11HotKeyService service;
    Display* d = XOpenDisplay(nullptr);
    const int key = XKeysymToKeycode(d, XK_F7);
    runTask(service.registerHotKey(makeHotKey("f7", {}, HotKeyScope::system), showWindow(), {}));
    measure(
        state, "X11Grab",
        [&] {
            XTestFakeKeyEvent(d, key, True, 0);
            XFlush(d);
        },
        [&] {
            XTestFakeKeyEvent(d, key, False, 0);
            XFlush(d);
        });
    runTask(service.unregisterAll());
    XCloseDisplay(d);
}

void BM_KGlobalAccel(benchmark::State& state) {
    orvina::test::KGlobalAccelStandIn desktop;
    if (!desktop.start()) {
        state.SkipWithError("no session bus");
        return;
    }
    X11HotKeyService inApp;
    KGlobalAccelHotKeyService service(QDBusConnection::sessionBus(), inApp);
    const HotKey hk = makeHotKey("f7", {}, HotKeyScope::system);
    runTask(service.registerHotKey(hk, showWindow(), {}));
    measure(
        state, "KGlobalAccel", [&] { desktop.press(hk.identifier); }, [&] { desktop.release(hk.identifier); });
    runTask(service.unregisterAll());
}

void BM_Portal(benchmark::State& state) {
    orvina::test::PortalStandIn desktop;
    if (!desktop.start()) {
        state.SkipWithError("no session bus");
        return;
    }
    X11HotKeyService inApp;
    PortalHotKeyService service(QDBusConnection::sessionBus(), inApp);
    bool bound = false;
    QObject::connect(&service, &PortalHotKeyService::bound, [&] { bound = true; });
    const HotKey hk = makeHotKey("f7", {}, HotKeyScope::system);
    runTask(service.registerHotKey(hk, showWindow(), {}));
    if (!waitUntil([&] { return bound; }, 3000)) {
        state.SkipWithError("the stand-in did not bind");
        return;
    }
    measure(
        state, "Portal", [&] { desktop.activate(hk.identifier); }, [&] { desktop.deactivate(hk.identifier); });
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::printf("bench_hotkey_paths: needs an X display and a session bus; skipped\n");
        return 0;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("KeyToWindow/X11Grab", BM_X11Grab)->Iterations(30)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KeyToWindow/KGlobalAccel", BM_KGlobalAccel)
        ->Iterations(30)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KeyToWindow/Portal", BM_Portal)->Iterations(30)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete window();

    const double x11 = median(gMs["X11Grab"]);
    std::printf("\nKey press to window exposed, median of 30 (target <= 50 ms):\n");
    for (const char* side : {"X11Grab", "KGlobalAccel", "Portal"}) {
        const double ms = median(gMs[side]);
        std::printf("  %-13s %6.2f ms (max %6.2f ms), %.2fx the X11 grab\n", side, ms,
                    gMs[side].empty() ? 0.0 : *std::max_element(gMs[side].begin(), gMs[side].end()),
                    x11 > 0 ? ms / x11 : 0.0);
    }
    return 0;
}
