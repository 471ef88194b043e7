#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <QApplication>

#include <QTimer>

#include <QAbstractButton>
#include <QMessageBox>

#include <xcb/xcb.h>

#include "fake_host_platform.h"
#include "os/atspi_accessibility_trust.h"
#include "os/desktop_settings_pane_opener.h"
#include "os/http_platform_list_fetcher.h"
#include "os/x11_activation.h"
#include "os/xi2_mouse_monitor.h"
#include "tests/support/fakes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/virtual_clock.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace orvina;
using test::waitUntil;

namespace {

// Pointer input from outside the program, as a user's would arrive.
class XTestPointer {
public:
    XTestPointer() : _d(XOpenDisplay(nullptr)) {}
    ~XTestPointer() {
        if (_d) XCloseDisplay(_d);
    }
    bool ok() const { return _d; }
    void click(int x, int y, unsigned button) {
        XTestFakeMotionEvent(_d, -1, x, y, 0);
        XTestFakeButtonEvent(_d, button, True, 0);
        XTestFakeButtonEvent(_d, button, False, 0);
        XFlush(_d);
    }
    void move(int x, int y) {
        XTestFakeMotionEvent(_d, -1, x, y, 0);
        XFlush(_d);
    }
    void key() {
        const KeyCode k = XKeysymToKeycode(_d, XStringToKeysym("a"));
        XTestFakeKeyEvent(_d, k, True, 0);
        XTestFakeKeyEvent(_d, k, False, 0);
        XFlush(_d);
    }

private:
    Display* _d;
};

TEST(GlobalMouseMonitor, ARealClickElsewhereHidesTheVisibleBar) {
    test::FakeHostEnvironment env(
        [](host::HostPlatform& p) { p.mouseMonitor = std::make_unique<host::Xi2MouseMonitor>(); });
    env.launch();
    ASSERT_TRUE(env.delegate->hasMouseEventMonitor());
    auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel->setGeometry(100, 100, 256, 36);
    QWidget* bar = panel.get();
    env.delegate->setCustomPanel(std::move(panel));
    auto showBar = [&] {
        bar->show();
        QTest::qWait(100);
        return bar->isVisible();
    };
    ASSERT_TRUE(showBar());
    XTestPointer pointer;
    ASSERT_TRUE(pointer.ok());

    // A right click, a key, and a click inside our own bar leave it up. The
    // pointer is looked at when an event is handled, so it rests in place
    // before and after the click inside.
    pointer.click(1500, 900, 3);
    pointer.key();
    pointer.move(150, 110);
    QTest::qWait(150);
    pointer.click(150, 110, 1);
    QTest::qWait(300);
    EXPECT_TRUE(bar->isVisible());

    pointer.move(1500, 900);
    QTest::qWait(150);
    pointer.click(1500, 900, 1);
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }));
    QTest::qWait(150);

    ASSERT_TRUE(showBar());
    pointer.click(1500, 900, 4);  // the wheel
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }));
}

