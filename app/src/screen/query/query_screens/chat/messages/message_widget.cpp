#include "src/screen/query/query_screens/chat/messages/message_widget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include "src/components/answer_notice.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/focus_order.h"
#include "src/components/kit_icon.h"
#include "src/components/list/list_rows.h"
#include "src/components/menu/section_menu_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/constants/kit_style.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"
#include "src/screen/query/query_screens/chat/messages/bubble_pieces.h"
#include "src/screen/query/query_screens/chat/messages/message_actions.h"
#include "src/screen/query/query_screens/chat/messages/user_message_bubble.h"
#include "src/services/history_builder.h"

namespace orvina {

namespace {

constexpr QRgb kEditFill = kit::kFaint;
constexpr QRgb kEditBorder = kit::kOutline;
constexpr int kMenuWidth = 160;

// The message a turn shows: its selected one, the index kept within the list.
MessageModelPtr selectedMessageOf(const ThreadItemPtr& item) {
    if (!item || item->messages.isEmpty()) return nullptr;
    return item->messages.at(qBound<qsizetype>(0, item->selectedMessageIndex, item->messages.size() - 1));
}

std::optional<QString> contentOf(const MessageModelPtr& message, ContentTypes type) {
    if (!message) return std::nullopt;
    const QString key = ContentTypesExtension::mapKey(type);
    if (!message->messageContents.contains(key)) return std::nullopt;
    return message->messageContents.value(key);
}

}  // namespace

std::optional<QRect> globalPaintBounds(const QWidget* view) {
    if (!view || !view->window()) return std::nullopt;
    return QRect(view->mapTo(view->window(), QPoint(0, 0)), view->size());
}

QString MessageWidget::textOf(const ThreadItemPtr& item) {
    const MessageModelPtr message = selectedMessageOf(item);
    return message ? message->messageContents.value(QStringLiteral("messageContent")) : QString();
}

namespace {

// A turn reads as one list item: who said it and what, busy while its
// answer streams in (so a reader waits for its end, not each piece).
class MessageRowAccessible : public QAccessibleWidget {
public:
    explicit MessageRowAccessible(MessageWidget* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    MessageWidget* row() const { return static_cast<MessageWidget*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row()->spokenText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (row()->isStreaming()) s.busy = true;
        // Out of sight, it stays in the list to be read and moved to, as
        // not showing, without the pieces it is built of.
        if (outOfSight(row())) s.offscreen = true;
        return s;
    }
    int childCount() const override { return outOfSight(row()) ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return outOfSight(row()) ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return outOfSight(row()) ? -1 : QAccessibleWidget::indexOfChild(child);
    }
};

QAccessibleInterface* messageRowFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<MessageWidget*>(object)) return new MessageRowAccessible(row);
    return nullptr;
}

}  // namespace

MessageWidget::MessageWidget(MessageRowContext context, ThreadItemPtr item, bool isLastRow,
                             std::function<void()> editToggle, QWidget* parent, RowBuild when)
    : QWidget(parent),
      _item(std::move(item)),
      _isLastRow(isLastRow),
      _editToggle(std::move(editToggle)),
      _context(std::move(context)),
      _chat(_context.chat),
      _window(_context.window),
      _chatState(_context.chatState),
      _actions(_context.makeActions()),
      _placeholder(when == RowBuild::whenShown) {
    setObjectName(QStringLiteral("MessageRow"));
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(messageRowFactory);
        return true;
    }();
    (void)factoryInstalled;
    _ring.setFocusable(true);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool within = now && (now == this || isAncestorOf(now));
        if (within == _focusWithin) return;
        _focusWithin = within;
        // Tab into the row shows the "..." button as the pointer does;
        // leaving takes away only what the focus showed.
        if (within && !_isMessageHovered && isTabKeyDown()) {
            _hoverFromFocus = true;
            setHovered(true);
        } else if (!within && _hoverFromFocus) {
            _hoverFromFocus = false;
            setHovered(false);
        }
    });
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 8, 0, 0);
    _row->setSpacing(0);
    _chat.listen(
        this, [this] { onLastMessage(); }, QueryChatElementController::kLastMessageViewId);
    rebuild();
}

