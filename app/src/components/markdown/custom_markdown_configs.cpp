#include "src/components/markdown/custom_markdown_configs.h"

#include <map>

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "src/components/code/syntax_code_block.h"
#include "src/components/markdown/image_view.h"
#include "src/constants/kit_style.h"

namespace orvina {

using markdown::TextStyle;

namespace {

constexpr QRgb kQuoteText = 0xBFFFFFFF;  // 75 %

TextStyle makeStyle(kit::FontFace face, qreal size, qreal lineHeight, QRgb color) {
    TextStyle s;
    s.font = markdown::fontAtPixelSize(kit::familyName(face), size,
                                       face == kit::FontFace::sfpro600 ? QFont::DemiBold : QFont::Normal);
    s.color = QColor::fromRgba(color);
    s.lineHeightFactor = lineHeight;
    return s;
}

struct HeadingMetrics {
    qreal size;
    qreal lineHeight;
};
constexpr HeadingMetrics kHeadings[6] = {{26, 1.2308}, {22, 1.1818}, {20, 1.2},
                                         {17, 1.2941}, {15, 1.3333}, {13, 1.2308}};

}  // namespace

Appearance systemAppearance() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? Appearance::dark : Appearance::light;
}

CustomPConfig::CustomPConfig(qreal size, qreal lineHeight, QRgb color) {
    textStyle = makeStyle(kit::FontFace::sfpro400, size, lineHeight, color);
}

CustomHeadingConfig::CustomHeadingConfig(int level, qreal scale) {
    static const markdown::MarkdownConfig defaults = markdown::MarkdownConfig::defaults();
    defaultStyle = defaults.h[level - 1]->defaultStyle;
    const HeadingMetrics& metrics = kHeadings[level - 1];
    _style = makeStyle(kit::FontFace::sfpro600, metrics.size * scale, metrics.lineHeight, kit::kDim);
}

CustomCodeConfig::CustomCodeConfig() {
    textStyle = makeStyle(kit::FontFace::jetBrainsMono, 13, 1.3846, kit::kDim);
    textStyle.background = QColor::fromRgba(kit::kLight);
}

CustomLinkConfig::CustomLinkConfig(Appearance appearance) {
    const QColor blue = appearance == Appearance::dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
    textStyle = makeStyle(kit::FontFace::sfpro400, 15, 1.3333, blue.rgba());
    textStyle.underline = true;
    textStyle.decorationColor = blue;
    textStyle.decorationThickness = 2;
}

CustomListConfig::CustomListConfig() {
    marginLeft = 16;
    marginBottom = 4;
    marker = [](int, bool) { return QStringLiteral("\u2022"); };
}