std::vector<xcb_atom_t> netWmState(xcb_connection_t* c, xcb_window_t w, xcb_atom_t state) {
    std::vector<xcb_atom_t> out;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, state, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (r) {
        auto* data = static_cast<xcb_atom_t*>(xcb_get_property_value(r));
        out.assign(data, data + xcb_get_property_value_length(r) / 4);
        std::free(r);
    }
    return out;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

TEST(X11Activation, AccessoryKeepsTheWindowOutOfTheTaskbar) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = atom(c, "_NET_WM_STATE_SKIP_PAGER");
    const xcb_atom_t above = atom(c, "_NET_WM_STATE_ABOVE");

    host::MainHostWindow window;
    window.resize(400, 300);
    host::X11Activation activation(&window);
    const auto id = static_cast<xcb_window_t>(window.winId());
    activation.setActivationPolicy(host::ActivationPolicy::Accessory);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle()->isExposed(); }));
    auto atoms = netWmState(c, id, state);
    EXPECT_NE(std::find(atoms.begin(), atoms.end(), skipTaskbar), atoms.end());
    EXPECT_NE(std::find(atoms.begin(), atoms.end(), skipPager), atoms.end());
    // The toolkit's own states stay beside ours.
    EXPECT_NE(std::find(atoms.begin(), atoms.end(), above), atoms.end());

    // Shown, the window manager is asked instead: listen as one would.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip, so the server has taken the mask before the other
    // connection sends its message.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    activation.setActivationPolicy(host::ActivationPolicy::Regular);
    std::optional<xcb_client_message_event_t> request;
    ASSERT_TRUE(waitUntil([&] {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == state && m->window == id) request = *m;
            }
            std::free(e);
        }
        return request.has_value();
    }));
    EXPECT_EQ(request->data.data32[0], uint32_t(0));  // remove
    EXPECT_EQ(request->data.data32[1], skipTaskbar);
    EXPECT_EQ(request->data.data32[2], skipPager);
    xcb_disconnect(c);
}

TEST(X11Activation, HideApplicationHidesEveryWindow) {
    host::MainHostWindow window;
    QWidget panel(nullptr, Qt::Tool);
    host::X11Activation activation(&window);
    window.show();
    panel.show();
    activation.hideApplication();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(panel.isVisible());
    activation.bringToFront(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
}

// The accessibility bus of the test session; the state is put back afterwards.
TEST(AtspiAccessibilityTrust, FollowsTheBusAndThePromptSwitchesItOn) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
    auto property = [&](const char* method, std::optional<bool> value = {}) {
        QDBusMessage m =
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", method);
        m << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
        if (value) m << QVariant::fromValue(QDBusVariant(*value));
        return bus.call(m, QDBus::Block, 5000);
    };
    const QDBusMessage original = property("Get");
    if (original.type() != QDBusMessage::ReplyMessage) GTEST_SKIP() << "no accessibility bus";
    const bool was = original.arguments().value(0).value<QDBusVariant>().variant().toBool();

    bool agree = false;
    int asked = 0;
    host::AtspiAccessibilityTrust trust([&] {
        ++asked;
        return agree;
    });
    property("Set", false);
    EXPECT_FALSE(trust.isProcessTrusted(false));
    EXPECT_EQ(asked, 0);
    // Declined: the desktop's accessibility stays off.
    EXPECT_FALSE(trust.isProcessTrusted(true));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(trust.isProcessTrusted(false));
    agree = true;
    EXPECT_TRUE(trust.isProcessTrusted(true));
    EXPECT_TRUE(trust.isProcessTrusted(false));
    // Already on: nothing to ask.
    EXPECT_TRUE(trust.isProcessTrusted(true));
    EXPECT_EQ(asked, 2);
    property("Set", was);
}

// Another program's window on the display, through a connection of its own.
class ForeignWindow {
public:
    explicit ForeignWindow(Display* d) : _d(d) {
        _w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(d, _w, StructureNotifyMask);
        XMapWindow(d, _w);
        for (XEvent e; XWindowEvent(d, _w, StructureNotifyMask, &e), e.type != MapNotify;) {
        }
    }
    ~ForeignWindow() {
        XDestroyWindow(_d, _w);
        XSync(_d, False);
    }
    Window id() const { return _w; }
    void focus() {
        XSetInputFocus(_d, _w, RevertToParent, CurrentTime);
        XSync(_d, False);
    }

private:
    Display* _d;
    Window _w;
};

Window xFocus(Display* d) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus;
}

