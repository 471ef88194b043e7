#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include "kit_fixture.h"
#include "src/components/boxes/type_box.h"
#include "tests/support/virtual_clock.h"

using namespace orvina;
using namespace std::chrono_literals;
using orvina::test::KitStage;

namespace {

MacosTextField* addField(KitStage& stage, MacosTextFieldArgs args, QSize size = {300, 40}) {
    auto* field = stage.add(new MacosTextField(stage.clock, std::move(args)));
    field->resize(size);
    stage.window.show();
    QApplication::setActiveWindow(&stage.window);
    return field;
}

}  // namespace

TEST(MacosTextFieldTest, PlaceholderShowsOnlyWhileEmpty) {
    KitStage stage;
    auto* field = addField(stage, {.placeholder = QString(" Type, paste or speak"), .maxLines = 1});
    EXPECT_TRUE(field->isPlaceholderShown());
    QTest::keyClicks(field->editor(), "a");
    EXPECT_EQ(field->text(), "a");
    EXPECT_FALSE(field->isPlaceholderShown());
    QTest::keyClick(field->editor(), Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->isPlaceholderShown());
    field->controller().setText("from code");
    EXPECT_FALSE(field->isPlaceholderShown());
    EXPECT_EQ(field->editor()->toPlainText(), "from code");
}

TEST(MacosTextFieldTest, SuffixModeTableAndNoClearButton) {
    struct Row {
        OverlayVisibilityMode mode;
        bool shownEmpty, shownWithText;
    };
    const Row rows[] = {
        {OverlayVisibilityMode::never, false, false},
        {OverlayVisibilityMode::editing, false, true},
        {OverlayVisibilityMode::notEditing, true, false},
        {OverlayVisibilityMode::always, true, true},
    };
    for (const auto& r : rows) {
        KitStage stage;
        auto* field = addField(stage, {.suffix = new QLabel("mic"),
                                       .suffixMode = r.mode,
                                       .clearButtonMode = OverlayVisibilityMode::always,
                                       .maxLines = 1});
        EXPECT_EQ(field->isSuffixShown(), r.shownEmpty) << int(r.mode);
        field->controller().setText("x");
        EXPECT_EQ(field->isSuffixShown(), r.shownWithText) << int(r.mode);
        field->controller().setText("");
        EXPECT_EQ(field->isSuffixShown(), r.shownEmpty) << int(r.mode);
        EXPECT_FALSE(field->hasClearButton());
    }
}

TEST(MacosTextFieldTest, FormattersRunInOrderBeforeTheChangeCallback) {
    KitStage stage;
    QStringList steps;
    auto tag = [&](QString name) {
        return TextInputFormatter([&steps, name](const TextEditValue&, const TextEditValue& v, const TextChange&) {
            steps << name;
            return v;
        });
    };
    auto* field = addField(stage, {.maxLines = 1,
                                   .onChanged = [&](const QString& t) { steps << "changed:" + t; },
                                   .inputFormatters = {tag("first"), tag("second")}});
    QTest::keyClicks(field->editor(), "x");
    EXPECT_EQ(steps, (QStringList{"first", "second", "changed:x"}));
    steps.clear();
    field->controller().setText("set from code");  // not an edit: no formatters, no callback
    EXPECT_TRUE(steps.isEmpty());
}

TEST(MacosTextFieldTest, DoubleBlankRuleAsTheUserTypes) {
    KitStage stage;
    QStringList changes;
    auto* field = addField(stage, {.maxLines = 1,
                                   .onChanged = [&](const QString& t) { changes << t; },
                                   .inputFormatters = {formatters::denyDoubleBlank()}});
    QTest::keyClicks(field->editor(), "a  b");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(changes, (QStringList{"a", "a ", "a", "ab"}));
    EXPECT_EQ(field->editor()->textCursor().position(), 2);
    // A paste with blanks in the middle: each pair goes, the caret stays after the paste.
    field->editor()->insertPlainText("c   d");
    EXPECT_EQ(field->text(), "abc d");
    EXPECT_EQ(field->editor()->textCursor().position(), 5);
}

