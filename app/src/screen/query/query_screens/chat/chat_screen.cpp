#include "src/screen/query/query_screens/chat/chat_screen.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/core/clock.h"
#include "platform/core/console.h"
#include "platform/core/memory.h"
#include "src/model/clipboard/clipboard_controller.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/elided_label.h"
#include "src/components/kit_icon.h"
#include "src/components/kit_view.h"
#include "src/components/layout_pieces.h"
#include "src/components/list/list_rows.h"
#include "src/components/markdown/markdown_view.h"
#include "src/components/menu/section_menu_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/components/text_cut.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/new_chat_settings.h"
#include "src/screen/query/query_screens/chat/chat_swipable_grid_view.h"
#include "src/screen/query/query_screens/chat/chat_text_field.h"
#include "src/screen/query/query_screens/chat/messages/bubble_pieces.h"
#include "src/screen/query/query_screens/chat/messages/message_widget.h"
#include "src/screen/query/query_screens/chat/thread_settings_area.h"
#include "src/services/files/image_file_reader.h"
#include "src/services/query_threads_operations.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/screen/query/query_screens/chat/ask_ai_prompt_list.h"
#include "src/base/error_guard.h"
#include "src/utils/hotkeys/hotkey_operations.h"
#include "src/components/overlay_scroll_bar.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/screen/window_parts.h"

namespace orvina {

namespace {

QPainterPath pageMinusHole(QSizeF size, const QRectF& hole) {
    QPainterPath page;
    page.addRect(QRectF(QPointF(0, 0), size));
    QPainterPath cut;
    cut.addRoundedRect(hole, 9, 9);
    return page.subtracted(cut);
}

// A refused drop's notice: amber, a warning about a file, not an error of Orvina's.
constexpr QRgb kAttachmentNoticeColor = 0xFFF2B84B;

const QStringList kAcceptedImageEndings = {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                           QStringLiteral(".gif"), QStringLiteral(".webp")};

// The list's reverse offset: 0 at the newest end (the bottom).
int reverseOffset(const QScrollBar* bar) { return bar->maximum() - bar->value(); }

}  // namespace

QPainterPath PromptMenuOffsetClipper::getClip(QSizeF size) {
    return pageMinusHole(size, QRectF(size.width() - 271, size.height() - 367, 260, 308));
}

QPainterPath AskAiOffsetClipper::getClip(QSizeF size) {
    return pageMinusHole(size, QRectF(244, size.height() - 305, 260, 228));
}

QPainterPath ChatScreenClipper::getClip(QSizeF size) const {
    const qreal w = size.width(), h = size.height();
    QPainterPath path(QPointF(panelWidth + radius, 0));
    path.lineTo(w, 0);
    path.lineTo(w, h);
    path.lineTo(panelWidth - radius, h);
    // Counter-clockwise quarter arcs about (panelWidth - radius, h - radius) and (panelWidth - radius, radius).
    path.arcTo(QRectF(panelWidth - 2 * radius, h - 2 * radius, 2 * radius, 2 * radius), 270, 90);
    path.lineTo(panelWidth, radius);
    path.arcTo(QRectF(panelWidth - 2 * radius, 0, 2 * radius, 2 * radius), 0, 90);
    path.closeSubpath();
    return path;
}

bool isAcceptedImageDrop(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return false;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) return false;
        const QString path = url.toLocalFile();
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        bool ok = false;
        for (const QString& ending : kAcceptedImageEndings) ok = ok || name.endsWith(ending, Qt::CaseSensitive);
        if (!ok) return false;
    }
    return true;
}

