#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "src/components/kit_view.h"
#include "src/model/text_editing_controller.h"
#include "src/model/thread/thread_item.h"
#include "src/screen/query/query_screens/chat/messages/message_actions.h"

class QHBoxLayout;

namespace orvina {

class BotMessagesBubble;
class ButtonChip;
class ChatState;
class ClipboardController;
class PopupRoute;
class QueryChatElementController;
class UserMessageBubble;
class WindowFeaturesController;

// The rectangle of a view in its window's coordinates; none when it is not
// in a window.
std::optional<QRect> globalPaintBounds(const QWidget* view);

// One turn of the chat page's message list: a user bubble at the right (or
// its edit box) or a bot bubble at the left, with a "..." button that shows
// while the pointer is over the row and opens Copy; Edit or Ask AI; Delete.
//
// The chat page makes one row per turn and reuses it by messagesRefNo,
// handing it the turn again with setItem. The newest row (isLastRow) alone
// listens to the chat controller's "lastMessage" announcements, on which it
// reads the newest turn of the current thread and redraws itself.
//
// A row made with RowBuild::whenShown starts as an empty placeholder of
// about the height its bubble will take, so a long thread shows without
// building the rows far from view; the list calls build() when it scrolls
// the row near the visible area, and the row stays built from then on.
class MessageWidget : public QWidget {
    Q_OBJECT
public:
    enum class RowBuild { now, whenShown };

    MessageWidget(MessageRowContext context, ThreadItemPtr item, bool isLastRow, std::function<void()> editToggle = {},
                  QWidget* parent = nullptr, RowBuild when = RowBuild::now);
    ~MessageWidget() override;

    const ThreadItemPtr& item() const { return _item; }
    bool isLastRow() const { return _isLastRow; }
    // Hands the row its turn again (a page rebuild) and redraws it.
    void setItem(ThreadItemPtr item, bool isLastRow, std::function<void()> editToggle = {});
    void rebuild();
    int buildCount() const { return _buildCount; }
    // Whether the bubble is made (false while the row is a placeholder).
    bool isBuilt() const { return !_placeholder; }
    // Turns a placeholder into the real row; a built row stays as it is.
    void build();
    // Turns a built row back into a placeholder, its bubble (and the layouts
    // of its text) gone; build() makes it again. A row being edited, or with
    // its menu open, stays as it is. Returns the bubble's view, deleted
    // later (nullptr when nothing was released).
    QObject* release();
    // The height a placeholder takes for a turn, from its text at the
    // bubble's widest: near the built row's, never exact.
    static int estimatedHeight(const ThreadItemPtr& item, int bubbleWidth);

    // Toggles edit mode (user rows).
    void activeEdit();
    bool isEditing() const { return _isEditing; }
    bool isMessageHovered() const { return _isMessageHovered; }
    bool isMenuOpen() const { return _isMenuOpen; }
    bool isMenuButtonShown() const;
    // Opens the "..." menu as a tap on the button does.
    PopupRoute* openMenu();
    // The menu's offset from the row (see the placement in openMenu).
    QPoint menuOffset() const;

    ButtonChip* menuButton() const { return _menuButton; }
    QWidget* bubbleArea() const { return _bubbleArea; }
    BotMessagesBubble* botBubble() const { return _bot; }
    UserMessageBubble* userBubble() const { return _user; }
    TextEditingController& editController() { return _editController; }
    // The edit box's chips: "Save & Send", "Edit Only", "Cancel".
    QList<ButtonChip*> editButtons() const;

    // The text a turn shows: its selected message's "messageContent".
    static QString textOf(const ThreadItemPtr& item);
    // What a screen reader says for the turn: who said it, then its text as
    // read (Markdown marks and code fences left out), also before the row is
    // built.
    QString spokenText() const;
    // Whether the turn's answer is still streaming in.
    bool isStreaming() const;
    // The notification a reader is told of when the answer has come in whole
    // (shown then, hidden while the next answer streams); none before.
    QWidget* answerNotice() const { return _notice; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The row is a Tab stop of its own, so the keyboard and a screen reader
    // go turn by turn: the focus builds a placeholder row and shows its
    // "..." button while the focus is on the row or in it.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MessageModelPtr shownMessage() const;
    bool isUserRow() const;
    void buildBubble();
    // Takes the bubble area and the button out of the row, deleted later.
    void clearRow();
    QWidget* messageEditBox();
    void setHovered(bool hovered);
    void updateMenuButton();
    void onLastMessage();

    ThreadItemPtr _item;
    bool _isLastRow;
    std::function<void()> _editToggle;
    bool _isEditing = false;
    bool _isMessageHovered = false;
    bool _isMenuOpen = false;
    TextEditingController _editController;
    MessageRowContext _context;
    QueryChatElementController& _chat;
    WindowFeaturesController& _window;
    const ChatState& _chatState;
    std::shared_ptr<MessageActions> _actions;
    QHBoxLayout* _row;
    QWidget* _bubbleArea = nullptr;
    BotMessagesBubble* _bot = nullptr;
    UserMessageBubble* _user = nullptr;
    QWidget* _editBox = nullptr;
    ButtonChip* _menuButton = nullptr;
    int _builtOwner = -1;
    bool _builtEditing = false;
    int _buildCount = 0;
    bool _placeholder = false;
    bool _focusWithin = false;
    bool _hoverFromFocus = false;
    bool _spokenStreaming = false;
    // Shown when the answer has come in whole (see AnswerNotice).
    QPointer<QWidget> _notice;
    KitFocusRing _ring{this};
};

}  // namespace orvina
