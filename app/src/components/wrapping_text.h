#pragma once

#include <QTextDocument>
#include <QTextEdit>

#include "src/constants/kit_style.h"

namespace orvina {

// Plain text in a kit text role that wraps at word boundaries and, where a
// word is longer than the line, inside the word: a QLabel lets such a word
// run past its edge, where it is cut. As high as its text at its width;
// selectable with the mouse and the keyboard when asked, otherwise it lets
// every pointer event through.
class WrappingText : public QTextEdit {
    Q_OBJECT
public:
    WrappingText(kit::TextRole role, bool selectable, QWidget* parent = nullptr);

    // Shows the text (a text equal to the shown one changes nothing).
    void setText(const QString& text);
    QString text() const { return _text; }
    void setTextColour(QRgb colour);

    bool hasHeightForWidth() const override { return true; }
    // The height its text takes at that width.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    QString _text;
    // The same text, laid out for heightForWidth without touching the shown one.
    mutable QTextDocument _measure;
};

}  // namespace orvina
