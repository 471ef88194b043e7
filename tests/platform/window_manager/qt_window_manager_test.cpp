#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>

#include "platform/window_manager/qt_window_manager.h"
#include "platform/window_manager/window_shape.h"
#include "tests/support/qt_wait.h"

using namespace orvina;
using platform::QtWindowManager;
using platform::WindowAlignment;

namespace {

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr), &free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<xcb_atom_t> netWmState(xcb_connection_t* c, xcb_window_t w) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr),
        &free);
    if (!r || r->format != 32) return {};
    auto* data = static_cast<xcb_atom_t*>(xcb_get_property_value(r.get()));
    return {data, data + xcb_get_property_value_length(r.get()) / 4};
}

bool contains(const std::vector<xcb_atom_t>& atoms, xcb_atom_t a) {
    return std::find(atoms.begin(), atoms.end(), a) != atoms.end();
}

// Watches the root window the way a window manager would, from a connection
// of its own, and collects the _NET_WM_STATE requests sent to it.
class RootWatcher {
public:
    RootWatcher() : _c(xcb_connect(nullptr, nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_c)).data;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(_c, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(_c);
        _state = atom(_c, "_NET_WM_STATE");
    }
    ~RootWatcher() { xcb_disconnect(_c); }

    // (action, atom) pairs of the state requests seen so far.
    std::vector<std::pair<uint32_t, xcb_atom_t>> requests(xcb_window_t window) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(_c)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == _state && m->window == window) {
                    _seen.emplace_back(m->data.data32[0], m->data.data32[1]);
                    if (m->data.data32[2]) _seen.emplace_back(m->data.data32[0], m->data.data32[2]);
                }
            }
            free(e);
        }
        return _seen;
    }
    xcb_connection_t* connection() { return _c; }

private:
    xcb_connection_t* _c;
    xcb_atom_t _state = XCB_ATOM_NONE;
    std::vector<std::pair<uint32_t, xcb_atom_t>> _seen;
};

class QtWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X11 display (run under Xvfb with QT_QPA_PLATFORM=xcb)";
        window = std::make_unique<QWidget>();
        window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        wm = std::make_unique<QtWindowManager>(clock, window.get());
    }
    void TearDown() override {
        wm.reset();
        window.reset();
    }
    void showAndWait() {
        wm->show();
        ASSERT_TRUE(test::waitUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }));
    }
    xcb_window_t id() const { return static_cast<xcb_window_t>(window->winId()); }

    std::unique_ptr<QWidget> window;
    platform::SystemClock clock;
    std::unique_ptr<QtWindowManager> wm;
};

}  // namespace

TEST_F(QtWindowManagerTest, ResizesAndMovesAndReportsBoth) {
    QSignalSpy moved(wm.get(), &platform::WindowManager::moved);
    QSignalSpy resized(wm.get(), &platform::WindowManager::resized);
    wm->setSize({400, 300});
    wm->setPosition({100, 120});
    showAndWait();
    wm->setSize({500, 320});
    wm->setPosition({210, 230});
    EXPECT_TRUE(test::waitUntil([&] { return window->geometry() == QRect(210, 230, 500, 320); }))
        << window->geometry().x() << "," << window->geometry().y();
    EXPECT_EQ(wm->position(), QPointF(210, 230));
    EXPECT_EQ(wm->size(), QSizeF(500, 320));
    EXPECT_GT(moved.count(), 0);
    EXPECT_GT(resized.count(), 0);
}

