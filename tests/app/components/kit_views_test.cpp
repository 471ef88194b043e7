#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include "kit_fixture.h"
#include "src/components/boxes/form_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/elided_label.h"
#include "src/components/kit_icon.h"
#include "src/components/layout_pieces.h"
#include "src/components/list/list_rows.h"
#include "src/components/menu/section_menu_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/model/window_features/window_features_controller.h"
#include "tests/support/fake_window_manager.h"

using namespace orvina;
using orvina::test::hoverEnter;
using orvina::test::hoverLeave;
using orvina::test::KitStage;

TEST(ButtonChipTest, FillAndBorderTable) {
    struct Row {
        ButtonChipTheme theme;
        bool hover, highlight;
        QRgb fill, border;
    };
    const Row rows[] = {
        {ButtonChipTheme::light, false, false, kit::kClear, kit::kFaint},
        {ButtonChipTheme::light, true, false, kit::kFaint, kit::kFaint},
        {ButtonChipTheme::light, false, true, kit::kFaint, kit::kFaint},
        {ButtonChipTheme::light, true, true, kit::kLight, kit::kLight},
        {ButtonChipTheme::ghost, false, false, kit::kClear, kit::kFaint},
        {ButtonChipTheme::ghost, false, true, kit::kClear, kit::kFaint},
        {ButtonChipTheme::ghost, true, false, kit::kFaint, kit::kFaint},
        {ButtonChipTheme::ghost, true, true, kit::kFaint, kit::kFaint},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ButtonChip::backgroundFor(r.theme, r.hover, r.highlight), r.fill);
        EXPECT_EQ(ButtonChip::borderFor(r.theme, r.hover, r.highlight), r.border);
    }
    EXPECT_EQ(toString(ButtonChipTheme::light), "ButtonChipTheme.light");
    EXPECT_EQ(toString(ButtonChipTheme::ghost), "ButtonChipTheme.ghost");
}

