#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "src/model/enums/enums.h"

class QVBoxLayout;

namespace orvina {

class BubbleFrame;
class ChatState;
class ClipboardController;
class WaitingMark;
class QueryChatElementController;
class WindowFeaturesController;
class MessageActions;
struct MessageRowContext;
namespace markdown {
class MarkdownView;
}
namespace platform {
class Clock;
}

struct BotBubbleArgs {
    QString text;
    bool isLastRow = false;
    std::function<void()> retry{};
    std::function<void()> askAi{};
    std::function<void()> stop{};
    std::function<void()> previous{};
    std::function<void()> next{};
    std::function<void()> copy{};
    bool isStreaming = false;  // this answer streams and is shown
    int answerCount = 1;
    int selectedIndex = 0;
    bool isError = false;  // the turn belongs to system
    MessageType messageType = MessageType::assistant;
};

// The chips under the newest answer: Stop while it streams, else Copy,
// Retry and Ask AI (with their key caps on the last row).
class MessageActionButtons : public QWidget {
    Q_OBJECT
public:
    MessageActionButtons(bool isStreaming, bool isLastRow, std::function<void()> stop, std::function<void()> retry,
                         std::function<void()> askAi, std::function<void()> copy, QWidget* parent = nullptr);
};

// "‹ i/n ›": pages the alternatives of the newest answer; each end is inert.
class MessageSubMoveButtons : public QWidget {
    Q_OBJECT
public:
    MessageSubMoveButtons(std::function<void()> previous, std::function<void()> next, int count, int index,
                          QWidget* parent = nullptr);
    QString label() const;
    bool canGoBack() const { return _index > 0; }
    bool canGoOn() const { return _index + 1 < _count; }

private:
    int _count;
    int _index;
};

// "Rewrite Message" under an error answer of the two error types.
class RewriteMessageButton : public QWidget {
    Q_OBJECT
public:
    RewriteMessageButton(MessageType type, std::function<void()> rewrite, QWidget* parent = nullptr);
};

// Where a stored answer longer than limit is cut for showing: at the last
// blank line, else the last line break, in the second half of the limit,
// else at the limit (never between the two halves of a surrogate pair).
qsizetype answerCutLength(const QString& text, qsizetype limit);

// One answer of the assistant: its Markdown with the " |" cursor while it
// streams, a waiting cursor while it has no text, and on the thread's last
// row the alternatives switcher, the action chips or the rewrite chip. The
// bubble keeps its Markdown view across rebuilds; a growing answer is laid
// out again from its last block only.
//
// A finished answer longer than kCutAnswerLength that the bubble did not
// see stream in (a stored one) shows its first part and a "Show all" chip,
// which shows the whole answer: the rest is added a part at a time, one
// part a turn of the event loop, so the window keeps answering while a
// very long answer is laid out. Copy always copies the whole answer.
class BotMessagesBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kCutAnswerLength = 20'000;

    BotMessagesBubble(const MessageRowContext& context, BotBubbleArgs args, QWidget* parent = nullptr);
    ~BotMessagesBubble() override;

    // New fields; rebuilds.
    void setArgs(BotBubbleArgs args);
    void rebuild();

    // The visible parts, in order: "placeholder", "stop", "switcher",
    // "markdown", "showAll", "actions", "rewrite"; empty when nothing is drawn.
    QStringList shownParts() const;
    // The text handed to the Markdown view.
    QString shownMarkdown() const;
    markdown::MarkdownView* markdownView() const { return _markdown; }
    // Whether the waiting mark's animation runs (only while it is on
    // screen and the answer streams).
    bool waitingMarkAnimates() const;
    // The "Show all" chip while the answer is shown cut, else none.
    QWidget* showAllChip() const { return _showAllChip; }
    BubbleFrame* frame() const { return _frame; }

private:
    void buildPlaceholder(bool showStop);
    void buildBox();

    platform::Clock& _clock;
    BotBubbleArgs _args;
    QueryChatElementController& _chat;
    WindowFeaturesController& _window;
    ClipboardController& _clipboard;
    const ChatState& _chatState;
    std::shared_ptr<MessageActions> _actions;
    QVBoxLayout* _layout;
    QWidget* _placeholder = nullptr;
    QWidget* _placeholderStop = nullptr;
    WaitingMark* _waitingMark = nullptr;
    BubbleFrame* _frame = nullptr;
    QVBoxLayout* _frameLayout = nullptr;
    QWidget* _switcher = nullptr;
    markdown::MarkdownView* _markdown = nullptr;
    QWidget* _actionsRow = nullptr;
    QWidget* _rewrite = nullptr;
    QWidget* _showAllChip = nullptr;
    // Shows the next part of a long answer after "Show all".
    void showMore();
    // The reader asked for the whole answer and it is all shown, or it
    // streamed in here whole.
    bool _showWhole = false;
    // After "Show all", until the whole is shown: how much is shown.
    qsizetype _showingTo = 0;
    QString _partsKey;
    QString _shown;
    QString _clipboardSeen;
};

}  // namespace orvina