// A saved or asked geometry that does not fit (another scale factor, a
// screen that is gone) is fitted to the screen it lands on: the window has
// no title bar to drag it back.
TEST_F(QtWindowManagerTest, AWindowIsKeptWholeOnTheScreenItLandsOn) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QSize size;
        QPoint position;
        QRect expected;
    };
    const Case cases[] = {
        {"fits", {400, 300}, {100, 120}, {100, 120, 400, 300}},
        {"past the right and bottom edges",
         {400, 300},
         area.bottomRight() - QPoint(100, 50),
         {area.right() + 1 - 400, area.bottom() + 1 - 300, 400, 300}},
        {"off every screen", {400, 300}, {-5000, -5000}, {area.left(), area.top(), 400, 300}},
        {"larger than the screen", area.size() * 2, {50, 50}, area},
    };
    showAndWait();
    for (const Case& c : cases) {
        wm->setSize(QSizeF(c.size));
        wm->setPosition(QPointF(c.position));
        EXPECT_TRUE(test::waitUntil([&] { return window->geometry() == c.expected; }))
            << c.name << ": " << window->geometry().x() << "," << window->geometry().y() << " "
            << window->geometry().width() << "x" << window->geometry().height();
    }
}

TEST_F(QtWindowManagerTest, SizeLimitsBoundTheUsersRangeAndResizabilityFixesTheSize) {
    showAndWait();
    wm->setMinimumSize({300, 200});
    wm->setMaximumSize({600, 400});
    wm->setSize({400, 300});
    EXPECT_TRUE(test::waitUntil([&] { return window->size() == QSize(400, 300); }));
    EXPECT_EQ(window->minimumSize(), QSize(300, 200));
    EXPECT_EQ(window->maximumSize(), QSize(600, 400));
    // A size outside the limits is applied; the range widens to take it in.
    wm->setSize({900, 150});
    EXPECT_TRUE(test::waitUntil([&] { return window->size() == QSize(900, 150); }));
    EXPECT_EQ(window->minimumSize(), QSize(300, 150));
    EXPECT_EQ(window->maximumSize(), QSize(900, 400));
    // Fixed: the window keeps exactly the size it is given.
    wm->setResizable(false);
    wm->setSize({360, 146});
    EXPECT_TRUE(test::waitUntil([&] { return window->size() == QSize(360, 146); }));
    EXPECT_EQ(window->minimumSize(), QSize(360, 146));
    EXPECT_EQ(window->maximumSize(), QSize(360, 146));
    wm->setResizable(true);
    wm->setSize({500, 300});
    EXPECT_EQ(window->minimumSize(), QSize(300, 200));
    EXPECT_EQ(window->maximumSize(), QSize(600, 400));
}

TEST_F(QtWindowManagerTest, AlignsToTheTopRightOfTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    wm->setSize({360, 146});
    wm->setPosition({50, 50});
    showAndWait();
    const QPoint target(area.left() + area.width() - 360, area.top());
    wm->setAlignment(WindowAlignment::topRight, false);
    EXPECT_TRUE(test::waitUntil([&] { return window->pos() == target; }));

    wm->setPosition({40, 300});
    ASSERT_TRUE(test::waitUntil([&] { return window->pos() == QPoint(40, 300); }));
    // Animated: it slides there and ends exactly on the corner.
    wm->setAlignment(WindowAlignment::topRight, true);
    EXPECT_NE(window->pos(), target);
    EXPECT_TRUE(test::waitUntil([&] { return window->pos() == target; }));

    wm->center(false);
    const QPoint centre(area.left() + (area.width() - 360) / 2, area.top() + (area.height() - 146) / 2);
    EXPECT_TRUE(test::waitUntil([&] { return window->pos() == centre; }));
}

// A tray icon in a panel that takes no work area of its own: a window
// aligned to a corner comes beside the panel, whichever edge it is on.
TEST(TrayIconArea, TheWorkAreaIsCutAtTheFarSideOfTheIconFromItsNearestEdge) {
    const QRect area(0, 0, 1440, 900);
    const struct {
        const char* what;
        QRect icon;
        QRect clear;
    } cases[] = {
        {"top right", QRect(1400, 2, 24, 24), QRect(0, 26, 1440, 874)},
        {"bottom right", QRect(1400, 870, 24, 24), QRect(0, 0, 1440, 870)},
        {"left side", QRect(4, 400, 24, 24), QRect(28, 0, 1412, 900)},
        {"right side", QRect(1412, 400, 24, 24), QRect(0, 0, 1412, 900)},
        {"none", QRect(), area},
        {"on another screen", QRect(2000, 2, 24, 24), area},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::clearOfTrayIcon(area, c.icon), c.clear) << c.what;
}