int MessageWidget::estimatedHeight(const ThreadItemPtr& item, int bubbleWidth) {
    // The bubbles' body text and its line height.
    static const qreal charWidth = QFontMetricsF(kit::font(kit::FontFace::sfpro400, 15)).averageCharWidth();
    constexpr qreal lineHeight = 20;
    const bool user = item && item->messageOwner == MessageOwner::user;
    // Inside the frame: 8 on each side of a question; 10 across and the
    // blocks' own padding of 8 above and below an answer's paragraphs.
    const qreal width = qMax(40, bubbleWidth - (user ? 16 : 20));
    QString text = textOf(item);
    // A long stored answer is built cut (see BotMessagesBubble).
    if (!user) text.truncate(answerCutLength(text, BotMessagesBubble::kCutAnswerLength));
    text = text.trimmed();
    int lines = 0;
    int paragraphs = 0;
    bool inParagraph = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) {
            inParagraph = false;
            continue;
        }
        if (!inParagraph) ++paragraphs;
        inParagraph = true;
        lines += qMax(1, qCeil(line.size() * charWidth / width));
    }
    int height = 8 + int(lines * lineHeight);  // the row's top margin and the text
    height += user ? 16 : 16 * qMax(1, paragraphs);
    const MessageModelPtr message = selectedMessageOf(item);
    if (user && message) {
        if (contentOf(message, ContentTypes::vision)) height += 216;
        if (contentOf(message, ContentTypes::prompt)) height += 36;
        if (contentOf(message, ContentTypes::clipboard)) height += 36;
    }
    return height;
}

void MessageWidget::build() {
    if (!_placeholder) return;
    _placeholder = false;
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    rebuild();
}

void MessageWidget::clearRow() {
    while (QLayoutItem* it = _row->takeAt(0)) {
        if (it->widget()) it->widget()->deleteLater();
        delete it;
    }
    _bot = nullptr;
    _user = nullptr;
    _editBox = nullptr;
}

QObject* MessageWidget::release() {
    if (_placeholder || _isEditing || _isMenuOpen) return nullptr;
    QObject* gone = _bubbleArea;
    _placeholder = true;
    clearRow();
    _bubbleArea = nullptr;
    _menuButton = nullptr;
    _builtOwner = -1;
    _isMessageHovered = false;
    _hoverFromFocus = false;
    rebuild();
    return gone;
}

MessageWidget::~MessageWidget() = default;

MessageModelPtr MessageWidget::shownMessage() const { return selectedMessageOf(_item); }

bool MessageWidget::isUserRow() const { return _item && _item->messageOwner == MessageOwner::user; }

void MessageWidget::setItem(ThreadItemPtr item, bool isLastRow, std::function<void()> editToggle) {
    _item = std::move(item);
    _isLastRow = isLastRow;
    // Only the newest answer tells of its end.
    if (!isLastRow && _notice) _notice->hide();
    _editToggle = std::move(editToggle);
    rebuild();
}

void MessageWidget::onLastMessage() {
    if (!_isLastRow) return;
    const auto element = _chat.queryChatElement();
    if (!element || !element->thread || element->thread->threadItems.isEmpty()) return;
    _item = element->thread->threadItems.last();
    rebuild();
    // Readers hear the answer once, when it is whole: no change is told
    // while it streams, its end once.
    const bool streaming = isStreaming();
    if (streaming == _spokenStreaming) return;
    _spokenStreaming = streaming;
    if (streaming) {
        if (_notice) _notice->hide();
    } else if (_chat.answerCompleted()) {
        if (!_notice) _notice = new AnswerNotice(this);
        _notice->show();
    }
    if (!QAccessible::isActive()) return;
    QAccessible::State busy;
    busy.busy = true;
    QAccessibleStateChangeEvent stateEvent(this, busy);
    QAccessible::updateAccessibility(&stateEvent);
    if (!streaming) {
        QAccessibleEvent nameEvent(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameEvent);
    }
}

bool MessageWidget::isStreaming() const { return _isLastRow && _chatState.queryStreaming(); }

