#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "kit_fixture.h"
#include "kit_gallery.h"
#include "src/components/boxes/form_box.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/kit_icon.h"
#include "src/components/layout_pieces.h"
#include "src/components/list/list_rows.h"
#include "src/components/menu/section_menu_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/constants/app_colors.h"

using namespace orvina;
using orvina::test::hoverEnter;
using orvina::test::saveScreenshot;

namespace {

// A window painted with the opaque near-black base the app uses where no
// compositor stands behind its translucent background.
class GalleryWindow : public QWidget {
public:
    explicit GalleryWindow(QSize size) {
        registerAppFonts();
        setFixedSize(size);
        setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor::fromRgba(kit::kWindowBase));
        setPalette(pal);
    }
    template <class T>
    T* place(T* view, QPoint at) {
        view->setParent(this);
        view->adjustSize();
        view->move(at);
        view->show();
        return view;
    }
};

// White at alpha a over the base, as drawn.
int overBase(int alpha) { return 13 + (255 - 13) * alpha / 255; }

int grey(const QImage& img, QWidget* window, QWidget* view, QPoint p) {
    return qRed(img.pixel(view->mapTo(window, p)));
}

QList<QWidget*> menuRows(int n) {
    const char* icons[] = {"pencil", "cross", "bin"};
    const char* labels[] = {"Edit", "Close tab", "Delete thread"};
    QList<QWidget*> out;
    for (int i = 0; i < n; ++i) out << new ListMenuButton(new KitIcon(icons[i], 16, kit::kBright), labels[i], [] {});
    return out;
}

}  // namespace

TEST(KitScreenshotTest, ColoursAndFonts) {
    GalleryWindow w({760, 480});
    const auto& c = AppColors::instance();
    const QRgb themes[] = {c.sunsetThemeColor, c.horizonThemeColor, c.sunriseThemeColor,
                           c.oceanThemeColor,  c.forestThemeColor,  c.midnightThemeColor};
    const char* names[] = {"sunset", "horizon", "sunrise", "ocean", "forest", "midnight"};
    QList<QLabel*> swatches;
    for (int i = 0; i < 6; ++i) {
        // Each theme colour shown opaque, so the swatch shows its hue.
        auto* swatch = w.place(new QLabel, {20 + i * 120, 20});
        swatch->setFixedSize(100, 60);
        // A faint frame, so a swatch as dark as the base (horizon) still shows.
        swatch->setStyleSheet(QStringLiteral("background: rgb(%1, %2, %3); border: 1px solid rgba(255, 255, 255, 51);")
                                  .arg(qRed(themes[i]))
                                  .arg(qGreen(themes[i]))
                                  .arg(qBlue(themes[i])));
        swatches << swatch;
        w.place(makeKitLabel(names[i], kit::TextRole::small), {20 + i * 120, 86});
    }
    auto* regular = w.place(makeKitLabel("SFPRO-400 13: How can I assist you?", kit::TextRole::brightBody), {20, 130});
    w.place(makeKitLabel("SFPRO-400 15: Use the following sample prompts", kit::TextRole::row), {20, 160});
    w.place(makeKitLabel("SFPRO-600 15: Thread Settings", kit::TextRole::panelTitleBright), {20, 190});
    auto* mono = w.place(new QLabel("JetBrainsMono 13: def main(): return 42"), {20, 220});
    mono->setFont(kit::font(kit::FontFace::jetBrainsMono, 13));
    mono->setStyleSheet(kit::textColorSheet(kit::kBright));
    mono->adjustSize();
    auto* emoji = w.place(new QLabel(QString::fromUtf8(" 💬 🚀 ✨")), {20, 250});
    emoji->setFont(kit::font(kit::FontFace::sfpro400, 15));

    const QImage img = saveScreenshot(&w, "kit_colours_fonts");
    // Swatch centres carry the theme hues: midnight is blue-violet, sunrise yellow.
    const QRgb midnight = img.pixel(swatches[5]->geometry().center());
    EXPECT_EQ(midnight, qRgb(130, 67, 230));
    EXPECT_EQ(img.pixel(swatches[2]->geometry().center()), qRgb(238, 182, 37));
    EXPECT_EQ(img.pixel(5, 5), qRgb(13, 13, 13));  // the base
    // The horizon swatch is as dark as the base inside, but its frame shows.
    EXPECT_EQ(img.pixel(swatches[1]->geometry().center()), qRgb(13, 13, 13));
    EXPECT_GT(qRed(img.pixel(swatches[1]->geometry().topLeft() + QPoint(50, 0))), 40);
    // Text was drawn: bright pixels inside the label.
    int inked = 0;
    for (int x = 0; x < regular->width(); ++x)
        for (int y = 0; y < regular->height(); ++y)
            if (qRed(img.pixel(regular->mapTo(&w, QPoint(x, y)))) > 120) ++inked;
    EXPECT_GT(inked, 50);
    // The emoji comes out in colour (not white-only glyphs).
    bool coloured = false;
    for (int x = 0; x < emoji->width() && !coloured; ++x)
        for (int y = 0; y < emoji->height() && !coloured; ++y) {
            const QRgb px = img.pixel(emoji->mapTo(&w, QPoint(x, y)));
            coloured = qAbs(qRed(px) - qBlue(px)) > 60;
        }
    EXPECT_TRUE(coloured);
}