ChatScreen::ChatScreen(const MainWindowParts& parts, OrviUserPtr user, QWidget* parent)
    : QWidget(parent),
      _parts(parts),
      _rowContext(messageRowContext(parts)),
      _user(std::move(user)),
      _chat(*parts.queryChat),
      _windowFeatures(*parts.windowFeatures),
      _attachments(*parts.swipable),
      _clipboard(*parts.clipboard),
      _askAi(*parts.askAi),
      _actions(parts.queryChatActions) {
    setObjectName(QStringLiteral("ChatScreen"));
    setAcceptDrops(true);

    _notice = new TooltipWidget(QStringLiteral("Copied to Clipboard"), false, this);

    _column = new QWidget(this);
    _column->setObjectName(QStringLiteral("ChatColumn"));
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, kTitleBarHeight, 0, 0);
    column->setSpacing(0);

    _body = new QStackedWidget;
    _newChatBody = new QWidget;
    auto* greeting = new QVBoxLayout(_newChatBody);
    greeting->setContentsMargins(12, 32, 12, 8);
    greeting->setSpacing(0);
    auto* hello = new QLabel(QStringLiteral("How can I assist you?"));
    hello->setFont(kit::font(kit::FontFace::sfpro600, 26));
    hello->setStyleSheet(kit::textColorSheet(kit::kBright));
    hello->setAlignment(Qt::AlignCenter);
    greeting->addWidget(hello);
    greeting->addSpacing(8);
    auto* subline =
        makeKitLabel(QStringLiteral("Use the following sample prompts or start a new one"), kit::TextRole::dimBody);
    subline->setAlignment(Qt::AlignCenter);
    greeting->addWidget(subline);
    greeting->addStretch(1);
    _starterLayout = new QVBoxLayout;
    _starterLayout->setSpacing(4);
    greeting->addLayout(_starterLayout);
    _body->addWidget(_newChatBody);

    _list = new QScrollArea;
    // What it holds takes the focus, and the list scrolls to it.
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setObjectName(QStringLiteral("MessageList"));
    _list->setWidgetResizable(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->viewport()->setAutoFillBackground(false);
    auto* listContent = new QWidget;
    _listContent = listContent;
    _rowHosts = new QVBoxLayout(listContent);
    _rowHosts->setContentsMargins(0, 0, 0, 0);
    _rowHosts->setSpacing(0);
    _list->setWidget(listContent);
    listContent->setAutoFillBackground(false);  // setWidget turned it on
    _list->viewport()->setAutoFillBackground(false);
    // No style sheet on the list: it would take every row widget through the
    // style-sheet style. The overlay bar carries its own.
    useOverlayScrollBar(_list);
    _list->viewport()->installEventFilter(this);
    // The list follows the conversation while the reader is at its newest
    // end: new rows and a growing answer keep the end in view. A reader who
    // scrolled up is left where they are until they come back to the end.
    // Rows of a long thread are built as they come near the visible area;
    // one that grows or shrinks from its placeholder's height above the
    // reader moves the list with it, so what they read stays put.
    QScrollBar* listBar = _list->verticalScrollBar();
    connect(listBar, &QScrollBar::valueChanged, this, [this, listBar](int value) {
        _followNewest = value >= listBar->maximum() - kFollowSlack;
        noteScrollAnchor();
        buildRowsInView();
        showOlderTurnsNearTop();
    });
    // While the user holds a drag selection in the list it stands still, so
    // the growing answer does not pull later text under the pointer.
    connect(listBar, &QScrollBar::rangeChanged, this, [this, listBar](int, int maximum) {
        if (_followNewest && !selectionHeldInList())
            listBar->setValue(maximum);
        else
            keepScrollAnchor();
        buildRowsInView();
        showOlderTurnsNearTop();
    });
    _afterFirstFrame = new QTimer(this);
    _afterFirstFrame->setSingleShot(true);
    _afterFirstFrame->setInterval(0);
    connect(_afterFirstFrame, &QTimer::timeout, this, [this] {
        _firstFramePending = false;
        buildRowsInView();
    });
    _body->addWidget(_list);
    column->addWidget(_body, 1);

    _strip = new ChatSwipableGridView(parts.clock, *parts.queryChat, *parts.swipable,
                                      [this] { updateFocusToMessageEdit(); });
    column->addWidget(_strip);
    _attachmentNotice = new QLabel;
    _attachmentNotice->setObjectName(QStringLiteral("AttachmentNotice"));
    applyTextRole(_attachmentNotice, kit::TextRole::small);
    _attachmentNotice->setStyleSheet(kit::textColorSheet(kAttachmentNoticeColor));
    _attachmentNotice->setTextFormat(Qt::PlainText);
    _attachmentNotice->setWordWrap(true);
    _attachmentNotice->setContentsMargins(12, 3, 12, 3);
    _attachmentNotice->hide();
    column->addWidget(_attachmentNotice);
    _input = new ChatTextField(parts, this);
    column->addWidget(_input);
    _column->installEventFilter(this);

    _titleBar = new QWidget(this);
    _titleBar->setObjectName(QStringLiteral("ChatTitleBar"));
    auto* bar = new QHBoxLayout(_titleBar);
    bar->setContentsMargins(16, 0, 12, 1);
    _title = new ElidedLabel(kit::TextRole::panelTitleBright);
    bar->addWidget(_title, 1);
    _threeDot = new ButtonChip({.onTap = [this] { threadSettingsThreeDotButton(); },
                                .leadingIcon = new KitIcon(QStringLiteral("dots_horizontal"), 16, kit::kDim),
                                .theme = ButtonChipTheme::ghost});
    _threeDot->setAccessibleName(QStringLiteral("Thread menu"));
    bar->addWidget(_threeDot);
    auto* line = new LineWidget(0, kit::kFaint, _titleBar);
    line->setObjectName(QStringLiteral("ChatTitleLine"));

    _chat.listen(this, [this] { update(); });
    _windowFeatures.listen(this, [this] { update(); });
    _attachments.listen(this, [this] { update(); });
    _clipboard.listen(this, [this] { clipboardListener(); });
    // Recording starts and stops move the focus (into the field or out of it).
    parts.recorder->listen(this, [this] { chatTextFieldFocusManuel(); });
    _askAi.listen(this, [this] {
        updateClip();
        chatTextFieldFocusManuel();
    });
    // The prompt list opens in this page's window.
    QPointer<ChatScreen> self(this);
    *parts.askAiMenu =
        AskAiMenuHost{[self]() -> QWidget* { return self ? self->window() : nullptr; },
                      // Through the page, so the root's slot owns none of what the list uses
                      // (the chat actions own the slot); the page empties the slot as it goes.
                      [self](const QList<PromptModel>& prompts, bool showSendRow) -> QWidget* {
                          if (!self) return nullptr;
                          const MainWindowParts& p = self->_parts;
                          return new AskAiPromptList(p.clock, *p.askAi, p.host, p.queryChatActions, p.hotkeyOperations,
                                                     prompts, showSendRow);
                      },
                      this};
    // The chat page's Ctrl+1 ... Ctrl+9 (they last until the next refresh).
    runDetached(_parts.hotkeyOperations->chatScreenInAppHotkeys());
    update();
}