QString MessageWidget::spokenText() const {
    if (!_item) return {};
    const QString who = _item->messageOwner == MessageOwner::user     ? QStringLiteral("You")
                        : _item->messageOwner == MessageOwner::system ? QStringLiteral("Error")
                                                                      : QStringLiteral("Orvina");
    QString text = textOf(_item);
    // Code fences and emphasis marks are not read; paragraphs and code are.
    static const QRegularExpression fence(QStringLiteral("^\\s*```[^\\n]*$"), QRegularExpression::MultilineOption);
    static const QRegularExpression marks(QStringLiteral("(\\*\\*|__|`)"));
    text.remove(fence);
    text.remove(marks);
    text = text.simplified();
    return text.isEmpty() ? who : who + QStringLiteral(": ") + text;
}

void MessageWidget::focusInEvent(QFocusEvent* event) {
    build();
    _ring.focusIn(event->reason());
    QWidget::focusInEvent(event);
}

void MessageWidget::focusOutEvent(QFocusEvent* event) {
    _ring.focusOut(event->reason());
    QWidget::focusOutEvent(event);
}

void MessageWidget::mousePressEvent(QMouseEvent* event) {
    _ring.mousePressed();
    QWidget::mousePressEvent(event);
}

void MessageWidget::paintEvent(QPaintEvent*) {
    if (!_ring.isShown()) return;
    QPainter p(this);
    paintKitFocusRing(p, QRectF(rect()), 12);  // the bubbles' corner
}

void MessageWidget::rebuild() {
    if (_placeholder) {
        setFixedHeight(estimatedHeight(_item, bubbleMaxWidth(_window)));
        return;
    }
    ++_buildCount;
    buildBubble();
    updateMenuButton();
}

void MessageWidget::buildBubble() {
    const MessageModelPtr message = shownMessage();
    const QString text = textOf(_item);
    const int owner = _item ? int(_item->messageOwner) : -1;
    const bool user = isUserRow();
    const bool layoutChanged = owner != _builtOwner || _isEditing != _builtEditing || !_bubbleArea;
    if (layoutChanged) {
        // A new arrangement: the bubble area and the button are made anew.
        clearRow();
        _bubbleArea = new QWidget;
        _bubbleArea->setObjectName(QStringLiteral("bubbleArea"));
        _bubbleArea->installEventFilter(this);
        auto* area = new QHBoxLayout(_bubbleArea);
        area->setContentsMargins(user ? 8 : 0, 0, user ? 0 : 8, 0);
        area->setSizeConstraint(QLayout::SetFixedSize);
        _menuButton = new ButtonChip({.onTap = [this] { openMenu(); },
                                      .content = new KitIcon(QStringLiteral("dots_horizontal"), 16, kit::kDim),
                                      .theme = ButtonChipTheme::ghost,
                                      .minWidth = 28,
                                      .height = 28});
        _menuButton->setAccessibleName(QStringLiteral("Message menu"));
        _menuButton->installEventFilter(this);
        _menuButton->hide();
        if (user) {
            _row->addStretch(1);
            _row->addWidget(_menuButton, 0, Qt::AlignVCenter);
            _row->addWidget(_bubbleArea, 0, Qt::AlignTop);
        } else {
            _row->addWidget(_bubbleArea, 0, Qt::AlignTop);
            _row->addWidget(_menuButton, 0, Qt::AlignVCenter);
            _row->addStretch(1);
        }
        _builtOwner = owner;
        _builtEditing = _isEditing;
    }
    // The hidden button keeps its room so that showing it never widens the
    // row; the newest answer never shows it, and its chips take that room.
    // Set only when it changes: setting a policy asks the whole list for a
    // new layout, and the newest row rebuilds at every update of its answer.
    QSizePolicy policy = _menuButton->sizePolicy();
    if (policy.retainSizeWhenHidden() != (user || !_isLastRow)) {
        policy.setRetainSizeWhenHidden(user || !_isLastRow);
        _menuButton->setSizePolicy(policy);
    }
    auto* area = static_cast<QHBoxLayout*>(_bubbleArea->layout());
    if (!user) {
        const auto actions = _actions;
        WindowFeaturesController* window = &_window;
        const ChatState* state = &_chatState;
        const bool streaming = _chatState.queryStreaming();
        const QString rowText = text;
        BotBubbleArgs args{
            .text = text,
            .isLastRow = _isLastRow,
            .retry =
                [actions] {
                    if (!actions->isRecordAreaActive()) actions->regenerate();
                },
            .askAi = [actions] { actions->openAskAi(std::nullopt); },
            .stop =
                [actions, window, state] {
                    if (window->windowFeatures.windowType == WindowType::queryWindow && state->queryStreaming())
                        actions->stopStreaming();
                },
            .previous = [actions] { actions->selectAnswer(false); },
            .next = [actions] { actions->selectAnswer(true); },
            .copy =
                [actions, window, rowText] {
                    window->updateCopiedSnackbarVisibility();
                    actions->setClipboardText(rowText, {});
                },
            .isStreaming = streaming && _window.windowFeatures.indexModel &&
                           _window.windowFeatures.indexModel->activeSubIndex == 1,
            .answerCount = int(_item ? _item->messages.size() : 0),
            .selectedIndex = int(_item ? _item->selectedMessageIndex : 0),
            .isError = _item && _item->messageOwner == MessageOwner::system,
            .messageType = message ? message->messageType : MessageType::assistant,
        };
        if (_bot) {
            _bot->setArgs(std::move(args));
        } else {
            _bot = new BotMessagesBubble(_context, std::move(args));
            area->addWidget(_bot);
        }
        return;
    }
    if (_isEditing) {
        if (!_editBox) {
            _editBox = messageEditBox();
            area->addWidget(_editBox);
        }
        return;
    }
    UserBubbleArgs args{
        .text = text,
        .clipboardContent = contentOf(message, ContentTypes::clipboard),
        .promptContent = contentOf(message, ContentTypes::prompt),
        .promptTitle = contentOf(message, ContentTypes::promptTitle),
        .isVoiceGenerating = _chat.isVoiceGenerating() && message && message->messageType == MessageType::transcribe,
        .visionContent = contentOf(message, ContentTypes::vision),
        .previewToggle = _editToggle,
    };
    if (_user) {
        _user->setArgs(std::move(args));
    } else {
        _user = new UserMessageBubble(_context, std::move(args));
        area->addWidget(_user);
    }
}

