#include "src/screen/query/query_screens/search/search_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/components/layout_pieces.h"
#include "src/components/list/list_rows.h"
#include "src/components/menu/section_menu_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/components/overlay_scroll_bar.h"
#include "src/components/text_cut.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/base/error_guard.h"
#include "src/screen/window_parts.h"
#include "src/components/dialog/failure_notice.h"

namespace orvina {

namespace {

const QString kMessageContent = QStringLiteral("messageContent");
constexpr int kTitleLimit = 17;
constexpr qreal kSearchBoxHeight = 49.5;

// The selected message of an item, if its index points at one.
const MessageModel* selectedMessage(const ThreadItem& item) {
    if (item.selectedMessageIndex < 0 || item.selectedMessageIndex >= item.messages.size()) return nullptr;
    return item.messages.at(item.selectedMessageIndex).get();
}

const QString* selectedText(const ThreadItem& item) {
    const MessageModel* message = selectedMessage(item);
    if (!message) return nullptr;
    return message->messageContents.get(kMessageContent);
}

// The selection mark of select mode: a filled check-mark circle or an empty ring.
class SelectionMark : public QWidget {
public:
    explicit SelectionMark(bool marked, QWidget* parent = nullptr) : QWidget(parent), _marked(marked) {
        setFixedSize(16, 16);
        if (marked) {
            auto* icon = new KitIcon(QStringLiteral("check_circle"), 16, kit::kBright, this);
            icon->move(0, 0);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (_marked) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit::color(kit::kDim), 1.5));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    }

private:
    bool _marked;
};

ListMenuButton* menuRow(const QString& icon, const QString& label, std::function<void()> onTap) {
    return new ListMenuButton(new KitIcon(icon, 16, kit::kBright), label, std::move(onTap));
}

PopupRoute* openMenuAt(QWidget* anchor, QList<QWidget*> rows, QPoint offset, const QString& name,
                       std::function<void()> onClosed = {}) {
    auto* menu = new SectionMenuDialog(std::move(rows));
    menu->setObjectName(name);
    menu->adjustSize();
    PopupPlacement placement;
    placement.target = anchor;
    placement.targetAnchor = Qt::AlignRight | Qt::AlignTop;
    placement.followerAnchor = Qt::AlignHCenter | Qt::AlignBottom;
    placement.offset = offset;
    return PopupService::open(anchor, menu, {.placement = placement, .onClosed = std::move(onClosed)});
}

}  // namespace

// ---- search ----

QStringList ThreadSearchIndex::selectedTexts(const Thread& thread) {
    QStringList out;
    for (const ThreadItemPtr& item : thread.threadItems)
        if (item)
            if (const QString* text = selectedText(*item)) out << *text;
    return out;
}

int ThreadSearchIndex::pairBit(QChar a, QChar b) {
    const quint32 h = (quint32(a.unicode()) * 0x9E3779B1u) ^ (quint32(b.unicode()) * 0x85EBCA77u);
    return int(h >> 20);  // the top 12 bits: 0..4095
}

ThreadSearchIndex::ThreadSearchIndex(const QList<ThreadPtr>& threads) {
    static_assert(kPairBits == 1 << 12);
    _entries.reserve(threads.size());
    for (const ThreadPtr& thread : threads) {
        Entry entry;
        if (thread)
            for (const QString& text : selectedTexts(*thread)) {
                const QString lowered = text.toLower();
                // Pairs within one text only: a match never runs from one text into the next.
                for (qsizetype k = 1; k < lowered.size(); ++k) entry.pairs.set(pairBit(lowered[k - 1], lowered[k]));
                entry.texts << lowered;
            }
        _entries << std::move(entry);
    }
}

bool ThreadSearchIndex::matches(qsizetype i, const QString& loweredText) const {
    if (i < 0 || i >= _entries.size()) return false;
    const Entry& entry = _entries.at(i);
    for (qsizetype k = 1; k < loweredText.size(); ++k)
        if (!entry.pairs.test(pairBit(loweredText[k - 1], loweredText[k]))) return false;
    for (const QString& text : entry.texts)
        if (text.contains(loweredText)) return true;
    return false;
}

