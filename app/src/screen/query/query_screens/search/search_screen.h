#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <bitset>
#include <memory>
#include <optional>

#include "src/components/boxes/type_box.h"
#include "src/model/enums/enums.h"
#include "src/model/orvi_user/orvi_user.h"
#include "src/model/thread/local_threads.h"

class QKeyEvent;
class QScrollArea;
class QVBoxLayout;

namespace orvina {

namespace platform {
class Clock;
}

class ButtonChip;
class ChatScreen;
class ChatSwipableGridViewController;
class HoverlessIconButton;
class ListNavButton;
class MacosTextField;
class OrviUserController;
class PopupRoute;
struct MainWindowParts;
class QueryChatActions;
class QueryChatElementController;
class SearchScreen;
class WindowFeaturesController;

// What the search matches: per thread, the lower-cased "messageContent"
// texts of each item's selected message, made once per thread list so a
// keystroke only scans. Each thread also keeps a set of the pairs of
// neighbouring characters in its texts (hashed into a fixed bit set), so a
// search of two or more characters passes over most threads that cannot
// hold it without reading their texts.
class ThreadSearchIndex {
public:
    ThreadSearchIndex() = default;
    explicit ThreadSearchIndex(const QList<ThreadPtr>& threads);
    // The selected message's "messageContent" text of each item that has one.
    static QStringList selectedTexts(const Thread& thread);
    // Whether the thread at position i of the list has an item whose selected
    // message contains text (already trimmed), both lower-cased.
    bool matches(qsizetype i, const QString& loweredText) const;
    // The positions of the threads that match, in order: of all of them, or
    // only of those among (which must hold every match, as the matches of
    // any part of the text do).
    QList<qsizetype> find(const QString& loweredText, const QList<qsizetype>* among = nullptr) const;
    qsizetype size() const { return _entries.size(); }

private:
    static constexpr int kPairBits = 4096;
    static int pairBit(QChar a, QChar b);
    struct Entry {
        QStringList texts;
        std::bitset<kPairBits> pairs;
    };
    QList<Entry> _entries;
};

// The panel's rows, in list order, that a search text (trimmed) keeps; every
// row for an empty text.
QList<ThreadPtr> searchThreads(const QList<ThreadPtr>& threads, const QString& searchText);

// The scrolling list of a page's side panel around content: transparent over
// the window, with a thin dim scroll bar, in any desktop theme.
QScrollArea* panelScrollList(QWidget* content);

// The thread list's search field (33 high), as the other fields of the
// program are: boxed, a magnifier in front, the line centred.
MacosTextField* panelSearchField(platform::Clock& clock, MacosTextFieldArgs args);

// Every thread of the set, newest activity first (hidden tabs included).
QList<ThreadPtr> sortThreadsByActivity(const LocalThreads& threads);

// One row of the thread list: the thread's emoji, its label, and the row
// menu (normal mode) or a selection mark (select mode).
class SearchItem : public QWidget {
    Q_OBJECT
public:
    SearchItem(SearchScreen* page, ThreadPtr thread, QWidget* parent = nullptr);
    // The row label before the row kit's own cut: the title as one plain
    // line (cut to 17, then "…"), else "New Thread" without items, else the
    // last non-blank text as one plain line, else "Empty Chat".
    static QString processThread(const Thread& thread);

    const ThreadPtr& thread() const { return _thread; }
    ListNavButton* row() const { return _row; }
    HoverlessIconButton* menuButton() const { return _menuButton; }
    // Opens the row menu ("Open", "Duplicate", "Delete").
    PopupRoute* openMenu();

private:
    SearchScreen* _page;
    ThreadPtr _thread;
    ListNavButton* _row = nullptr;
    HoverlessIconButton* _menuButton = nullptr;
    bool _marked = false;
};

// The 260-wide list panel: the search box with the header menu (or "Done"),
// the rows, and in select mode the "Delete" chip. Made anew each time the
// panel is shown, with an empty search and the focus in the field.
class SearchDropMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 260;

    // Its search field is timed on clock, which must outlive the panel.
    SearchDropMenu(platform::Clock& clock, SearchScreen* page, QWidget* parent = nullptr);

    // The search field's change handler: stores the trimmed text and filters.
    void searchPrompts(const QString& text);
    const QString& searchText() const { return _searchText; }
    SearchCategory category() const { return _searchText.isEmpty() ? SearchCategory::all : SearchCategory::search; }
    // Rows made again from the page's threads and state; the filter stays.
    void buildThreadSection();
    // The threads the search keeps, in list order.
    const QList<ThreadPtr>& shownThreads() const { return _shown; }
    // The rows made for the part of that list in view, in list order: a long
    // list makes rows only where it is scrolled to, so a keystroke costs the
    // scan and a screenful of rows.
    QList<SearchItem*> shownItems() const;

