// The bare programs bench_startup compares Orvina's start with: Qt Widgets
// and nothing else (and xcb for the key grab, which Qt loads anyway).
//
//   bench_startup_peer window
//       shows one plain 760 x 480 window, as the sign-in window is.
//   bench_startup_peer hotkey KEYCODE MODIFIERS
//       grabs the key on the root window (with the Caps Lock and Num Lock
//       variants, as Orvina's grab does) and shows a 760 x 480 window at
//       its first press, as Orvina's main-window hotkey does.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace {

class KeyPressShows final : public QAbstractNativeEventFilter {
public:
    explicit KeyPressShows(QWidget& window) : _window(window) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
        _window.show();
        return true;
    }

private:
    QWidget& _window;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QApplication app(argc, argv);
    QWidget window;
    window.resize(760, 480);
    if (std::strcmp(argv[1], "window") == 0) {
        window.show();
        return app.exec();
    }
    if (std::strcmp(argv[1], "hotkey") != 0 || argc != 4) return 2;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return 1;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto keycode = static_cast<xcb_keycode_t>(std::atoi(argv[2]));
    const auto modifiers = static_cast<uint16_t>(std::atoi(argv[3]));
    for (const int locks : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
        xcb_grab_key(connection, 1, root, uint16_t(modifiers | locks), keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_flush(connection);
    KeyPressShows filter(window);
    app.installNativeEventFilter(&filter);
    return app.exec();
}