TEST_F(QtWindowManagerTest, TheTopRightCornerIsBelowATrayIconThere) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect icon(area.right() - 30, area.top(), 24, 24);
    wm = std::make_unique<QtWindowManager>(clock, window.get(), [icon] { return icon; });
    wm->setSize({360, 146});
    showAndWait();
    wm->setAlignment(WindowAlignment::topRight, false);
    EXPECT_TRUE(test::waitUntil([&] { return window->pos() == QPoint(area.right() + 1 - 360, icon.bottom() + 1); }))
        << window->pos().x() << "," << window->pos().y();
}

TEST_F(QtWindowManagerTest, StaysOnTopBeforeAndAfterMapping) {
    xcb_connection_t* c = qtConnection();
    ASSERT_NE(c, nullptr);
    const xcb_atom_t above = atom(c, "_NET_WM_STATE_ABOVE");
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");

    // Set while hidden: the state is on the window when it is mapped.
    wm->setAlwaysOnTop(true);
    wm->setSkipTaskbar(true);
    showAndWait();
    xcb_flush(c);
    EXPECT_TRUE(wm->isAlwaysOnTop());
    EXPECT_TRUE(contains(netWmState(c, id()), above));
    EXPECT_TRUE(contains(netWmState(c, id()), skip));

    // Changed while shown: the window stays mapped and the window manager is
    // asked to change the state.
    RootWatcher root;
    wm->setAlwaysOnTop(false);
    wm->setAlwaysOnTop(true);
    xcb_flush(c);
    EXPECT_TRUE(window->isVisible());
    std::vector<std::pair<uint32_t, xcb_atom_t>> seen;
    EXPECT_TRUE(test::waitUntil([&] {
        seen = root.requests(id());
        return seen.size() >= 2;
    }));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), std::make_pair(0u, above));
    EXPECT_TRUE(std::find(seen.begin() + 1, seen.end(), std::make_pair(1u, above)) != seen.end());
}

