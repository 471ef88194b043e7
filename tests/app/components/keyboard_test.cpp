// The kit's controls from the keyboard: Tab and Shift+Tab reach them in
// order, Space, Return and Enter press them, the ring shows only for focus
// that came from the keyboard, and clicks leave the focus where it was.
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "kit_fixture.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/kit_icon.h"
#include "src/components/list/list_rows.h"
#include "src/components/overlay/popup_service.h"
#include "src/components/popup_button/custom_macos_popup_button.h"
#include "tests/support/qt_wait.h"

using namespace orvina;
using orvina::test::KitStage;

namespace {

// Keys that reach the row the controls stand in: what the controls let through.
class KeyRecorder : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift)
            keys << (event->key() | int(event->modifiers()));
    }
};

// A row of a text field and kit controls in a black window, as a screen has them.
class KitKeyboard : public ::testing::Test {
protected:
    platform::SystemClock clock;  // the field's timers
    void SetUp() override {
        row = new KeyRecorder;
        auto* layout = new QHBoxLayout(row);
        field = new MacosTextField(clock, {.placeholder = QStringLiteral("Ask"), .maxLines = 1});
        chip = new ButtonChip({.onTap = [this] { ++chipTaps; }, .label = QStringLiteral("Send")});
        inert = new ButtonChip({.label = QStringLiteral("Shown only")});
        icon = new SingleIconButton([this] { ++iconTaps; }, new KitIcon(QStringLiteral("gear"), 16, kit::kDim));
        menuRow = new ListMenuButton(new KitIcon(QStringLiteral("plus"), 16, kit::kDim), QStringLiteral("New chat"),
                                     [this] { ++menuTaps; });
        toggle = new BlueToggle(
            [this](bool v) {
                toggled << v;
                toggle->setValue(v);
            },
            false);
        popup = modalPopupButton({{QStringLiteral("Small"), 0}, {QStringLiteral("Large"), 1}}, 0,
                                 [this](int v) { chosen << v; });
        for (QWidget* w : QList<QWidget*>{field, chip, inert, icon, menuRow, toggle, popup}) layout->addWidget(w);
        stage.add(row, {0, 0});
        row->resize(1100, 60);
        stage.window.resize(1100, 200);
        stage.window.show();
        QApplication::setActiveWindow(&stage.window);
        test::drainEvents();
    }

    static QWidget* focused() { return QApplication::focusWidget(); }
    static void key(int k, Qt::KeyboardModifiers mods = {}) {
        QWidget* target = focused() ? focused() : QApplication::activeWindow();
        QTest::keyClick(target, Qt::Key(k), mods);
        test::drainEvents();
    }
    // Whether a ring pixel of view (its left edge, half way down) is drawn in the ring colour.
    bool ringDrawnOn(QWidget* view, int x = 1) {
        const QImage shot = stage.window.grab().toImage();
        return shot.pixel(view->mapTo(&stage.window, QPoint(x, view->height() / 2))) == kit::kFocusRing;
    }

    KitStage stage{1100, 200};
    KeyRecorder* row = nullptr;
    MacosTextField* field = nullptr;
    ButtonChip* chip = nullptr;
    ButtonChip* inert = nullptr;
    SingleIconButton* icon = nullptr;
    ListMenuButton* menuRow = nullptr;
    BlueToggle* toggle = nullptr;
    CustomMacosPopupButton* popup = nullptr;
    int chipTaps = 0, iconTaps = 0, menuTaps = 0;
    QList<bool> toggled;
    QList<int> chosen;
};

TEST_F(KitKeyboard, TabAndShiftTabVisitTheControlsInOrderWithTheRing) {
    field->requestFocus();
    ASSERT_TRUE(field->hasFieldFocus());

    const QList<QWidget*> forward{chip, icon, menuRow, toggle, popup->chip()};
    for (QWidget* expected : forward) {
        key(Qt::Key_Tab);
        ASSERT_EQ(focused(), expected) << expected->metaObject()->className();
    }
    EXPECT_TRUE(popup->hasFocus());  // the chip holds the focus for the button
    EXPECT_TRUE(popup->chip()->isFocusRingShown());
    for (int i = int(forward.size()) - 2; i >= 0; --i) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(focused(), forward[i]);
    }
    EXPECT_TRUE(chip->isFocusRingShown());
    EXPECT_TRUE(ringDrawnOn(chip));
    EXPECT_FALSE(inert->focusPolicy() & Qt::TabFocus);  // nothing to press, nothing to reach
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(field->hasFieldFocus());
    EXPECT_FALSE(chip->isFocusRingShown());
    EXPECT_FALSE(ringDrawnOn(chip));
}