    MacosTextField* searchField() const { return _field; }
    ButtonChip* doneButton() const { return _done; }
    ButtonChip* deleteButton() const { return _delete; }
    // Opens the header menu ("New Thread", and with more than one thread
    // "Select Threads" and "Delete all").
    PopupRoute* openHeaderMenu();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter(bool remake);
    // Up and Down move the focus from a result to its neighbour, Home and End
    // to the first and the last; false for other keys and other views.
    bool moveResultFocus(const QKeyEvent& key);
    // Makes the rows in view and drops the others. keep: the list is the
    // same; moved: the list changed, and a row whose thread is still in view
    // moves to its new place; remade: every row is made anew.
    enum class Rows { keep, moved, remade };
    void layoutRows(Rows rows = Rows::keep);
    void dropRow(SearchItem* item);
    // Hides a row that left the view, kept for when its thread comes back
    // (the search text erased again, the list scrolled back).
    void setAside(SearchItem* item);

    SearchScreen* _page;
    QString _searchText;
    MacosTextField* _field = nullptr;
    ButtonChip* _header = nullptr;
    ButtonChip* _done = nullptr;
    ButtonChip* _delete = nullptr;
    QWidget* _bottom = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    QList<ThreadPtr> _shown;
    QMap<qsizetype, SearchItem*> _rows;
    // The rows set aside, by their thread, and oldest first; the oldest go
    // beyond kKeptSpareRows. All go when the rows are remade.
    static constexpr int kKeptSpareRows = 64;
    QHash<const Thread*, SearchItem*> _spare;
    QList<SearchItem*> _spareOrder;
    int _rowHeight = 0;
    bool _layingOut = false;
    ThreadSearchIndex _index;
    // The matches of the texts searched since the index was made, by their
    // lower-cased text: erasing a letter finds them again, and typing one
    // more reads only the threads the shorter text matched.
    QHash<QString, QList<qsizetype>> _found;
};

// Page 0 of the main window: every stored main-window thread in the list
// panel (while the window's search bar is visible) beside the chat page,
// which shows the thread opened from the list. The frame hands it the
// threads again after every change of the store.
class SearchScreen : public QWidget {
    Q_OBJECT
public:
    SearchScreen(const MainWindowParts& parts, const LocalThreads& threads, OrviUserPtr user,
                 QWidget* parent = nullptr);
    ~SearchScreen() override;

    // A new read of the store; the page and panel state stay.
    void setThreads(const LocalThreads& threads, OrviUserPtr user);

    // Opens a thread, or toggles it in select mode; with none (normal mode),
    // opens the newest stored thread or starts a new chat.
    void updateThread(const ThreadPtr& thread);
    // Sets (or, with none, inverts) select mode; leaving it clears the selection.
    void searchSelectModeChange(std::optional<bool> value = std::nullopt);

    // The store operations of the menus; each then opens the newest thread,
    // announces the user record and closes the menu.
    void duplicateThread(const QString& threadNo, QPointer<PopupRoute> menu);
    void deleteThread(const QString& threadNo, QPointer<PopupRoute> menu);
    void deleteAllThreads(QPointer<PopupRoute> menu);
    void deleteSelectedThreads();
    void newThread();

    const QList<ThreadPtr>& threads() const { return _threads; }
    const ThreadPtr& openThread() const { return _openThread; }
    bool selectMode() const { return _selectMode; }
    const QList<ThreadPtr>& selectedThreads() const { return _selectedThreads; }
    bool isSelected(const Thread& thread) const;
    bool isOpen(const Thread& thread) const;
    const OrviUserPtr& user() const { return _user; }
    SearchDropMenu* panel() const { return _panel; }
    ChatScreen* chatScreen() const { return _chat; }
    // The most recent store operation of the page has finished.
    int finishedOperations() const { return _finished; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void followWindow();
    void layoutLayers();
    void refreshPanel();
    void openStoredThread(const ThreadPtr& thread);
    // After a store operation: open the newest, announce, close the menu.
    void afterOperation(QPointer<PopupRoute> menu);

    platform::Clock& _clock;
    QueryChatElementController& _chat_;
    ChatSwipableGridViewController& _attachments;
    WindowFeaturesController& _windowFeatures;
    OrviUserController& _users;
    std::shared_ptr<QueryChatActions> _actions;

    QList<ThreadPtr> _threads;
    OrviUserPtr _user;
    ThreadPtr _openThread;
    bool _selectMode = false;
    QList<ThreadPtr> _selectedThreads;
    int _finished = 0;

    QWidget* _chatHolder = nullptr;
    ChatScreen* _chat = nullptr;
    QPointer<SearchDropMenu> _panel;
};

}  // namespace orvina
