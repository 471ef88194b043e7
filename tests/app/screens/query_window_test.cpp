#include "screen_fixture.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include "src/components/buttons/icon_buttons.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/services/query_threads_operations.h"

using namespace orvina;
using namespace orvina::test;

namespace {

QStringList tabTexts(CustomSidebar* sidebar) {
    QStringList out;
    for (SideBarCenterButton* tab : sidebar->tabs())
        out << (tab->isThreadTab() ? tab->shownText() : QStringLiteral("+"));
    return out;
}

QString shownThreadNo(const QueryChatElementController& chat) { return chat.queryChatElement()->thread->threadNo; }

}  // namespace

using QueryWindowTest = ScreenTest;

TEST_F(QueryWindowTest, FiveStoredThreadsGiveThreeTabsOfTheNewestVisibleAndThePagesGetThemAll) {
    storeFive();
    open();
    EXPECT_EQ(frame()->storedThreads().threads.size(), 5);  // what the search page receives
    QStringList visible;
    for (const auto& entry : frame()->visibleThreads().threads) visible << entry.first;
    EXPECT_EQ(visible, (QStringList{"t5", "t4", "t2", "t1"}));
    EXPECT_EQ(tabTexts(frame()->sidebar()), (QStringList{"+", " 📚", " 🎨", " 🚀"}));
    ASSERT_NE(frame()->chatScreen(), nullptr);
    EXPECT_EQ(frame()->sidebar()->width(), CustomSidebar::kBarWidth);
    // The page area: right of the side bar, 4 inside the other edges.
    const QWidget* area = frame()->chatScreen()->parentWidget();
    EXPECT_EQ(area->geometry(), QRect(48, 4, 760 - 48 - 4, 480 - 8));
}

TEST_F(QueryWindowTest, EachTabIsNamedForWhatItOpensAndDescribedByItsEmoji) {
    storeFive();
    // A thread whose title has not come yet is not called "New Chat", like the tab that starts one.
    auto untitled = store("t6", 6000, "🧪");
    untitled->threadTitle = "New Chat";
    runTask(VornHelper().saveThread(untitled, VornHelper::kQueryThreads, kUserNo));
    open();
    QStringList names, descriptions, tooltips;
    for (SideBarCenterButton* tab : frame()->sidebar()->tabs()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tab);
        ASSERT_NE(accessible, nullptr);
        names << accessible->text(QAccessible::Name);
        descriptions << accessible->text(QAccessible::Description);
        tooltips << tab->toolTip();
    }
    EXPECT_EQ(names, (QStringList{"New chat", "Unnamed Thread", "Title t5", "Title t4"}));
    EXPECT_EQ(tooltips, (QStringList{"", "Unnamed Thread", "Title t5", "Title t4"}));
    EXPECT_EQ(descriptions, (QStringList{"", "🧪", "📚", "🎨"}));
    // The emoji stays what is drawn.
    EXPECT_EQ(tabTexts(frame()->sidebar()), (QStringList{"+", " 🧪", " 📚", " 🎨"}));

    // A title that arrives renames the tab in place.
    untitled->threadTitle = "Lab notes";
    runTask(VornHelper().saveThread(untitled, VornHelper::kQueryThreads, kUserNo));
    settle();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(frame()->sidebar()->tabs().at(1))->text(QAccessible::Name),
              "Lab notes");
    // A title over several lines is one line in the tooltip.
    untitled->threadTitle = "Lab\n  notes";
    runTask(VornHelper().saveThread(untitled, VornHelper::kQueryThreads, kUserNo));
    settle();
    EXPECT_EQ(frame()->sidebar()->tabs().at(1)->toolTip(), "Lab notes");

    // With nothing stored, the lone tab starts a new chat and says so.
    window.reset();
    runTask(VornHelper().deleteAllThreads(kUserNo));
    open();
    ASSERT_EQ(frame()->sidebar()->tabs().size(), 1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(frame()->sidebar()->tabs().first())->text(QAccessible::Name),
              "New chat");
}