TEST_F(KitKeyboard, SpaceReturnAndEnterPressAsAClickDoesOtherKeysGoOn) {
    field->requestFocus();
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), chip);
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(chipTaps, 3);
    // Keys the control does not take reach the screen around it.
    key(Qt::Key_Return, Qt::ControlModifier);
    key(Qt::Key_A);
    EXPECT_EQ(chipTaps, 3);
    EXPECT_EQ(row->keys, (QList<int>{(Qt::Key_Return | Qt::ControlModifier).toCombined(), Qt::Key_A}));
    // A held key presses once.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(chip, &repeat);
    EXPECT_EQ(chipTaps, 3);
    // A key that a focused view inside a control lets through is not a press of the control.
    int rowTaps = 0;
    auto* inner = new MacosTextField(clock, {.maxLines = 1});
    auto* nav = new ListNavButton(
        nullptr, QStringLiteral("Rename"), [&] { ++rowTaps; }, false, nullptr, inner);
    row->layout()->addWidget(nav);
    test::drainEvents();
    inner->requestFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(rowTaps, 0);
    chip->setFocus(Qt::OtherFocusReason);

    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    key(Qt::Key_Tab);
    key(Qt::Key_Space);
    EXPECT_EQ(iconTaps, 1);
    EXPECT_EQ(menuTaps, 1);
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), toggle);
    EXPECT_TRUE(toggle->isFocusRingShown());
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    EXPECT_EQ(toggled, (QList<bool>{true, false}));

    // The pop-up button opens its menu; the focus and the ring come back to it
    // when the menu closes.
    key(Qt::Key_Tab);
    ASSERT_TRUE(popup->hasFocus());
    key(Qt::Key_Space);
    ASSERT_NE(popup->openMenu(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<PopupMenuRow*>(focused()) != nullptr; }));
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(chosen, QList<int>{1});
    EXPECT_EQ(popup->openMenu(), nullptr);
    EXPECT_TRUE(popup->hasFocus());
    EXPECT_TRUE(popup->chip()->isFocusRingShown());
}

TEST_F(KitKeyboard, AClickPressesWithoutTakingTheFieldsFocusOrLeavingARing) {
    field->requestFocus();
    ASSERT_TRUE(field->hasFieldFocus());
    for (QWidget* w : QList<QWidget*>{chip, icon, menuRow, toggle})
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(12, 10));
    QTest::mouseClick(popup->chip(), Qt::LeftButton, {}, QPoint(12, 10));
    ASSERT_NE(popup->openMenu(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<PopupMenuRow*>(focused()) != nullptr; }));
    key(Qt::Key_Escape);  // the menu had the focus while open
    EXPECT_EQ(chipTaps, 1);
    EXPECT_EQ(iconTaps, 1);
    EXPECT_EQ(menuTaps, 1);
    EXPECT_EQ(toggled, QList<bool>{true});
    EXPECT_TRUE(field->hasFieldFocus());
    EXPECT_FALSE(ringDrawnOn(chip));

    // A press on a control that Tab reached takes its ring away.
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), chip);
    ASSERT_TRUE(ringDrawnOn(chip));
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(12, 10));
    EXPECT_EQ(chipTaps, 2);
    EXPECT_FALSE(chip->isFocusRingShown());
    EXPECT_FALSE(ringDrawnOn(chip));
}

TEST_F(KitKeyboard, APopUpOpenedFromTheKeyboardTakesTheFocusAndGivesItBack) {
    int confirmed = 0;
    auto* opener = new ButtonChip({.onTap =
                                       [&] {
                                           PopupService::open(&stage.window,
                                                              new ConfirmationDialog([&] { ++confirmed; },
                                                                                     QStringLiteral("Delete thread"),
                                                                                     QStringLiteral("Sure?")),
                                                              {.modal = true});
                                       },
                                   .label = QStringLiteral("Delete")});
    row->layout()->addWidget(opener);
    test::drainEvents();
    auto dialog = [&]() -> ConfirmationDialog* {
        const auto open = PopupService::routes(&stage.window);
        return open.isEmpty() ? nullptr : qobject_cast<ConfirmationDialog*>(open.last()->content());
    };

    // Opened with a click, the field keeps the focus.
    field->requestFocus();
    QTest::mouseClick(opener, Qt::LeftButton, {}, QPoint(5, 5));
    test::drainEvents();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(field->hasFieldFocus());
    QTest::mouseClick(dialog()->cancelButton(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(test::waitUntil([&] { return dialog() == nullptr; }));

    // Opened from the keyboard, its first button has the focus and the ring.
    opener->setFocus(Qt::OtherFocusReason);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), opener);
    key(Qt::Key_Return);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(focused(), dialog()->confirmButton());
    EXPECT_TRUE(dialog()->confirmButton()->isFocusRingShown());
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), dialog()->cancelButton());
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    key(Qt::Key_Space);
    EXPECT_EQ(confirmed, 1);
    ASSERT_TRUE(test::waitUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(focused(), opener);
    EXPECT_TRUE(opener->isFocusRingShown());
}

TEST_F(KitKeyboard, FocusTheToolkitHandsOutByItselfSkipsTheControls) {
    // The field is hidden while it has the focus: the toolkit moves the focus
    // on by itself, past the controls (to nothing here, the row has no other field).
    field->requestFocus();
    field->hide();
    test::drainEvents();
    EXPECT_EQ(focused(), nullptr);

    // A window activated with no focus picks no control either; Tab then
    // starts at the first control.
    KitStage other;
    int taps = 0;
    auto* first = other.add(new ButtonChip({.onTap = [&] { ++taps; }, .label = QStringLiteral("First")}), {10, 10});
    auto* second = other.add(new MacosTextField(other.clock, {.maxLines = 1}), {10, 60});
    other.window.show();
    QApplication::setActiveWindow(&other.window);
    test::drainEvents();
    EXPECT_TRUE(second->hasFieldFocus());
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), first);
    EXPECT_TRUE(first->isFocusRingShown());
    EXPECT_EQ(taps, 0);
}

}  // namespace