TEST(ButtonChipTest, HoverDrivesTheDrawnFillOnlyWithATapAction) {
    KitStage stage;
    int taps = 0;
    auto* live = stage.add(new ButtonChip({.onTap = [&] { ++taps; }, .label = "Copy", .highlight = true}), {10, 10});
    auto* inert = stage.add(new ButtonChip({.label = "Inert", .highlight = true}), {10, 80});
    EXPECT_EQ(live->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(inert->cursor().shape(), Qt::ArrowCursor);

    const QPoint inside(3, live->height() / 2);
    EXPECT_EQ(stage.grey(live, inside), 0x0C);  // highlighted, not hovered: faint
    hoverEnter(live);
    EXPECT_TRUE(live->isHovered());
    EXPECT_EQ(stage.grey(live, inside), 0x19);  // hovered and highlighted: light
    hoverLeave(live);
    EXPECT_FALSE(live->isHovered());

    hoverEnter(inert);
    EXPECT_FALSE(inert->isHovered());
    EXPECT_EQ(stage.grey(inert, QPoint(3, inert->height() / 2)), 0x0C);

    // The tap works anywhere on the chip, its label included.
    QTest::mouseClick(live, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(live->labelView(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(taps, 2);
}

TEST(ButtonChipTest, SizeAndKeyCapOrder) {
    KitStage stage;
    auto* sized = stage.add(new ButtonChip({.label = "A", .secondaryText = "x"}));
    EXPECT_EQ(sized->minimumWidth(), 85);
    EXPECT_EQ(sized->height(), 28);
    auto* custom = stage.add(new ButtonChip({.label = "A", .minWidth = 236, .height = 30}));
    EXPECT_EQ(custom->minimumWidth(), 236);
    EXPECT_EQ(custom->height(), 30);
    auto* natural = stage.add(new ButtonChip({.label = "Copy"}));
    EXPECT_EQ(natural->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);  // never wider than its content

    // A lone label in a widened chip sits in its middle.
    auto* quit =
        stage.add(new ButtonChip({.label = "Quit", .highlight = true, .minWidth = 120, .height = 32}), {10, 120});
    stage.window.show();
    QApplication::processEvents();
    const QRect label = quit->labelView()->geometry();
    EXPECT_LE(qAbs(label.left() - (quit->width() - label.right() - 1)), 1);

    // Given less room than its label needs, the chip narrows and the label is cut with an ellipsis.
    auto* narrowBox = stage.add(new QWidget, {10, 160});
    narrowBox->setFixedSize(90, 30);
    auto* narrowLayout = new QHBoxLayout(narrowBox);
    narrowLayout->setContentsMargins(0, 0, 0, 0);
    auto* squeezed = new ButtonChip(
        {.onTap = [] {}, .label = "How can we create equitable education?", .theme = ButtonChipTheme::ghost});
    narrowLayout->addWidget(squeezed);
    QApplication::processEvents();
    EXPECT_LE(squeezed->width(), 90);
    QLabel* cut = squeezed->labelView();
    const QRect room = cut->contentsRect();
    EXPECT_LT(room.width(), cut->fontMetrics().horizontalAdvance(cut->text()));
    EXPECT_TRUE(cut->fontMetrics().elidedText(cut->text(), Qt::ElideRight, room.width()).endsWith(QChar(0x2026)));

    for (auto theme : {ButtonChipTheme::light, ButtonChipTheme::ghost}) {
        auto* cap = new HotkeyBox("C");
        auto* chip = stage.add(new ButtonChip({.label = "Copy", .keyCaps = {cap}, .theme = theme}), {10, 200});
        const bool capFirst = cap->geometry().x() < chip->labelView()->geometry().x();
        EXPECT_EQ(capFirst, theme == ButtonChipTheme::light);
        delete chip;
    }
    auto* cap = new HotkeyBox("C");
    auto* keysFirst = stage.add(
        new ButtonChip({.label = "Copy", .keyCaps = {cap}, .theme = ButtonChipTheme::ghost, .keysFirst = true}));
    EXPECT_LT(cap->geometry().x(), keysFirst->labelView()->geometry().x());
    EXPECT_GE(cap->width(), 16 + 2);
}

TEST(ListRowsTest, LabelsAreCutAndCapitalised) {
    KitStage stage;
    const QString s27 = "a" + QString(26, 'b');
    EXPECT_EQ(ListMenuButton(nullptr, s27, {}).shownLabel(), "A" + QString(26, 'b'));
    EXPECT_EQ(ListMenuButton(nullptr, s27 + "c", {}).shownLabel(), "A" + QString(26, 'b') + QChar(0x2026));
    EXPECT_EQ(ListMenuButton(nullptr, "", {}).shownLabel(), "");
    EXPECT_EQ(ListNavButton(nullptr, "twenty-one characters", {}).shownLabel(),
              QStringLiteral("Twenty-one character") + QChar(0x2026));
}

// A title cut to the label's width closes the direction mark the cut left
// open before the "…", and shows control characters as U+FFFD; the full text
// is kept as given.
TEST(ElidedLabelTest, TheCutClosesWhatItLeftOpen) {
    ElidedLabel label(kit::TextRole::panelTitleBright);
    const QString title = QStringLiteral("\u202Egnp.exe and a long title that goes on\u202C\a");
    label.setFullText(title);
    label.show();
    label.resize(2000, 30);
    EXPECT_EQ(label.text(), QStringLiteral("\u202Egnp.exe and a long title that goes on\u202C\uFFFD"));
    label.resize(label.fontMetrics().horizontalAdvance("gnp.exe and"), 30);
    const QString shown = label.text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("\u202Egnp"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u202C\u2026"))) << shown.toStdString();
    EXPECT_EQ(shown.count(QChar(0x202C)), 1);
    EXPECT_EQ(label.fullText(), title);
}

TEST(ListRowsTest, MenuRowSizeFillAndTap) {
    KitStage stage;
    int taps = 0;
    auto* free = stage.add(new ListMenuButton(new KitIcon("copy", 16, kit::kBright), "copy", [&] { ++taps; }));
    EXPECT_EQ(free->height(), 32);
    EXPECT_EQ(free->minimumWidth(), 220 + 16);
    EXPECT_EQ(free->maximumWidth(), 328 + 16);
    auto* fixed = stage.add(new ListMenuButton(nullptr, "x", {}, false, nullptr, 144), {10, 60});
    EXPECT_EQ(fixed->width(), 144 + 16);
    EXPECT_EQ(free->cursor().shape(), Qt::PointingHandCursor);

    const QPoint inRow(12, 16);
    EXPECT_EQ(stage.grey(free, inRow), 0);
    hoverEnter(free);
    EXPECT_EQ(stage.grey(free, inRow), 0x0C);
    free->setSelected(true);
    EXPECT_EQ(stage.grey(free, inRow), 0x19);
    EXPECT_EQ(stage.grey(free, QPoint(3, 16)), 0);  // the side margin is not filled
    QTest::mouseClick(free, Qt::LeftButton, {}, inRow);
    EXPECT_EQ(taps, 1);
}

TEST(ListRowsTest, NavRowHoverButtonOnlyWithoutTrailing) {
    KitStage stage;
    auto* plain =
        stage.add(new ListNavButton(nullptr, "prompt", {}, false,
                                    new HoverlessIconButton({}, new KitIcon("dots_horizontal", 16, kit::kBright),
                                                            new KitIcon("dots_horizontal", 16, kit::kDim))));
    EXPECT_EQ(plain->height(), 38);
    EXPECT_FALSE(plain->isHoverButtonShown());
    hoverEnter(plain);
    EXPECT_TRUE(plain->isHoverButtonShown());
    hoverLeave(plain);
    plain->setSelected(true);
    EXPECT_TRUE(plain->isHoverButtonShown());

    auto* withTrailing = stage.add(new ListNavButton(nullptr, "prompt", {}, true,
                                                     new HoverlessIconButton({}, new KitIcon("bin", 16, kit::kBright),
                                                                             new KitIcon("bin", 16, kit::kDim)),
                                                     new QLabel("⌘1")),
                                   {10, 60});
    hoverEnter(withTrailing);
    EXPECT_FALSE(withTrailing->isHoverButtonShown());
}

TEST(IconButtonsTest, SingleIconButtonTableAndPlainCursorStillTaps) {
    struct Row {
        bool flat, active, hover;
        QRgb fill;
    };
    const Row rows[] = {
        {true, false, false, kit::kClear},  {true, true, false, kit::kClear},  {true, false, true, kit::kFaint},
        {false, false, false, kit::kFaint}, {false, true, false, kit::kLight}, {false, false, true, kit::kLight},
        {false, true, true, kit::kLight},
    };
    for (const auto& r : rows) EXPECT_EQ(SingleIconButton::backgroundFor(r.flat, r.active, r.hover), r.fill);

    KitStage stage;
    int taps = 0;
    auto* b = stage.add(new SingleIconButton([&] { ++taps; }, new KitIcon("gear", 16, kit::kDim), true));
    EXPECT_EQ(b->size(), QSize(32, 32));
    EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(stage.grey(b, QPoint(16, 2)), 0x0C);
}

TEST(IconButtonsTest, HoverlessIconButtonSwapsIconsAndTapsInItsMargins) {
    KitStage stage;
    int taps = 0;
    auto* hoverIcon = new KitIcon("cross", 16, kit::kBright);
    auto* icon = new KitIcon("cross", 16, kit::kDim);
    auto* b = stage.add(new HoverlessIconButton([&] { ++taps; }, hoverIcon, icon));
    EXPECT_EQ(b->width(), 16 + 12);
    EXPECT_EQ(b->shownIcon(), icon);
    EXPECT_FALSE(icon->isHidden());
    hoverEnter(b);
    EXPECT_EQ(b->shownIcon(), hoverIcon);
    EXPECT_FALSE(hoverIcon->isHidden());
    EXPECT_TRUE(icon->isHidden());
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(1, 8));
    EXPECT_EQ(taps, 1);
    auto* inert = stage.add(new HoverlessIconButton({}, nullptr, new KitIcon("cross", 16, kit::kDim)));
    EXPECT_EQ(inert->cursor().shape(), Qt::ArrowCursor);
}

namespace {
struct RecordingOpener : UrlOpener {
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override {
        opened << url;
        return false;  // a failure is not reported
    }
};
}  // namespace

TEST(IconButtonsTest, CustomTextButtonOpensOnlyWebAddresses) {
    RecordingOpener opener;
    setUrlOpener(&opener);
    KitStage stage;
    auto* link = stage.add(new CustomTextButton("https://example.org/help/quick-chat"));
    EXPECT_EQ(link->labelView()->text(), QString::fromUtf8("Learn how to use ↗"));
    EXPECT_TRUE(link->labelView()->font().underline());
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
    auto* bad = stage.add(new CustomTextButton("file:///etc/passwd"), {10, 60});
    QTest::mouseClick(bad, Qt::LeftButton, {}, QPoint(2, 2));
    setUrlOpener(nullptr);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toString(), "https://example.org/help/quick-chat");
}

TEST(IconButtonsTest, BlueToggleReportsTheNewValueAndKeepsNoState) {
    KitStage stage;
    QList<bool> reported;
    auto* on = stage.add(new BlueToggle([&](bool v) { reported << v; }, true));
    auto* off = stage.add(new BlueToggle([&](bool v) { reported << v; }, false), {10, 40});
    EXPECT_EQ(on->size(), QSize(26, 16));
    QTest::mouseClick(on, Qt::LeftButton, {}, QPoint(5, 8));
    QTest::mouseClick(off, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_EQ(reported, (QList<bool>{false, true}));
    EXPECT_TRUE(on->value());
    EXPECT_FALSE(off->value());
    // On: the gradient's blue-green fill; off: no fill between border and thumb.
    const QImage img = stage.shot();
    const QRgb onPx = img.pixel(on->mapTo(&stage.window, QPoint(6, 8)));
    EXPECT_GT(qGreen(onPx), 120);
    EXPECT_GT(qBlue(onPx), 100);
    const QRgb offPx = img.pixel(off->mapTo(&stage.window, QPoint(20, 8)));
    EXPECT_LT(qGreen(offPx), 10);
}

TEST(DialogsTest, SectionMenuAndFormBoxSizes) {
    auto rows = [](int n) {
        QList<QWidget*> out;
        for (int i = 0; i < n; ++i) out << new ListMenuButton(nullptr, QString("row %1").arg(i), {});
        return out;
    };
    const int menuHeights[] = {112, 48, 80, 112, 112};
    for (int n = 0; n <= 4; ++n) {
        SectionMenuDialog menu(rows(n));
        EXPECT_EQ(menu.height(), menuHeights[n]) << n;
        EXPECT_EQ(menu.width(), 260);
    }
    EXPECT_EQ(SectionMenuDialog(rows(3), 160).width(), 160);

    auto labels = [](int n) {
        QList<QWidget*> out;
        for (int i = 0; i < n; ++i) out << new QLabel(QString("row %1").arg(i));
        return out;
    };
    EXPECT_EQ(FormBox(labels(1)).height(), 56);
    EXPECT_EQ(FormBox(labels(1), 16).height(), 72);
    EXPECT_EQ(FormBox(labels(2), 16).height(), 144);
    EXPECT_EQ(FormBox(labels(3)).height(), 168);
    EXPECT_EQ(FormBox(labels(4)).height(), 0);
    EXPECT_EQ(FormBox(labels(0)).height(), 0);
    FormBox two(labels(2), 16);
    EXPECT_EQ(two.width(), 444);
    const auto slotRects = two.slotRects();
    ASSERT_EQ(slotRects.size(), 2);
    EXPECT_EQ(slotRects[0].size(), QSize(420, 48));
    EXPECT_EQ(slotRects[0].left(), 12);
    EXPECT_EQ(slotRects[0].top(), 12);
    EXPECT_EQ(slotRects[1].bottom(), 144 - 12 - 1);
}

TEST(DialogsTest, FormBoxDrawsItsFillInFrontOfTheRows) {
    KitStage stage;
    auto* opaque = new QWidget;
    opaque->setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::black);
    opaque->setPalette(pal);
    opaque->setFixedSize(200, 30);
    auto* box = stage.add(new FormBox({opaque}));
    // The row paints black, and the box's faint fill still lies over it.
    EXPECT_EQ(stage.grey(box, opaque->geometry().center()), 0x0C);
}

TEST(DialogsTest, ConfirmationClosesOnlyWithAPopupToLeave) {
    KitStage stage;
    int confirmed = 0;
    auto* bare = stage.add(
        new ConfirmationDialog([&] { ++confirmed; }, "Delete Prompt?", "This prompt will be deleted completely"));
    EXPECT_EQ(bare->size(), QSize(260, 160));
    EXPECT_EQ(bare->confirmButton()->width(), 236);
    EXPECT_TRUE(bare->confirmButton()->isHighlighted());
    EXPECT_EQ(bare->cancelButton()->theme(), ButtonChipTheme::ghost);
    // The body text keeps the dialog's margins (those of its chips).
    stage.window.show();
    QApplication::processEvents();
    for (QLabel* label : bare->findChildren<QLabel*>()) {
        if (label->text() != "This prompt will be deleted completely") continue;
        const QRect text(label->mapTo(bare, label->contentsRect().topLeft()), label->contentsRect().size());
        EXPECT_GE(text.left(), 12);
        EXPECT_LE(text.right(), 260 - 12);
    }
    bare->confirmButton()->tap();
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(bare->isHidden());  // no route to go back from: stays open

    stage.window.show();
    int closed = 0;
    auto* inPopup = new ConfirmationDialog([&] { ++confirmed; }, "Delete?", "Sure");
    PopupService::open(&stage.window, inPopup, {.modal = true, .onClosed = [&] { ++closed; }});
    EXPECT_TRUE(PopupService::canPop(&stage.window));
    inPopup->confirmButton()->tap();
    EXPECT_EQ(confirmed, 2);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(PopupService::canPop(&stage.window));

    auto* cancelled = new ConfirmationDialog([&] { ++confirmed; }, "Delete?", "Sure");
    PopupService::open(&stage.window, cancelled, {.onClosed = [&] { ++closed; }});
    cancelled->cancelButton()->tap();
    EXPECT_EQ(confirmed, 2);
    EXPECT_EQ(closed, 2);
}

TEST(DialogsTest, SettingScreenContainerBackButtonOnTheFeedbackForm) {
    KitStage stage(600, 400);
    test::FakeWindowManager windows;
    WindowFeaturesController controller{stage.clock, windows, nullptr};  // the back button never reaches the host
    controller.windowFeatures.indexModel->pageIndex = 3;
    controller.windowFeatures.indexModel->settingWindowModel = {3, true};
    int announcements = 0;
    controller.listen(&stage.window, [&] { ++announcements; });
    auto* about = stage.add(new SettingScreenContainer("About", new QWidget, {3, false}, &controller));
    EXPECT_EQ(about->backButton(), nullptr);
    EXPECT_EQ(about->titleBar()->height(), 52);
    EXPECT_EQ(about->width(), 488);

    auto* feedback = stage.add(new SettingScreenContainer("Feedback", new QWidget, {3, true}, &controller));
    ASSERT_NE(feedback->backButton(), nullptr);
    static_cast<AppBackButton*>(feedback->backButton())->tap();
    EXPECT_EQ(controller.windowFeatures.indexModel->settingWindowModel, (SettingWindowModel{3, false}));
    EXPECT_EQ(announcements, 1);
    // Off the settings page the back button does nothing.
    controller.windowFeatures.indexModel->pageIndex = 1;
    controller.windowFeatures.indexModel->settingWindowModel = {3, true};
    static_cast<AppBackButton*>(feedback->backButton())->tap();
    EXPECT_EQ(controller.windowFeatures.indexModel->settingWindowModel, (SettingWindowModel{3, true}));
    EXPECT_EQ(announcements, 1);
}

TEST(LayoutPiecesTest, TooltipConditionalAndLine) {
    KitStage stage(400, 120);
    auto* tip = stage.add(new TooltipWidget());
    tip->setGeometry(0, 0, 400, 60);
    EXPECT_EQ(tip->text(), "Copied to Clipboard");
    EXPECT_EQ(stage.grey(tip, QPoint(200, 12)), 0);  // not visible: nothing drawn
    tip->setNoticeVisible(true);
    EXPECT_EQ(tip->noticeRect(), QRect(135, 10, 130, 30));
    EXPECT_EQ(stage.grey(tip, QPoint(137, 13)), 0x0C);  // fill in front of the box
    EXPECT_EQ(stage.grey(tip, QPoint(134, 20)), 0);     // just outside the box

    auto* first = new QLabel("first");
    auto* second = new QLabel("second");
    ConditionalWidget cond(first, second, true);
    EXPECT_EQ(cond.shown(), first);
    cond.setCondition(false);
    EXPECT_EQ(cond.shown(), second);

    EXPECT_EQ(LineWidget(4).height(), 9);
    EXPECT_EQ(LineWidget().color(), kit::kFaint);
}

TEST(ListRowsTest, RowIconBoxNeedsAnImageOrAGradient) {
    QGradientStops stops{{0, QColor(0xFF3CC9E5)}, {1, QColor(0xFF188472)}};
    ListRowContainer none({.icon = new KitIcon("gear", 16, kit::kBright), .title = "Startup"});
    EXPECT_EQ(none.iconBox(), nullptr);
    ListRowContainer gradient(
        {.icon = new KitIcon("gear", 16, kit::kBright), .title = "Startup", .iconGradient = stops});
    ASSERT_NE(gradient.iconBox(), nullptr);
    EXPECT_EQ(gradient.iconBox()->size(), QSize(32, 32));
    ListRowContainer image({.title = "Logo", .imagePath = QString(":/icons/gear.svg")});
    ASSERT_NE(image.iconBox(), nullptr);
    EXPECT_EQ(image.iconBox()->size(), QSize(30, 30));
}