QWidget* MessageWidget::messageEditBox() {
    auto* box = new BubbleFrame(kEditFill, kEditBorder, 1, kit::kBoxRadius);
    box->setObjectName(QStringLiteral("editBox"));
    const int width = bubbleMaxWidth(_window);
    box->setFixedWidth(width);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    auto* field = new MacosTextField(_context.clock, {.controller = &_editController,
                                                      .padding = QMargins(2, 4, 2, 4),
                                                      .keyboardType = FieldKeyboardType::multiline,
                                                      .font = kit::font(kit::FontFace::sfpro400, 13),
                                                      .textColor = kit::kBright,
                                                      .autofocus = false,
                                                      .smartQuotes = true,
                                                      .cursorWidth = 2});
    field->setObjectName(QStringLiteral("editField"));
    field->setFieldName(QStringLiteral("Edit message"));
    column->addWidget(field);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    const ItemRefNo refNo(_item ? _item->messagesRefNo : QString());
    const auto actions = _actions;
    chips->addWidget(ghostChip(QStringLiteral("Save & Send"), {}, [this, actions, refNo] {
        actions->resendEdited(refNo, _editController.text());
        activeEdit();
    }));
    chips->addWidget(ghostChip(QStringLiteral("Edit Only"), {}, [this, actions, refNo] {
        actions->justEdit(refNo, _editController.text());
        activeEdit();
    }));
    chips->addWidget(ghostChip(QStringLiteral("Cancel"), {}, [this] { activeEdit(); }));
    chips->addStretch(1);
    column->addLayout(chips);
    return box;
}

QList<ButtonChip*> MessageWidget::editButtons() const {
    return _editBox ? _editBox->findChildren<ButtonChip*>() : QList<ButtonChip*>{};
}

void MessageWidget::activeEdit() {
    build();
    if (!_isEditing) {
        _isEditing = true;
        const MessageModelPtr message = shownMessage();
        _editController.setText(message ? FormatterFunctions::formatMessagesForAi(message->messageContents)
                                        : QString());
    } else {
        _isEditing = false;
        _editController.clear();
    }
    if (_editToggle) _editToggle();
    rebuild();
}

