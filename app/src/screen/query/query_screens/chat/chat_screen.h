#pragma once

#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

#include "platform/core/clock.h"
#include "src/components/overlay/popup_service.h"
#include "src/model/orvi_user/orvi_user.h"
#include "src/model/thread/thread_item.h"
#include "src/screen/query/query_screens/chat/messages/message_actions.h"
#include "src/screen/query/query_screens/chat/thread_settings_area.h"
#include "src/screen/window_parts.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace orvina {

class AskAiController;
class ButtonChip;
class ElidedLabel;
struct AskAiMenuHost;
class ChatSwipableGridView;
class ChatSwipableGridViewController;
class ChatTextField;
class ClipboardController;
class MessageWidget;
class PopupRoute;
class QueryChatActions;
class QueryChatElementController;
class QueryThreadsOperations;
class ThreadSettingsArea;
class TooltipWidget;
class WindowFeaturesController;

// The clip shapes of the chat page (W x H: the clipped page's size). Each
// prompt-list clipper removes a rounded hole 1 inside the list's box.
struct PromptMenuOffsetClipper {
    static QPainterPath getClip(QSizeF size);
};
struct AskAiOffsetClipper {
    static QPainterPath getClip(QSizeF size);
};
// The region right of a 260-wide panel, with inverted 8-radius corners at the seam.
struct ChatScreenClipper {
    qreal panelWidth = 260;
    qreal radius = 8;
    QPainterPath getClip(QSizeF size) const;
};

// Whether a dropped set of files is accepted: every name ends (case
// counting) in .png, .jpg, .jpeg, .gif or .webp. Only the first is attached.
bool isAcceptedImageDrop(const QList<QUrl>& urls);

// Page 1 of the main window: the title bar with the thread's menu, the
// messages (or, for a thread without turns, the greeting and starter
// questions), the attachment strip and the input row; plus the copied
// notice, the thread settings panel, the focus rule, the drag-selection
// autoscroll, dropping images and the clip while a prompt list is open.
// Retained: update() runs on every announcement of the chat controller (not
// "lastMessage", which only the newest row hears) and of the window and
// attachment controllers; rows are reused by messagesRefNo.
class ChatScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleBarHeight = 54;
    static constexpr int kSettingsPanelAllowance = 360;
    static constexpr int kStarterTextLimit = 100;
    static constexpr int kAutoscrollBand = 90;
    static constexpr int kAutoscrollStep = 80;
    static constexpr int kAutoscrollIntervalMs = 100;
    // How near the newest end (in pixels) the reader counts as being at it.
    static constexpr int kFollowSlack = 8;
    // How many threads' rows the page keeps while it lives.
    static constexpr int kKeptThreadRows = 3;
    // A kept thread's rows whose text is longer than this become placeholders
    // again when the thread is left (their layouts are most of the memory a
    // long answer holds); they are built again when they come into view.
    static constexpr int kReleasedRowLength = 20000;
    // How far beyond the visible area (in list heights, each way) rows are
    // built; rows further away wait as placeholders until scrolled near.
    static constexpr int kBuiltRowReach = 1;
    // How many of a thread's newest turns have rows when it is shown, and
    // how many older ones are added each time the reader scrolls near the
    // oldest of them: a thread of any length opens at the cost of these.
    static constexpr int kShownTurnsStep = 50;

    ChatScreen(const MainWindowParts& parts, OrviUserPtr user, QWidget* parent = nullptr);
    ~ChatScreen() override;

    void setUser(OrviUserPtr user);

    // Flips the focus pause; when it ends, runs the focus rule at once.
    void updateFocusToMessageEdit();
    bool isFocusPaused() const { return _focusPaused; }
    // The focus rule, as run at a build (which also waits while a message
    // text is selected) and from listeners.
    void chatTextFieldFocusLifeCycle();
    void chatTextFieldFocusManuel();

    // Views, for tests and screenshots.
    QString titleText() const;
    ButtonChip* threeDotChip() const { return _threeDot; }
    QList<ButtonChip*> starterChips() const { return _starterChips; }
    bool isNewChatBodyShown() const;
    // The rows made: those of the thread's newest turns, more as the reader
    // scrolls up (see kShownTurnsStep).
    QList<MessageWidget*> rows() const { return _rows; }
    // How many of the shown thread's turns have no row yet (the oldest).
    int turnsWithoutRows() const { return _turnsWithoutRows; }
    ChatTextField* textField() const { return _input; }
    ChatSwipableGridView* attachmentStrip() const { return _strip; }
    ThreadSettingsArea* settingsPanel() const { return _settingsPanel; }
    QWidget* chatColumn() const { return _column; }
    QScrollArea* messageList() const { return _list; }
    // The open thread menu, if any.
    PopupRoute* threadMenu() const { return _menu && _menu->isOpen() ? _menu.data() : nullptr; }
    bool isAutoscrolling() const { return _autoscrolling; }
    bool autoscrollTowardsNewest() const { return _autoscrollTowardsNewest; }
    // Whether the list keeps its newest end in view as rows come and the answer grows.
    bool followsNewest() const { return _followNewest; }
    // Whether the user holds a drag selection in one of the list's texts.
    bool selectionHeldInList() const;

    // The three-dot chip's tap; the drop handlers; a pointer move over the
    // list at window height y (drag-selection autoscroll) and its release.
    void threadSettingsThreeDotButton();
    void handleDragEntered();
    void handleDragExited();
    // A drop of accepted names attaches the first file once it has been read
    // off the window's thread and decodes as an image; otherwise the page
    // shows why it was not attached (attachmentNotice()).
    void handleDragDone(const QList<QUrl>& urls);
    // How many dropped files are still being judged.
    int pendingDrops() const { return _pendingDrops; }
    // The shown notice of a refused drop, or empty.
    QString attachmentNotice() const;
    void handleListPointerMove(int y, int windowHeight);
    void stopScrolling();
    void handleTapInside();

