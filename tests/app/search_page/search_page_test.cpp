// The thread search page inside the main window, over a real store.
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/kit_icon.h"
#include "src/components/list/list_rows.h"
#include "src/components/menu/section_menu_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/screen/query/query_screens/search/search_screen.h"
#include "tests/app/screens/screen_fixture.h"
#include "tests/support/fake_hotkey_service.h"

namespace orvina::test {
namespace {

class SearchPageTest : public ScreenTest {
protected:
    FakeHotKeyService hotKeys;
    const ScopedHotKeyTarget hotKeysInRoot{hotKeySlot, hotKeys};
    SearchScreen* search() const { return qobject_cast<SearchScreen*>(frame()->currentPage()); }
    SearchDropMenu* panel() const { return search() ? search()->panel() : nullptr; }

    // Opens page 0 with its list panel.
    SearchScreen* openSearch() {
        open(1);
        features().changePageIndex(0, 0);  // as the side bar's search button does
        settle();
        return search();
    }
    // Types into the search field as a user does.
    void type(const QString& text) {
        // Key by key, with the text the keyboard gives (also for letters
        // QTest has no key code for).
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c == ' ' ? Qt::Key_Space : 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(panel()->searchField()->editor(), &press);
        }
        drainEvents();
    }
    void clearSearch() {
        panel()->searchField()->controller().clear();
        drainEvents();
    }
    QStringList shown() const {
        QStringList out;
        for (const ThreadPtr& t : panel()->shownThreads()) out << t->threadNo;
        return out;
    }
    // Runs the menu row with that label of the topmost pop-up.
    void chooseInMenu(const QString& label) {
        const auto routes = PopupService::routes(window.get());
        ASSERT_FALSE(routes.isEmpty());
        for (ListMenuButton* row : routes.last()->content()->findChildren<ListMenuButton*>())
            if (row->shownLabel() == label) return row->tap();
        FAIL() << "no menu row " << label.toStdString();
    }
    // Where the open menu stands against its anchor: its bottom centre less
    // the anchor's top right, in the window.
    QPointF menuOffsetFrom(const QWidget* anchor) const {
        const auto routes = PopupService::routes(window.get());
        if (routes.isEmpty() || !anchor) return QPointF(-9999, -9999);
        const QWidget* menu = routes.last()->content();
        const QRectF m(menu->mapTo(window.get(), QPoint(0, 0)), menu->size());
        const QRectF a(anchor->mapTo(window.get(), QPoint(0, 0)), anchor->size());
        return QPointF(m.center().x(), m.bottom()) - QPointF(a.right(), a.top());
    }
    QWidget* headerButton() const {
        for (QWidget* w : panel()->findChildren<QWidget*>())
            if (w->accessibleName() == "Thread list menu") return w;
        return nullptr;
    }
    QStringList menuLabels() const {
        QStringList out;
        const auto routes = PopupService::routes(window.get());
        if (routes.isEmpty()) return out;
        for (ListMenuButton* row : routes.last()->content()->findChildren<ListMenuButton*>()) out << row->shownLabel();
        return out;
    }
    // Waits for the page's store operation and the frame's rebuild after it.
    void waitForOperation(int before) {
        ASSERT_TRUE(waitUntil([&] { return search() == nullptr || search()->finishedOperations() > before; }));
        settle();
    }
    static QStringList stored() {
        QStringList out;
        for (const ThreadPtr& t : runTask(VornHelper().getThreadsByType(kUserNo))) out << t->threadNo;
        out.sort();
        return out;
    }
};

ThreadPtr threadWith(const QString& no, const QString& title, QList<ThreadItemPtr> items, qint64 time = 1000) {
    return makeThread(no, std::move(items), title, time);
}
ThreadItemPtr turn(const QString& ref, MessageOwner owner, const QString& text) {
    return makeItem(ref, owner, {makeMessage(ref + "m", owner, {{"messageContent", text}})});
}

TEST(SearchItemLabel, LabelRules) {
    const auto none = QList<ThreadItemPtr>{};
    struct Case {
        ThreadPtr thread;
        QString label;
    } cases[] = {
        {threadWith("a", "Seventeen chars!!", none), "Seventeen chars!!"},
        {threadWith("b", "Eighteen chars!!!x", none), QStringLiteral("Eighteen chars!!!") + QChar(0x2026)},
        // A generated title with Markdown and a line break reads as one plain line, cut after 17.
        {threadWith("h", "**Weekly** plan\nfor the team", none), QStringLiteral("Weekly plan for t") + QChar(0x2026)},
        {threadWith("i", "*Short*\n", none), "Short"},
        // A reversing mark the cut would leave open is closed before the "…";
        // control characters show as U+FFFD.
        {threadWith("l", QStringLiteral("\u202Etxt.exe is fine and\u202C more"), none),
         QStringLiteral("\u202Etxt.exe is fine \u202C") + QChar(0x2026)},
        {threadWith("m", QStringLiteral("Bell\aEsc\x1b[2J"), none), QStringLiteral("Bell\uFFFDEsc\uFFFD[2J")},
        // A title of Markdown marks only is no title.
        {threadWith("j", "---", {turn("q", MessageOwner::user, "asked")}), "asked"},
        {threadWith("k", "New Chat", {turn("q", MessageOwner::user, "## Steps\n1. open\n2. close")}),
         "Steps 1. open 2. close"},
        {threadWith("c", "New Chat",
                    {turn("q", MessageOwner::user, " question "), turn("r", MessageOwner::bot, "  the answer ")}),
         "the answer"},
        {threadWith("d", "New Chat", {turn("q", MessageOwner::user, "asked"), turn("r", MessageOwner::bot, "   ")}),
         "asked"},
        {threadWith("e", "New Chat", none), "New Thread"},
        {threadWith("f", "", none), "New Thread"},
        {threadWith("g", "", {turn("q", MessageOwner::user, " "), makeItem("r", MessageOwner::bot, {})}), "Empty Chat"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchItem::processThread(*c.thread), c.label) << c.thread->threadNo.toStdString();
}

// A store of 1,000 threads: filler threads of 20 turns each, and a few
// that carry the texts the table looks for.
TEST_F(SearchPageTest, SearchOverAThousandStoredThreadsFollowsTheMatchingRules) {
    for (int i = 0; i < 994; ++i) {
        QList<ThreadItemPtr> items;
        for (int k = 0; k < 20; ++k)
            items << turn(QString("f%1-%2").arg(i).arg(k), k % 2 ? MessageOwner::bot : MessageOwner::user,
                          QString("Filler question %1 about routine things, turn %2").arg(i).arg(k));
        runTask(VornHelper().saveThread(threadWith(QString("f%1").arg(i), "Filler", items, 100 + i),
                                        VornHelper::kQueryThreads, kUserNo));
    }
    auto save = [](ThreadPtr t, bool visible = true) {
        t->threadSideVisibility = visible;
        runTask(VornHelper().saveThread(t, VornHelper::kQueryThreads, kUserNo));
    };
    save(threadWith("case", "Plain", {turn("1", MessageOwner::user, "my favourite Zebrafish")}, 5000));
    save(threadWith("accent", "Plain", {turn("1", MessageOwner::user, "À l'ÉCOLE de Zürich")}, 4000));
    save(threadWith(
        "answer", "Plain",
        {turn("1", MessageOwner::user, "what is it?"), turn("2", MessageOwner::bot, "It is a kumquat tree.")}, 3000));
    save(threadWith("titled", "Kumquat notes", {turn("1", MessageOwner::user, "nothing here")}, 2900));
    // The matching text is only in the alternative answer that is not shown.
    auto alt = makeItem("2", MessageOwner::bot,
                        {makeMessage("a", MessageOwner::bot, {{"messageContent", "shown reply"}}),
                         makeMessage("b", MessageOwner::bot, {{"messageContent", "hidden quokka reply"}})},
                        0);
    save(threadWith("alt", "Plain", {turn("1", MessageOwner::user, "hi"), alt}, 2800));
    save(threadWith("hidden", "Plain", {turn("1", MessageOwner::user, "a quokka at the beach")}, 2700), false);

    openSearch();
    ASSERT_NE(panel(), nullptr);
    ASSERT_EQ(panel()->shownThreads().size(), 1000);
    EXPECT_EQ(panel()->shownThreads().first()->threadNo, "case");  // newest first
    EXPECT_TRUE(panel()->searchField()->hasFieldFocus());

    const struct {
        QString typed;
        QStringList found;
    } table[] = {
        {"ZEBRA", {"case"}},                              // capitals find lower case inside a word
        {"école", {"accent"}},                            // non-ASCII, case-insensitive
        {"zÜrich", {"accent"}}, {"kumquat", {"answer"}},  // inside an answer; the title alone is not searched
        {"quokka", {"hidden"}},                           // a thread without a tab; not the unselected alternative
        {"no such text", {}},                             // an empty result is an empty list
    };
    for (const auto& row : table) {
        clearSearch();
        type(row.typed);
        EXPECT_EQ(panel()->category(), SearchCategory::search);
        EXPECT_EQ(shown(), row.found) << row.typed.toStdString();
    }
    clearSearch();
    type("   ");
    EXPECT_EQ(panel()->searchText(), "");
    EXPECT_EQ(panel()->shownThreads().size(), 1000);
    EXPECT_LT(panel()->shownItems().size(), 40);  // rows only where the list is in view
    // Scrolled to its end, the list shows its oldest thread in view.
    auto* list = panel()->findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    drainEvents();
    ASSERT_FALSE(panel()->shownItems().isEmpty());
    SearchItem* oldest = panel()->shownItems().last();
    EXPECT_EQ(oldest->thread(), panel()->shownThreads().last());
    EXPECT_TRUE(list->viewport()->rect().contains(oldest->mapTo(list->viewport(), QPoint(0, 0))));
    list->verticalScrollBar()->setValue(0);

    // A result opens its thread in the chat page beside the list.
    clearSearch();
    type("kumquat");
    panel()->shownItems().first()->row()->tap();
    drainEvents();
    ASSERT_TRUE(chat().queryChatElement() && chat().queryChatElement()->thread);
    EXPECT_EQ(chat().queryChatElement()->thread->threadNo, "answer");
    EXPECT_EQ(page().pageIndex, 0);
    EXPECT_EQ(search()->openThread()->threadNo, "answer");
    EXPECT_TRUE(panel()->shownItems().first()->row()->isSelected());
}

// Typing on, erasing and typing again: at every keystroke the list holds
// what a plain scan of the texts finds, and the rows in view show those
// threads in list order (rows are kept for threads that stay in view or
// come back into it).
TEST_F(SearchPageTest, EveryKeystrokeOfTypingAndErasingShowsWhatAPlainScanFinds) {
    for (int i = 0; i < 60; ++i) {
        const QString first = QString(i % 2 ? "a Kumquat " : "a plum ") + (i % 3 ? "tree" : "bush");
        const QString second = QString(i % 5 ? "no quokka" : "one QUOKKA") + QString(" number %1").arg(i);
        runTask(VornHelper().saveThread(
            threadWith(QString("k%1").arg(i), "Plain",
                       {turn("1", MessageOwner::user, first), turn("2", MessageOwner::bot, second)}, 100 + i),
            VornHelper::kQueryThreads, kUserNo));
    }
    openSearch();
    const auto plainScan = [&](const QString& text) {
        QStringList out;
        for (const ThreadPtr& t : search()->threads()) {
            bool found = text.isEmpty();
            for (const QString& s : ThreadSearchIndex::selectedTexts(*t)) found = found || s.toLower().contains(text);
            if (found) out << t->threadNo;
        }
        return out;
    };
    const auto backspace = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(panel()->searchField()->editor(), &press);
        drainEvents();
    };
    // Typed (+) and erased (a count of Backspaces) in turn.
    const QList<std::pair<QString, int>> steps = {
        {"kumq", 0}, {"", 3},          {"uat tree", 0}, {"", 8},     {"", 1}, {"quokka n", 0},
        {"", 2},     {" number 4", 0}, {"", 30},        {"tree", 0}, {"", 2}, {"ee", 0},
    };
    int keys = 0;
    for (const auto& [typed, erased] : steps) {
        for (int k = 0; k < erased + typed.size(); ++k, ++keys) {
            if (k < erased)
                backspace();
            else
                type(typed.mid(k - erased, 1));
            const QString text = panel()->searchField()->text().trimmed().toLower();
            SCOPED_TRACE(std::to_string(keys) + ": '" + text.toStdString() + "'");
            ASSERT_EQ(shown(), plainScan(text));
            const QList<SearchItem*> items = panel()->shownItems();
            if (shown().isEmpty()) {
                EXPECT_TRUE(items.isEmpty());
                continue;
            }
            ASSERT_FALSE(items.isEmpty());
            const qsizetype first = panel()->shownThreads().indexOf(items.first()->thread());
            ASSERT_GE(first, 0);
            for (int r = 0; r < items.size(); ++r) {
                EXPECT_EQ(items[r]->thread(), panel()->shownThreads().value(first + r)) << "row " << r;
                EXPECT_FALSE(items[r]->isHidden()) << "row " << r;
                if (r > 0) {
                    EXPECT_GT(items[r]->y(), items[r - 1]->y()) << "row " << r;
                }
            }
        }
    }

    // The search stays while the thread list changes: a newest thread that
    // matches, stored from elsewhere, leads the matches of the new list
    // (none kept from the list before).
    ASSERT_EQ(panel()->searchField()->text(), "tree");
    const QStringList before = shown();
    runTask(VornHelper().saveThread(threadWith("k-new", "Plain",
                                               {turn("1", MessageOwner::user, "a fig tree"),
                                                turn("2", MessageOwner::bot, "no quokka")},
                                               5000),
                                    VornHelper::kQueryThreads, kUserNo));
    settle();
    ASSERT_EQ(search()->threads().size(), 61);
    EXPECT_EQ(shown(), QStringList{"k-new"} + before);
    EXPECT_EQ(shown(), plainScan("tree"));
}

TEST_F(SearchPageTest, TypingTwoBlanksInTheSearchFieldRemovesThem) {
    storeFive();
    openSearch();
    type("Question  t4");
    EXPECT_EQ(panel()->searchField()->text(), "Questiont4");
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(SearchPageTest, SelectModeTogglesByThreadNumberAndDeletesTheTicked) {
    storeFive();
    openSearch();
    search()->searchSelectModeChange();
    EXPECT_TRUE(search()->selectMode());
    EXPECT_TRUE(panel()->doneButton()->isVisibleTo(panel()));
    EXPECT_TRUE(panel()->deleteButton()->isVisibleTo(panel()));
    EXPECT_EQ(panel()->shownItems().first()->menuButton(), nullptr);  // marks, not menus

    // Copies of the same threads (read again from the store) toggle by threadNo.
    search()->updateThread(read("t2"));
    search()->updateThread(read("t4"));
    search()->updateThread(read("t2"));
    ASSERT_EQ(search()->selectedThreads().size(), 1);
    EXPECT_EQ(search()->selectedThreads().first()->threadNo, "t4");
    // The rows made again after each tap: the ticked thread's shows the
    // filled check mark, every other one the empty ring.
    for (SearchItem* item : panel()->shownItems()) {
        bool checked = false;
        for (const KitIcon* icon : item->findChildren<KitIcon*>()) checked = checked || icon->name() == "check_circle";
        EXPECT_EQ(checked, item->thread()->threadNo == "t4") << item->thread()->threadNo.toStdString();
    }
    EXPECT_TRUE(chat().queryChatElement() == nullptr || !chat().queryChatElement()->thread ||
                chat().queryChatElement()->thread->threadNo != "t4");  // toggling opens nothing

    const int before = search()->finishedOperations();
    panel()->deleteButton()->tap();
    waitForOperation(before);
    EXPECT_EQ(stored(), (QStringList{"t1", "t2", "t3", "t5"}));
    EXPECT_FALSE(search()->selectMode());
    EXPECT_TRUE(search()->selectedThreads().isEmpty());
    EXPECT_EQ(search()->openThread()->threadNo, "t5");  // the newest opens
    EXPECT_EQ(panel()->shownItems().size(), 4);

    // Delete with nothing ticked deletes nothing and ends select mode.
    search()->searchSelectModeChange(true);
    const int again = search()->finishedOperations();
    panel()->deleteButton()->tap();
    waitForOperation(again);
    EXPECT_EQ(stored().size(), 4);
    EXPECT_FALSE(search()->selectMode());
}

TEST_F(SearchPageTest, HeaderMenuOffersSelectAndDeleteAllOnlyForSeveralThreads) {
    store("only", 1000, "🍎");
    openSearch();
    panel()->openHeaderMenu();
    EXPECT_EQ(menuLabels(), QStringList{"New Thread"});
    // Its bottom centre 120 left of and 90 below the button's top right.
    EXPECT_EQ(menuOffsetFrom(headerButton()), QPointF(-120, 90));
    PopupService::closeAll(window.get());
    drainEvents();

    store("second", 2000, "🚀");
    settle();
    panel()->openHeaderMenu();
    EXPECT_EQ(menuLabels(), (QStringList{"New Thread", "Select Threads", "Delete all"}));
    // With three rows: 120 left and 160 below.
    EXPECT_EQ(menuOffsetFrom(headerButton()), QPointF(-120, 160));
    const int before = search()->finishedOperations();
    chooseInMenu("Delete all");
    // Nothing left: a new chat starts on the chat page.
    ASSERT_TRUE(waitUntil([&] { return frame()->currentPageIndex() == 1; }));
    settle();
    (void)before;
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(PopupService::routes(window.get()).isEmpty());
}

TEST_F(SearchPageTest, RowMenuDuplicatesAndDeletes) {
    storeFive();
    openSearch();
    SearchItem* t2 = nullptr;
    for (SearchItem* item : panel()->shownItems())
        if (item->thread()->threadNo == "t2") t2 = item;
    ASSERT_NE(t2, nullptr);
    t2->openMenu();
    EXPECT_EQ(menuLabels(), (QStringList{"Open", "Duplicate", "Delete"}));
    // Its bottom centre 112 left of and 125 below the row's menu button's top right.
    QWidget* rowButton = nullptr;
    for (QWidget* w : t2->findChildren<QWidget*>())
        if (w->accessibleName() == "Thread menu") rowButton = w;
    EXPECT_EQ(menuOffsetFrom(rowButton), QPointF(-112, 125));
    int before = search()->finishedOperations();
    chooseInMenu("Duplicate");
    waitForOperation(before);
    // The copy is the newest thread and is opened.
    ASSERT_EQ(stored().size(), 6);
    EXPECT_EQ(panel()->shownItems().size(), 6);
    const ThreadPtr copy = search()->openThread();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->threadNo, "t2");
    EXPECT_EQ(ThreadSearchIndex::selectedTexts(*copy), (QStringList{"Question t2", "Answer t2"}));
    EXPECT_EQ(panel()->shownItems().first()->thread()->threadNo, copy->threadNo);
    EXPECT_TRUE(PopupService::routes(window.get()).isEmpty());

    panel()->shownItems().first()->openMenu();
    before = search()->finishedOperations();
    chooseInMenu("Delete");
    waitForOperation(before);
    EXPECT_FALSE(stored().contains(copy->threadNo));
    EXPECT_EQ(search()->openThread()->threadNo, "t5");
}

TEST_F(SearchPageTest, DeletingTheOnlyThreadStartsANewChatOnTheChatPage) {
    store("only", 1000, "🍎");
    openSearch();
    panel()->shownItems().first()->openMenu();
    chooseInMenu("Delete");
    ASSERT_TRUE(waitUntil([&] { return frame()->currentPageIndex() == 1; }));
    settle();
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(SearchPageTest, HidingThePanelClearsTheSearchAndLeavingThePageClearsEverything) {
    storeFive();
    openSearch();
    // The panel and the chat page's visible part meet at the seam: no column
    // of the window between them, none drawn by both.
    QWidget* holder = search()->chatScreen()->parentWidget();
    const int middle = search()->height() / 2;
    EXPECT_EQ(panel()->geometry(), QRect(0, 0, panel()->width(), search()->height()));
    EXPECT_FALSE(holder->mask().contains(QPoint(panel()->width() - 1, middle)));
    EXPECT_TRUE(holder->mask().contains(QPoint(panel()->width(), middle)));
    type("Answer t4");
    panel()->shownItems().first()->row()->tap();
    drainEvents();
    ASSERT_EQ(search()->openThread()->threadNo, "t4");

    features().changePageIndex(0, 0);  // the search button again hides the panel
    drainEvents();
    EXPECT_EQ(panel(), nullptr);
    EXPECT_TRUE(holder->mask().isEmpty());  // the chat page takes the whole width
    features().changePageIndex(0, 0);       // and shows it again
    drainEvents();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->searchText(), "");
    EXPECT_EQ(panel()->shownItems().size(), 5);
    EXPECT_EQ(search()->openThread()->threadNo, "t4");
    int highlighted = 0;
    for (SearchItem* item : panel()->shownItems()) highlighted += item->row()->isSelected();
    EXPECT_EQ(highlighted, 1);

    search()->searchSelectModeChange(true);
    features().changePageIndex(1, 0);
    settle();
    features().changePageIndex(0, 0);
    settle();
    ASSERT_NE(search(), nullptr);
    EXPECT_EQ(search()->openThread(), nullptr);
    EXPECT_FALSE(search()->selectMode());
}

}  // namespace
}  // namespace orvina::test
