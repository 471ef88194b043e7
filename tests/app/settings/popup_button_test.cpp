#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "src/components/overlay/popup_service.h"
#include "src/components/popup_button/custom_macos_popup_button.h"
#include "src/components/popup_button/menu_limits.h"

using namespace orvina;

namespace {

QList<double> rows(int n, double h = 24) { return QList<double>(n, h); }

struct LimitsCase {
    const char* name;
    QRectF anchor;
    double available;
    int count;
    int selected;
    MenuLimits expected;
};

}  // namespace

TEST(MenuLimitsTest, PlacementTable) {
    const LimitsCase cases[] = {
        // Short list, tall window: the third row lines up, 54 above the anchor.
        {"short list", QRectF(100, 300, 120, 28), 800, 3, 2, {246, 0, false, false}},
        // Near the top: held at min(20, anchor top).
        {"near top", QRectF(100, 30, 120, 28), 800, 5, 4, {20, 0, false, false}},
        {"anchor above 20", QRectF(100, 10, 120, 28), 800, 5, 4, {10, 0, false, false}},
        // Near the bottom: the bottom is held at max(available - 20, button
        // bottom) = 788 (5 rows: 128 high).
        {"near bottom", QRectF(100, 760, 120, 28), 800, 5, 0, {660, 0, false, false}},
        {"bottom above limit", QRectF(100, 700, 120, 28), 800, 5, 0, {652, 0, false, false}},
        // More rows than fit: 20 rows of 24 (488) in 300 - 40 = 260; row 10
        // lines up (offset 248), the list opens scrolled by 248 - (150 - top).
        {"overflow middle", QRectF(0, 150, 120, 28), 300, 20, 10, {20, 118, true, false}},
        // First row selected while scrolling: offset 0, the bottom spacer shows.
        {"overflow first", QRectF(0, 150, 120, 28), 300, 20, 0, {20, 0, false, true}},
        // Last row: the offset is held at the end of the list (488 - 260).
        {"overflow last", QRectF(0, 150, 120, 28), 300, 20, 19, {20, 228, true, false}},
    };
    for (const auto& c : cases) {
        const MenuLimits got = getMenuLimits(c.anchor, c.available, c.selected, rows(c.count), c.selected);
        EXPECT_DOUBLE_EQ(got.menuTop, c.expected.menuTop) << c.name;
        EXPECT_DOUBLE_EQ(got.selectedScrollOffset, c.expected.selectedScrollOffset) << c.name;
        EXPECT_EQ(got.showTopSpacer, c.expected.showTopSpacer) << c.name;
        EXPECT_EQ(got.showBottomSpacer, c.expected.showBottomSpacer) << c.name;
    }
    EXPECT_DOUBLE_EQ(getItemOffset(0, rows(3)), 8);
    EXPECT_DOUBLE_EQ(getItemOffset(2, rows(3)), 56);
    EXPECT_DOUBLE_EQ(getItemOffset(2, {}), 8);
}

TEST(MenuLimitsTest, WidthAndLeftEdge) {
    struct {
        double avail, anchor, min, max;
    } cases[] = {{800, 129, 129, 164}, {800, 130, 130, 130}, {800, 200, 200, 200}, {150, 200, 150, 150}};
    for (const auto& c : cases) {
        const MenuWidthRange r = menuWidthRange(c.avail, c.anchor);
        EXPECT_DOUBLE_EQ(r.min, c.min) << c.anchor;
        EXPECT_DOUBLE_EQ(r.max, c.max) << c.anchor;
    }
    EXPECT_DOUBLE_EQ(menuLeft(QRectF(-6, 0, 100, 28), 800, 100), 0);
    EXPECT_DOUBLE_EQ(menuLeft(QRectF(750, 0, 100, 28), 800, 100), 700);
    EXPECT_DOUBLE_EQ(menuLeft(QRectF(300, 0, 100, 28), 800, 100), 300);
}

namespace {

QList<CustomMacosPopupMenuItem> models() { return {{"GPT-35 Turbo", 0}, {"Claude Haiku", 1}, {"GPT-4o", 2}}; }

class PopupButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 500);
        window.show();
    }
    CustomMacosPopupButton* make(QList<CustomMacosPopupMenuItem> items, int value) {
        auto* b = modalPopupButton(std::move(items), value, [this](int v) { chosen << v; });
        b->setParent(&window);
        b->move(200, 200);
        b->show();
        QApplication::processEvents();
        return b;
    }
    QWidget window;
    QList<int> chosen;
};

}  // namespace