QList<qsizetype> ThreadSearchIndex::find(const QString& loweredText, const QList<qsizetype>* among) const {
    QList<qsizetype> out;
    if (among) {
        for (qsizetype i : *among)
            if (matches(i, loweredText)) out << i;
        return out;
    }
    for (qsizetype i = 0; i < _entries.size(); ++i)
        if (matches(i, loweredText)) out << i;
    return out;
}

QList<ThreadPtr> searchThreads(const QList<ThreadPtr>& threads, const QString& searchText) {
    const QString trimmed = searchText.trimmed();
    if (trimmed.isEmpty()) return threads;
    QList<ThreadPtr> out;
    for (qsizetype i : ThreadSearchIndex(threads).find(trimmed.toLower())) out << threads.at(i);
    return out;
}

QList<ThreadPtr> sortThreadsByActivity(const LocalThreads& threads) {
    QList<ThreadPtr> out;
    for (const auto& entry : threads.threads)
        if (entry.second) out << entry.second;
    std::stable_sort(out.begin(), out.end(),
                     [](const ThreadPtr& a, const ThreadPtr& b) { return a->lastActivityTime > b->lastActivityTime; });
    return out;
}

QScrollArea* panelScrollList(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // No style sheet on the area: it would take every row widget through the
    // style-sheet style. The overlay bar carries its own.
    useOverlayScrollBar(scroll);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget switches it on
    return scroll;
}

MacosTextField* panelSearchField(platform::Clock& clock, MacosTextFieldArgs args) {
    args.decoration =
        FieldDecoration::box(DynamicColor::plain(kit::kFaint), DynamicColor::plain(kit::kLight), kit::kRowRadius);
    args.padding = QMargins(0, 4, 8, 4);
    args.prefixIcon = QStringLiteral("magnifier");
    args.verticalAlignment = Qt::AlignVCenter;
    args.maxLines = 1;
    auto* field = new MacosTextField(clock, std::move(args));
    field->setFixedHeight(33);
    return field;
}

// ---- row ----

QString SearchItem::processThread(const Thread& thread) {
    // Titles and texts are Markdown, often over several lines: a row shows
    // them as one plain line.
    if (thread.threadTitle != QLatin1String("New Chat")) {
        const QString title = oneLinePlainText(thread.threadTitle);
        if (!title.isEmpty()) return elideUtf16(title, kTitleLimit);
    }
    if (thread.threadItems.isEmpty()) return QStringLiteral("New Thread");
    QString label;
    for (const ThreadItemPtr& item : thread.threadItems) {
        if (!item) continue;
        const QString* text = selectedText(*item);
        if (!text || text->trimmed().isEmpty()) continue;
        const QString plain = oneLinePlainText(*text);
        if (!plain.isEmpty()) label = plain;
    }
    return label.isEmpty() ? QStringLiteral("Empty Chat") : label;
}

SearchItem::SearchItem(SearchScreen* page, ThreadPtr thread, QWidget* parent)
    : QWidget(parent), _page(page), _thread(std::move(thread)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* emoji = makeKitLabel(_thread->threadEmoji, kit::TextRole::row);
    QWidget* trailing = nullptr;
    if (_page->selectMode()) {
        _marked = _page->isSelected(*_thread);
        trailing = new SelectionMark(_marked);
    } else {
        _menuButton = new HoverlessIconButton([this] { openMenu(); },
                                              new KitIcon(QStringLiteral("dots_horizontal"), 16, kit::kBright),
                                              new KitIcon(QStringLiteral("dots_horizontal"), 16, kit::kDim));
        _menuButton->setAccessibleName(QStringLiteral("Thread menu"));
    }
    const ThreadPtr t = _thread;
    _row = new ListNavButton(
        emoji, processThread(*_thread), [page, t] { page->updateThread(t); }, _page->isOpen(*_thread), _menuButton,
        trailing);
    layout->addWidget(_row);
}

