#include "src/components/markdown/markdown_config.h"

#include "src/constants/kit_style.h"

namespace orvina::markdown {

namespace {

TextStyle style(kit::FontFace face, qreal size, QColor color, qreal lineHeight = 0) {
    TextStyle s;
    s.font =
        fontAtPixelSize(kit::familyName(face), size, face == kit::FontFace::sfpro600 ? QFont::DemiBold : QFont::Normal);
    s.color = color;
    s.lineHeightFactor = lineHeight;
    return s;
}

MarkdownConfig build(QColor text, QColor quoteText, QColor rule, QColor codeBackground, QColor link) {
    MarkdownConfig c;
    c.p = std::make_shared<PConfig>();
    c.p->textStyle = style(kit::FontFace::sfpro400, 16, text, 1.5);
    const qreal sizes[6] = {32, 24, 20, 16, 16, 16};
    for (int i = 0; i < 6; ++i) {
        c.h[i] = std::make_shared<HeadingConfig>();
        c.h[i]->defaultStyle = style(kit::FontFace::sfpro600, sizes[i], text, 1.25);
        c.h[i]->defaultStyle.font.setWeight(QFont::Bold);
    }
    c.code = std::make_shared<CodeConfig>();
    c.code->textStyle = style(kit::FontFace::jetBrainsMono, 14, text);
    c.code->textStyle.background = codeBackground;
    c.link = std::make_shared<LinkConfig>();
    c.link->textStyle = style(kit::FontFace::sfpro400, 16, link, 1.5);
    c.list = std::make_shared<ListConfig>();
    c.list->marker = [](int number, bool ordered) {
        return ordered ? QString::number(number) + QLatin1Char('.') : QStringLiteral("\u2022");
    };
    c.checkbox = std::make_shared<CheckBoxConfig>();
    c.checkbox->textStyle = c.p->textStyle;
    c.checkbox->glyph = [](bool checked) { return checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610"); };
    c.hr = std::make_shared<HrConfig>();
    c.hr->color = rule;
    c.table = std::make_shared<TableConfig>();
    c.table->borderColor = rule;
    c.blockquote = std::make_shared<BlockquoteConfig>();
    c.blockquote->sideColor = rule;
    c.blockquote->textColor = quoteText;
    c.img = std::make_shared<ImgConfig>();
    c.pre = std::make_shared<PreConfig>();
    c.pre->background = codeBackground;
    c.pre->textStyle = style(kit::FontFace::jetBrainsMono, 14, text);
    return c;
}

}  // namespace

MarkdownConfig MarkdownConfig::defaults() {
    return build(QColor(0x1F, 0x23, 0x28), QColor(0x65, 0x6D, 0x76), QColor(0xD0, 0xD7, 0xDE), QColor(0xEF, 0xF1, 0xF3),
                 QColor(0x09, 0x69, 0xDA));
}

MarkdownConfig MarkdownConfig::darkConfig() {
    return build(QColor(0xE6, 0xED, 0xF3), QColor(0x8D, 0x96, 0xA0), QColor(0x30, 0x36, 0x3D), QColor(0x34, 0x3A, 0x42),
                 QColor(0x2F, 0x81, 0xF7));
}

}  // namespace orvina::markdown