// The question takes the keyboard from the program it is asked over; once it
// has gone (answered either way), that program has it again, so the text
// action can read its selection. Without a window manager nobody else gives
// it back. A window that took the focus meanwhile keeps it.
TEST(AtspiAccessibilityTrust, TheQuestionGivesTheFocusBack) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "not on X11";
    const std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(d);
    ForeignWindow editor(d.get());
    ForeignWindow other(d.get());
    struct Case {
        const char* what;
        bool accept;
        bool otherTakesFocus;
        Window expected;
    };
    for (const Case& c : {Case{"switched on", true, false, editor.id()}, Case{"not now", false, false, editor.id()},
                          Case{"focus moved meanwhile", true, true, other.id()}}) {
        SCOPED_TRACE(c.what);
        editor.focus();
        ASSERT_EQ(xFocus(d.get()), editor.id());
        bool tookFocus = false;
        QTimer::singleShot(0, [&] {
            QMessageBox* box = nullptr;
            const bool up = waitUntil([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
                return box && box->windowHandle() && xFocus(d.get()) == box->windowHandle()->winId();
            });
            tookFocus = up;
            if (!box) return;
            if (c.otherTakesFocus) other.focus();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == (c.accept ? QStringLiteral("Switch On") : QStringLiteral("Not Now"))) b->click();
        });
        EXPECT_EQ(host::AtspiAccessibilityTrust::askWithDialog(), c.accept);
        EXPECT_TRUE(tookFocus) << "the question never had the keyboard";
        XSync(d.get(), False);
        EXPECT_EQ(xFocus(d.get()), c.expected);
    }
}

// Presses while the question is up ask nothing more: the one up comes to
// the front and its answer decides.
TEST(AtspiAccessibilityTrust, OneQuestionAtATime) {
    int questions = 0;
    bool secondAnswer = true;
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++questions;
        secondAnswer = host::AtspiAccessibilityTrust::askWithDialog();  // a second press
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->reject();
    });
    EXPECT_FALSE(host::AtspiAccessibilityTrust::askWithDialog());
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(secondAnswer);
}

TEST(DesktopSettingsPaneOpener, StartsTheFirstSettingsProgramFoundWithItsPane) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("args");
    // Only the second candidate of each pane exists here.
    ASSERT_FALSE(
        test::writeScript(dir.filePath("systemsettings"), QStringLiteral("echo \"$@\" >> '%1'").arg(out)).isEmpty());
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());
    host::DesktopSettingsPaneOpener opener;
    opener.open(host::SettingsPane::Accessibility);
    opener.open(host::SettingsPane::Microphone);
    qputenv("PATH", oldPath);
    QFile result(out);
    ASSERT_TRUE(waitUntil([&] { return result.exists() && result.size() >= 26; }));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = result.readAll().trimmed().split('\n');
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.contains("kcm_access"));
    EXPECT_TRUE(lines.contains("kcm_pulseaudio"));
}

TEST(HttpPlatformListFetcher, ReadsTheListOrPrintsWhyNot) {
    platform::SystemClock clock;
    test::LoopbackServer server;
    server.server().Get("/appRequest/System/Platforms", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("[{\"ID\":0}]", "application/json");
    });
    server.start();
    {
        test::ConsoleCapture console;
        host::HttpPlatformListFetcher fetcher(clock, host::HttpPlatformListFetcher::addressOnBase(server.baseUrl() + "/"));
        const auto body = test::runTask(fetcher.fetch());
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(*body, QByteArray("[{\"ID\":0}]"));
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(server.requests()[0].method, "GET");
        EXPECT_TRUE(server.requests()[0].body.empty());
        EXPECT_TRUE(console.lines.isEmpty());
    }
    for (const QString& bad : {QString(), QStringLiteral("not a url"), QStringLiteral("ftp://example.org")}) {
        test::ConsoleCapture console;
        host::HttpPlatformListFetcher fetcher(clock, bad);
        EXPECT_FALSE(test::runTask(fetcher.fetch()).has_value());
        ASSERT_EQ(console.lines.size(), 1);
        EXPECT_TRUE(console.lines[0].startsWith("Invalid URL: ")) << console.lines[0].toStdString();
    }
    // An address that would go in the clear is not asked.
    {
        test::ConsoleCapture console;
        host::HttpPlatformListFetcher fetcher(clock, QStringLiteral("http://example.org"));
        EXPECT_FALSE(test::runTask(fetcher.fetch()).has_value());
        ASSERT_EQ(console.lines.size(), 1);
        EXPECT_TRUE(console.lines[0].startsWith("The platform list address is refused"))
            << console.lines[0].toStdString();
    }
    const QString base = server.baseUrl();
    server.stop();
    test::ConsoleCapture console;
    host::HttpPlatformListFetcher fetcher(clock, host::HttpPlatformListFetcher::addressOnBase(base));
    EXPECT_FALSE(test::runTask(fetcher.fetch()).has_value());
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_TRUE(console.lines[0].startsWith("Error reading CSV file: ")) << console.lines[0].toStdString();
    EXPECT_GT(console.lines[0].size(), QString("Error reading CSV file: ").size());
}