ChatScreen::~ChatScreen() {
    stopScrolling();
    // Nothing reaches this page any more; then the pop-ups it opened close
    // (the menu, the drop overlay, the prompt list live in the window).
    for (QObject* controller :
         std::initializer_list<QObject*>{&_chat, &_windowFeatures, &_attachments, &_clipboard, &_askAi})
        QObject::disconnect(controller, nullptr, this, nullptr);
    if (_menu) _menu->dismiss();
    if (_dropOverlay) _dropOverlay->dismiss();
    if (_askAi.getIsAskAiWindowActive()) _parts.askAiMenu->closeTopmostPopup();
    if (_parts.askAiMenu->page == this) *_parts.askAiMenu = AskAiMenuHost{};
}

void ChatScreen::setUser(OrviUserPtr user) {
    _user = std::move(user);
    if (_settingsPanel) _settingsPanel->setUser(_user);
}

QString ChatScreen::titleText() const { return _title->fullText(); }

bool ChatScreen::isNewChatBodyShown() const { return _body->currentWidget() == _newChatBody; }

void ChatScreen::update() {
    chatTextFieldFocusLifeCycle();
    updateTitle();
    updateSettingsPanel();
    updateBody();
    _strip->update();
    _input->update();
    _notice->setNoticeVisible(_windowFeatures.isCopiedSnackbarVisible);
    updateClip();
    layoutLayers();
}

void ChatScreen::updateTitle() {
    const auto element = _chat.queryChatElement();
    const ThreadPtr thread = element ? element->thread : nullptr;
    // A generated title may hold Markdown and line breaks: the header shows
    // it as one plain line, cut to the bar's width.
    QString title = thread ? oneLinePlainText(thread->threadTitle) : QString();
    if (title.isEmpty())
        title =
            thread && !thread->threadItems.isEmpty() ? QStringLiteral("Unnamed Thread") : QStringLiteral(" New Thread");
    _title->setFullText(title);
}

void ChatScreen::updateBody() {
    const auto element = _chat.queryChatElement();
    const ThreadPtr thread = element ? element->thread : nullptr;
    const bool empty = !thread || thread->threadItems.isEmpty();
    if (!empty) {
        _body->setCurrentWidget(_list);
        updateRows();
        return;
    }
    _body->setCurrentWidget(_newChatBody);
    // Starters: when the panel is closed and the input is short at this build.
    const bool showStarters = !_windowFeatures.windowFeatures.indexModel->isThreadSettingsVisible &&
                              _chat.chatTextController().text().size() < kStarterTextLimit;
    const StarterElements& starters = _chat.getStarterElements();
    const QStringList questions = {starters.firstElement.text, starters.secondElement.text, starters.thirdElement.text};
    if (_starterChips.isEmpty()) {
        for (int i = 0; i < 3; ++i) {
            auto* chip = new ButtonChip({.onTap =
                                             [this, i] {
                                                 const StarterElements& s = _chat.getStarterElements();
                                                 const QString q = i == 0   ? s.firstElement.text
                                                                   : i == 1 ? s.secondElement.text
                                                                            : s.thirdElement.text;
                                                 _chat.chatTextController().setText(q);
                                                 runDetached(_actions->sendAssistantMessageToQueryChat(false));
                                             },
                                         .label = QString(),
                                         .theme = ButtonChipTheme::ghost});
            _starterLayout->addWidget(chip, 0, Qt::AlignHCenter);
            _starterChips << chip;
        }
    }
    for (int i = 0; i < 3; ++i) {
        _starterChips[i]->setLabel(questions[i]);
        _starterChips[i]->setVisible(showStarters);
    }
}

