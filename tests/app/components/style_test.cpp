#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

#include "src/components/app_fonts.h"
#include "src/components/kit_icon.h"
#include "src/components/text_cut.h"
#include "src/constants/app_colors.h"
#include "src/constants/kit_style.h"

using namespace orvina;

TEST(AppColorsTest, ThemeColoursAreTheIntegerBlends) {
    const auto& c = AppColors::instance();
    EXPECT_EQ(c.sunsetThemeColor, 0x03EC3888u);    // 3, 236, 56, 136
    EXPECT_EQ(c.horizonThemeColor, 0x020D0D0Du);   // 2, 13, 13, 13
    EXPECT_EQ(c.sunriseThemeColor, 0x03EEB625u);   // 3, 238, 182, 37
    EXPECT_EQ(c.oceanThemeColor, 0x033568E4u);     // 3, 53, 104, 228
    EXPECT_EQ(c.forestThemeColor, 0x0330B2BEu);    // 3, 48, 178, 190
    EXPECT_EQ(c.midnightThemeColor, 0x038243E6u);  // 3, 130, 67, 230
    EXPECT_EQ(&c, &AppColors::instance());
}

TEST(AppColorsTest, BlendEdges) {
    // An opaque foreground hides the background; two transparent colours stay transparent.
    EXPECT_EQ(AppColors::blend(0xFF112233, 0xFFFFFFFF), 0xFF112233u);
    EXPECT_EQ(AppColors::blend(0x00FFFFFF, 0x00000000), 0u);
    EXPECT_EQ(AppColors::blend(0x00FFFFFF, 0x80102030), 0x80102030u);
}

TEST(AppColorsTest, ThemeIndexPicksTheMemberAndFallsBackToMidnight) {
    const auto& c = AppColors::instance();
    EXPECT_EQ(c.forThemeIndex(0), c.sunsetThemeColor);
    EXPECT_EQ(c.forThemeIndex(1), c.horizonThemeColor);
    EXPECT_EQ(c.forThemeIndex(2), c.sunriseThemeColor);
    EXPECT_EQ(c.forThemeIndex(3), c.oceanThemeColor);
    EXPECT_EQ(c.forThemeIndex(4), c.forestThemeColor);
    EXPECT_EQ(c.forThemeIndex(5), c.midnightThemeColor);
    EXPECT_EQ(c.forThemeIndex(-1), c.midnightThemeColor);
    EXPECT_EQ(c.forThemeIndex(6), c.midnightThemeColor);
}

TEST(TextCutTest, CutAndCapitaliseTable) {
    const QString emoji = QString::fromUtf8("😀");  // two UTF-16 units
    struct Case {
        QString in;
        int max;
        QString out;
    };
    const QString a27(27, 'a'), a28(28, 'a'), b21 = QStringLiteral("navigation row label!");
    const std::vector<Case> cases = {
        {a27, 27, "A" + QString(26, 'a')},
        {a28, 27, "A" + QString(26, 'a') + QChar(0x2026)},
        {b21, 20, QStringLiteral("Navigation row label") + QChar(0x2026)},
        {QStringLiteral("already Upper"), 27, QStringLiteral("Already Upper")},
        {QString(), 27, QString()},
        {QStringLiteral("1st"), 27, QStringLiteral("1st")},
        // unit 20 would be the first half of the emoji: keep 19, never a lone surrogate
        {QString(19, 'x') + emoji, 20, "X" + QString(18, 'x') + QChar(0x2026)},
        {QString(18, 'x') + emoji, 20, "X" + QString(17, 'x') + emoji},
        {QString::fromUtf8("élan"), 27, QString::fromUtf8("Élan")},
        // an emoji first letter is handled as a whole code point
        {emoji + "x", 27, emoji + "x"},
        {QString::fromUtf8("𐐨x"), 27, QString::fromUtf8("𐐀x")},  // Deseret small -> capital (surrogates)
    };
    for (const auto& c : cases) {
        const QString got = cutAndCapitalise(c.in, c.max);
        EXPECT_EQ(got, c.out) << c.in.toStdString();
        for (qsizetype i = 0; i < got.size(); ++i) {
            if (got.at(i).isHighSurrogate()) {
                EXPECT_TRUE(i + 1 < got.size() && got.at(i + 1).isLowSurrogate());
            }
        }
    }
}

// Generated titles carry Markdown and line breaks; shown as a label they
// must read as one plain line.
TEST(TextCutTest, OneLinePlainTextTable) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"Plain title", "Plain title"},
        {"**Bold** and *slanted*\nsecond line", "Bold and slanted second line"},
        {"# Heading\n\nBody `code`", "Heading Body code"},
        {"  spaced \t out  \r\n", "spaced out"},
        {"1. First\n2. Second", "1. First 2. Second"},
        {"- item\n> quoted", "item quoted"},
        {"[a link](https://example.org) ~~gone~~", "a link gone"},
        {"```\nfenced\n```", "fenced"},
        {"---", ""},
        {"   ", ""},
        {"Fish &amp; chips", "Fish & chips"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(oneLinePlainText(in), out) << in.toStdString();
}

TEST(AppFontsTest, FamiliesMapToInstalledFaces) {
    registerAppFonts();
    QFontInfo regular(kit::font(kit::FontFace::sfpro400, 13));
    EXPECT_TRUE(regular.family().startsWith("Inter")) << regular.family().toStdString();
    EXPECT_EQ(regular.pixelSize(), 13);
    QFontInfo semibold(kit::font(kit::FontFace::sfpro600, 15));
    EXPECT_TRUE(semibold.family().startsWith("Inter")) << semibold.family().toStdString();
    EXPECT_EQ(semibold.weight(), QFont::DemiBold) << semibold.styleName().toStdString();
    // A plain family lookup resolves too, as screens may ask for it by name.
    QFontInfo bare(QFont(QStringLiteral("SFPRO-600")));
    EXPECT_TRUE(bare.styleName().contains("Semi")) << bare.styleName().toStdString();
    QFontInfo mono(kit::font(kit::FontFace::jetBrainsMono, 12));
    EXPECT_EQ(mono.family(), QStringLiteral("JetBrains Mono"));
    EXPECT_TRUE(mono.fixedPitch());
}

TEST(KitIconTest, EveryIconRendersTintedInItsColour) {
    for (const char* name :
         {"back_chevron", "microphone",  "cross",          "stop_circle",     "play",       "sparkles",
          "magnifier",    "gear",        "plus",           "dots_horizontal", "document",   "photo",
          "copy",         "bin",         "send_icon",      "cmd_icon",        "c_key_icon", "esc_icon",
          "arrow_up",     "text_bubble", "chevron_up_down"}) {
        ASSERT_TRUE(hasKitIcon(name)) << name;
        const QImage img = kitIconPixmap(name, 32, kit::kDim).toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb px = img.pixel(x, y);
                if (qAlpha(px) == 0) continue;
                ++inked;
                // Tinted: every drawn pixel is white, at most the tint's alpha.
                EXPECT_EQ(qRed(px), 255) << name;
                EXPECT_LE(qAlpha(px), qAlpha(kit::kDim) + 1) << name;
            }
        EXPECT_GT(inked, 20) << name;
    }
    EXPECT_FALSE(hasKitIcon("no_such_icon"));
}
