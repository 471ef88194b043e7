#include "platform/window_manager/activation_token.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "platform/single_instance/launch_handover.h"

namespace orvina::platform {

namespace {

xcb_atom_t atomNamed(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

}  // namespace

ActivationTokens::ActivationTokens(Clock& clock, QObject* parent) : QObject(parent), _clock(clock) {
    // Windows shown from now on: their show event comes before they are
    // mapped, in time for the window manager to read the property.
    QCoreApplication::instance()->installEventFilter(this);
}

void ActivationTokens::keepFrom(const QStringList& arguments) {
    _token.clear();
    const QLatin1String option(kActivationTokenOption);
    for (const QString& argument : arguments) {
        if (!argument.startsWith(option)) continue;
        // Checked again: the hand-over channel is open to any local program.
        const QByteArray token = argument.mid(option.size()).toUtf8();
        if (isValidActivationToken(token.toStdString())) {
            _token = token;
            _keptAtMs = _clock.nowMs();
        }
    }
}

QByteArray ActivationTokens::take() {
    QByteArray token;
    if (!_token.isEmpty() && _clock.nowMs() - _keptAtMs <= kKeptMs) token = _token;
    _token.clear();
    return token;
}

void ActivationTokens::useFor(QWidget* window) {
    if (_token.isEmpty() || !window) return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    const QByteArray token = take();
    if (token.isEmpty()) return;
    const xcb_atom_t property = atomNamed(c, "_NET_STARTUP_ID");
    const xcb_atom_t type = atomNamed(c, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), property, type, 8,
                        uint32_t(token.size()), token.constData());
    xcb_flush(c);
}

bool ActivationTokens::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && !_token.isEmpty() && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Pop-ups, tool tips, windows the window manager does not manage and
        // windows that never take the focus (the selection bar, the prompt
        // menu) gain nothing from it: the token stays for the window the
        // action brings up.
        const Qt::WindowType type = widget->windowType();
        const Qt::WindowFlags flags = widget->windowFlags();
        const bool managed = type != Qt::Popup && type != Qt::ToolTip &&
                             !flags.testFlag(Qt::X11BypassWindowManagerHint) &&
                             !flags.testFlag(Qt::WindowDoesNotAcceptFocus);
        if (widget->isWindow() && managed && !widget->testAttribute(Qt::WA_DontShowOnScreen)) useFor(widget);
    }
    return false;
}

}  // namespace orvina::platform