ChatScreen::RowShape ChatScreen::RowShape::of(const ThreadItemPtr& item, bool isLast) {
    RowShape shape;
    shape.item = item.get();
    shape.isLast = isLast;
    if (!item) return shape;
    shape.selected = item->selectedMessageIndex;
    shape.messageCount = item->messages.size();
    if (!item->messages.isEmpty()) {
        const MessageModelPtr& m =
            item->messages.at(qBound<qsizetype>(0, item->selectedMessageIndex, item->messages.size() - 1));
        shape.message = m.get();
        if (m) {
            shape.type = int(m->messageType);
            for (const auto& entry : m->messageContents) shape.contents.append({entry.first, entry.second});
        }
    }
    return shape;
}

bool ChatScreen::RowShape::operator==(const RowShape& other) const {
    const auto same = [](const QString& a, const QString& b) {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    };
    if (item != other.item || message != other.message || selected != other.selected ||
        messageCount != other.messageCount || type != other.type || isLast != other.isLast ||
        contents.size() != other.contents.size())
        return false;
    for (qsizetype i = 0; i < contents.size(); ++i)
        if (!same(contents[i].first, other.contents[i].first) || !same(contents[i].second, other.contents[i].second))
            return false;
    return true;
}

ChatScreen::RowSet& ChatScreen::rowSetFor(const QString& threadNo) {
    _rowSetOrder.removeAll(threadNo);
    _rowSetOrder.prepend(threadNo);
    auto it = _rowSets.find(threadNo);
    if (it != _rowSets.end()) return *it;
    // The rows of the least recently shown thread go when too many are kept.
    while (_rowSetOrder.size() > kKeptThreadRows) {
        const QString oldest = _rowSetOrder.takeLast();
        // Deleted after this update, so the switch shows first.
        const RowSet goneSet = _rowSets.take(oldest);
        for (MessageWidget* row : goneSet.rows) _rowShapes.remove(row);
        QWidget* gone = goneSet.host;
        if (gone == _activeHost) _activeHost = nullptr;
        gone->hide();
        gone->deleteLater();
    }
    RowSet set;
    // Built hidden and outside the list's layout; updateRows puts it in.
    set.host = new QWidget(_listContent);
    set.host->hide();
    set.layout = new QVBoxLayout(set.host);
    set.layout->setContentsMargins(12, 0, 12, 0);  // rows are inset 12 on both sides
    set.layout->setSpacing(0);
    set.layout->addStretch(1);
    return *_rowSets.insert(threadNo, set);
}

