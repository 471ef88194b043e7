#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace orvina::host {

// Reads the selection of the front application and writes answers back into
// its fields. Captured text goes to HostState::selectedText. Password fields
// are never read or written.
class TextCapture {
public:
    virtual ~TextCapture() = default;
    // True when a non-empty selection was found and stored.
    virtual bool readSelectedText() = 0;
    // The whole text of the focused field, or nothing when the focused
    // element has no text. A field found is remembered for the write-back of
    // this text action; each read forgets the field remembered before.
    virtual std::optional<QString> readFocusedFieldText() { return std::nullopt; }
    // Copies the selection with a synthetic copy key and stores what the
    // clipboard then holds; a copy that changes nothing on the clipboard is
    // no selection, and the clipboard gets back what it held.
    virtual QCoro::Task<> copySelectionWithKeystroke() = 0;
    // Inserts the text at the caret (or after the selection) of the focused
    // field. False when there is no writable field or it refused the text.
    virtual bool insertIntoFocusedField(const QString& text) = 0;
    // The same into the field remembered by the last read; false without one.
    virtual bool insertIntoRememberedField(const QString&) { return false; }
    // A text action that reads no field starts: the field of an earlier one
    // is not written.
    virtual void forgetRememberedField() {}
};

// Used where no accessibility layer is present: finds, copies and writes nothing.
class NoTextCapture final : public TextCapture {
public:
    bool readSelectedText() override { return false; }
    QCoro::Task<> copySelectionWithKeystroke() override { co_return; }
    bool insertIntoFocusedField(const QString&) override { return false; }
};

// The marker that joins the field text and the selection in a capture's result.
inline constexpr const char16_t* kInlineTextMarker = u"\\OvXInitXText//";

// Reads the focused field and its selection and hands both to the library
// ("setInlineData"). The field's text, followed by the marker and the
// selection when there is one; nothing when the focused element has no text.
std::optional<QString> captureFocusedField(TextCapture& capture);

// The capture run before the selection bar shows: the focused field, else
// the selection, else a synthetic copy; the library gets what was found.
QCoro::Task<> captureSelectionForBar(TextCapture& capture);

// Writes an answer into the focused field, else into the field captured for
// this text action. True when one of them took it; a refusal is printed.
bool writeBackToFocusedField(TextCapture& capture, const QString& text);

// The floating panels of text actions: the selection bar and the prompt menu.
class TextActionPanels {
public:
    virtual ~TextActionPanels() = default;
    virtual void showSelectionBar() = 0;
    virtual void openPromptMenu() = 0;
};

}  // namespace orvina::host