TEST(KitScreenshotTest, ButtonsAndToggles) {
    GalleryWindow w({760, 480});
    auto chip = [&](ButtonChipTheme theme, bool highlight, bool hover, QPoint at, QString label) {
        auto* c = w.place(new ButtonChip({.onTap = [] {},
                                          .label = label,
                                          .keyCaps = {new HotkeyBox(QString::fromUtf8("⌥")), new HotkeyBox("C")},
                                          .highlight = highlight,
                                          .theme = theme}),
                          at);
        if (hover) hoverEnter(c);
        return c;
    };
    auto* lightIdle = chip(ButtonChipTheme::light, false, false, {20, 20}, "Copy  ");
    auto* lightHigh = chip(ButtonChipTheme::light, true, false, {160, 20}, "Copy  ");
    auto* lightBoth = chip(ButtonChipTheme::light, true, true, {300, 20}, "Copy  ");
    auto* ghostHigh = chip(ButtonChipTheme::ghost, true, false, {20, 70}, "Retry  ");
    auto* ghostHover = chip(ButtonChipTheme::ghost, false, true, {160, 70}, "Retry  ");
    w.place(new ButtonChip({.onTap = [] {},
                            .label = "Stop  ",
                            .keyCaps = {new HotkeyBox("Esc ")},
                            .theme = ButtonChipTheme::ghost,
                            .minWidth = 85}),
            {300, 70});
    w.place(new AppBackButton([] {}), {440, 70});
    auto* on = w.place(new BlueToggle({}, true), {20, 130});
    auto* off = w.place(new BlueToggle({}, false), {60, 130});
    auto* iconActive =
        w.place(new SingleIconButton([] {}, new KitIcon("sparkles", 16, kit::kBright), false, false, true), {20, 170});
    w.place(new SingleIconButton([] {}, new KitIcon("magnifier", 16, kit::kDim)), {60, 170});
    w.place(new SingleIconButton([] {}, new KitIcon("gear", 16, kit::kDim), false, true), {100, 170});
    w.place(new HoverlessIconButton([] {}, new KitIcon("cross", 16, kit::kBright), new KitIcon("cross", 16, kit::kDim)),
            {140, 178});
    w.place(new CustomTextButton("https://example.org/help"), {20, 220});
    auto* tip = w.place(new TooltipWidget("Copied to Clipboard", true), {0, 250});
    tip->setGeometry(0, 250, 760, 60);
    // The icon set, in a row.
    const char* icons[] = {"back_chevron", "chevron_right",   "chevron_up_down", "arrow_right",  "arrow_up",
                           "microphone",   "cross",           "stop_circle",     "pause_circle", "play",
                           "text_bubble",  "waveform",        "sparkles",        "magnifier",    "gear",
                           "plus",         "dots_horizontal", "document",        "photo",        "copy",
                           "bin",          "check_circle",    "check",           "star",         "star_slash",
                           "pencil",       "send_icon",       "cmd_icon",        "c_key_icon",   "esc_icon"};
    int x = 20;
    for (const char* name : icons) {
        w.place(new KitIcon(name, 20, kit::kBright), {x, 340});
        x += 24;
    }
    const QImage img = saveScreenshot(&w, "kit_buttons");

    const QPoint edge(3, 14);  // inside the 6-px margin, clear of the content
    EXPECT_NEAR(grey(img, &w, lightIdle, edge), 13, 1);
    EXPECT_NEAR(grey(img, &w, lightHigh, edge), overBase(0x0C), 2);
    EXPECT_NEAR(grey(img, &w, lightBoth, edge), overBase(0x19), 2);
    EXPECT_NEAR(grey(img, &w, ghostHigh, edge), 13, 1);
    EXPECT_NEAR(grey(img, &w, ghostHover, edge), overBase(0x0C), 2);
    // Toggle: blue-green gradient when on, base when off.
    const QRgb onPx = img.pixel(on->mapTo(&w, QPoint(5, 8)));
    EXPECT_GT(qGreen(onPx), 150);
    EXPECT_NEAR(qRed(img.pixel(off->mapTo(&w, QPoint(20, 8)))), 13, 2);
    EXPECT_NEAR(grey(img, &w, iconActive, QPoint(2, 16)), overBase(0x19), 2);
    // The notice: 130 x 30 at the top centre, 10 below the top of its area.
    EXPECT_NEAR(qRed(img.pixel(380 - 60, 250 + 12)), overBase(0x0C), 3);
    EXPECT_NEAR(qRed(img.pixel(380 - 70, 250 + 12)), 13, 1);
}