// The list's address comes from the environment file the library reads; the
// variable stays an override.
TEST(HttpPlatformListFetcher, TakesItsAddressFromTheLibrarysEnvironmentFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return dir.filePath(name);
    };
    const QString withKey = write(
        "with.env", "# comment\nOV_SYSTEM_PLATFORMS_API_URL=https://backend.example/appRequest/System/Platforms\n");
    const QString withoutKey = write("without.env", "OV_SYSTEM_UPDATE_API_URL=https://backend.example/u\n");
    QDir(dir.path()).mkdir("lib");
    write("lib/.env", "OV_SYSTEM_PLATFORMS_API_URL=http://127.0.0.1:9/appRequest/System/Platforms\n");
    const QString fifo = dir.filePath("fifo.env");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    struct Row {
        const char* name;
        QString envFile;     // ORVINA_ENV_FILE; empty: unset
        QString backendUrl;  // ORVINA_BACKEND_URL; empty: unset
        QString address;
    };
    const Row rows[] = {
        {"the file's key", withKey, {}, "https://backend.example/appRequest/System/Platforms"},
        {"the variable overrides it", withKey, "http://127.0.0.1:8787/",
         "http://127.0.0.1:8787/appRequest/System/Platforms"},
        {"a file without the key", withoutKey, {}, {}},
        {"no such file", dir.filePath("missing.env"), {}, {}},
        // A pipe in the file's place is not read (reading would wait for a writer).
        {"a pipe", fifo, {}, {}},
        {"the .env beside libApp.so", {}, {}, "http://127.0.0.1:9/appRequest/System/Platforms"},
    };
    const QByteArray oldEnv = qgetenv("ORVINA_ENV_FILE"), oldBackend = qgetenv("ORVINA_BACKEND_URL"),
                     oldLibrary = qgetenv("ORVINA_APP_LIBRARY");
    qputenv("ORVINA_APP_LIBRARY", dir.filePath("lib/libApp.so").toLocal8Bit());
    for (const Row& row : rows) {
        if (row.envFile.isEmpty())
            qunsetenv("ORVINA_ENV_FILE");
        else
            qputenv("ORVINA_ENV_FILE", row.envFile.toLocal8Bit());
        if (row.backendUrl.isEmpty())
            qunsetenv("ORVINA_BACKEND_URL");
        else
            qputenv("ORVINA_BACKEND_URL", row.backendUrl.toLocal8Bit());
        EXPECT_EQ(host::HttpPlatformListFetcher::addressFromEnvironment(), row.address) << row.name;
    }
    auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("ORVINA_ENV_FILE", oldEnv);
    restore("ORVINA_BACKEND_URL", oldBackend);
    restore("ORVINA_APP_LIBRARY", oldLibrary);
}

// Sets the flag that lets a held server handler end, however the test ends.
struct ReleaseOnExit {
    std::atomic<bool>& flag;
    ~ReleaseOnExit() { flag = true; }
};

