#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace orvina::host {

// Reads the selection of the front application and writes answers back into
// its focused field. Captured text goes to HostState::selectedText.
class TextCapture {
public:
    virtual ~TextCapture() = default;
    // True when a non-empty selection was found and stored.
    virtual bool readSelectedText() = 0;
    // Copies the selection with a synthetic copy key and stores what the
    // clipboard then holds.
    virtual QCoro::Task<> copySelectionWithKeystroke() = 0;
    virtual void writeBackToFocusedField(QString text) = 0;
};

// Used until the accessibility layer is in place: finds nothing, copies
// nothing and writes nothing.
class NoTextCapture final : public TextCapture {
public:
    bool readSelectedText() override { return false; }
    QCoro::Task<> copySelectionWithKeystroke() override { co_return; }
    void writeBackToFocusedField(QString) override {}
};

// The floating panels of text actions: the selection bar and the prompt menu.
class TextActionPanels {
public:
    virtual ~TextActionPanels() = default;
    virtual void showSelectionBar() = 0;
    virtual void openPromptMenu() = 0;
};

}  // namespace orvina::host