CustomCheckBoxConfig::CustomCheckBoxConfig() {
    textStyle = makeStyle(kit::FontFace::sfpro400, 13, 1.2308, kit::kBright);
    glyph = [](bool checked) { return checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610"); };
}

CustomHrConfig::CustomHrConfig() {
    height = 2;
    color = QColor::fromRgba(kit::kBright);
}

CustomTableConfig::CustomTableConfig(const TextStyle& paragraph) {
    borderWidth = 1;
    borderColor = QColor::fromRgba(kit::kLight);
    innerLines = false;
    headPadding = QMargins(8, 4, 8, 4);
    bodyPadding = QMargins(8, 4, 8, 4);
    headStyle = paragraph;
    headStyle.font.setWeight(QFont::DemiBold);
}

CustomImgConfig::CustomImgConfig(markdown::ImageBuilder imageBuilder) { builder = std::move(imageBuilder); }

CustomPreConfig::CustomPreConfig(markdown::CodeWrapper codeWrapper) {
    textStyle = makeStyle(kit::FontFace::jetBrainsMono, 13, 1.3846, kit::kBright);
    wrapper = std::move(codeWrapper);
}

markdown::CodeWrapper syntaxCodeWrapper(std::function<QString()> copiedText, std::function<void()> onCopied) {
    return [copiedText = std::move(copiedText), onCopied = std::move(onCopied)](
               platform::Clock& clock, QWidget* previous, const QString& code, const QString&) -> QWidget* {
        SyntaxCodeBlockArgs args{.code = code,
                                 .textScale = 0.8,
                                 .selectedLanguages = {},
                                 .copiedText = copiedText ? copiedText() : QString(),
                                 .onCopied = onCopied};
        if (auto* block = qobject_cast<SyntaxCodeBlock*>(previous)) {
            block->setArgs(std::move(args));
            return block;
        }
        return new SyntaxCodeBlock(clock, std::move(args));
    };
}

QWidget* previewImageView(platform::Clock& clock, const QString& source) {
    return new markdown::ImageView(clock, source, kit::font(kit::FontFace::sfpro400, 11), QColor::fromRgba(kit::kDim),
                                   QSize(100, 100));
}

namespace MarkdownConfigs {

namespace {
void fillShared(markdown::MarkdownConfig& c, Appearance appearance, const TextStyle& paragraph,
                markdown::CodeWrapper wrapper) {
    c.code = std::make_shared<CustomCodeConfig>();
    c.link = std::make_shared<CustomLinkConfig>(appearance);
    c.list = std::make_shared<CustomListConfig>();
    c.checkbox = std::make_shared<CustomCheckBoxConfig>();
    c.hr = std::make_shared<CustomHrConfig>();
    c.table = std::make_shared<CustomTableConfig>(paragraph);
    c.pre = std::make_shared<CustomPreConfig>(std::move(wrapper));
}
}  // namespace

namespace {
// The bubble's styles without its code wrapper; the same for every bubble of
// an appearance, so made once per appearance (a thread shows hundreds of bubbles).
markdown::MarkdownConfig makeBubbleStyles(Appearance appearance) {
    markdown::MarkdownConfig c = markdown::MarkdownConfig::defaults();
    auto p = std::make_shared<CustomPConfig>();
    c.p = p;
    c.h = {std::make_shared<CustomH1Config>(), std::make_shared<CustomH2Config>(), std::make_shared<CustomH3Config>(),
           std::make_shared<CustomH4Config>(), std::make_shared<CustomH5Config>(), std::make_shared<CustomH6Config>()};
    fillShared(c, appearance, p->textStyle, {});
    auto quote = std::make_shared<markdown::BlockquoteConfig>();
    quote->sideWidth = 4;
    quote->sideColor = QColor(0xD0, 0xD7, 0xDE);
    quote->textColor = QColor::fromRgba(kQuoteText);
    quote->padding = QMargins(16, 2, 0, 2);
    quote->margin = 8;
    c.blockquote = quote;
    c.img = std::make_shared<CustomImgConfig>();
    return c;
}
}  // namespace

markdown::MarkdownConfig bubbleConfig(std::function<QString()> copiedText, std::function<void()> onCopied,
                                      Appearance appearance) {
    static std::map<Appearance, markdown::MarkdownConfig> styles;
    auto it = styles.find(appearance);
    if (it == styles.end()) it = styles.emplace(appearance, makeBubbleStyles(appearance)).first;
    markdown::MarkdownConfig c = it->second;
    c.pre = std::make_shared<CustomPreConfig>(syntaxCodeWrapper(std::move(copiedText), std::move(onCopied)));
    return c;
}

markdown::MarkdownConfig previewConfig(std::function<void()> onCopied, Appearance appearance) {
    markdown::MarkdownConfig c = markdown::MarkdownConfig::darkConfig();
    auto p = std::make_shared<CustomPConfig>(11, 1.2727, kit::kDim);
    c.p = p;
    c.h = {std::make_shared<CustomH1Config>(0.5), std::make_shared<CustomH2Config>(0.5),
           std::make_shared<CustomH3Config>(0.5), std::make_shared<CustomH4Config>(0.5),
           std::make_shared<CustomH5Config>(0.5), std::make_shared<CustomH6Config>(0.5)};
    c.img =
        std::make_shared<CustomImgConfig>([](platform::Clock& clock, const QString& src,
                                             const QHash<QString, QString>&) { return previewImageView(clock, src); });
    fillShared(c, appearance, p->textStyle, syntaxCodeWrapper({}, std::move(onCopied)));
    return c;
}

}  // namespace MarkdownConfigs

}  // namespace orvina