TEST_F(PopupButtonTest, ChoosingReportsTheValueEvenWhenUnchanged) {
    auto* b = make(models(), 1);
    EXPECT_EQ(b->label(), "Claude Haiku");
    b->chip()->tap();
    PopupMenuPage* page = b->openMenu();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->rows().size(), 3);
    EXPECT_TRUE(page->rows()[1]->isChecked());
    EXPECT_FALSE(page->rows()[0]->isChecked());
    // The selected row sits over the button: the panel top is the row's offset
    // (8 + 24) above the anchor, adjusted for the 24-high row on a 28-high chip.
    const QRect anchorTop = QRect(b->mapTo(&window, QPoint(-10, 5)), b->size());
    EXPECT_EQ(page->panel()->y(), anchorTop.y() - 32 + (b->height() - 24) / 2);

    QTest::mouseClick(page->rows()[1], Qt::LeftButton);
    EXPECT_EQ(chosen, QList<int>{1});
    EXPECT_EQ(b->openMenu(), nullptr);
    EXPECT_EQ(b->value(), 1);  // the button never changes its own value

    // The caller stores the new value; reopening shows the check mark there.
    b->setItems(models(), 2);
    EXPECT_EQ(b->label(), "GPT-4o");
    b->open();
    ASSERT_NE(b->openMenu(), nullptr);
    EXPECT_TRUE(b->openMenu()->rows()[2]->isChecked());
}

TEST_F(PopupButtonTest, DismissalAndDestroyedButtonReportNothing) {
    auto* b = make(models(), 0);
    b->open();
    ASSERT_NE(b->openMenu(), nullptr);
    // A press outside the panel closes the menu without a choice.
    QTest::mouseClick(b->openMenu(), Qt::LeftButton, {}, QPoint(590, 490));
    EXPECT_EQ(b->openMenu(), nullptr);
    b->open();
    QTest::keyClick(b->openMenu(), Qt::Key_Escape);
    EXPECT_EQ(b->openMenu(), nullptr);
    EXPECT_TRUE(chosen.isEmpty());

    b->open();
    QPointer<PopupMenuPage> page = b->openMenu();
    delete b;  // leaving the view tree closes the menu
    QApplication::processEvents();
    EXPECT_TRUE(!page || !PopupRoute::enclosing(page)->isOpen());
    EXPECT_TRUE(chosen.isEmpty());
}

// Return, the keypad's Enter and Space each choose the focused row, as on
// every control; Home and End move to the first and last row.
TEST_F(PopupButtonTest, ReturnKeypadEnterAndSpaceChooseTheFocusedRow) {
    const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, Qt::NoModifier}};
    for (const auto& [key, modifiers] : keys) {
        SCOPED_TRACE(key);
        chosen.clear();
        auto* b = make(models(), 0);
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Space);  // the activation key opens the menu
        PopupMenuPage* page = b->openMenu();
        ASSERT_NE(page, nullptr);
        const QList<PopupMenuRow*> rows = page->rows();
        rows[1]->setFocus();
        QTest::keyClick(rows[1], Qt::Key_End);
        EXPECT_TRUE(rows.last()->hasFocus());
        QTest::keyClick(rows.last(), Qt::Key_Home);
        EXPECT_TRUE(rows.first()->hasFocus());
        QTest::keyClick(rows.first(), Qt::Key_Down);
        QTest::keyClick(rows[1], Qt::Key_Down);
        ASSERT_TRUE(rows[2]->hasFocus());
        EXPECT_TRUE(rows[2]->isHighlighted());
        QTest::keyClick(rows[2], key, modifiers);
        EXPECT_EQ(chosen, QList<int>{2});
        EXPECT_EQ(b->openMenu(), nullptr);
    }
}

TEST_F(PopupButtonTest, WithoutItemsDisabledAndUnmatchedValueKeepsTheIndex) {
    auto* empty = make({}, 0);
    EXPECT_FALSE(empty->isEnabledForChoice());
    EXPECT_FALSE(empty->chip()->hasTapAction());
    EXPECT_EQ(empty->focusPolicy(), Qt::NoFocus);
    empty->open();
    EXPECT_EQ(empty->openMenu(), nullptr);
    EXPECT_FALSE(empty->selectedIndex().has_value());

    auto* b = make(models(), 2);
    EXPECT_EQ(b->selectedIndex(), 2);
    b->setItems(models(), 7);
    EXPECT_EQ(b->selectedIndex(), 2);
    EXPECT_EQ(b->label(), QString());
}

TEST_F(PopupButtonTest, LongListOpensScrolledToTheSelectionWithSpacers) {
    window.resize(600, 300);
    QList<CustomMacosPopupMenuItem> many;
    for (int i = 0; i < 20; ++i) many << CustomMacosPopupMenuItem{QStringLiteral("Item %1").arg(i), i};
    auto* b = make(many, 15);
    b->move(200, 140);
    b->open();
    PopupMenuPage* page = b->openMenu();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->panel()->height(), 260);
    EXPECT_GT(page->list()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(page->isTopSpacerShown());
    EXPECT_FALSE(page->isBottomSpacerShown());
    // After a scroll the spacers follow the full-anchor rule.
    page->list()->verticalScrollBar()->setValue(0);
    EXPECT_FALSE(page->isTopSpacerShown());
    EXPECT_TRUE(page->isBottomSpacerShown());
}