PopupRoute* SearchItem::openMenu() {
    QWidget* anchor = _menuButton ? static_cast<QWidget*>(_menuButton) : _row;
    const ThreadPtr thread = _thread;
    QPointer<SearchScreen> page = _page;
    auto route = std::make_shared<QPointer<PopupRoute>>();
    QList<QWidget*> rows;
    rows << menuRow(QStringLiteral("arrow_right"), QStringLiteral("Open"), [page, thread, route] {
        if (!page) return;
        page->updateThread(thread);
        if (*route) (*route)->dismiss();
    });
    rows << menuRow(QStringLiteral("copy"), QStringLiteral("Duplicate"), [page, thread, route] {
        if (page) page->duplicateThread(thread->threadNo, *route);
    });
    rows << menuRow(QStringLiteral("bin"), QStringLiteral("Delete"), [page, thread, route] {
        if (page) page->deleteThread(thread->threadNo, *route);
    });
    *route = openMenuAt(anchor, rows, QPoint(-112, 125), QStringLiteral("SearchRowMenu"));
    return *route;
}

// ---- panel ----

SearchDropMenu::SearchDropMenu(platform::Clock& clock, SearchScreen* page, QWidget* parent)
    : QWidget(parent), _page(page) {
    setObjectName(QStringLiteral("SearchDropMenu"));
    setFixedWidth(kPanelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* box = new QWidget;
    box->setFixedHeight(qCeil(kSearchBoxHeight));
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    _field = panelSearchField(clock, {.placeholder = QStringLiteral(" Search..."),
                                      .autofocus = true,
                                      .onChanged = [this](const QString& text) { searchPrompts(text); },
                                      .inputFormatters = {formatters::denyDoubleBlank()}});
    _field->setObjectName(QStringLiteral("ThreadSearchField"));
    _field->setFieldName(QStringLiteral("Search threads"));
    boxLayout->addWidget(_field, 1);
    _header = new ButtonChip({.onTap = [this] { openHeaderMenu(); },
                              .leadingIcon = new KitIcon(QStringLiteral("dots_horizontal"), 16, kit::kDim),
                              .theme = ButtonChipTheme::ghost});
    _header->setAccessibleName(QStringLiteral("Thread list menu"));
    _done = new ButtonChip({.onTap = [this] { _page->searchSelectModeChange(false); },
                            .label = QStringLiteral("Done"),
                            .theme = ButtonChipTheme::ghost});
    boxLayout->addWidget(_header);
    boxLayout->addWidget(_done);
    layout->addWidget(box);
    layout->addWidget(new LineWidget);

    _column = new QWidget;
    _scroll = panelScrollList(_column);
    // A Tab stop of its own (the arrow keys scroll it), named for the reader.
    _scroll->setAccessibleName(QStringLiteral("Threads"));
    layout->addWidget(_scroll, 1);
    _column->installEventFilter(this);
    _scroll->viewport()->installEventFilter(this);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutRows(); });

    _bottom = new QWidget;
    auto* bottomLayout = new QVBoxLayout(_bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 8);
    bottomLayout->addWidget(new LineWidget);
    auto* deleteRow = new QHBoxLayout;
    deleteRow->setContentsMargins(8, 8, 8, 0);
    deleteRow->addStretch(1);
    _delete = new ButtonChip({.onTap = [this] { _page->deleteSelectedThreads(); },
                              .label = QStringLiteral("Delete"),
                              .theme = ButtonChipTheme::light});
    deleteRow->addWidget(_delete);
    bottomLayout->addLayout(deleteRow);
    layout->addWidget(_bottom);

    buildThreadSection();
}

void SearchDropMenu::buildThreadSection() {
    const bool select = _page->selectMode();
    _header->setVisible(!select);
    _done->setVisible(select);
    _bottom->setVisible(select);
    _index = ThreadSearchIndex(_page->threads());
    _found.clear();
    applyFilter(true);
}

void SearchDropMenu::searchPrompts(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed == _searchText) return;
    _searchText = trimmed;
    applyFilter(false);
}

void SearchDropMenu::applyFilter(bool remake) {
    const QList<ThreadPtr>& threads = _page->threads();
    _shown.clear();
    if (_searchText.isEmpty()) {
        _shown = threads;
    } else {
        const QString lowered = _searchText.toLower();
        auto found = _found.constFind(lowered);
        if (found == _found.cend()) {
            // The fewest matches of a text searched before that is part of this one hold all of this one's.
            const QList<qsizetype>* among = nullptr;
            for (auto it = _found.cbegin(); it != _found.cend(); ++it)
                if ((!among || it->size() < among->size()) && lowered.contains(it.key())) among = &it.value();
            QList<qsizetype> matches = _index.find(lowered, among);
            if (_found.size() >= 64) _found.clear();
            found = _found.insert(lowered, std::move(matches));
        }
        for (qsizetype i : *found) _shown << threads.at(i);
    }
    layoutRows(remake ? Rows::remade : Rows::moved);
}

