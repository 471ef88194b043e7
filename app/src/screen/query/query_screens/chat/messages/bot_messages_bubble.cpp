#include "src/screen/query/query_screens/chat/messages/bot_messages_bubble.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QTimer>
#include <QVBoxLayout>

#include "src/model/clipboard/clipboard_controller.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/components/markdown/markdown_view.h"
#include "src/components/markdown/custom_markdown_configs.h"
#include "src/constants/kit_style.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/messages/bubble_pieces.h"
#include "src/screen/query/query_screens/chat/messages/message_actions.h"

namespace orvina {

namespace {

constexpr QRgb kFill = kit::kFaint;
constexpr QRgb kInert = kit::kInert;
constexpr QRgb kErrorBorder = 0xFFFF0000;  // red
constexpr int kInnerMargin = 10;           // 2 around 8

QHBoxLayout* line(QWidget* owner, QMargins margins) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(margins);
    row->setSpacing(0);
    row->setSizeConstraint(QLayout::SetFixedSize);
    return row;
}

}  // namespace

// The animated mark of an answer that has not begun: its animation runs only
// while the mark is on screen and the answer streams. A movie left running
// behind a hidden mark decoded a frame every few milliseconds for as long as
// its row lived, in every row that had waited.
class WaitingMark final : public QLabel {
public:
    WaitingMark() {
        setFixedSize(36, 36);
        _movie = new QMovie(QStringLiteral(":/gif/cursor_animation.gif"), QByteArray(), this);
        _movie->setScaledSize(QSize(36, 36));
        setMovie(_movie);
    }
    void setStreaming(bool streaming) {
        _streaming = streaming;
        follow();
    }
    bool animates() const { return _movie->state() == QMovie::Running; }

protected:
    void showEvent(QShowEvent* event) override {
        QLabel::showEvent(event);
        follow();
    }
    void hideEvent(QHideEvent* event) override {
        QLabel::hideEvent(event);
        follow();
    }

private:
    void follow() {
        const bool run = _streaming && isVisible();
        if (run && _movie->state() != QMovie::Running)
            _movie->start();
        else if (!run && _movie->state() == QMovie::Running)
            _movie->setPaused(true);
    }

    QMovie* _movie;
    bool _streaming = false;
};

qsizetype answerCutLength(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text.size();
    const QStringView head = QStringView(text).left(limit);
    for (const QStringView mark : {QStringView(u"\n\n"), QStringView(u"\n")}) {
        const qsizetype at = head.lastIndexOf(mark);
        if (at >= limit / 2) return at;
    }
    return text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
}

MessageActionButtons::MessageActionButtons(bool isStreaming, bool isLastRow, std::function<void()> stop,
                                           std::function<void()> retry, std::function<void()> askAi,
                                           std::function<void()> copy, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("actions"));
    auto* row = line(this, QMargins(0, 0, 0, 8));
    if (isStreaming && isLastRow) {
        row->addWidget(ghostChip(QStringLiteral("Stop  "), {QStringLiteral("Esc ")}, std::move(stop)));
        return;
    }
    if (isStreaming) return;
    row->addWidget(
        ghostChip(QStringLiteral("Copy  "), isLastRow ? QStringList{"Alt", "C"} : QStringList{}, std::move(copy)));
    row->addSpacing(8);
    if (isLastRow) row->addWidget(ghostChip(QStringLiteral("Retry  "), {"Alt", "R"}, std::move(retry)));
    row->addSpacing(8);
    if (isLastRow) row->addWidget(ghostChip(QStringLiteral("Ask AI  "), {"Alt", "A"}, std::move(askAi)));
}

MessageSubMoveButtons::MessageSubMoveButtons(std::function<void()> previous, std::function<void()> next, int count,
                                             int index, QWidget* parent)
    : QWidget(parent), _count(count), _index(index) {
    setObjectName(QStringLiteral("switcher"));
    auto* row = line(this, QMargins(0, 8, 0, 0));
    const auto chevron = [](const char* icon, bool active) {
        return std::pair{new KitIcon(QString::fromLatin1(icon), 9, active ? kit::kBright : kInert),
                         new KitIcon(QString::fromLatin1(icon), 9, active ? kit::kDim : kInert)};
    };
    auto [backBright, backDim] = chevron("back_chevron", canGoBack());
    auto* back =
        new HoverlessIconButton(canGoBack() ? std::move(previous) : std::function<void()>{}, backBright, backDim);
    back->setObjectName(QStringLiteral("previous"));
    row->addWidget(back);
    row->addSpacing(2);
    auto* label = new QLabel(this->label());
    label->setObjectName(QStringLiteral("position"));
    label->setFont(kit::font(kit::FontFace::sfpro400, 11));
    label->setFixedHeight(14);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(kit::kBright));
    label->setPalette(pal);
    row->addWidget(label);
    row->addSpacing(2);
    auto [onBright, onDim] = chevron("chevron_right", canGoOn());
    auto* on = new HoverlessIconButton(canGoOn() ? std::move(next) : std::function<void()>{}, onBright, onDim);
    on->setObjectName(QStringLiteral("next"));
    row->addWidget(on);
}

