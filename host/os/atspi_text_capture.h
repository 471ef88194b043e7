#pragma once

#include <QRect>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

#include "text_capture.h"

namespace orvina::platform {
class Clock;
}

namespace orvina::host {

class AtspiThread;
class WaylandKeystrokeCopy;

// The text capture over the desktop's accessibility bus (AT-SPI2): the
// focused accessible of another program, its selection and a bounded window
// of its text around it, and the write-back through its editable text
// (the captured range replaced, then read back). Where a program exposes no
// text, the selection is copied with a synthetic Ctrl+C over XTest; a
// terminal gets no key at all (Ctrl+C would interrupt it) and its selection
// is read from the X primary selection instead. No key goes to a password
// field, nor where the focused accessible could not be found in time. On a
// Wayland session the copy key and the clipboard go through
// WaylandKeystrokeCopy, and a terminal's selection is Wayland's primary one.
// Accessibles of this process are never used.
class AtspiTextCapture final : public TextCapture {
public:
    // How long the synthetic copy may take before it counts as nothing copied.
    static constexpr int kCopyWaitMs = 150;
    // How much of a field is read: its whole text up to this many
    // characters (1 MiB of ASCII text), else a window this long around the
    // selection, and the field's text then counts as absent. A longer
    // selection is not read.
    static constexpr int kFieldWindowChars = 1 << 20;
    // How long, and over how many accessibles, a search for the focused one runs.
    static constexpr int kFocusSearchMs = 300;
    static constexpr int kFocusSearchNodes = 20000;
    // Every call into another program has a time limit of its own (the read
    // of a field's text window, up to 1 MiB, a longer one), and a capture as
    // a whole (what one turn of the event loop asks: the bar's capture reads
    // the field, its selection and may copy) one more. Past the capture's
    // bound, or after one call that took its whole limit (a program that
    // slow is not quicker on the next), its remaining calls are not made.
    static constexpr int kCallLimitMs = 250;
    static constexpr int kTextReadLimitMs = 600;
    static constexpr int kCaptureLimitMs = 1000;
    // How long the owner of the clipboard (or the primary selection) may take
    // to answer before the capture goes on without it.
    static constexpr int kClipboardLimitMs = 500;

    // focusSearchMs: the time limit of a search for the focused accessible;
    // captureLimitMs: the bound of one capture's calls. `atspi` runs the
    // capture's calls and `clock` times the copy key's portal on a Wayland
    // session; both must outlive it.
    AtspiTextCapture(HostState& state, platform::Clock& clock, AtspiThread& atspi,
                     int focusSearchMs = kFocusSearchMs, int captureLimitMs = kCaptureLimitMs);
    ~AtspiTextCapture() override;
    AtspiTextCapture(const AtspiTextCapture&) = delete;
    AtspiTextCapture& operator=(const AtspiTextCapture&) = delete;

    // Each runs its calls on the AT-SPI thread and resumes on
    // the window's thread; one awaits the next, and calls asked for in one
    // go (each asked for in the turn the one before answered) share the
    // capture's bound. The capture must outlive what it returns.
    QCoro::Task<bool> readSelectedText() override;
    QCoro::Task<std::optional<QString>> readFocusedFieldText() override;
    QCoro::Task<> copySelectionWithKeystroke() override;
    QCoro::Task<bool> insertIntoFocusedField(const QString& text) override;
    QCoro::Task<bool> insertIntoRememberedField(const QString& text) override;
    QString answerFor(const QString& text) const override;
    void forgetCapture() override;

    // The program in front is a terminal (by its window class or its role).
    QCoro::Task<bool> frontIsTerminal();

    // Of the field the last capture found: its program's process (0 without
    // one), and its selection's screen rectangle where that is global (a
    // program shown through X11; read with the selection on a Wayland
    // session only, where the bar is placed by it).
    pid_t lastFocusPid() const;
    std::optional<QRect> lastGlobalSelectionExtents() const;
    // No call of this capture is on the way, nor has one just answered (for
    // a caller that waits on a write it did not await).
    bool idle() const;
    // How many of its calls have answered so far.
    quint64 callsAnswered() const;

    // One accessible of another program (defined where it is used).
    struct Element;
    // What a capture remembered of a field, and the state kept on the
    // AT-SPI thread (defined where they are used).
    struct Capture;
    struct Core;

    // The window thread's side: the capture's bound and what the last call
    // told of the field. Shared with calls in flight, which outlive the
    // capture when it goes first.
    struct Side;

private:
    // A call on the way: awaited, it runs job on the core on the AT-SPI
    // thread and brings its value back with what the side learns of it.
    template <class R>
    class Pending;
    template <class R, class F>
    static Pending<R> call(AtspiThread& atspi, const std::shared_ptr<Side>& side, const std::shared_ptr<Core>& core,
                           F job);
    template <class R>
    static QCoro::Task<R> awaited(Pending<R> pending);

    platform::Clock& _clock;
    AtspiThread& _atspi;
    std::shared_ptr<Side> _side;
    std::shared_ptr<Core> _core;
    // The copy key's path on a Wayland session, made at its first use.
    std::unique_ptr<WaylandKeystrokeCopy> _waylandCopy;
};

}  // namespace orvina::host