TEST(MacosTextFieldTest, FormatterTables) {
    struct Row {
        TextEditValue in, out;
    };
    const auto deny = formatters::denyDoubleBlank();
    const Row blanks[] = {
        {{"a  b", 4, 4}, {"ab", 2, 2}},     {{"a   b", 5, 5}, {"a b", 3, 3}},           {{"    ", 4, 4}, {"", 0, 0}},
        {{"a  b", 2, 2}, {"ab", 1, 1}},  // caret inside a removed pair goes to its start
        {{"a  b", -1, -1}, {"ab", -1, -1}}, {{"no change", 3, 3}, {"no change", 3, 3}},
    };
    for (const auto& r : blanks) EXPECT_EQ(deny({}, r.in, {}), r.out) << r.in.text.toStdString();

    EXPECT_EQ(formatters::singleLine()({}, {"a\nb\r\n", 5, 5}, {}), (TextEditValue{"ab", 2, 2}));
}

TEST(MacosTextFieldTest, LengthLimitRefusesTypingIntoAFullTextAndFitsAPasteInPlace) {
    const QString emoji = QString::fromUtf8("😀");
    const QString full = "abcdefghijklm";  // 13, a full prompt title
    struct Row {
        const char* name;
        TextEditValue before;
        TextEditValue after;  // what the editor holds after the edit
        TextChange change;
        TextEditValue kept;
    };
    const Row rows[] = {
        {"typed into the middle of a full text", {full, 5, 5}, {"abcdeXfghijklm", 6, 6}, {5, 0, 1}, {full, 5, 5}},
        {"typed at the end of a full text", {full, 13, 13}, {full + "X", 14, 14}, {13, 0, 1}, {full, 13, 13}},
        {"typed over a selection", {full, 2, 4}, {"abXefghijklm", 3, 3}, {2, 2, 1}, {"abXefghijklm", 3, 3}},
        {"a paste into the middle keeps the end",
         {"abcdefghij", 3, 3},
         {"abcPQRSTUdefghij", 9, 9},
         {3, 0, 6},
         {"abcPQRdefghij", 6, 6}},
        {"a paste into an empty field",
         {"", 0, 0},
         {"0123456789ABCDEFG", 17, 17},
         {0, 0, 17},
         {"0123456789ABC", 13, 13}},
        {"a paste never splits a surrogate pair",
         {QString(11, 'x'), 11, 11},
         {QString(11, 'x') + "y" + emoji, 14, 14},
         {11, 0, 3},
         {QString(11, 'x') + "y", 12, 12}},
        {"a paste that fits is kept", {"abc", 3, 3}, {"abc" + emoji, 5, 5}, {3, 0, 2}, {"abc" + emoji, 5, 5}},
    };
    const auto limit = formatters::lengthLimit(13);
    for (const Row& r : rows) EXPECT_EQ(limit(r.before, r.after, r.change), r.kept) << r.name;
}

TEST(MacosTextFieldTest, AFullFieldTakesNoTypedCharacterAndAPasteFitsWhereItWasPut) {
    KitStage stage;
    auto* field = addField(stage, {.maxLines = 1, .inputFormatters = {formatters::lengthLimit(13)}});
    QPlainTextEdit* editor = field->editor();
    QTest::keyClicks(editor, "abcdefghijklm");
    QTextCursor c = editor->textCursor();
    c.setPosition(5);
    editor->setTextCursor(c);
    QTest::keyClicks(editor, "X");
    EXPECT_EQ(field->text(), "abcdefghijklm");
    EXPECT_EQ(editor->textCursor().position(), 5);
    // Room for three: the paste's first three go in at the caret, the end stays.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "abfghijklm");
    editor->insertPlainText("PQRSTU");
    EXPECT_EQ(field->text(), "abPQRfghijklm");
    EXPECT_EQ(editor->textCursor().position(), 5);
}

TEST(MacosTextFieldTest, SingleLineFieldsKeepOneLine) {
    KitStage stage;
    auto* field = addField(stage, {.maxLines = 1});
    QTest::keyClicks(field->editor(), "one");
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_EQ(field->text(), "one");
    field->editor()->insertPlainText("\ntwo\nthree");
    EXPECT_EQ(field->text(), "onetwothree");
    EXPECT_EQ(field->editor()->height(), field->editor()->lineHeight());

    auto* multi = addField(stage, {.maxLines = 3});
    QTest::keyClicks(multi->editor(), "1");
    QTest::keyClick(multi->editor(), Qt::Key_Return);
    QTest::keyClicks(multi->editor(), "2");
    EXPECT_EQ(multi->text(), "1\n2");
    QApplication::processEvents();
    EXPECT_EQ(multi->editor()->sizeHint().height(), 2 * multi->editor()->lineHeight());
    multi->controller().setText("1\n2\n3\n4\n5");
    QApplication::processEvents();
    EXPECT_EQ(multi->editor()->sizeHint().height(), 3 * multi->editor()->lineHeight());
}

