#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "prompt_menu/prompt_menu_panel.h"
#include "tests/app/components/kit_gallery.h"

using namespace orvina;
using host::PromptMenuPanel;

namespace {

host::PromptModel prompt(const QString& title, const QString& id, const QString& hotkey, bool pinned) {
    host::PromptModel p = host::PromptListSingleton::defaultPrompt();
    p.promptTitle = title;
    p.promptText = title;
    p.promptId = id;
    p.promptHotkey = hotkey;
    if (pinned) p.isPinned = true;
    return p;
}

// The library sends its list with the pinned prompts first.
const std::vector<host::PromptModel>& prompts() {
    static const std::vector<host::PromptModel> list{
        prompt("Fix spelling and grammar", "11", R"({"keyCode":"keyG","modifiers":["meta","shift"]})", true),
        prompt("Translate English", "1", R"({"keyCode":"keyT","modifiers":["control","alt"]})", true),
        prompt("Rewrite formally", "2", R"({"keyCode":"keyK","modifiers":["alt","meta","shift"]})", true),
        prompt("Summarise", "12", "empty", false),
        prompt("Make it shorter", "13", R"({"keyCode":"digit1","modifiers":["alt"]})", false),
        prompt("Explain this code", "14", "empty", false),
        prompt("Write a reply", "15", "empty", false),
        prompt("Extract action items", "16", "empty", false),
    };
    return list;
}

struct Theme {
    const char* name;
    QColor desktop;
    QColor desktopText;
};

// The desktop theme is the application's palette; the menu keeps its own dark look over either.
QPalette desktopPalette(const Theme& t) {
    QPalette p;
    p.setColor(QPalette::Window, t.desktop);
    p.setColor(QPalette::Base, t.desktop);
    p.setColor(QPalette::Text, t.desktopText);
    p.setColor(QPalette::WindowText, t.desktopText);
    return p;
}

// The menu drawn over a window of the given theme, as it shows beside a selection.
QImage shoot(PromptMenuPanel& menu, const Theme& theme, const QString& name) {
    // The display's pointer is shared with the other tests: the panel stands
    // off the screen and takes no mouse events, so no row is hovered by
    // where another test left the pointer.
    menu.move(-4000, -4000);
    menu.setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : menu.findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    menu.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QImage image(360, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(theme.desktop);
    QPainter p(&image);
    p.setPen(theme.desktopText);
    for (int line = 0; line < 14; ++line)
        p.drawText(16, 20 + line * 20,
                   QStringLiteral("The text the user selected, line %1 of the document.").arg(line + 1));
    p.drawPixmap(40, 40, menu.grab());
    p.end();
    const QImage out = image.convertToFormat(QImage::Format_RGB32);
    out.save(test::screenshotDir().filePath(name + QStringLiteral(".png")));
    return out;
}

int brightest(const QImage& image, QRect r) {
    int best = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

int meanGrey(const QImage& image, QRect r) {
    long sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) sum += qGray(image.pixel(x, y));
    return int(sum / (r.width() * r.height()));
}

}  // namespace

TEST(PromptMenuScreenshots, PinnedAndSearchedInBothThemes) {
    const Theme themes[] = {{"light", QColor(246, 246, 246), QColor(30, 30, 30)},
                            {"dark", QColor(40, 40, 44), QColor(220, 220, 220)}};
    const QPalette original = QApplication::palette();
    // Unbound: the shots send nothing.
    host::ButtonActionChannelSingleton buttonAction;
    const host::HostState state;
    for (const Theme& theme : themes) {
        QApplication::setPalette(desktopPalette(theme));
        // Offsets into the shot: the menu sits at (40, 40); the rows start under the field and separator.
        const int rowsTop = 40 + host::kPromptMenuFieldHeight + 1;
        const QRect firstTitle(40 + 8 + 22, rowsTop + 8, 120, 16);
        const QRect secondRowBand(40 + 8 + 200, rowsTop + 32 + 2, 20, 28);
        const QRect firstRowBand(40 + 8 + 200, rowsTop + 2, 20, 28);

        PromptMenuPanel pinned(prompts(), buttonAction, state, [] {});
        const QImage list = shoot(pinned, theme, QStringLiteral("prompt_menu_pinned_%1").arg(theme.name));
        // Dark over either theme; the first (pinned) row highlighted, its title and hotkey bright.
        EXPECT_LT(meanGrey(list, {40 + 200, rowsTop + 100, 40, 60}), 60) << theme.name;
        EXPECT_GT(brightest(list, firstTitle), 200) << theme.name;
        EXPECT_GT(brightest(list, {40 + 170, rowsTop + 8, 70, 16}), 150) << theme.name;  // "Ctrl + Shift + G"
        EXPECT_GT(meanGrey(list, firstRowBand), meanGrey(list, secondRowBand)) << theme.name;
        // The placeholder shows while the field is empty.
        EXPECT_GT(brightest(list, {40 + 10, 40 + 12, 150, 16}), 90) << theme.name;

        PromptMenuPanel searched(prompts(), buttonAction, state, [] {});
        QTest::keyClicks(searched.searchField(), "sh");
        QTest::keyClick(searched.searchField(), Qt::Key_Down);
        const QImage search = shoot(searched, theme, QStringLiteral("prompt_menu_search_%1").arg(theme.name));
        // "sh", then "Translate English" and "Make it shorter".
        ASSERT_EQ(searched.rowViews().size(), 3u);
        // The typed text in the field, then the typed-text row, the matching prompt highlighted.
        EXPECT_GT(brightest(search, {40 + 10, 40 + 12, 40, 16}), 180) << theme.name;
        EXPECT_GT(meanGrey(search, secondRowBand), meanGrey(search, firstRowBand)) << theme.name;
    }
    QApplication::setPalette(original);
}
