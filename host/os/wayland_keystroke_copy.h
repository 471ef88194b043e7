#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvina::platform {
class Clock;
class PortalKeyboard;
}

namespace orvina::host {

// The copy key on a Wayland desktop, where XTest's keys reach only X11
// programs and the X11 clipboard is stale while a Wayland window has the
// focus: Ctrl+C goes through the desktop's RemoteDesktop portal, and only
// once the user turned the keystroke copy on in Settings; the clipboard is
// read and put back through wl-clipboard (wl-paste, wl-copy), which talks
// to the compositor itself.
class WaylandKeystrokeCopy {
public:
    // How long the copied text may take to reach the clipboard: the key
    // makes two more hops (portal, compositor) than on X11.
    static constexpr int kCopyWaitMs = 300;
    // How long one read of the clipboard may take.
    static constexpr int kClipboardLimitMs = 500;
    // How long reading the user's clipboard before the key, and putting it
    // back after, may take: longer than a read, since cutting either short
    // on a busy machine loses what they had copied.
    static constexpr int kClipboardRestoreLimitMs = 3000;
    // How long each request of the portal's session setup may take (GNOME's
    // question waits on the user).
    static constexpr int kSessionLimitMs = 60000;

    // sessionLimitMs: the time limit of each request of the session setup,
    // measured on `clock`, which must outlive this.
    explicit WaylandKeystrokeCopy(platform::Clock& clock, int sessionLimitMs = kSessionLimitMs);
    ~WaylandKeystrokeCopy();
    WaylandKeystrokeCopy(const WaylandKeystrokeCopy&) = delete;
    WaylandKeystrokeCopy& operator=(const WaylandKeystrokeCopy&) = delete;

    // Sends Ctrl+C to the focused program and gives the text it copied;
    // nothing when the keystroke copy is off, no key went out or the
    // clipboard did not change. The clipboard gets back what it held.
    QCoro::Task<std::optional<QString>> copy();

    // The Wayland primary selection (what a terminal has selected), or
    // nothing.
    static QCoro::Task<std::optional<QString>> primarySelection();

private:
    const int _sessionLimitMs;
    std::unique_ptr<platform::PortalKeyboard> _keyboard;
};

}  // namespace orvina::host