TEST(MacosTextFieldTest, VerticalAlignmentDefaults) {
    KitStage stage;
    EXPECT_EQ(MacosTextField(stage.clock, {.maxLines = 1}).effectiveVerticalAlignment(), Qt::AlignTop);
    EXPECT_EQ(MacosTextField(stage.clock, {.maxLines = 2}).effectiveVerticalAlignment(), Qt::AlignVCenter);
    EXPECT_EQ(MacosTextField(stage.clock, {}).effectiveVerticalAlignment(), Qt::AlignVCenter);
    EXPECT_EQ(MacosTextField(stage.clock, {.verticalAlignment = Qt::AlignVCenter, .maxLines = 1})
                  .effectiveVerticalAlignment(),
              Qt::AlignVCenter);
    // Where it sits in a tall box.
    auto* top = addField(stage, {.maxLines = 1}, {300, 100});
    auto* centre = addField(stage, {.maxLines = 2}, {300, 100});
    QApplication::processEvents();
    EXPECT_EQ(top->editor()->mapTo(top, QPoint(0, 0)).y(), 0);
    const int h = centre->editor()->height();
    EXPECT_NEAR(centre->editor()->mapTo(centre, QPoint(0, 0)).y(), (100 - h) / 2, 1);
}

TEST(MacosTextFieldTest, DecorationHidesWhileFocusedAndFadesBackIn125ms) {
    test::VirtualClock clock;
    KitStage stage(clock);
    auto* field = addField(
        stage, {.decoration = FieldDecoration::box(DynamicColor::plain(0xFF404040), std::nullopt, 12), .maxLines = 1});
    auto* other = stage.add(new MacosTextField(stage.clock, {.maxLines = 1}), {10, 200});
    const QPoint probe(150, 30);
    EXPECT_EQ(field->decorationOpacity(), 1);
    EXPECT_EQ(stage.grey(field, probe), 0x40);
    field->requestFocus();
    ASSERT_TRUE(field->hasFieldFocus());
    clock.advance(125ms);
    EXPECT_EQ(field->decorationOpacity(), 0);
    EXPECT_EQ(stage.grey(field, probe), 0);
    other->requestFocus();
    ASSERT_FALSE(field->hasFieldFocus());
    clock.advance(64ms);
    EXPECT_GT(field->decorationOpacity(), 0.3);
    EXPECT_LT(field->decorationOpacity(), 0.7);
    clock.advance(64ms);
    EXPECT_EQ(field->decorationOpacity(), 1);
    EXPECT_EQ(stage.grey(field, probe), 0x40);
}

// The caret blinks for 10 s after the last key, click or focus, then rests
// with no timer pending; a key makes it blink again. Qt's own caret, which
// the field hides, gets no blink of its own.
TEST(MacosTextFieldTest, TheCaretRestsTenSecondsAfterTheLastKeyOrFocus) {
    test::VirtualClock clock;
    KitStage stage(clock);
    auto* field = addField(stage, {.maxLines = 1});
    field->requestFocus();
    ASSERT_TRUE(field->hasFieldFocus());
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
    EXPECT_TRUE(field->editor()->caretBlinks());
    clock.advance(9900ms);
    EXPECT_TRUE(field->editor()->caretBlinks());
    clock.advance(2s);
    EXPECT_FALSE(field->editor()->caretBlinks());
    // Nothing is left to wake the window.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    QTest::keyClicks(field->editor(), "a");
    EXPECT_TRUE(field->editor()->caretBlinks());
    clock.advance(5s);
    EXPECT_TRUE(field->editor()->caretBlinks());
    clock.advance(6s);
    EXPECT_FALSE(field->editor()->caretBlinks());
}