TEST_F(QtWindowManagerTest, IgnoresCloseRequestsWhilePreventCloseIsOn) {
    QSignalSpy closeRequested(wm.get(), &platform::WindowManager::closeRequested);
    showAndWait();
    wm->setPreventClose(true);
    EXPECT_FALSE(window->close());

    // The window system's close request (what a close control sends).
    xcb_connection_t* c = qtConnection();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id();
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, id(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    EXPECT_TRUE(test::waitUntil([&] { return closeRequested.count() >= 2; }));
    test::drainEvents();
    EXPECT_TRUE(window->isVisible());

    wm->setPreventClose(false);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QtWindowManagerTest, ReportsFocusAndBlur) {
    QSignalSpy focused(wm.get(), &platform::WindowManager::focused);
    QSignalSpy blurred(wm.get(), &platform::WindowManager::blurred);
    wm->setSize({300, 200});
    showAndWait();
    wm->focus();
    EXPECT_TRUE(test::waitUntil([&] { return wm->isFocused() && focused.count() > 0; }));
    wm->blur();
    EXPECT_TRUE(test::waitUntil([&] { return !wm->isFocused() && blurred.count() > 0; }));
    wm->hide();
    EXPECT_FALSE(wm->isVisible());
}

TEST_F(QtWindowManagerTest, CommandsOnADestroyedWindowFail) {
    QWidget* raw = window.release();
    delete raw;
    EXPECT_THROW(wm->setSize({10, 10}), platform::WindowManagerError);
    EXPECT_THROW(wm->show(), platform::WindowManagerError);
}

TEST_F(QtWindowManagerTest, ShapesTheTopLevelWindowOfAView) {
    auto* view = new QWidget(window.get());
    auto byView = QtWindowManager::forView(clock, view);
    byView->setSize({320, 210});
    EXPECT_EQ(window->size(), QSize(320, 210));

    QWidget other;
    other.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    auto byHandle = QtWindowManager::forView(clock, view, other.winId());
    byHandle->setSize({111, 99});
    EXPECT_EQ(other.size(), QSize(111, 99));
    EXPECT_EQ(window->size(), QSize(320, 210));
}

TEST_F(QtWindowManagerTest, EachWindowTypesSequenceEndsAtItsSize) {
    showAndWait();
    // The main window's limits, then a quick window that sets its size first.
    wm->setMinimumSize({760, 480});
    wm->setMaximumSize({1520, 960});
    wm->setSize({760, 480});
    wm->setSize({360, 60});
    wm->setMaximumSize({360, 60});
    wm->setMinimumSize({360, 60});
    EXPECT_TRUE(test::waitUntil([&] { return window->size() == QSize(360, 60); }));
    // The listening window sets no limits of its own.
    wm->setSize({360, 146});
    EXPECT_TRUE(test::waitUntil([&] { return window->size() == QSize(360, 146); }));
    // Back to the main window.
    wm->setSize({960, 600});
    wm->setMinimumSize({760, 480});
    wm->setMaximumSize({1520, 960});
    wm->setSize({960, 600});
    EXPECT_TRUE(test::waitUntil([&] { return window->size() == QSize(960, 600); }));
    EXPECT_EQ(window->minimumSize(), QSize(760, 480));
    EXPECT_EQ(window->maximumSize(), QSize(1520, 960));
}

TEST_F(QtWindowManagerTest, ReadyToShowPreparesTheHiddenWindow) {
    window->setWindowFlags(Qt::Window);
    platform::WindowOptions options;
    options.size = QSizeF(484, 472);
    options.minimumSize = options.maximumSize = options.size;
    options.center = true;
    options.alwaysOnTop = true;
    options.titleBarStyle = platform::TitleBarStyle::hidden;
    options.windowButtonVisibility = false;
    bool ready = false;
    wm->waitUntilReadyToShow(options, [&] { ready = true; });
    EXPECT_TRUE(ready);
    EXPECT_FALSE(window->isVisible());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->geometry(),
              QRect(area.left() + (area.width() - 484) / 2, area.top() + (area.height() - 472) / 2, 484, 472));
    EXPECT_EQ(window->minimumSize(), QSize(484, 472));
    EXPECT_EQ(window->maximumSize(), QSize(484, 472));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(wm->isAlwaysOnTop());
    showAndWait();
    EXPECT_EQ(window->size(), QSize(484, 472));
}

TEST(WindowShape, WithoutACompositorARoundedWindowIsMaskedToItsShapeAndWithOneItIsNot) {
    // Xvfb runs no compositing manager.
    ASSERT_FALSE(platform::compositorRuns());
    QWidget window;
    window.resize(200, 100);
    platform::maskRoundedWindow(&window, QRectF(0, 0, 160, 100), 16);
    const QRegion mask = window.mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));     // a rounded-off corner
    EXPECT_FALSE(mask.contains(QPoint(180, 50)));  // beside the shape
    EXPECT_TRUE(mask.contains(QPoint(80, 50)));    // inside it
    EXPECT_TRUE(mask.contains(QPoint(16, 1)));     // the top edge past the corner

    // A compositing manager takes the selection: the window is unmasked.
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const char* name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    ASSERT_NE(atom, nullptr);
    QWidget owner;
    owner.winId();
    xcb_set_selection_owner(c, static_cast<xcb_window_t>(owner.winId()), atom->atom, XCB_CURRENT_TIME);
    xcb_flush(c);
    EXPECT_TRUE(platform::compositorRuns());
    platform::maskRoundedWindow(&window, QRectF(0, 0, 160, 100), 16);
    EXPECT_TRUE(window.mask().isEmpty());
    xcb_set_selection_owner(c, XCB_WINDOW_NONE, atom->atom, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::free(atom);
}
