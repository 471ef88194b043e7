#pragma once

#include <functional>

#include "src/components/markdown/markdown_config.h"
#include "src/constants/kit_style.h"

namespace orvina {

// The system's element settings for the Markdown renderer. Each class
// derives from the renderer's entry for its element and sets what differs
// from the renderer's defaults.

enum class Appearance { light, dark };
// The desktop's appearance, read from the application palette.
Appearance systemAppearance();

struct CustomPConfig : markdown::PConfig {
    CustomPConfig(qreal size = 15, qreal lineHeight = 1.3333, QRgb color = kit::kBright);
};

// A heading: the renderer's default stays in the base part; style() gives ours.
struct CustomHeadingConfig : markdown::HeadingConfig {
    CustomHeadingConfig(int level, qreal scale);
    markdown::TextStyle style() const override { return _style; }

private:
    markdown::TextStyle _style;
};
struct CustomH1Config : CustomHeadingConfig {
    explicit CustomH1Config(qreal scale = 1) : CustomHeadingConfig(1, scale) {}
};
struct CustomH2Config : CustomHeadingConfig {
    explicit CustomH2Config(qreal scale = 1) : CustomHeadingConfig(2, scale) {}
};
struct CustomH3Config : CustomHeadingConfig {
    explicit CustomH3Config(qreal scale = 1) : CustomHeadingConfig(3, scale) {}
};
struct CustomH4Config : CustomHeadingConfig {
    explicit CustomH4Config(qreal scale = 1) : CustomHeadingConfig(4, scale) {}
};
struct CustomH5Config : CustomHeadingConfig {
    explicit CustomH5Config(qreal scale = 1) : CustomHeadingConfig(5, scale) {}
};
struct CustomH6Config : CustomHeadingConfig {
    explicit CustomH6Config(qreal scale = 1) : CustomHeadingConfig(6, scale) {}
};

struct CustomCodeConfig : markdown::CodeConfig {
    CustomCodeConfig();
};
struct CustomLinkConfig : markdown::LinkConfig {
    explicit CustomLinkConfig(Appearance appearance);
};
struct CustomListConfig : markdown::ListConfig {
    CustomListConfig();
};
struct CustomCheckBoxConfig : markdown::CheckBoxConfig {
    CustomCheckBoxConfig();
};
struct CustomHrConfig : markdown::HrConfig {
    CustomHrConfig();
};
struct CustomTableConfig : markdown::TableConfig {
    explicit CustomTableConfig(const markdown::TextStyle& paragraph);
};
struct CustomImgConfig : markdown::ImgConfig {
    explicit CustomImgConfig(markdown::ImageBuilder builder = {});
};
struct CustomPreConfig : markdown::PreConfig {
    explicit CustomPreConfig(markdown::CodeWrapper wrapper);
};

// The fenced-code wrapper: a SyntaxCodeBlock with the code, the copied text
// that copiedText() gives when the block is built, and onCopied.
markdown::CodeWrapper syntaxCodeWrapper(std::function<QString()> copiedText, std::function<void()> onCopied);

// The preview's image view: markdown::ImageView, the image fitted inside a
// 100 x 100 box once the user loads it.
QWidget* previewImageView(platform::Clock& clock, const QString& source);

namespace MarkdownConfigs {
// The bubbles' configuration (sixteen entries).
markdown::MarkdownConfig bubbleConfig(std::function<QString()> copiedText, std::function<void()> onCopied,
                                      Appearance appearance = systemAppearance());
// The clipboard previews' configuration: the renderer's dark preset with
// fifteen entries replaced; its code blocks never know the clipboard.
markdown::MarkdownConfig previewConfig(std::function<void()> onCopied, Appearance appearance = systemAppearance());
}  // namespace MarkdownConfigs

}  // namespace orvina