TEST(MacosTextFieldTest, DecorationFillRule) {
    EXPECT_EQ(*FieldDecoration::box(DynamicColor::pair(0xFFFFFFFF, 0xFF222222), {}, 0).resolvedFill(), 0xFF1E1E1Eu);
    EXPECT_EQ(*FieldDecoration::box(DynamicColor::pair(0xFFEEEEEE, 0xFF000000), {}, 0).resolvedFill(), 0xFF1E1E1Eu);
    EXPECT_EQ(*FieldDecoration::box(DynamicColor::pair(0xFFEEEEEE, 0xFF222222), {}, 0).resolvedFill(), 0xFF222222u);
    EXPECT_EQ(*FieldDecoration::box(DynamicColor::plain(0xFFFFFFFF), {}, 0).resolvedFill(), 0xFFFFFFFFu);
    EXPECT_FALSE(FieldDecoration::box(std::nullopt, {}, 0).resolvedFill().has_value());
}

TEST(MacosTextFieldTest, AccessibilityTapPutsTheCaretAtTheEndThenFocuses) {
    KitStage stage;
    TextEditingController controller("hello");
    auto* field = addField(stage, {.controller = &controller, .maxLines = 1});
    auto* other = stage.add(new MacosTextField(stage.clock, {.maxLines = 1}), {10, 200});
    other->requestFocus();
    field->editor()->moveCursor(QTextCursor::Start);
    controller.setText("hello");  // set from code: no valid selection
    ASSERT_FALSE(controller.value().hasValidSelection());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    ASSERT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(field->hasFieldFocus());
    EXPECT_EQ(field->editor()->textCursor().position(), 5);
    EXPECT_EQ(controller.value().selectionBase, 5);

    auto* readOnly = addField(stage, {.readOnly = true, .maxLines = 1});
    QAccessibleInterface* roIface = QAccessible::queryAccessibleInterface(readOnly);
    EXPECT_FALSE(roIface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST(MacosTextFieldTest, AClickPlacesTheCaretThenTakesTheFocusOnRelease) {
    KitStage stage;
    TextEditingController controller("abcdefgh");
    auto* field = addField(stage, {.controller = &controller, .maxLines = 1});
    field->editor()->clearFocus();  // the window gave its only field the focus
    field->editor()->moveCursor(QTextCursor::End);
    QList<int> caretWhenFocused;
    QObject::connect(field, &MacosTextField::focusChanged, [&](bool focused) {
        if (focused) caretWhenFocused << field->editor()->textCursor().position();
    });
    QWidget* viewport = field->editor()->viewport();
    const QRect start = field->editor()->cursorRect(QTextCursor(field->editor()->document()));
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(1, start.center().y()));
    EXPECT_FALSE(field->hasFieldFocus());  // not on press
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(1, start.center().y()));
    EXPECT_TRUE(field->hasFieldFocus());
    // The caret was already at the click when the focus arrived.
    EXPECT_EQ(caretWhenFocused, (QList<int>{0}));
    EXPECT_EQ(field->editor()->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST(MacosTextFieldTest, ContextMenuOffersCutCopyPasteAndSelectAll) {
    KitStage stage;
    TextEditingController controller("some text");
    auto* field = addField(stage, {.controller = &controller, .maxLines = 1});
    field->editor()->selectAll();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            field->editor()->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field->editor()->viewport(), &event);
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
    ASSERT_NE(menu, nullptr);
    QStringList names;
    for (QAction* a : menu->actions()) names << a->objectName();
    EXPECT_EQ(names, (QStringList{"edit-cut", "edit-copy", "edit-paste", "select-all"}));
    menu->close();
}

TEST(MacosTextFieldTest, KeepAliveAndControllerOwnership) {
    KitStage stage;
    auto* own = addField(stage, {.maxLines = 1});
    EXPECT_TRUE(own->ownsController());
    EXPECT_FALSE(own->wantsKeepAlive());
    QTest::keyClicks(own->editor(), "kept");
    EXPECT_TRUE(own->wantsKeepAlive());

    TextEditingController given("given text");
    auto* shared = addField(stage, {.controller = &given, .maxLines = 1});
    EXPECT_FALSE(shared->wantsKeepAlive());
    // When the parent stops giving a controller, the field carries the value on in its own.
    shared->setController(nullptr);
    EXPECT_TRUE(shared->ownsController());
    EXPECT_EQ(shared->text(), "given text");
    given.setText("changed elsewhere");
    EXPECT_EQ(shared->text(), "given text");
    // Giving one again drops the field's own.
    TextEditingController next("next");
    shared->setController(&next);
    EXPECT_FALSE(shared->ownsController());
    EXPECT_EQ(shared->editor()->toPlainText(), "next");
}