bool MessageWidget::isMenuButtonShown() const {
    if (!_item) return false;
    if (!isUserRow() && _isLastRow) return false;  // its actions are the chips under the answer
    return _isMessageHovered || _isMenuOpen;
}

void MessageWidget::setHovered(bool hovered) {
    if (_isMessageHovered == hovered) return;
    _isMessageHovered = hovered;
    // Later, so that leaving the bubble for the button (a leave then an
    // enter of one pointer move) never hides the button in between.
    QTimer::singleShot(0, this, [this] { updateMenuButton(); });
}

void MessageWidget::updateMenuButton() {
    if (_menuButton) _menuButton->setVisible(isMenuButtonShown());
}

bool MessageWidget::eventFilter(QObject* watched, QEvent* event) {
    const bool enter = event->type() == QEvent::Enter;
    const bool leave = event->type() == QEvent::Leave;
    if (enter || leave) {
        if (watched == _bubbleArea) {
            // In edit mode the bubble's region keeps the flag as it is.
            if (!_isEditing && enter && !_isMessageHovered) setHovered(true);
            if (!_isEditing && leave && _isMessageHovered) setHovered(false);
        } else if (watched == _menuButton) {
            if (enter && !_isMessageHovered) setHovered(true);
            if (leave && _isMessageHovered) setHovered(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

QPoint MessageWidget::menuOffset() const {
    if (isUserRow()) {
        const auto bounds = globalPaintBounds(_menuButton);
        return QPoint((bounds ? bounds->left() : 0) - 231, 0);
    }
    const double width = _window.localSizePositionSettings.queryWidth;
    return QPoint(int(242 + ((width > 0 ? width : 760) - 760) * 0.1), 0);
}

PopupRoute* MessageWidget::openMenu() {
    build();
    _isMenuOpen = true;
    updateMenuButton();
    const MessageModelPtr message = shownMessage();
    const MessageContents contents = message ? message->messageContents : MessageContents{};
    const ItemRefNo refNo(_item ? _item->messagesRefNo : QString());
    const QString rowText = textOf(_item);
    const auto actions = _actions;
    WindowFeaturesController* window = &_window;
    auto route = std::make_shared<QPointer<PopupRoute>>();
    const auto close = [route] {
        if (*route) (*route)->dismiss();
    };
    QList<QWidget*> rows;
    rows << new ListMenuButton(new KitIcon(QStringLiteral("copy"), 16, kit::kBright), QStringLiteral("Copy"),
                               [actions, window, contents, close] {
                                   window->updateCopiedSnackbarVisibility();
                                   actions->setClipboardText(FormatterFunctions::formatMessagesForAi(contents), close);
                               });
    if (isUserRow()) {
        QPointer<MessageWidget> self(this);
        rows << new ListMenuButton(new KitIcon(QStringLiteral("sparkles"), 16, kit::kBright), QStringLiteral("Edit"),
                                   [self, close] {
                                       if (self) self->activeEdit();
                                       close();
                                   });
    } else {
        rows << new ListMenuButton(new KitIcon(QStringLiteral("sparkles"), 16, kit::kBright), QStringLiteral("Ask AI"),
                                   [actions, rowText, close] {
                                       close();
                                       actions->openAskAi(rowText);
                                   });
    }
    rows << new ListMenuButton(new KitIcon(QStringLiteral("bin"), 16, kit::kBright), QStringLiteral("Delete"),
                               [actions, refNo, close] { actions->deleteAnswer(refNo, close); });
    const bool user = isUserRow();
    QPointer<MessageWidget> self(this);
    PopupOptions options{
        .placement = PopupPlacement{.target = this,
                                    .targetAnchor = user ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter,
                                    .followerAnchor = user ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter,
                                    .offset = menuOffset()},
        .onClosed =
            [self] {
                if (!self) return;
                self->_isMenuOpen = false;
                self->updateMenuButton();
            },
    };
    *route = PopupService::open(this, new SectionMenuDialog(rows, kMenuWidth), std::move(options));
    return *route;
}

}  // namespace orvina