TEST(KitScreenshotTest, MenusDialogsAndBoxes) {
    platform::SystemClock clock;  // the fields' timers
    GalleryWindow w({1040, 620});
    QList<SectionMenuDialog*> menus;
    for (int n = 1; n <= 3; ++n) menus << w.place(new SectionMenuDialog(menuRows(n)), {20 + (n - 1) * 280, 20});
    menus[2]->findChildren<ListMenuButton*>().first()->setSelected(true);
    auto* confirm =
        w.place(new ConfirmationDialog([] {}, "Delete Prompt?", "This prompt will be deleted completely"), {20, 160});
    auto* one = w.place(new FormBox({new ListRowContainer(
                            {.icon = new KitIcon("sparkles", 16, kit::kBright),
                             .title = "Launch at startup",
                             .subtitle = QString("Open the assistant when you log in"),
                             .iconGradient = QGradientStops{{0, QColor(0xFF3CC9E5)}, {1, QColor(0xFF188472)}},
                             .trailing = new BlueToggle({}, true)})}),
                        {400, 160});
    auto* two = w.place(
        new FormBox(
            {new ListRowContainer({.icon = new KitIcon("microphone", 16, kit::kBright),
                                   .title = "Quick voice chat",
                                   .iconGradient = QGradientStops{{0, QColor(0xFFA959F9)}, {1, QColor(0xFF3418C1)}},
                                   .trailing = new ButtonChip(
                                       {.onTap = [] {}, .label = "  Record Hotkey  ", .theme = ButtonChipTheme::ghost}),
                                   .link = new CustomTextButton("https://example.org/help")}),
             new ListRowContainer({.title = "Menu bar icon", .trailing = new BlueToggle({}, false)})},
            16),
        {400, 250});
    auto* field =
        w.place(new MacosTextField(clock, {.decoration = FieldDecoration::box(DynamicColor::plain(kit::kFaint),
                                                                              DynamicColor::plain(kit::kLight), 12),
                                           .padding = QMargins(8, 6, 8, 6),
                                           .placeholder = QString(" Type, paste or speak"),
                                           .prefixIcon = QString("sparkles"),
                                           .suffix = new KitIcon("microphone", 16, kit::kDim),
                                           .maxLines = 1}),
                {20, 350});
    field->setFixedSize(360, 44);
    auto* filled =
        w.place(new MacosTextField(clock, {.decoration = FieldDecoration::box(DynamicColor::plain(kit::kFaint),
                                                                              DynamicColor::plain(kit::kLight), 12),
                                           .padding = QMargins(8, 6, 8, 6),
                                           .placeholder = QString("Search..."),
                                           .maxLines = 1}),
                {20, 410});
    filled->setFixedSize(360, 44);
    filled->controller().setText("A typed question");
    auto* nav = w.place(new ListNavButton(
                            new KitIcon("plus", 16, kit::kBright), "new prompt with a long label", [] {}, true,
                            new HoverlessIconButton([] {}, new KitIcon("dots_horizontal", 16, kit::kBright),
                                                    new KitIcon("dots_horizontal", 16, kit::kDim))),
                        {20, 470});
    const QImage img = saveScreenshot(&w, "kit_menus_dialogs");

    EXPECT_EQ(menus[0]->height(), 48);
    EXPECT_EQ(menus[1]->height(), 80);
    EXPECT_EQ(menus[2]->height(), 112);
    // The menu panel is the kit's dark panel, as the dialogs are: lighter
    // than the base, far from a light grey box.
    EXPECT_NEAR(grey(img, &w, menus[0], QPoint(4, 24)), grey(img, &w, confirm, QPoint(4, 80)), 3);
    EXPECT_LT(grey(img, &w, menus[0], QPoint(4, 24)), 60);
    EXPECT_EQ(confirm->size(), QSize(260, 160));
    EXPECT_EQ(one->height(), 56);
    EXPECT_EQ(two->height(), 144);
    // The highlighted "Confirm" chip is lighter than the ghost "Cancel" chip at its edge.
    EXPECT_GT(grey(img, &w, confirm->confirmButton(), QPoint(3, 14)),
              grey(img, &w, confirm->cancelButton(), QPoint(3, 14)));
    EXPECT_TRUE(field->isPlaceholderShown());
    EXPECT_FALSE(filled->isPlaceholderShown());
    EXPECT_EQ(nav->shownLabel(), QStringLiteral("New prompt with a lo") + QChar(0x2026));
}

