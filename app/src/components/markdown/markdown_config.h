#pragma once

#include <QHash>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "src/components/markdown/rich_text_layout.h"

namespace orvina::platform {
class Clock;
}

namespace orvina::markdown {

// The renderer's settings, one entry per element kind. Each entry has the
// renderer's defaults (see MarkdownConfig::defaults and darkConfig); a
// configuration replaces the entries it needs.
struct PConfig {
    virtual ~PConfig() = default;
    TextStyle textStyle;
};

struct HeadingConfig {
    virtual ~HeadingConfig() = default;
    // The renderer's own default, kept in the base part.
    TextStyle defaultStyle;
    // The style the renderer draws the heading with.
    virtual TextStyle style() const { return defaultStyle; }
};

struct CodeConfig {  // inline code
    virtual ~CodeConfig() = default;
    TextStyle textStyle;
};

struct LinkConfig {
    virtual ~LinkConfig() = default;
    TextStyle textStyle;
};

struct ListConfig {
    virtual ~ListConfig() = default;
    int marginLeft = 32;   // indent per level
    int marginBottom = 4;  // below each item
    // The marker text of an item (its number counts from 1; 0 in bulleted lists).
    std::function<QString(int number, bool ordered)> marker;
};

struct CheckBoxConfig {
    virtual ~CheckBoxConfig() = default;
    TextStyle textStyle;
    std::function<QString(bool checked)> glyph;
};

struct HrConfig {
    virtual ~HrConfig() = default;
    int height = 1;
    QColor color;
};

struct TableConfig {
    virtual ~TableConfig() = default;
    int borderWidth = 1;
    QColor borderColor;
    bool innerLines = true;
    QMargins headPadding{4, 4, 4, 4};
    QMargins bodyPadding{4, 4, 4, 4};
    TextStyle headStyle;  // header cells (the paragraph style, bold, unless set)
};

struct BlockquoteConfig {
    virtual ~BlockquoteConfig() = default;
    int sideWidth = 4;
    QColor sideColor;
    QColor textColor;
    QMargins padding{16, 2, 0, 2};
    int margin = 8;  // above and below the quote
};

// An image view for an address and the element's attributes ("alt", "src"),
// timed on the clock of the view it goes into.
using ImageBuilder =
    std::function<QWidget*(platform::Clock& clock, const QString& src, const QHash<QString, QString>& attributes)>;
struct ImgConfig {
    virtual ~ImgConfig() = default;
    ImageBuilder builder;  // empty: the renderer's own image view
};

// Fenced and indented code blocks. The wrapper receives the view this block
// had in the previous build (null the first time; it may update and return
// it), the code (the lines between the fences) and the fence's language; the
// new view is timed on clock, the clock of the view it goes into.
using CodeWrapper =
    std::function<QWidget*(platform::Clock& clock, QWidget* previous, const QString& code, const QString& language)>;
struct PreConfig {
    virtual ~PreConfig() = default;
    QMargins padding{16, 16, 16, 16};
    QColor background;
    int radius = 8;
    QMargins margin{};
    TextStyle textStyle;
    CodeWrapper wrapper;  // empty: the renderer's own code view
};

struct MarkdownConfig {
    std::shared_ptr<PConfig> p;
    std::array<std::shared_ptr<HeadingConfig>, 6> h;
    std::shared_ptr<CodeConfig> code;
    std::shared_ptr<LinkConfig> link;
    std::shared_ptr<ListConfig> list;
    std::shared_ptr<CheckBoxConfig> checkbox;
    std::shared_ptr<HrConfig> hr;
    std::shared_ptr<TableConfig> table;
    std::shared_ptr<BlockquoteConfig> blockquote;
    std::shared_ptr<ImgConfig> img;
    std::shared_ptr<PreConfig> pre;
    int blockGap = 8;  // between blocks

    // The renderer's light defaults and its dark preset.
    static MarkdownConfig defaults();
    static MarkdownConfig darkConfig();
};

}  // namespace orvina::markdown