// A server that trickles its answer, or sends nothing at all, is given up
// on after the fetch's time limit, counted from the request's start.
TEST(HttpPlatformListFetcher, GivesUpOnASlowServerAfterItsTimeLimit) {
    for (const bool trickles : {true, false}) {
        SCOPED_TRACE(trickles ? "one byte at a time" : "no answer");
        std::atomic<bool> asked{false}, done{false};
        std::atomic<int> sent{0};
        test::LoopbackServer server;
        server.server().Get("/appRequest/System/Platforms", [&](const httplib::Request&, httplib::Response& res) {
            asked = true;
            if (!trickles) {
                while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return;
            }
            res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (done || !sink.write(sent++ == 0 ? "[" : " ", 1)) return false;
                return true;
            });
        });
        server.start();
        const ReleaseOnExit release{done};
        test::VirtualClock clock;
        test::ConsoleCapture console;
        host::HttpPlatformListFetcher fetcher(clock, host::HttpPlatformListFetcher::addressOnBase(server.baseUrl()));
        std::optional<std::optional<QByteArray>> result;
        // Captureless: a coroutine lambda's captures die with the lambda.
        auto fetching = [](host::HttpPlatformListFetcher* f,
                           std::optional<std::optional<QByteArray>>* out) -> QCoro::Task<> {
            *out = co_await f->fetch();
        }(&fetcher, &result);
        ASSERT_TRUE(test::waitUntil([&] { return asked && (!trickles || sent > 3); }));
        clock.advance(host::HttpPlatformListFetcher::kTimeLimit - std::chrono::milliseconds(1));
        test::drainEvents();
        EXPECT_FALSE(result.has_value());
        clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(result->has_value());
        ASSERT_EQ(console.lines.size(), 1);
        EXPECT_TRUE(console.lines[0].startsWith("Error reading CSV file: no whole answer from 127.0.0.1 within 10 s"))
            << console.lines[0].toStdString();
    }
}

// The host's root lets go of the fetcher and then of its clock while the
// fetch, not waited for, still runs: the fetch's request must not read that
// clock afterwards. Here the clock stays, and counts its uses after the
// fetcher went; the fetch ends at once, with no list and no line.
TEST(HttpPlatformListFetcher, AFetchUnderWayEndsWhenTheFetcherGoesAndNoLongerReadsItsClock) {
    struct WatchedClock final : platform::Clock {
        platform::SystemClock real;
        bool retired = false;
        mutable int usesAfterRetired = 0;
        qint64 nowMs() const override {
            if (retired) ++usesAfterRetired;
            return real.nowMs();
        }
        QCoro::Task<> sleepFor(std::chrono::microseconds delay) override {
            if (retired) ++usesAfterRetired;
            return real.sleepFor(delay);
        }
        platform::TimerHandle after(std::chrono::microseconds delay, QObject* context,
                                    std::function<void()> fn) override {
            if (retired) ++usesAfterRetired;
            return real.after(delay, context, std::move(fn));
        }
    } clock;
    std::atomic<bool> done{false};
    test::LoopbackServer server;
    server.server().Get("/appRequest/System/Platforms", [&](const httplib::Request&, httplib::Response&) {
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    server.start();
    const ReleaseOnExit release{done};
    test::ConsoleCapture console;
    auto fetcher = std::make_unique<host::HttpPlatformListFetcher>(
        clock, host::HttpPlatformListFetcher::addressOnBase(server.baseUrl()));
    std::optional<std::optional<QByteArray>> result;
    auto fetching = [](host::HttpPlatformListFetcher* f, std::optional<std::optional<QByteArray>>* out) -> QCoro::Task<> {
        *out = co_await f->fetch();
    }(fetcher.get(), &result);
    // Gone before the event loop turns once, as at the end of a short run.
    fetcher.reset();
    clock.retired = true;
    test::drainEvents();
    EXPECT_EQ(clock.usesAfterRetired, 0);
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 3000));
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join('\n').toStdString();
}

}  // namespace