void SearchDropMenu::dropRow(SearchItem* item) {
    // Later: this may run inside the row's own tap.
    item->hide();
    item->deleteLater();
}

void SearchDropMenu::setAside(SearchItem* item) {
    item->hide();
    _spare.insert(item->thread().get(), item);
    _spareOrder << item;
    if (_spareOrder.size() > kKeptSpareRows) {
        SearchItem* oldest = _spareOrder.takeFirst();
        _spare.remove(oldest->thread().get());
        dropRow(oldest);
    }
}

void SearchDropMenu::layoutRows(Rows rows) {
    constexpr int pad = 4;
    // Sizing the column below can resize it at once, which calls here again.
    if (_layingOut) return;
    const QScopedValueRollback<bool> layingOut(_layingOut, true);
    // The rows of a changed list, by their thread, until they find their place again.
    QHash<const Thread*, SearchItem*> moving;
    if (rows == Rows::remade) {
        for (SearchItem* item : std::as_const(_rows)) dropRow(item);
        for (SearchItem* item : std::as_const(_spareOrder)) dropRow(item);
        _spare.clear();
        _spareOrder.clear();
    } else if (rows == Rows::moved) {
        for (SearchItem* item : std::as_const(_rows)) moving.insert(item->thread().get(), item);
    }
    if (rows != Rows::keep) _rows.clear();
    if (_rowHeight == 0 && !_shown.isEmpty()) {
        auto* probe = new SearchItem(_page, _shown.first(), _column);
        _rowHeight = qMax(1, probe->sizeHint().height());
        dropRow(probe);
    }
    const qsizetype n = _shown.size();
    _column->setFixedHeight(2 * pad + int(n) * _rowHeight);
    const auto dropUnplaced = [&] {
        for (SearchItem* item : std::as_const(moving)) setAside(item);
    };
    if (n == 0) {
        dropUnplaced();
        return;
    }
    const int top = _scroll->verticalScrollBar()->value();
    const int bottom = top + qMax(_scroll->viewport()->height(), 1);
    const qsizetype first = qMax<qsizetype>(0, (top - pad) / _rowHeight - 2);
    const qsizetype last = qMin<qsizetype>(n - 1, (bottom - pad) / _rowHeight + 2);
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (it.key() < first || it.key() > last) {
            setAside(it.value());
            it = _rows.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype i = first; i <= last; ++i) {
        SearchItem*& item = _rows[i];
        if (!item) item = moving.take(_shown.at(i).get());
        if (!item && (item = _spare.take(_shown.at(i).get()))) {
            _spareOrder.removeOne(item);
            item->show();
        }
        if (!item) {
            item = new SearchItem(_page, _shown.at(i), _column);
            item->show();
        }
        item->setGeometry(0, pad + int(i) * _rowHeight, _column->width(), _rowHeight);
    }
    dropUnplaced();
}

