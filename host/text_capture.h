#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "channel_holders.h"
#include "host_state.h"

namespace orvina::host {

// Reads the selection of the front application and writes answers back into
// its fields. Captured text goes to the selectedText of the state it is made
// with (which must outlive it), without control characters. Password fields are never read or written, and get no key.
// The reads and writes are tasks: they may wait on another program, which
// must not hold the window's thread. Each awaits the one before.
class TextCapture {
public:
    explicit TextCapture(HostState& state) : _state(state) {}
    virtual ~TextCapture() = default;
    HostState& state() const { return _state; }
    // True when a non-empty selection was found and stored.
    virtual QCoro::Task<bool> readSelectedText() = 0;
    // The whole text of the focused field, or nothing when the focused
    // element has no text; an empty text when the field is too long to read
    // whole (its selection is still read). A field found is remembered, with
    // its selection's range, for the write-back of this text action; each
    // read forgets the field remembered before.
    virtual QCoro::Task<std::optional<QString>> readFocusedFieldText() { co_return std::nullopt; }
    // Copies the selection with a synthetic copy key and stores what the
    // clipboard then holds; a copy that changes nothing on the clipboard is
    // no selection, and the clipboard gets back what it held.
    virtual QCoro::Task<> copySelectionWithKeystroke() = 0;
    // Writes the library's text into the focused field: when that is the
    // remembered field, the answer within the text (answerWithin) replaces
    // the captured selection's range; with nothing remembered, it goes in as
    // a plain paste (over the field's selection now); into another field
    // than the remembered one, or without a selection, it goes in at the
    // caret. The field is read back to check that exactly
    // that happened. False when there is no writable field or it refused the
    // text.
    virtual QCoro::Task<bool> insertIntoFocusedField(const QString& text) = 0;
    // The same into the field remembered by the last read; false without one.
    virtual QCoro::Task<bool> insertIntoRememberedField(const QString&) { co_return false; }
    // What a write of text would put in: the answer within it for the
    // remembered field, else text itself.
    virtual QString answerFor(const QString& text) const { return text; }
    // Forgets the remembered field: its text action has ended.
    virtual void forgetCapture() {}

private:
    HostState& _state;
};

// Used where no accessibility layer is present: finds, copies and writes nothing.
class NoTextCapture final : public TextCapture {
public:
    using TextCapture::TextCapture;
    QCoro::Task<bool> readSelectedText() override { co_return false; }
    QCoro::Task<> copySelectionWithKeystroke() override { co_return; }
    QCoro::Task<bool> insertIntoFocusedField(const QString&) override { co_return false; }
};

// Captured text without NUL and the other control characters (C0, DEL, C1);
// tab and newline stay.
QString withoutControlCharacters(const QString& text);

// The answer within a text the library asks to write back. The inline writer
// sends the field's text with the first occurrence of the selection replaced
// by the answer; of such a text the answer is what stands between the field's
// text before and after that occurrence. Any other text is the answer whole.
QString answerWithin(const QString& request, const QString& fieldText, const QString& selection);

// The marker that joins the field text and the selection in a capture's result.
inline constexpr const char16_t* kInlineTextMarker = u"\\OvXInitXText//";

// Reads the focused field and its selection and hands both to the library
// ("setInlineData") on library, the window-operation channel. The field's text, followed by the marker and the
// selection when there is one; nothing when the focused element has no text.
QCoro::Task<std::optional<QString>> captureFocusedField(TextCapture& capture, ChannelHolder& library);

// The capture run before the selection bar shows: the focused field, else
// the selection, else a synthetic copy; the library gets what was found.
QCoro::Task<> captureSelectionForBar(TextCapture& capture, ChannelHolder& library);

// Writes an answer into the focused field, else into the field captured for
// this text action. True when one of them took it; a refusal is printed. An
// empty answer writes nothing (the field keeps its selection) and ends the
// text action all the same.
QCoro::Task<bool> writeBackToFocusedField(TextCapture& capture, ChannelHolder& library, QString text);

// The floating panels of text actions: the selection bar and the prompt menu.
class TextActionPanels {
public:
    virtual ~TextActionPanels() = default;
    virtual void showSelectionBar() = 0;
    virtual void openPromptMenu() = 0;
};

}  // namespace orvina::host