TEST_F(QueryWindowTest, TabsMoveTheChatToTheirThreadAndKeepEachThreadsDraft) {
    storeFive();
    open();
    features().changePageIndex(1, 2);
    settle();
    EXPECT_EQ(shownThreadNo(chat()), "t4");  // second newest visible
    EXPECT_EQ(chat().totalThreadAmount(), 4);
    EXPECT_EQ(attachments().threadNo(), "t4");
    EXPECT_TRUE(frame()->sidebar()->tabs()[2]->isSelected());
    chat().chatTextController().setText("draft for four");

    frame()->sidebar()->tabs()[1]->tap();  // the newest thread
    settle();
    EXPECT_EQ(shownThreadNo(chat()), "t5");
    EXPECT_EQ(chat().chatTextController().text(), "");
    chat().chatTextController().setText("draft for five");

    frame()->sidebar()->tabs()[2]->tap();
    settle();
    EXPECT_EQ(shownThreadNo(chat()), "t4");
    EXPECT_EQ(chat().chatTextController().text(), "draft for four");
    EXPECT_EQ(chat().lastFieldText(), "draft for four");

    // Off the chat page, or past the visible list, the chat keeps its thread.
    features().changePageIndex(2, 1);
    settle();
    EXPECT_EQ(shownThreadNo(chat()), "t4");
    EXPECT_EQ(frame()->currentPage()->objectName(), "PromptSettingScreen");
    features().changePageIndex(1, 7);
    settle();
    EXPECT_EQ(shownThreadNo(chat()), "t4");
}