void ChatScreen::updateRows() {
    const auto element = _chat.queryChatElement();
    const QList<ThreadItemPtr>& items = element->thread->threadItems;
    const QString threadNo = element->thread->threadNo;
    RowSet& set = rowSetFor(threadNo);
    // Reuse rows by their turn's messagesRefNo.
    QHash<QString, MessageWidget*> byRef;
    for (MessageWidget* row : set.rows)
        if (row->item()) byRef.insert(row->item()->messagesRefNo, row);
    // Only the newest turns have rows; turns the reader adds get rows too.
    if (set.turnCount >= 0 && items.size() > set.turnCount) set.shownTurns += int(items.size() - set.turnCount);
    set.turnCount = items.size();
    const int firstShown = int(qMax<qsizetype>(0, items.size() - set.shownTurns));
    _turnsWithoutRows = firstShown;
    QList<MessageWidget*> next;
    next.reserve(items.size() - firstShown);
    for (int i = firstShown; i < items.size(); ++i) {
        const ThreadItemPtr& item = items[i];
        const bool isLast = i == items.size() - 1;
        MessageWidget* row = byRef.take(item->messagesRefNo);
        std::function<void()> editToggle;
        if (!isLast) editToggle = [this] { updateFocusToMessageEdit(); };
        const RowShape shape = RowShape::of(item, isLast);
        if (!row) {
            // The newest row is always built: it streams, and its chips act on the answer.
            row = new MessageWidget(_rowContext, item, isLast, std::move(editToggle), nullptr,
                                    isLast ? MessageWidget::RowBuild::now : MessageWidget::RowBuild::whenShown);
            row->installEventFilter(this);
        } else if (isLast || !(_rowShapes.value(row) == shape)) {
            // An older row is drawn again only when its turn shows something else.
            row->setItem(item, isLast, std::move(editToggle));
        }
        if (isLast) row->build();
        _rowShapes.insert(row, shape);
        next << row;
    }
    for (MessageWidget* stale : byRef) {
        _rowShapes.remove(stale);
        delete stale;
    }
    if (next != set.rows) {
        // Oldest first, the newest at the bottom (the list's newest end).
        for (MessageWidget* row : set.rows) set.layout->removeWidget(row);
        for (MessageWidget* row : next) set.layout->addWidget(row);
        set.rows = next;
    }
    _rows = set.rows;
    if (_activeHost != set.host) {
        // Only the shown thread's rows take part in the list's layout. A kept
        // thread's rows stay shown but outside it, beyond the list's left
        // edge, so coming back costs no showing of every row again.
        if (_activeHost) {
            _rowHosts->removeWidget(_activeHost);
            _activeHost->move(-100000, 0);
            releaseLongRows(_activeHost);
        }
        for (const RowSet& other : std::as_const(_rowSets)) {
            if (other.host == set.host || other.rows.isEmpty()) continue;
            // A kept thread's newest row must not follow the shown thread's answer.
            MessageWidget* last = other.rows.last();
            if (!last->isLastRow()) continue;
            last->setItem(last->item(), false, [this] { updateFocusToMessageEdit(); });
            _rowShapes.insert(last, RowShape::of(last->item(), false));
        }
        _rowHosts->addWidget(set.host);
        set.host->show();
        _activeHost = set.host;
    }
    // A thread shown anew opens at its newest end, and so does a turn the
    // user adds (a question, a retried answer, a capture): the newest row or
    // its count of answers changes. Growth of the answer itself follows only
    // while the reader is at the end.
    const ThreadItemPtr newest = items.isEmpty() ? nullptr : items.last();
    const QString newestTurn =
        newest ? newest->messagesRefNo + QLatin1Char('/') + QString::number(newest->messages.size()) : QString();
    if (threadNo != _shownThreadNo || newestTurn != _shownNewestTurn) {
        // A refused drop's notice belongs to the thread and turn it was dropped on.
        showAttachmentNotice({});
        _shownThreadNo = threadNo;
        _shownNewestTurn = newestTurn;
        _followNewest = true;
        _anchorRow = nullptr;
        _firstFramePending = true;
        buildNewestRows(set.rows);
        QScrollBar* bar = _list->verticalScrollBar();
        // Once the new rows are laid out; a reader who scrolled in between is left there.
        QMetaObject::invokeMethod(
            bar,
            [this, bar] {
                if (_followNewest) bar->setValue(bar->maximum());
                buildRowsInView();
                // The rows beyond the visible area once this turn of the
                // event loop, which lays out and paints the first frame, is done.
                _afterFirstFrame->start();
            },
            Qt::QueuedConnection);
    }
}

void ChatScreen::releaseLongRows(QWidget* host) {
    for (const RowSet& left : std::as_const(_rowSets)) {
        if (left.host != host) continue;
        for (MessageWidget* row : left.rows) {
            if (!row->isBuilt() || MessageWidget::textOf(row->item()).size() <= kReleasedRowLength) continue;
            QObject* gone = row->release();
            if (!gone) continue;
            // Once the bubble is deleted (and what it deletes later in turn),
            // the heap's free pages go back to the system: without it the
            // memory would stay the process's.
            connect(gone, &QObject::destroyed, this, [this] {
                _freedMemory.cancel();
                _freedMemory =
                    _parts.clock.after(std::chrono::milliseconds(100), this, [] { platform::returnFreedMemory(); });
            });
        }
    }
}

void ChatScreen::buildNewestRows(const QList<MessageWidget*>& rows) {
    const int reach = qMax(_list->viewport()->height(), 1);
    int filled = 0;
    const int bubbleWidth = bubbleMaxWidth(_windowFeatures);
    for (auto it = rows.crbegin(); it != rows.crend() && filled < reach; ++it) {
        (*it)->build();
        // Until the list lays a built row out, its hint is short of its
        // height (its bubble's layout has not run); the estimate is near it.
        filled += qMax((*it)->sizeHint().height(), MessageWidget::estimatedHeight((*it)->item(), bubbleWidth));
    }
}

bool ChatScreen::rowsPlaced() const {
    // Until the list has given the rows their room, they lie on top of each other.
    return _activeHost && _activeHost->height() >= _activeHost->layout()->minimumSize().height();
}

void ChatScreen::buildRowsInView() {
    if (!rowsPlaced()) return;
    const int shown = qMax(_list->viewport()->height(), 1);
    const int reach = _firstFramePending ? 0 : kBuiltRowReach * shown;
    const int top = _list->verticalScrollBar()->value() - reach;
    const int bottom = _list->verticalScrollBar()->value() + shown + reach;
    const int hostTop = _activeHost->y();
    for (MessageWidget* row : std::as_const(_rows)) {
        // A row the layout has not placed yet has no place to judge by.
        if (row->isBuilt() || !row->testAttribute(Qt::WA_Moved)) continue;
        const int y = hostTop + row->y();
        if (y + row->height() >= top && y <= bottom) row->build();
    }
}

