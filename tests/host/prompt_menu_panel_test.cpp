#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "fake_host_platform.h"
#include "prompt_menu/prompt_menu_opening.h"
#include "prompt_menu/prompt_menu_panel.h"
#include "selection_bar.h"

using namespace orvina;
using engine::Value;
using engine::ValueList;
using host::HostState;
using host::PromptMenuPanel;
using test::drainEvents;

// Worked y-up, with the origin at the screen's bottom left.
TEST(PromptMenuPlacement, BesideThePointerAndOnTheScreen) {
    struct Case {
        const char* name;
        QPointF mouse;
        QRectF screen;
        QPointF origin;
    };
    const QRectF screen(0, 0, 1280, 800);
    const Case cases[] = {
        // Unclamped: the pointer is 157 from the left edge and 4 below the top.
        {"middle", {600, 400}, screen, {443, 176}},
        {"near the right edge", {1250, 400}, screen, {1000, 176}},
        {"near the top edge", {600, 798}, screen, {443, 572}},
        {"near the left edge", {50, 400}, screen, {0, 176}},
        {"near the bottom edge", {600, 10}, screen, {443, 0}},
        {"screen not at the origin", {120, 60}, QRectF(100, 50, 1000, 800), {100, 50}},
        {"screen narrower than the menu: the right edge wins", {10, 400}, QRectF(0, 0, 200, 800), {-80, 176}},
    };
    for (const Case& c : cases) {
        const QRectF frame = host::promptMenuFrame(c.mouse, c.screen);
        EXPECT_EQ(frame.topLeft(), c.origin) << c.name;
        EXPECT_EQ(frame.size(), QSizeF(280, 228)) << c.name;
    }
}

namespace {

host::PromptModel prompt(const QString& title, const QString& id) {
    host::PromptModel p = host::PromptListSingleton::defaultPrompt();
    p.promptTitle = title;
    p.promptText = QStringLiteral("Do: ") + title;
    p.promptId = id;
    return p;
}

class PromptMenuPanelTest : public ::testing::Test {
protected:
    PromptMenuPanelTest() {
        env.launch();
        // The selection bar's own panels layer, which opens the menu through the delegate.
        env.delegate->setTextActionPanels(std::make_unique<host::SelectionBarPanels>(*env.delegate, env.root->clock, env.root->atspi));
        env.state().selectedText = QStringLiteral("picked");
        env.state().lastMouseLocation = QPointF(600, 400);
    }

    PromptMenuPanel* open() {
        env.call(channels::kWindowOperation, QStringLiteral("textActionsPromptMenu"));
        return menu();
    }
    PromptMenuPanel* menu() { return static_cast<PromptMenuPanel*>(env.delegate->textActionPromptPanel()); }
    void signIn() { env.state().userAuth.setUserAuth(true); }

    // The choices the library received, oldest first.
    std::vector<Value> choices() {
        drainEvents();
        std::vector<Value> out;
        for (const auto& c : env.peer->calls())
            if (c.method == QLatin1String(channels::kSelectedBarToAssistant)) out.push_back(c.arguments);
        return out;
    }
    static Value choice(const QString& id, const QString& text, const QString& selection) {
        return ValueList{id, text, QString(), QString(), selection};
    }
    static QStringList shownTitles(PromptMenuPanel* m) {
        QStringList out;
        for (auto* row : m->rowViews()) out << row->row().title + (row->isSelectedIndex() ? "*" : "");
        return out;
    }

    static int screenHeight() { return QGuiApplication::primaryScreen()->geometry().height(); }

    test::FakeHostEnvironment env;
};

}  // namespace

TEST_F(PromptMenuPanelTest, SignedOutMakesAHiddenMenuAndLeavesTheMainWindow) {
    const QRect windowFrame = env.delegate->window().geometry();
    PromptMenuPanel* first = open();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isVisible());
    QPointer<PromptMenuPanel> old(first);
    PromptMenuPanel* second = open();
    EXPECT_NE(second, nullptr);
    EXPECT_TRUE(old.isNull());  // replaced, not kept
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(env.delegate->window().geometry(), windowFrame);
    EXPECT_TRUE(choices().empty());
}

TEST_F(PromptMenuPanelTest, OpensBesideThePointerAndReturnSendsTheFirstPrompt) {
    signIn();
    PromptMenuPanel* m = open();
    ASSERT_TRUE(m->isVisible());
    // y-down: the pointer 157 right of the left edge and 4 below the top.
    EXPECT_EQ(m->geometry(), QRect(600 - 157, screenHeight() - 400 - 4, 280, 228));
    EXPECT_EQ(env.delegate->window().geometry(), QRect(600, screenHeight() - 400 - 600, 800, 600));
    EXPECT_FALSE(env.delegate->window().isVisible());
    // The default prompt until the library sends a list.
    EXPECT_EQ(shownTitles(m), QStringList{"Translate English*"});
    EXPECT_EQ(m->searchField()->placeholderText(), "Search or write prompt");
    QTest::keyClick(m->searchField(), Qt::Key_Return);
    EXPECT_EQ(choices(), std::vector<Value>{choice("1", "", "picked")});
    EXPECT_TRUE(m->isVisible());  // the library's answer hides it, not the choice
    env.call(channels::kWindowOperation, QStringLiteral("closeSelectionButton"));
    EXPECT_FALSE(m->isVisible());
}