protected:
    void resizeEvent(QResizeEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void updateTitle();
    void updateBody();
    void updateRows();
    // Whether the shown thread's rows are laid out in the list.
    bool rowsPlaced() const;
    // Builds the placeholder rows within reach of the visible area; while a
    // thread shown anew waits for its first frame, only those in view.
    void buildRowsInView();
    // Gives older turns rows when the reader is near the oldest row made.
    void showOlderTurnsNearTop();
    // Builds the newest rows until they fill the list's height, before the
    // list is laid out (a thread shown anew opens at its newest end).
    void buildNewestRows(const QList<MessageWidget*>& rows);
    // The long rows of a thread just left become placeholders (see kReleasedRowLength).
    void releaseLongRows(QWidget* host);
    // The first row in view and its distance from the list's top.
    void noteScrollAnchor();
    // Scrolls so that row is where it was after rows above it changed height.
    void keepScrollAnchor();
    void rebuildRowsForColumnWidth();
    void updateSettingsPanel();
    void updateClip();
    void layoutLayers();
    void clipboardListener();
    void applyFocusRule();
    void startScrolling(bool towardsNewest);
    void scrollTick();
    void startNewChatAfter(bool deleteThread);
    // Shows text under the attachment strip; empty hides it.
    void showAttachmentNotice(const QString& text);

    MainWindowParts _parts;
    // What the message rows use.
    MessageRowContext _rowContext;
    OrviUserPtr _user;
    QueryChatElementController& _chat;
    WindowFeaturesController& _windowFeatures;
    ChatSwipableGridViewController& _attachments;
    ClipboardController& _clipboard;
    AskAiController& _askAi;
    std::shared_ptr<QueryChatActions> _actions;

    TooltipWidget* _notice = nullptr;
    QPointer<ThreadSettingsArea> _settingsPanel;
    QWidget* _column = nullptr;
    QWidget* _titleBar = nullptr;
    ElidedLabel* _title = nullptr;
    ButtonChip* _threeDot = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _newChatBody = nullptr;
    QVBoxLayout* _starterLayout = nullptr;
    QList<ButtonChip*> _starterChips;
    QScrollArea* _list = nullptr;
    // What an older row shows; it is handed its turn again only when this changes.
    struct RowShape {
        const void* item = nullptr;
        const void* message = nullptr;
        qint64 selected = 0;
        qsizetype messageCount = 0;
        int type = -1;
        // The message's contents, shared with it: a long answer is compared
        // by where its text lies before character by character.
        QList<std::pair<QString, QString>> contents;
        bool isLast = false;
        bool operator==(const RowShape& other) const;
        static RowShape of(const ThreadItemPtr& item, bool isLast);
    };
    QHash<MessageWidget*, RowShape> _rowShapes;
    // The rows of the threads shown last, so switching back reuses them.
    struct RowSet {
        QWidget* host = nullptr;
        QVBoxLayout* layout = nullptr;
        QList<MessageWidget*> rows;
        // How many of the newest turns have rows, and the thread's count of
        // turns when they were made (turns added since get rows too).
        int shownTurns = kShownTurnsStep;
        qsizetype turnCount = -1;
    };
    RowSet& rowSetFor(const QString& threadNo);
    QHash<QString, RowSet> _rowSets;
    QVBoxLayout* _rowHosts = nullptr;
    QWidget* _listContent = nullptr;
    QPointer<QWidget> _activeHost;
    QStringList _rowSetOrder;  // most recently shown first
    QList<MessageWidget*> _rows;
    ChatSwipableGridView* _strip = nullptr;
    QLabel* _attachmentNotice = nullptr;
    int _pendingDrops = 0;
    ChatTextField* _input = nullptr;
    QPointer<PopupRoute> _menu;
    QPointer<PopupRoute> _dropOverlay;

    bool _focusPaused = false;
    bool _autoscrolling = false;
    bool _autoscrollTowardsNewest = false;
    platform::TimerHandle _autoscrollTimer;
    // The free pages go back to the system after released rows are gone.
    platform::TimerHandle _freedMemory;
    QString _shownThreadNo;
    QString _shownNewestTurn;  // the newest row's turn and its count of answers
    bool _followNewest = true;
    int _turnsWithoutRows = 0;
    bool _olderTurnsPending = false;
    // A thread shown anew builds only the rows its first frame shows; the
    // rest of the reach is built once that frame is out (the timer).
    bool _firstFramePending = false;
    QTimer* _afterFirstFrame = nullptr;
    QPointer<MessageWidget> _anchorRow;
    int _anchorOffset = 0;
};

}  // namespace orvina