bool SearchDropMenu::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == _column || watched == _scroll->viewport()) && event->type() == QEvent::Resize) layoutRows();
    // A result's arrow and Home/End keys reach the column the rows lie in.
    if (watched == _column && event->type() == QEvent::KeyPress &&
        moveResultFocus(*static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool SearchDropMenu::moveResultFocus(const QKeyEvent& key) {
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || _rowHeight == 0) return false;
    QWidget* focus = QApplication::focusWidget();
    auto* item = focus ? qobject_cast<SearchItem*>(focus->parentWidget()) : nullptr;
    if (!item || item->row() != focus || item->parentWidget() != _column) return false;
    const qsizetype from = _rows.key(item, -1);
    if (from < 0) return false;
    const qsizetype last = _shown.size() - 1;
    qsizetype to = from;
    switch (key.key()) {
    case Qt::Key_Up: to = qMax<qsizetype>(0, from - 1); break;
    case Qt::Key_Down: to = qMin(last, from + 1); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    default: return false;
    }
    if (to != from) {
        // The row comes into view (and so is made), then takes the focus. The
        // list holds the focus meanwhile: a focused row that scrolls away is
        // set aside, and the toolkit would hand the focus on, revealing
        // whatever got it.
        _scroll->setFocus(Qt::OtherFocusReason);
        constexpr int pad = 4;
        QScrollBar* bar = _scroll->verticalScrollBar();
        const int top = pad + int(to) * _rowHeight;
        const int height = _scroll->viewport()->height();
        if (top - pad < bar->value())
            bar->setValue(top - pad);
        else if (top + _rowHeight + pad > bar->value() + height)
            bar->setValue(top + _rowHeight + pad - height);
        layoutRows();
        if (SearchItem* target = _rows.value(to)) target->row()->setFocus(Qt::ShortcutFocusReason);
    }
    return true;
}

QList<SearchItem*> SearchDropMenu::shownItems() const { return _rows.values(); }

PopupRoute* SearchDropMenu::openHeaderMenu() {
    buildThreadSection();
    QPointer<SearchScreen> page = _page;
    QPointer<SearchDropMenu> self = this;
    const bool several = _page->threads().size() > 1;
    auto route = std::make_shared<QPointer<PopupRoute>>();
    QList<QWidget*> rows;
    rows << menuRow(QStringLiteral("plus"), QStringLiteral("New Thread"), [page, route] {
        if (*route) (*route)->dismiss();
        if (page) page->newThread();
    });
    if (several) {
        rows << menuRow(QStringLiteral("check_circle"), QStringLiteral("Select Threads"), [page, route] {
            if (page) page->searchSelectModeChange(!page->selectMode());
            if (*route) (*route)->dismiss();
        });
        rows << menuRow(QStringLiteral("bin"), QStringLiteral("Delete all"), [page, route] {
            if (page) page->deleteAllThreads(*route);
        });
    }
    *route = openMenuAt(_header, rows, several ? QPoint(-120, 160) : QPoint(-120, 90),
                        QStringLiteral("SearchHeaderMenu"), [self] {
                            if (self) self->buildThreadSection();
                        });
    return *route;
}

void SearchDropMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kit::color(kit::kFaint));
    p.fillRect(QRect(width() - 1, 0, 1, height()), kit::color(kit::kFaint));
}

// ---- page ----

