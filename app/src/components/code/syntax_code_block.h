#pragma once

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

#include "src/components/code/syntax_logic.h"
#include "src/components/markdown/markdown_view.h"

class QLabel;

namespace orvina {

namespace platform {
class Clock;
}

class KitTappable;

// The fixed palette the block draws its tokens with (SyntaxLogic::styleFor).
struct SyntaxWidgetTheme {};

struct SyntaxCodeBlockArgs {
    QString code;  // the block's text, without the fence lines
    qreal textScale = 0.8;
    QSet<LanguageEnum> selectedLanguages{};
    QString copiedText{};              // what the clipboard is known to hold
    std::function<void()> onCopied{};  // after a copy (and 100 ms)
};

// A highlighted code block: 12 px above a rounded frame holding a header
// (the language named by the first line, and "Copy code" / "Copied") and
// the code, tokenized and coloured by token type, wrapped to the width it
// is given. It takes part in the selection of the Markdown view around it.
class SyntaxCodeBlock : public QWidget, public markdown::SelectableView {
    Q_OBJECT
public:
    // clock times the copied notice; it must outlive the block.
    SyntaxCodeBlock(platform::Clock& clock, SyntaxCodeBlockArgs args, QWidget* parent = nullptr);
    ~SyntaxCodeBlock() override;

    // Replaces the fields; the code is tokenized again only when it changed.
    void setArgs(SyntaxCodeBlockArgs args);
    const SyntaxMessageElement& element() const { return _tokenizer.element(); }
    // The text the copy button puts on the clipboard.
    QString copyText() const { return _copyText; }
    QString languageLabel() const;
    QString copyButtonLabel() const;
    // Presses the copy button.
    void copy();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    QString selectableText() const override { return _copyText; }
    int selectionPositionAt(QPoint point) const override;
    void setSelectionRange(int start, int end) override;
    std::optional<QRect> lastChangedArea() const override;

    static constexpr int kTopMargin = 12;
    static constexpr int kHeaderHeight = 36;
    static constexpr int kCodePadding = 16;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuildCode();
    void updateHeader();
    void placeHeader();
    qreal codeWidthFor(int width) const;
    QPointF codeOrigin() const;

    platform::Clock& _clock;
    SyntaxCodeBlockArgs _args;
    SyntaxLogic::IncrementalTokenizer _tokenizer;
    QString _copyText;
    // One layout per code line, so a growing block lays out only the lines
    // that changed; _lineStarts holds each line's offset in the copy text.
    struct Line {
        QString text;
        QList<QPair<int, TokenTypes>> runs;  // length and type of each run
        std::unique_ptr<markdown::RichTextLayout> layout;
    };
    std::vector<Line> _lines;
    QList<int> _lineStarts;
    int _firstChangedLine = 0;
    // Each line's top in the code (one more: the code's height), valid for
    // _laidOutWidth up to line _topsValid.
    mutable QList<qreal> _tops;
    mutable qreal _laidOutWidth = -1;
    mutable int _topsValid = 0;
    void layOutLines(qreal width) const;
    QLabel* _language = nullptr;
    KitTappable* _copyButton = nullptr;
    QLabel* _copyLabel = nullptr;
    int _selStart = 0;
    int _selEnd = 0;
};

}  // namespace orvina