TEST_F(PromptMenuPanelTest, TypingFiltersAndReturnSendsTheTypedText) {
    env.prompts() = {prompt("Translate English", "1"), prompt("Summarise", "2"),
                                                        prompt("Extra", "3")};
    signIn();
    PromptMenuPanel* m = open();
    QLineEdit* field = m->searchField();
    QTest::keyClicks(field, "TRA");
    EXPECT_EQ(shownTitles(m), (QStringList{"TRA*", "Translate English", "Extra"}));
    // Up and Down move the highlight, never the caret; Return adds nothing.
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_EQ(shownTitles(m), (QStringList{"TRA", "Translate English*", "Extra"}));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "TRA");

    QTest::keyClicks(field, "zzz");
    EXPECT_EQ(shownTitles(m), QStringList{"TRAzzz*"});
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(shownTitles(m), QStringList{"TRAzzz*"});
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_EQ(choices(),
              (std::vector<Value>{choice("1", "TRA", "picked"), choice("customPrompt", "TRAzzz", "picked")}));

    // Clearing the text brings every prompt back, the first highlighted.
    field->clear();
    EXPECT_EQ(shownTitles(m), (QStringList{"Translate English*", "Summarise", "Extra"}));
}

TEST_F(PromptMenuPanelTest, ClickSendsTheRowsPromptWithoutTheSelection) {
    env.prompts() = {prompt("Translate English", "1"), prompt("Summarise", "2")};
    signIn();
    PromptMenuPanel* m = open();
    QTest::keyClicks(m->searchField(), "sum");
    auto rows = m->rowViews();
    ASSERT_EQ(rows.size(), 2u);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    QTest::mouseClick(rows[0], Qt::LeftButton);
    EXPECT_EQ(choices(), (std::vector<Value>{choice("2", "Do: Summarise", ""), choice("customPrompt", "sum", "")}));
    EXPECT_TRUE(m->isVisible());
}