QString MessageSubMoveButtons::label() const { return QStringLiteral("%1/%2").arg(_index + 1).arg(_count); }

RewriteMessageButton::RewriteMessageButton(MessageType type, std::function<void()> rewrite, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("rewrite"));
    auto* row = line(this, QMargins(0, 0, 0, 8));
    if (MessageTypeExtension::isErrorType(type))
        row->addWidget(ghostChip(QStringLiteral("Rewrite Message"), {}, std::move(rewrite)));
}

BotMessagesBubble::BotMessagesBubble(const MessageRowContext& context, BotBubbleArgs args, QWidget* parent)
    : QWidget(parent),
      _clock(context.clock),
      _args(std::move(args)),
      _chat(context.chat),
      _window(context.window),
      _clipboard(context.clipboard),
      _chatState(context.chatState),
      _actions(context.makeActions()) {
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    _layout->setSizeConstraint(QLayout::SetFixedSize);
    rebuild();
}

BotMessagesBubble::~BotMessagesBubble() = default;

void BotMessagesBubble::setArgs(BotBubbleArgs args) {
    _args = std::move(args);
    rebuild();
}

void BotMessagesBubble::buildPlaceholder(bool showStop) {
    if (!_placeholder) {
        _placeholder = new QWidget(this);
        _placeholder->setObjectName(QStringLiteral("placeholder"));
        auto* row = line(_placeholder, QMargins());
        _waitingMark = new WaitingMark;
        row->addWidget(_waitingMark);
        row->addSpacing(4);
        _placeholderStop = ghostChip(QStringLiteral("Stop  "), {QStringLiteral("Esc ")}, [this] {
            if (_args.stop) _args.stop();
        });
        _placeholderStop->setObjectName(QStringLiteral("stop"));
        row->addWidget(_placeholderStop);
        _layout->addWidget(_placeholder, 0, Qt::AlignLeft);
    }
    _placeholderStop->setVisible(showStop);
    _placeholder->show();
    _waitingMark->setStreaming(showStop);
}

bool BotMessagesBubble::waitingMarkAnimates() const { return _waitingMark && _waitingMark->animates(); }

