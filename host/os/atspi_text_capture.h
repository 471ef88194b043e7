#pragma once

#include <QRect>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

#include "text_capture.h"

namespace orvina::host {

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

    // focusSearchMs: the time limit of a search for the focused accessible.
    explicit AtspiTextCapture(int focusSearchMs = kFocusSearchMs);
    ~AtspiTextCapture() override;
    AtspiTextCapture(const AtspiTextCapture&) = delete;
    AtspiTextCapture& operator=(const AtspiTextCapture&) = delete;

    bool readSelectedText() override;
    std::optional<QString> readFocusedFieldText() override;
    QCoro::Task<> copySelectionWithKeystroke() override;
    bool insertIntoFocusedField(const QString& text) override;
    bool insertIntoRememberedField(const QString& text) override;
    QString answerFor(const QString& text) const override;
    void forgetCapture() override;

    // The program in front is a terminal (by its window class or its role).
    bool frontIsTerminal();

    // Of the field the last capture found: its program's process (0 without
    // one), and its selection's screen rectangle where that is global (a
    // program shown through X11).
    pid_t lastFocusPid() const;
    std::optional<QRect> lastGlobalSelectionExtents() const;

    // One accessible of another program (defined where it is used).
    struct Element;

private:
    struct Capture;
    // The focused accessible of another program, or null. One capture runs
    // several reads: a result is reused for a moment while its element stays
    // focused. _focusUnknown tells that the last search was cut short.
    std::shared_ptr<Element> focusedElement();
    // What the field holds now: its length, selection and window; null
    // without a text (a password field has none).
    std::unique_ptr<Capture> captureOf(const std::shared_ptr<Element>& e);
    // Writes into the remembered field and forgets it.
    bool writeCaptured(const QString& text);

    const int _focusSearchMs;
    std::unique_ptr<Capture> _remembered;
    std::shared_ptr<Element> _lastFocus;
    qint64 _lastFocusAtMs = -1;
    bool _focusUnknown = false;
    // The copy key's path on a Wayland session, made at its first use.
    std::unique_ptr<WaylandKeystrokeCopy> _waylandCopy;
};

}  // namespace orvina::host