void ChatScreen::showOlderTurnsNearTop() {
    if (_turnsWithoutRows == 0 || _olderTurnsPending || !rowsPlaced()) return;
    // Within a list height of the oldest row made: the next older turns get
    // rows, above what the reader sees, which stays put (the scroll anchor).
    if (_list->verticalScrollBar()->value() - _activeHost->y() > qMax(_list->viewport()->height(), 1)) return;
    _olderTurnsPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _olderTurnsPending = false;
            const auto element = _chat.queryChatElement();
            if (_turnsWithoutRows == 0 || !element || !element->thread || element->thread->threadItems.isEmpty())
                return;
            auto it = _rowSets.find(element->thread->threadNo);
            if (it == _rowSets.end() || it->host != _activeHost) return;
            noteScrollAnchor();
            it->shownTurns += kShownTurnsStep;
            updateRows();
        },
        Qt::QueuedConnection);
}

void ChatScreen::noteScrollAnchor() {
    _anchorRow = nullptr;
    if (!rowsPlaced()) return;
    const int top = _list->verticalScrollBar()->value() - _activeHost->y();
    for (MessageWidget* row : std::as_const(_rows)) {
        if (row->y() + row->height() > top) {
            _anchorRow = row;
            _anchorOffset = row->y() - top;
            return;
        }
    }
}

void ChatScreen::keepScrollAnchor() {
    if (!_anchorRow || !_activeHost || _anchorRow->parentWidget() != _activeHost) return;
    QScrollBar* bar = _list->verticalScrollBar();
    bar->setValue(_activeHost->y() + _anchorRow->y() - _anchorOffset);
}

void ChatScreen::updateSettingsPanel() {
    const bool visible = _windowFeatures.windowFeatures.indexModel->isThreadSettingsVisible;
    if (!visible) {
        if (_settingsPanel) {
            // Its own controls may be what closed it.
            _settingsPanel->hide();
            _settingsPanel->deleteLater();
            _settingsPanel = nullptr;
            rebuildRowsForColumnWidth();
        }
        return;
    }
    const auto element = _chat.queryChatElement();
    if (!_settingsPanel) {
        // Made anew on each opening: its text boxes start empty.
        _settingsPanel = new ThreadSettingsArea(_parts.clock, *_parts.queryChat, *_parts.windowFeatures, _parts.users,
                                                _parts.queryChatActions, _parts.queryThreads, element, _user, this);
        _settingsPanel->show();
        rebuildRowsForColumnWidth();
    } else {
        _settingsPanel->setChatElement(element);
    }
}

void ChatScreen::rebuildRowsForColumnWidth() {
    // The panel changes the column's width, and the bubbles' widest with it.
    for (MessageWidget* row : _rows) row->rebuild();
}