void BotMessagesBubble::buildBox() {
    if (!_frame) {
        _frame = new BubbleFrame(kFill, kit::kFaint, 1, kit::kBoxRadius, this);
        _frameLayout = new QVBoxLayout(_frame);
        _frameLayout->setContentsMargins(kInnerMargin, 0, kInnerMargin, 0);
        _frameLayout->setSpacing(0);
        _frameLayout->setSizeConstraint(QLayout::SetFixedSize);
        // Built once: code blocks ask it for the clipboard's text at each build.
        _clipboardSeen = _clipboard.clipboardText;
        _markdown = new markdown::MarkdownView(
            _clock, MarkdownConfigs::bubbleConfig([this] { return _clipboard.clipboardText; }, [this] { rebuild(); }));
        _markdown->setObjectName(QStringLiteral("markdown"));
        _markdown->setSelectable(true);
        _markdown->setBlockPadding(8);
        connect(_markdown, &markdown::MarkdownView::selectionChanged, this,
                [this](bool present, const QString& text) { reportMessageSelection(_clipboard, present, text); });
        _frameLayout->addWidget(_markdown, 0, Qt::AlignLeft);
        _layout->addWidget(_frame, 0, Qt::AlignLeft);
    }
    _frame->setBorder(_args.isError ? kErrorBorder : kit::kFaint, _args.isError ? 0.3 : 1);
    _markdown->setMaxWidth(bubbleMaxWidth(_window) - 2 * kInnerMargin);

    const bool last = _args.isLastRow;
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                            .arg(last)
                            .arg(_args.answerCount)
                            .arg(_args.selectedIndex)
                            .arg(_args.isError)
                            .arg(_args.isStreaming)
                            .arg(int(_args.messageType))
                            .arg(reinterpret_cast<quintptr>(_actions.get()));
    if (key != _partsKey) {
        _partsKey = key;
        delete _switcher;
        _switcher = nullptr;
        delete _actionsRow;
        _actionsRow = nullptr;
        delete _rewrite;
        _rewrite = nullptr;
        // The chips call the fields of the moment they are pressed.
        const auto call = [this](std::function<void()> BotBubbleArgs::*member) {
            return [this, member] {
                if (const auto fn = _args.*member) fn();
            };
        };
        if (last && _args.answerCount > 1) {
            _switcher = new MessageSubMoveButtons(call(&BotBubbleArgs::previous), call(&BotBubbleArgs::next),
                                                  _args.answerCount, _args.selectedIndex);
            _frameLayout->insertWidget(0, _switcher, 0, Qt::AlignLeft);
        }
        if (last && !_args.isError) {
            _actionsRow = new MessageActionButtons(_args.isStreaming, last, call(&BotBubbleArgs::stop),
                                                   call(&BotBubbleArgs::retry), call(&BotBubbleArgs::askAi),
                                                   call(&BotBubbleArgs::copy));
            _frameLayout->addWidget(_actionsRow, 0, Qt::AlignLeft);
        }
        if (last && _args.isError) {
            auto actions = _actions;
            _rewrite = new RewriteMessageButton(_args.messageType, [actions] { actions->rewrite(); });
            _frameLayout->addWidget(_rewrite, 0, Qt::AlignLeft);
        }
    }
    const bool cursor = _args.isStreaming && last;  // the text is not blank here
    // An answer seen streaming stays whole; a stored long one is cut.
    if (_args.isStreaming) _showWhole = true;
    const bool longStored = !_showWhole && _args.text.size() > kCutAnswerLength;
    const bool cut = longStored && _showingTo == 0;  // "Show all" not pressed yet
    const QString text = !longStored ? _args.text
                         : cut       ? _args.text.left(answerCutLength(_args.text, kCutAnswerLength))
                                     : _args.text.left(_showingTo);
    _shown = cursor ? text + QStringLiteral(" |") : text;
    _markdown->setMarkdown(_shown);
    if (cut && !_showAllChip) {
        _showAllChip = ghostChip(QStringLiteral("Show all"), {}, [this] {
            _showingTo = answerCutLength(_args.text, kCutAnswerLength);
            showMore();
        });
        _showAllChip->setObjectName(QStringLiteral("showAll"));
        _showAllChip->setAccessibleDescription(
            QStringLiteral("Shows the rest of this answer, %1 characters in all").arg(_args.text.size()));
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("showAll"));
        line(row, QMargins(0, 0, 0, 8))->addWidget(_showAllChip);
        _frameLayout->insertWidget(_frameLayout->indexOf(_markdown) + 1, row, 0, Qt::AlignLeft);
    } else if (!cut && _showAllChip) {
        // Tapped from inside the chip: it goes after its tap has finished.
        QWidget* row = _showAllChip->parentWidget();
        row->hide();
        row->deleteLater();
        _showAllChip = nullptr;
    }
    // Blocks built before the clipboard changed learn its text now.
    if (_clipboard.clipboardText != _clipboardSeen) {
        _clipboardSeen = _clipboard.clipboardText;
        _markdown->refreshCodeBlocks();
    }
    _frame->show();
}

void BotMessagesBubble::showMore() {
    if (_showWhole || _showingTo == 0) return;
    // The next part ends at a paragraph where one is near, so each part
    // grows the answer's last block as a streamed answer does.
    const qsizetype next = _showingTo + kCutAnswerLength;
    if (next >= _args.text.size()) {
        _showWhole = true;
        _showingTo = 0;
    } else {
        const qsizetype at = answerCutLength(_args.text, next);
        _showingTo = at > _showingTo ? at : next;
    }
    rebuild();
    if (!_showWhole) QTimer::singleShot(0, this, [this] { showMore(); });
}

void BotMessagesBubble::rebuild() {
    const bool voice = _chat.isVoiceGenerating();
    const bool hidden = (voice && _args.isLastRow) || (!_args.isLastRow && _args.isError);
    const bool waiting = !hidden && _args.text.trimmed().isEmpty();
    if (_placeholder && !waiting) _placeholder->hide();
    if (_frame && (hidden || waiting)) _frame->hide();
    if (hidden) {
        _shown.clear();
        return;
    }
    if (waiting) {
        buildPlaceholder(_chatState.queryStreaming());
        _shown.clear();
        return;
    }
    buildBox();
}

QStringList BotMessagesBubble::shownParts() const {
    QStringList out;
    if (_placeholder && !_placeholder->isHidden()) {
        out << QStringLiteral("placeholder");
        if (!_placeholderStop->isHidden()) out << QStringLiteral("stop");
    }
    if (_frame && !_frame->isHidden()) {
        for (int i = 0; i < _frameLayout->count(); ++i)
            if (QWidget* w = _frameLayout->itemAt(i)->widget(); w && !w->isHidden()) out << w->objectName();
    }
    return out;
}

QString BotMessagesBubble::shownMarkdown() const { return _shown; }

}  // namespace orvina