TEST_F(QueryWindowTest, TabGroupAndSelectionCases) {
    struct Case {
        const char* name;
        std::function<void()> seed;
        int page, sub;
        QStringList tabs;
        QList<bool> selected;
        bool searchSelected;
    };
    const std::vector<Case> cases = {
        {"no thread", [] {}, 1, 0, {" 💬"}, {true}, false},
        {"one thread without turns",
         [] {
             runTask(VornHelper().saveThread(makeThread("e1", {}, "New Chat", 10), VornHelper::kQueryThreads, kUserNo));
         },
         1,
         0,
         {" 💬"},
         {true},
         false},
        {"one thread with turns", [] { store("a1", 10, "🅰️"); }, 1, 0, {"+", " 🅰️"}, {true, false}, false},
        {"on the search page", [] { storeFive(); }, 0, 2, {"+", " 📚", " 🎨", " 🚀"}, {false, false, false, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(VornHelper().deleteAllThreads(kUserNo));
        c.seed();
        open(c.page, c.sub);
        EXPECT_EQ(tabTexts(frame()->sidebar()), c.tabs);
        QList<bool> selected;
        for (SideBarCenterButton* tab : frame()->sidebar()->tabs()) selected << tab->isSelected();
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(frame()->sidebar()->searchButton()->backgroundColor() == kit::kLight, c.searchSelected);
        window.reset();
    }
}

TEST_F(QueryWindowTest, NewChatTabStartsAFreshChatWithTheUsersSettingsEveryTime) {
    open();
    frame()->sidebar()->tabs()[0]->tap();
    settle();
    const ThreadPtr first = chat().queryChatElement()->thread;
    EXPECT_TRUE(first->threadItems.isEmpty());
    EXPECT_EQ(first->threadAIModel, AIModel::claudeOpus);
    EXPECT_EQ(first->threadAICreativity, AICreativity::creative);
    EXPECT_EQ(page().pageIndex, 1);
    EXPECT_EQ(page().activeSubIndex, 0);
    frame()->sidebar()->tabs()[0]->tap();
    settle();
    EXPECT_NE(chat().queryChatElement()->thread->threadNo, first->threadNo);
}

TEST_F(QueryWindowTest, SearchButtonOpensTheSearchPageThenTogglesItsBar) {
    open();
    frame()->sidebar()->searchButton()->tap();
    settle();
    EXPECT_EQ(frame()->currentPage()->objectName(), "SearchScreen");
    EXPECT_TRUE(page().isSearchBarVisible);
    frame()->sidebar()->searchButton()->tap();
    EXPECT_FALSE(page().isSearchBarVisible);
    frame()->sidebar()->searchButton()->tap();
    EXPECT_TRUE(page().isSearchBarVisible);
}

// A thread's change saved through the chat's operations reaches the tabs
// without a page change.
TEST_F(QueryWindowTest, AThreadChangeSavedByTheOperationsRebuildsTheFrame) {
    open();
    EXPECT_EQ(tabTexts(frame()->sidebar()), (QStringList{" 💬"}));
    const int before = frame()->appliedBuilds();
    store("n1", 10, "🙂");
    runTask(app->queryThreads->updateTargetThreadEmoji(ThreadNo("n1"), "🆕"));
    ASSERT_TRUE(waitUntil([&] { return frame()->appliedBuilds() > before && frame()->sidebar()->tabs().size() == 2; }));
    EXPECT_EQ(tabTexts(frame()->sidebar()), (QStringList{"+", " 🆕"}));
}

TEST_F(QueryWindowTest, DragStripStartsTheWindowDragOnlyWhereNoControlIs) {
    open();
    auto* bar = frame()->findChild<DraggableAppBar*>();
    ASSERT_NE(bar, nullptr);
    ChatScreen* page = frame()->chatScreen();
    QWidget* title = page->findChild<QWidget*>("ChatTitleBar");
    const QPoint onTitle = title->mapTo(frame(), QPoint(200, 20));
    EXPECT_TRUE(bar->isDragPoint(title, onTitle));
    EXPECT_FALSE(bar->isDragPoint(page->threeDotChip(), page->threeDotChip()->mapTo(frame(), QPoint(4, 4))));
    EXPECT_FALSE(bar->isDragPoint(title, title->mapTo(frame(), QPoint(200, 60))));  // below the strip
}

// A move starts only on a drag past the drag distance with the button held;
// a tap (press and release at one instant, nothing between) moves nothing.
TEST_F(QueryWindowTest, OnlyADragPastTheDragDistanceMovesTheWindowNeverATap) {
    open();
    QWidget* title = frame()->chatScreen()->findChild<QWidget*>("ChatTitleBar");
    ASSERT_NE(title, nullptr);
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(local), QPointF(title->mapToGlobal(local)), button, held, Qt::NoModifier);
        QApplication::sendEvent(title, &e);
    };
    const QPoint at(200, 20);
    struct Row {
        const char* gesture;
        std::function<void()> run;
        int moves;
    };
    const std::vector<Row> rows = {
        {"tap: press and release at one instant",
         [&] {
             send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
             send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
         },
         0},
        {"tap, then the pointer moves with no button",
         [&] {
             send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
             send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
             send(QEvent::MouseMove, at + QPoint(3 * distance, 0), Qt::NoButton, Qt::NoButton);
         },
         0},
        {"drag short of the distance, released",
         [&] {
             send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
             send(QEvent::MouseMove, at + QPoint(distance - 1, 0), Qt::NoButton, Qt::LeftButton);
             send(QEvent::MouseButtonRelease, at + QPoint(distance - 1, 0), Qt::LeftButton, Qt::NoButton);
         },
         0},
        {"drag past the distance: one move however far it goes",
         [&] {
             send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
             send(QEvent::MouseMove, at + QPoint(distance, 0), Qt::NoButton, Qt::LeftButton);
             send(QEvent::MouseMove, at + QPoint(4 * distance, 0), Qt::NoButton, Qt::LeftButton);
         },
         1},
        {"a move whose button went up elsewhere",
         [&] {
             send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
             send(QEvent::MouseMove, at + QPoint(2 * distance, 0), Qt::NoButton, Qt::NoButton);
             send(QEvent::MouseMove, at + QPoint(3 * distance, 0), Qt::NoButton, Qt::LeftButton);
         },
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.gesture);
        const auto before = wm.log.count("startDragging()");
        r.run();
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(wm.log.count("startDragging()") - before, r.moves);
    }
}

// The window's title (what the taskbar shows and a reader says) follows the
// page, the search's thread list closing too.
TEST_F(QueryWindowTest, TheWindowTitleFollowsThePage) {
    store("t1", 1000, "🍎");
    open();
    struct Step {
        const char* what;
        std::function<void()> go;
        const char* title;
    };
    const std::vector<Step> steps = {
        {"chat", [] {}, "Orvina"},
        {"search opened", [&] { features().changePageIndex(0, 0); }, "Search threads"},
        {"search closed", [&] { features().searchBarVisibilityChange(); }, "Orvina"},
        {"search opened again", [&] { features().changePageIndex(0, 0); }, "Search threads"},
        {"prompt library", [&] { features().changePageIndex(2, 0); }, "Prompt library"},
        {"settings", [&] { features().changePageIndex(3, 0); }, "Settings \u2014 General"},
        {"back to the chat", [&] { features().changePageIndex(1, 1); }, "Orvina"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.go();
        settle();
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(step.title));
    }
}
