#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "text_capture.h"

namespace orvina::host {

// The text capture over the desktop's accessibility bus (AT-SPI2): the
// focused accessible of another program, its text and its selection, and
// insertion through its editable text. Where a program exposes no text, the
// selection is copied with a synthetic Ctrl+C over XTest; a terminal gets no
// key at all (Ctrl+C would interrupt it) and its selection is read from the
// X primary selection instead. Accessibles of this process are never used.
class AtspiTextCapture final : public TextCapture {
public:
    // How long the synthetic copy may take before it counts as nothing copied.
    static constexpr int kCopyWaitMs = 150;

    AtspiTextCapture();
    ~AtspiTextCapture() override;
    AtspiTextCapture(const AtspiTextCapture&) = delete;
    AtspiTextCapture& operator=(const AtspiTextCapture&) = delete;

    bool readSelectedText() override;
    std::optional<QString> readFocusedFieldText() override;
    QCoro::Task<> copySelectionWithKeystroke() override;
    bool insertIntoFocusedField(const QString& text) override;
    bool insertIntoRememberedField(const QString& text) override;
    void forgetRememberedField() override;

    // The program in front is a terminal (by its window class or its role).
    bool frontIsTerminal() const;

private:
    struct Element;
    std::unique_ptr<Element> focusedElement() const;

    std::unique_ptr<Element> _remembered;
    int _rememberedOffset = -1;
};

}  // namespace orvina::host