// An in-window question ("Quit without saving?") and a menu panel hide what
// lies under them: drawn over black and over white, every pixel inside their
// rounded edge comes out the same.
TEST(KitScreenshotTest, QuestionsAndMenusAreOpaque) {
    registerAppFonts();
    ConfirmationDialog question([] {}, "Quit without saving?", "A chat is not saved. What was not saved will be lost.");
    SectionMenuDialog menu(menuRows(3));
    for (QWidget* panel : std::initializer_list<QWidget*>{&question, &menu}) {
        SCOPED_TRACE(panel->metaObject()->className());
        panel->adjustSize();
        QList<QImage> shots;
        for (const QColor behind : {QColor(Qt::black), QColor(Qt::white)}) {
            QImage img(panel->size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(behind);
            panel->render(&img, {}, {}, QWidget::DrawChildren);
            shots << img;
        }
        const QRect inside = panel->rect().adjusted(kit::kBoxRadius, kit::kBoxRadius, -kit::kBoxRadius, -kit::kBoxRadius);
        int differing = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (shots[0].pixel(x, y) != shots[1].pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
    }
}

TEST(KitScreenshotTest, AnchoredMenuOverADimmedWindow) {
    GalleryWindow w({760, 480});
    auto* dots = w.place(new ButtonChip({.onTap = [] {},
                                         .content = new KitIcon("dots_horizontal", 16, kit::kDim),
                                         .theme = ButtonChipTheme::ghost,
                                         .minWidth = 28,
                                         .height = 28}),
                         {600, 14});
    w.place(makeKitLabel("New Chat", kit::TextRole::row), {20, 18});
    w.show();
    auto* menu = new SectionMenuDialog(menuRows(3));
    PopupService::open(dots, menu,
                       {.placement = PopupPlacement{.target = dots,
                                                    .targetAnchor = Qt::AlignRight | Qt::AlignTop,
                                                    .followerAnchor = Qt::AlignHCenter | Qt::AlignBottom,
                                                    .offset = {-132, 160}},
                        .modal = true});
    const QImage img = saveScreenshot(&w, "kit_anchored_menu");
    const QPoint dotsTopRight = dots->mapTo(&w, QPoint(dots->width(), 0));
    EXPECT_EQ(menu->mapTo(&w, QPoint(0, 0)), dotsTopRight + QPoint(-132 - 130, 160 - 112));
    // Outside the menu the base is dimmed by half; the menu itself is not.
    EXPECT_NEAR(qRed(img.pixel(5, 470)), 6, 1);
    EXPECT_GT(grey(img, &w, menu, QPoint(4, 56)), 20);
}
