#include "os/wayland_keystroke_copy.h"

#include <QProcess>
#include <QTimer>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <X11/keysym.h>

#include "platform/core/console.h"
#include "platform/screen_capture/desktop_features.h"
#include "platform/screen_capture/portal_keyboard.h"

namespace orvina::host {

namespace {

constexpr int kPollMs = 30;

// The clipboard's text (or the primary selection's) through wl-paste;
// nothing when it holds no text or the tool did not answer in time.
QCoro::Task<std::optional<QString>> readClipboard(bool primary, int limitMs) {
    QProcess paste;
    QStringList args{QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("text")};
    if (primary) args << QStringLiteral("--primary");
    paste.setStandardErrorFile(QProcess::nullDevice());
    auto running = qCoro(paste);
    const QString program = QStringLiteral("wl-paste");
    if (!co_await running.start(program, args)) {
        platform::Console::print(QStringLiteral("The Wayland clipboard cannot be read: wl-paste is missing."));
        co_return std::nullopt;
    }
    if (!co_await running.waitForFinished(limitMs)) {
        paste.kill();
        paste.waitForFinished(100);
        co_return std::nullopt;
    }
    // wl-paste ends with 1 when nothing (or no text) is copied.
    if (paste.exitStatus() != QProcess::NormalExit || paste.exitCode() != 0) co_return std::nullopt;
    co_return QString::fromUtf8(paste.readAllStandardOutput());
}

// Puts text back on the clipboard through wl-copy (which stays behind to
// serve it); nothing clears it.
QCoro::Task<> writeClipboard(std::optional<QString> text) {
    QProcess put;
    // wl-copy's server outlives this call: it must not hold our pipes.
    put.setStandardOutputFile(QProcess::nullDevice());
    put.setStandardErrorFile(QProcess::nullDevice());
    QStringList args;
    if (text)
        args << QStringLiteral("--type") << QStringLiteral("text/plain;charset=utf-8");
    else
        args << QStringLiteral("--clear");
    auto running = qCoro(put);
    const QString program = QStringLiteral("wl-copy");
    if (!co_await running.start(program, args)) co_return;
    if (text) put.write(text->toUtf8());
    put.closeWriteChannel();
    if (!co_await running.waitForFinished(WaylandKeystrokeCopy::kClipboardRestoreLimitMs)) {
        put.kill();
        put.waitForFinished(100);
    }
}

}  // namespace

WaylandKeystrokeCopy::WaylandKeystrokeCopy(platform::Clock& clock, int sessionLimitMs)
    : _sessionLimitMs(sessionLimitMs), _keyboard(std::make_unique<platform::PortalKeyboard>(clock)) {}

WaylandKeystrokeCopy::~WaylandKeystrokeCopy() = default;

QCoro::Task<std::optional<QString>> WaylandKeystrokeCopy::copy() {
    if (!platform::keystrokeCopyOnWayland()) {
        platform::Console::print(QStringLiteral("No copy key was sent: the keystroke copy is off in Settings."));
        co_return std::nullopt;
    }
    // What the clipboard holds now, to tell a copy from nothing and to put
    // back: given the restore's time, since a read cut short would count the
    // user's clipboard as empty and clear it afterwards.
    const std::optional<QString> before = co_await readClipboard(false, WaylandKeystrokeCopy::kClipboardRestoreLimitMs);
    const platform::PortalKeyboard::Chord copyKey{XK_Control_L, XK_c};
    const QString noParent;
    const QString why = co_await _keyboard->press(copyKey, noParent, _sessionLimitMs);
    if (!why.isEmpty()) co_return std::nullopt;
    QTimer timer;
    timer.setSingleShot(true);
    std::optional<QString> after;
    for (int waited = 0; waited < kCopyWaitMs; waited += kPollMs) {
        timer.start(kPollMs);
        co_await qCoro(timer).waitForTimeout();
        after = co_await readClipboard(false, WaylandKeystrokeCopy::kClipboardLimitMs);
        if (after && !after->isEmpty() && after != before) break;
    }
    if (!after || after->isEmpty() || after == before) {
        platform::Console::print(QStringLiteral("No clipboard item found."));
        co_return std::nullopt;
    }
    // The user's clipboard is theirs: what it held comes back.
    co_await writeClipboard(before);
    co_return after;
}

QCoro::Task<std::optional<QString>> WaylandKeystrokeCopy::primarySelection() {
    co_return co_await readClipboard(true, kClipboardLimitMs);
}

}  // namespace orvina::host