SearchScreen::SearchScreen(const MainWindowParts& parts, const LocalThreads& threads, OrviUserPtr user, QWidget* parent)
    : QWidget(parent),
      _clock(parts.clock),
      _chat_(*parts.queryChat),
      _attachments(*parts.swipable),
      _windowFeatures(*parts.windowFeatures),
      _users(*parts.users),
      _actions(parts.queryChatActions),
      _threads(sortThreadsByActivity(threads)),
      _user(std::move(user)) {
    setObjectName(QStringLiteral("SearchScreen"));
    _chatHolder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(_chatHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    _chat = new ChatScreen(parts, _user);
    holderLayout->addWidget(_chat);
    _windowFeatures.listen(this, [this] { followWindow(); });
    followWindow();
}

SearchScreen::~SearchScreen() = default;

void SearchScreen::setThreads(const LocalThreads& threads, OrviUserPtr user) {
    _threads = sortThreadsByActivity(threads);
    _user = std::move(user);
    _chat->setUser(_user);
    refreshPanel();
}

bool SearchScreen::isSelected(const Thread& thread) const {
    return std::any_of(_selectedThreads.begin(), _selectedThreads.end(),
                       [&](const ThreadPtr& t) { return t->threadNo == thread.threadNo; });
}

bool SearchScreen::isOpen(const Thread& thread) const {
    return _openThread && _openThread->threadNo == thread.threadNo;
}

void SearchScreen::updateThread(const ThreadPtr& thread) {
    if (thread) {
        if (_selectMode) {
            if (isSelected(*thread)) {
                _selectedThreads.removeIf([&](const ThreadPtr& t) { return t->threadNo == thread->threadNo; });
            } else {
                _selectedThreads << thread;
            }
            refreshPanel();
            return;
        }
        openStoredThread(thread);
        return;
    }
    if (_selectMode) return;
    QPointer<SearchScreen> self = this;
    runDetached([](QPointer<SearchScreen> self) -> QCoro::Task<> {
        ThreadPtr newest;
        try {
            newest = co_await self->_actions->getFirstThreadFromQueryThreads();
        } catch (...) {
            newest = nullptr;
        }
        if (!self) co_return;
        if (newest) {
            self->openStoredThread(newest);
        } else {
            self->newThread();
        }
    }(self));
}

void SearchScreen::openStoredThread(const ThreadPtr& thread) {
    _chat_.changeQueryThreadElement(thread);
    _attachments.updateTargetThreadNo(thread->threadNo);
    _openThread = thread;
    refreshPanel();
}

void SearchScreen::newThread() { _actions->addNewChat(_users.getAiCreativity(), _users.getAiModel()); }

void SearchScreen::searchSelectModeChange(std::optional<bool> value) {
    _selectMode = value.value_or(!_selectMode);
    if (!_selectMode) _selectedThreads.clear();
    refreshPanel();
}

void SearchScreen::afterOperation(QPointer<PopupRoute> menu) {
    // Starting a new chat switches to the chat page, which discards this one.
    QPointer<SearchScreen> self = this;
    OrviUserController& users = _users;
    updateThread(nullptr);
    users.notify();
    if (menu) menu->dismiss();
    if (self) ++self->_finished;
}

void SearchScreen::duplicateThread(const QString& threadNo, QPointer<PopupRoute> menu) {
    runDetached([](QPointer<SearchScreen> self, QString no, QPointer<PopupRoute> menu) -> QCoro::Task<> {
        try {
            co_await self->_actions->duplicateTargetThread(ThreadNo(no));
        } catch (...) {
            tellUserOfFailure(QStringLiteral("The chat was not duplicated"), std::current_exception());
        }
        if (self) self->afterOperation(menu);
    }(this, threadNo, menu));
}

void SearchScreen::deleteThread(const QString& threadNo, QPointer<PopupRoute> menu) {
    runDetached([](QPointer<SearchScreen> self, QString no, QPointer<PopupRoute> menu) -> QCoro::Task<> {
        try {
            co_await self->_actions->deleteTargetQueryThread(ThreadNo(no));
        } catch (...) {
            tellUserOfFailure(QStringLiteral("The chat was not deleted"), std::current_exception());
        }
        if (self) self->afterOperation(menu);
    }(this, threadNo, menu));
}

void SearchScreen::deleteAllThreads(QPointer<PopupRoute> menu) {
    runDetached([](QPointer<SearchScreen> self, QPointer<PopupRoute> menu) -> QCoro::Task<> {
        try {
            co_await self->_actions->deleteAllQueryThreads();
        } catch (...) {
            tellUserOfFailure(QStringLiteral("The chats were not deleted"), std::current_exception());
        }
        if (self) self->afterOperation(menu);
    }(this, menu));
}

void SearchScreen::deleteSelectedThreads() {
    runDetached([](QPointer<SearchScreen> self, QList<ThreadPtr> threads) -> QCoro::Task<> {
        try {
            co_await self->_actions->deleteSelectedThreadsFromQueryThreads(threads);
        } catch (...) {
            tellUserOfFailure(QStringLiteral("The chats were not deleted"), std::current_exception());
        }
        if (!self) co_return;
        self->searchSelectModeChange(false);
        self->afterOperation(nullptr);
    }(this, _selectedThreads));
}

void SearchScreen::followWindow() {
    const bool visible = _windowFeatures.windowFeatures.indexModel->isSearchBarVisible;
    if (visible && !_panel) {
        _panel = new SearchDropMenu(_clock, this, this);
        _panel->show();
        _panel->raise();
        _panel->searchField()->requestFocus();
    } else if (!visible && _panel) {
        // A hidden panel is dropped with its search text.
        delete _panel.data();
    }
    layoutLayers();
}

void SearchScreen::refreshPanel() {
    if (_panel) _panel->buildThreadSection();
}

void SearchScreen::layoutLayers() {
    _chatHolder->setGeometry(rect());
    if (_panel) {
        _panel->setGeometry(0, 0, SearchDropMenu::kPanelWidth, height());
        _chatHolder->setMask(QRegion(ChatScreenClipper{}.getClip(size()).toFillPolygon().toPolygon()));
    } else {
        _chatHolder->clearMask();
    }
}

void SearchScreen::resizeEvent(QResizeEvent*) { layoutLayers(); }

}  // namespace orvina
