// Text from outside made safe to show: control characters replaced, and
// direction marks balanced so a title cannot reverse what follows it.
#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include "platform/core/display_text.h"

using orvina::platform::balanceBidiMarks;
using orvina::platform::displaySafeText;
using orvina::platform::elideForDisplay;

namespace {

// Marks written by name, so the cases read.
QString marks(QString text) {
    const std::pair<const char*, char16_t> names[] = {
        {"<LRE>", 0x202a}, {"<RLE>", 0x202b}, {"<PDF>", 0x202c}, {"<LRO>", 0x202d}, {"<RLO>", 0x202e},
        {"<LRI>", 0x2066}, {"<RLI>", 0x2067}, {"<FSI>", 0x2068}, {"<PDI>", 0x2069}, {"<ESC>", 0x1b},
        {"<BEL>", 0x07},   {"<NUL>", 0x00},   {"<DEL>", 0x7f},   {"<CSI>", 0x9b},   {"<?>", 0xfffd},
        {"<LS>", 0x2028}};
    for (const auto& [name, unit] : names) text.replace(QLatin1String(name), QString(QChar(unit)));
    return text;
}

}  // namespace

TEST(DisplayText, ControlCharactersAndUnbalancedMarksAreNeutralised) {
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"Plain title", "Plain title"},
        {"Fix <RLO>txt.exe", "Fix <RLO>txt.exe<PDF>"},            // left open: closed at the end
        {"a<PDF>b<PDI>c", "abc"},                                 // closers with nothing open go
        {"<RLE>x<PDF> y", "<RLE>x<PDF> y"},                       // balanced marks stay
        {"<RLI>x<PDI><PDI>", "<RLI>x<PDI>"},                      // the second closes nothing
        {"<RLI><LRO>x<PDI>y", "<RLI><LRO>x<PDF><PDI>y"},          // an isolate ends what it holds
        {"<LRO><RLI>x<PDF>y", "<LRO><RLI>xy<PDI><PDF>"},          // no PDF reaches out of an isolate
        {"<FSI><LRE><RLO>deep", "<FSI><LRE><RLO>deep<PDF><PDF><PDI>"},
        {"ring<BEL>ing <ESC>[31mred", "ring<?>ing <?>[31mred"},  // controls are shown, never acted on
        {"a<NUL>b<DEL>c<CSI>d", "a<?>b<?>c<?>d"},
        {"two\nlines\tand<LS>more\r", "two lines and more "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(displaySafeText(marks(c.given)), marks(c.shown)) << c.given;
    // Only the marks are balanced; controls are left to displaySafeText.
    EXPECT_EQ(balanceBidiMarks(marks("<BEL><RLO>x")), marks("<BEL><RLO>x<PDF>"));
}

TEST(DisplayText, ACutToAWidthClosesTheMarksItLeftOpen) {
    const QFontMetrics metrics{QFont()};
    const QString title = marks("<RLO>a reversed title that goes on and on<PDF> after");
    const QString whole = elideForDisplay(metrics, title, 100000);
    EXPECT_EQ(whole, title);
    const QString cut = elideForDisplay(metrics, title, metrics.horizontalAdvance(QStringLiteral("a reversed t")));
    ASSERT_TRUE(cut.endsWith(marks("<PDF>…"))) << cut.toStdString();
    EXPECT_TRUE(cut.startsWith(marks("<RLO>a"))) << cut.toStdString();
    EXPECT_EQ(cut.count(QChar(0x202c)), 1);
}