TEST_F(PromptMenuPanelTest, HoverHighlightsWithoutScrollingAndKeysScroll) {
    std::vector<host::PromptModel> many;
    for (int i = 0; i < 12; ++i) many.push_back(prompt(QStringLiteral("Prompt %1").arg(i), QString::number(i)));
    env.prompts() = many;
    signIn();
    PromptMenuPanel* m = open();
    drainEvents();
    QScrollBar* bar = m->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(m->rowViews()[4], &enter);
    EXPECT_EQ(m->list().selectedIndex, 4);
    EXPECT_EQ(m->list().selectedPromptId, "4");
    EXPECT_EQ(bar->value(), 0);

    // Down goes on from the hovered row and centres the row before it.
    QTest::keyClick(m->searchField(), Qt::Key_Down);
    EXPECT_EQ(m->list().selectedIndex, 5);
    const int viewport = m->scrollArea()->viewport()->height();
    EXPECT_EQ(bar->value(), std::clamp(4 * 32 + 16 - viewport / 2, 0, bar->maximum()));
    // A change of the text goes back to the top; Up from there wraps to the last row and shows it.
    QTest::keyClick(m->searchField(), Qt::Key_X);
    QTest::keyClick(m->searchField(), Qt::Key_Backspace);
    EXPECT_EQ(m->list().selectedIndex, 0);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(m->searchField(), Qt::Key_Up);
    EXPECT_EQ(m->list().selectedIndex, 11);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(PromptMenuPanelTest, EscapeClosesTheMenuFirstThenTheBar) {
    auto bar = std::make_unique<QWidget>();
    QWidget* barView = bar.get();
    env.delegate->setCustomPanel(std::move(bar));
    barView->show();
    signIn();
    PromptMenuPanel* m = open();
    QTest::keyClick(m->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(m->isVisible());
    EXPECT_TRUE(barView->isVisible());
    QTest::keyClick(m->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(barView->isVisible());
    EXPECT_TRUE(choices().empty());
}

TEST_F(PromptMenuPanelTest, ASecondOpeningGivesAFreshMenu) {
    signIn();
    PromptMenuPanel* first = open();
    QTest::keyClicks(first->searchField(), "abc");
    QPointer<PromptMenuPanel> old(first);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    env.state().lastMouseLocation = QPointF(screen.width() - 5, screen.height() - 2);
    PromptMenuPanel* second = open();
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->searchField()->text(), QString());
    EXPECT_EQ(shownTitles(second), QStringList{"Translate English*"});
    EXPECT_EQ(second->geometry().topRight(), screen.topRight());
}

TEST_F(PromptMenuPanelTest, EmptyPromptListStillOpensAndSendsOnlyTypedText) {
    env.prompts().clear();
    signIn();
    PromptMenuPanel* m = open();
    EXPECT_TRUE(m->rowViews().empty());
    QTest::keyClick(m->searchField(), Qt::Key_Down);
    QTest::keyClick(m->searchField(), Qt::Key_Up);
    QTest::keyClick(m->searchField(), Qt::Key_Return);
    EXPECT_TRUE(choices().empty());
    QTest::keyClicks(m->searchField(), "hi");
    QTest::keyClick(m->searchField(), Qt::Key_Return);
    EXPECT_EQ(choices(), std::vector<Value>{choice("customPrompt", "hi", "picked")});
}

TEST_F(PromptMenuPanelTest, AHundredThousandPromptsHaveViewsOnlyForTheRowsInSight) {
    std::vector<host::PromptModel> many;
    many.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) many.push_back(prompt(QStringLiteral("Prompt %1").arg(i), QString::number(i)));
    env.prompts() = std::move(many);
    signIn();
    PromptMenuPanel* m = open();
    drainEvents();
    QScrollBar* bar = m->scrollArea()->verticalScrollBar();
    QWidget* viewport = m->scrollArea()->viewport();
    EXPECT_EQ(bar->maximum(), 100'000 * 32 - viewport->height());
    // Each view stands at its row's place, and together they cover what is in sight.
    const auto expectRowsInSight = [&](int first, const char* where) {
        SCOPED_TRACE(where);
        const auto views = m->rowViews();
        ASSERT_FALSE(views.empty());
        EXPECT_LE(views.size(), std::size_t(viewport->height() / 32 + 2));
        EXPECT_EQ(m->firstShownRow(), first);
        for (std::size_t k = 0; k < views.size(); ++k) {
            const int index = first + int(k);
            EXPECT_EQ(views[k]->row(), m->list().rowAt(index));
            EXPECT_EQ(views[k]->y(), index * 32);
        }
        EXPECT_LE(views.front()->y(), bar->value());
        EXPECT_GE(views.back()->y() + 32, std::min(bar->value() + viewport->height(), m->list().rowCount() * 32));
    };
    expectRowsInSight(0, "at the top");
    EXPECT_EQ(shownTitles(m).mid(0, 2), (QStringList{"Prompt 0*", "Prompt 1"}));

    bar->setValue(50'000 * 32 + 5);
    drainEvents();
    expectRowsInSight(50'000, "scrolled to the middle");
    QTest::mouseClick(m->rowViews()[1], Qt::LeftButton);
    EXPECT_EQ(choices(), std::vector<Value>{choice("50001", "Do: Prompt 50001", "")});

    // The search narrows as the text grows and widens again as it shrinks.
    QTest::keyClicks(m->searchField(), "prompt 9999");
    drainEvents();
    ASSERT_EQ(m->list().rowCount(), 12);
    QStringList found;
    for (int i = 0; i < 12; ++i) found << m->list().rowAt(i).title;
    EXPECT_EQ(found.mid(0, 4), (QStringList{"prompt 9999", "Prompt 9999", "Prompt 99990", "Prompt 99991"}));
    EXPECT_EQ(found.last(), "Prompt 99999");
    expectRowsInSight(bar->value() / 32, "searched");
    QTest::keyClick(m->searchField(), Qt::Key_Up);
    EXPECT_EQ(m->list().selectedIndex, 11);
    EXPECT_EQ(shownTitles(m).back(), "Prompt 99999*");
    QTest::keyClick(m->searchField(), Qt::Key_Return);
    EXPECT_EQ(choices().back(), choice("99999", "prompt 9999", "picked"));
    QTest::keyClick(m->searchField(), Qt::Key_Backspace);
    EXPECT_EQ(m->list().rowCount(), 1 + 1 + 10 + 100);
    EXPECT_EQ(m->list().rowAt(111).title, "Prompt 99999");
    m->searchField()->clear();
    drainEvents();
    expectRowsInSight(bar->value() / 32, "the search cleared");
    EXPECT_EQ(m->list().rowCount(), 100'000);
}

// A prompt title from the backend with a reversing mark left open and
// control characters is shown, and read out, made safe: the mark closed at
// its end, the controls as U+FFFD.
TEST(PromptMenuRowView, AHostileTitleIsShownMadeSafe) {
    host::ButtonActionChannelSingleton unbound;
    host::PromptMenuRowView view(nullptr, unbound, {});
    host::PromptMenuRow row;
    row.title = QStringLiteral("Fix \u202Egnp.exe\a\x1b[2J");
    view.setRow(row, 0, false);
    const QString safe = QStringLiteral("Fix \u202Egnp.exe\uFFFD\uFFFD[2J\u202C");
    EXPECT_EQ(view.text(), safe);
    EXPECT_EQ(view.accessibleName(), safe);
    EXPECT_EQ(view.row().title, row.title);  // the prompt itself is unchanged
    view.resize(60, 30);
    view.grab();  // painted cut to its width
}