void ChatScreen::updateClip() {
    if (_windowFeatures.isRightPromptMenuVisible) {
        setMask(QRegion(PromptMenuOffsetClipper::getClip(size()).toFillPolygon().toPolygon()));
    } else if (_askAi.getIsAskAiWindowActive()) {
        setMask(QRegion(AskAiOffsetClipper::getClip(size()).toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
}

void ChatScreen::layoutLayers() {
    const bool panel = _settingsPanel != nullptr;
    const int columnWidth =
        panel ? qMax(0, int(_windowFeatures.getWindowSize().width()) - kSettingsPanelAllowance) : width();
    _notice->setGeometry(rect());
    _column->setGeometry(0, 0, qMin(width(), columnWidth), height());
    _titleBar->setGeometry(0, 0, _column->width(), kTitleBarHeight);
    if (auto* line = _titleBar->findChild<LineWidget*>(QStringLiteral("ChatTitleLine")))
        line->setGeometry(0, kTitleBarHeight - 1, _column->width(), 1);
    if (_settingsPanel) {
        _settingsPanel->setGeometry(width() - ThreadSettingsArea::kPanelWidth, 0, ThreadSettingsArea::kPanelWidth,
                                    height());
        _settingsPanel->raise();
    }
    _notice->lower();
    _titleBar->raise();
}

void ChatScreen::resizeEvent(QResizeEvent*) {
    layoutLayers();
    updateClip();
}

void ChatScreen::updateFocusToMessageEdit() {
    _focusPaused = !_focusPaused;
    if (!_focusPaused) chatTextFieldFocusManuel();
}

void ChatScreen::chatTextFieldFocusLifeCycle() {
    if (_focusPaused) return;
    if (!_clipboard.selectedMessageText.isEmpty()) return;
    applyFocusRule();
}

void ChatScreen::chatTextFieldFocusManuel() {
    if (_focusPaused) return;
    applyFocusRule();
}

void ChatScreen::applyFocusRule() {
    const auto& features = _windowFeatures.windowFeatures;
    const auto& model = *features.indexModel;
    if (_windowFeatures.isQueryWindowFocused && features.isShow && !_input->isRecordAreaActive()) {
        const bool blocked =
            model.isThreadSettingsVisible || model.isSearchBarVisible || _askAi.getIsAskAiWindowActive();
        if (!blocked && !_input->hasInputFocus()) _input->requestInputFocus();
        return;
    }
    _input->dropInputFocus();
}

void ChatScreen::clipboardListener() {
    if (_focusPaused) return;
    const auto& features = _windowFeatures.windowFeatures;
    if (features.windowType != WindowType::queryWindow || !features.isShow) return;
    const QString& selected = _clipboard.selectedMessageText;
    if (!selected.isEmpty()) {
        if (selected != _clipboard.clipboardText) return;
        _clipboard.updateSelectedText(QString());
    }
    chatTextFieldFocusManuel();
}

void ChatScreen::handleTapInside() {
    const auto& model = *_windowFeatures.windowFeatures.indexModel;
    if (model.isThreadSettingsVisible) _windowFeatures.threadSettingVisibilityChange(false);
    if (model.isSearchBarVisible) _windowFeatures.searchBarVisibilityChange();
    if (!_clipboard.selectedMessageText.isEmpty()) _clipboard.updateSelectedText(QString());
}

void ChatScreen::threadSettingsThreeDotButton() {
    const auto& model = *_windowFeatures.windowFeatures.indexModel;
    if (model.isThreadSettingsVisible) {
        _windowFeatures.threadSettingVisibilityChange(false);
        return;
    }
    if (model.activeSubIndex == 0 && model.pageIndex == 1) {
        _windowFeatures.threadSettingVisibilityChange(true);
        return;
    }
    if (threadMenu()) return;
    QList<QWidget*> rows;
    rows << new ListMenuButton(new KitIcon(QStringLiteral("pencil"), 16, kit::kBright), QStringLiteral("Edit"), [this] {
        if (_menu) _menu->dismiss();
        _windowFeatures.threadSettingVisibilityChange(true);
    });
    rows << new ListMenuButton(new KitIcon(QStringLiteral("cross"), 16, kit::kBright), QStringLiteral("Close tab"),
                               [this] { startNewChatAfter(false); });
    rows << new ListMenuButton(new KitIcon(QStringLiteral("bin"), 16, kit::kBright), QStringLiteral("Delete thread"),
                               [this] { startNewChatAfter(true); });
    auto* menu = new SectionMenuDialog(rows);
    menu->setObjectName(QStringLiteral("ThreadMenu"));
    menu->adjustSize();
    PopupPlacement placement;
    placement.target = _threeDot;
    placement.targetAnchor = Qt::AlignRight | Qt::AlignTop;
    placement.followerAnchor = Qt::AlignHCenter | Qt::AlignBottom;
    placement.offset = QPoint(-132, 160);
    _menu = PopupService::open(this, menu, {.placement = placement});
}

void ChatScreen::startNewChatAfter(bool deleteThread) {
    if (_windowFeatures.windowFeatures.indexModel->isThreadSettingsVisible)
        _windowFeatures.threadSettingVisibilityChange(false);
    const auto element = _chat.queryChatElement();
    const ThreadPtr thread = element ? element->thread : nullptr;
    // A thread without turns: only the panel closes, the menu stays.
    if (!thread || thread->threadItems.isEmpty()) return;
    QPointer<ChatScreen> self(this);
    const ThreadNo threadNo(thread->threadNo);
    const NewChatSettings settings = NewChatSettings::of(_user);
    runDetached([](QPointer<ChatScreen> self, std::shared_ptr<QueryChatActions> actions, ThreadNo threadNo,
                   bool deleteThread, NewChatSettings settings) -> QCoro::Task<> {
        if (deleteThread)
            co_await actions->deleteTargetQueryThread(threadNo);
        else
            co_await actions->threadsOperations().sideVisibilityUpdateTargetThread(threadNo);
        if (self && self->_menu) self->_menu->dismiss();
        actions->addNewChat(settings.creativity, settings.model);
    }(self, _actions, threadNo, deleteThread, settings));
}

void ChatScreen::handleDragEntered() {
    const int page = _windowFeatures.windowFeatures.indexModel->pageIndex;
    if (page != 0 && page != 1) return;
    if (_dropOverlay) return;
    auto* empty = new QWidget;
    empty->setFixedSize(0, 0);
    _dropOverlay = PopupService::open(this, empty, {.modal = true});
    // The dim layer must not take the drag from the page under it.
    if (_dropOverlay) _dropOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChatScreen::handleDragExited() { PopupService::closeTopmost(this); }

void ChatScreen::handleDragDone(const QList<QUrl>& urls) {
    const int page = _windowFeatures.windowFeatures.indexModel->pageIndex;
    if (page != 0 && page != 1) return;
    if (!isAcceptedImageDrop(urls)) return;
    const QString path = urls.first().toLocalFile();
    showAttachmentNotice({});
    ++_pendingDrops;
    // The file is judged off the window's thread (what it is, its size,
    // whether it decodes) before it is attached; a refusal is told here.
    QPointer<ChatScreen> self(this);
    ChatSwipableGridViewController* attachments = &_attachments;  // outlives the page
    runDetached([](platform::Clock& clock, QPointer<ChatScreen> self, ChatSwipableGridViewController* attachments,
                   QString path) -> QCoro::Task<> {
        auto reading = readImageFile(clock, path, {.cover = QSize(1, 1)});
        const ImageFile image = co_await reading;
        if (self) --self->_pendingDrops;
        if (image.ok()) {
            attachments->addSwipableVisionContentItem(path);
            co_return;
        }
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString text = QStringLiteral("\"%1\" was not attached: %2.").arg(name, image.reason());
        platform::Console::print(QStringLiteral("A dropped file was not attached: %1: %2").arg(path, image.reason()));
        if (self) self->showAttachmentNotice(text);
    }(_parts.clock, self, attachments, path));
}

void ChatScreen::showAttachmentNotice(const QString& text) {
    _attachmentNotice->setText(text);
    _attachmentNotice->setAccessibleName(text);
    _attachmentNotice->setVisible(!text.isEmpty());
}

QString ChatScreen::attachmentNotice() const {
    return _attachmentNotice->isHidden() ? QString() : _attachmentNotice->text();
}

void ChatScreen::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    handleDragEntered();
}

void ChatScreen::dragLeaveEvent(QDragLeaveEvent*) { handleDragExited(); }

void ChatScreen::dropEvent(QDropEvent* event) {
    handleDragExited();
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    handleDragDone(urls);
}

bool ChatScreen::selectionHeldInList() const {
    const markdown::MarkdownView* held = markdown::MarkdownView::heldSelection();
    return held && _list->viewport()->isAncestorOf(held);
}

void ChatScreen::handleListPointerMove(int y, int windowHeight) {
    if (_clipboard.selectedMessageText.isEmpty()) return;
    if (_autoscrolling) {
        if (y > kAutoscrollBand && y < windowHeight - kAutoscrollBand) stopScrolling();
        if (_autoscrolling) return;
    }
    const QScrollBar* bar = _list->verticalScrollBar();
    if (y >= kAutoscrollBand) {
        if (y > windowHeight - kAutoscrollBand && reverseOffset(bar) > 0) {
            startScrolling(true);
            return;
        }
    } else if (reverseOffset(bar) < bar->maximum()) {
        startScrolling(false);
        return;
    }
    stopScrolling();
}

void ChatScreen::startScrolling(bool towardsNewest) {
    stopScrolling();
    _autoscrollTowardsNewest = towardsNewest;
    _autoscrolling = true;
    scrollTick();
}

void ChatScreen::scrollTick() {
    if (!_autoscrolling) return;
    _autoscrollTimer = _parts.clock.after(std::chrono::milliseconds(kAutoscrollIntervalMs), this, [this] {
        QScrollBar* bar = _list->verticalScrollBar();
        const int target =
            qBound(bar->minimum(), bar->value() + (_autoscrollTowardsNewest ? kAutoscrollStep : -kAutoscrollStep),
                   bar->maximum());
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(kAutoscrollIntervalMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        // The end it moves towards is reached: nothing more to scroll.
        if (target == (_autoscrollTowardsNewest ? bar->maximum() : bar->minimum())) {
            stopScrolling();
            return;
        }
        scrollTick();
    });
}

void ChatScreen::stopScrolling() {
    _autoscrollTimer.cancel();
    _autoscrolling = false;
}

bool ChatScreen::eventFilter(QObject* watched, QEvent* event) {
    auto* view = qobject_cast<QWidget*>(watched);
    if (view == _list->viewport() && event->type() == QEvent::Resize) buildRowsInView();
    if (view && (view == _list->viewport() || _list->viewport()->isAncestorOf(view))) {
        if (event->type() == QEvent::MouseMove) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->buttons() != Qt::NoButton && window()) {
                const int y = window()->mapFromGlobal(mouse->globalPosition().toPoint()).y();
                handleListPointerMove(y, window()->height());
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            stopScrolling();
        } else if (event->type() == QEvent::MouseButtonPress) {
            handleTapInside();
        }
    }
    if (watched == _column && event->type() == QEvent::MouseButtonPress) handleTapInside();
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvina
