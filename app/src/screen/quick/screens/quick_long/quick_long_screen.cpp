#include "src/screen/quick/screens/quick_long/quick_long_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "src/model/accesses/accesses_controller.h"
#include "src/components/answer_notice.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/kit_icon.h"
#include "src/components/list/list_rows.h"
#include "src/components/overlay_scroll_bar.h"
#include "src/components/wrapping_text.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/inline_writer/inline_writer_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/quick/quick_box.h"
#include "src/screen/window_parts.h"
#include "src/base/host_channels.h"
#include "src/utils/chat_actions/quick_chat_actions.h"
#include "src/base/error_guard.h"
#include "platform/hotkey_service/desktop_key_names.h"
#include "src/model/hotkeys/hotkey_keys.h"
#include "src/model/hotkeys/hotkey_labels.h"

namespace orvina {

namespace {

constexpr int kBoxWidth = 344;
constexpr int kQuestionHeight = 36;
constexpr int kAnswerMinHeight = 10;
constexpr int kAnswerAreaMaxHeight = 80;
constexpr int kAnswerBoxMaxHeight = 132;
constexpr int kRowWidth = 328;
constexpr int kInner = 8;

// The typing cursor shown while no answer text has come: a white bar that
// blinks while it is on screen (a hidden one wakes nothing).
class TypingCursor : public QWidget {
public:
    explicit TypingCursor(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("typingCursor"));
        setFixedSize(30, 30);
        _blink.setInterval(500);
        connect(&_blink, &QTimer::timeout, this, [this] {
            _on = !_on;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override {
        _on = true;
        _blink.start();
    }
    void hideEvent(QHideEvent*) override { _blink.stop(); }
    void paintEvent(QPaintEvent*) override {
        if (!_on) return;
        QPainter p(this);
        p.fillRect(QRect(6, 7, 2, 16), Qt::white);
    }

private:
    QTimer _blink;
    bool _on = true;
};

QList<QWidget*> keyCaps(const QStringList& texts) {
    QList<QWidget*> caps;
    for (const QString& t : texts) caps.append(new HotkeyBox(t));
    return caps;
}

ButtonChip* ghostChip(const QString& label, const QStringList& caps, std::function<void()> onTap, const QString& name) {
    ButtonChipArgs args;
    args.onTap = std::move(onTap);
    args.label = label;
    args.keyCaps = keyCaps(caps);
    args.theme = ButtonChipTheme::ghost;
    auto* chip = new ButtonChip(std::move(args));
    chip->setObjectName(name);
    chip->setAccessibleName(label.trimmed());
    return chip;
}

QWidget* chipLine(const QList<QWidget*>& chips, int topGap = 0) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, topGap, 0, 0);
    row->setSpacing(8);
    for (QWidget* c : chips) row->addWidget(c);
    row->addStretch();
    return line;
}

// A scroll area that lets the box behind it show through.
void clearScrollBackground(QScrollArea* area) {
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    area->widget()->setAutoFillBackground(false);
}

bool hasNonBlank(const QString& text) {
    for (QChar c : text)
        if (!c.isSpace()) return true;
    return false;
}

// The answer has come in whole and all of it is shown.
bool answerWhole(const ChatState& state, const QuickChatElementController& quick) {
    return !state.quickStreaming() && quick.answerCompleted() && quick.messageFlowText().isEmpty();
}

}  // namespace

QuickAnswerView quickAnswerView(const QString& answer, bool streaming, bool isVoice, MessageType answerType,
                                WindowType windowType) {
    QuickAnswerView v;
    v.showsText = hasNonBlank(answer);
    v.keepsEnd = answer.size() >= QuickLongScreen::kKeepEndLength;
    v.stopChip = streaming && !answer.isEmpty();
    v.rewriteRow = MessageTypeExtension::isErrorType(answerType);
    v.actionChips = !streaming && !isVoice && !answer.isEmpty() && !v.rewriteRow;
    v.resultRows = windowType == WindowType::quickWindowResult;
    return v;
}

QStringList quickKeyCapTexts(HotkeyType type, const QList<UserHotkey>& hotkeys) {
    // One cap per modifier and one for the key, each with its Linux name
    // ("Shift", "Ctrl", "Enter", "F12").
    const std::optional<QString> label = hotkeyPreview(type, hotkeys, true);
    if (!label) return {};
    const auto hotkey = decodeHotkey(*hotkeyMacroReturn(hotkeys, type));
    if (!hotkey) return {};
    QStringList caps;
    for (const QString& m : platform::modifiersInLabelOrder(hotkey->modifiers)) caps << modifierSymbol(m).value_or(m);
    caps << keyLabel(hotkey->keyCode).value_or(hotkey->keyCode);
    return caps;
}

QuickLongScreen::QuickLongScreen(const QuickWindowParts& parts, OrviUserPtr user, QWidget* parent)
    : QWidget(parent),
      _user(std::move(user)),
      _host(parts.host),
      _accesses(parts.accesses),
      _recorder(parts.recorder),
      _quickChat(parts.quickChat),
      _chatState(parts.chatState),
      _windowFeatures(parts.windowFeatures),
      _inlineWriter(parts.inlineWriter),
      _actions(parts.quickChatActions) {
    setObjectName(QStringLiteral("QuickLongScreen"));
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInner, kInner, kInner, 0);
    column->setSpacing(0);

    // The question bar.
    auto* questionBox = new QuickBox(kit::kFaint, kit::kLight, this);
    questionBox->setFixedSize(kBoxWidth, kQuestionHeight);
    auto* questionLayout = new QVBoxLayout(questionBox);
    questionLayout->setContentsMargins(kInner, kInner, kInner, kInner);
    auto* questionScroll = new QScrollArea(questionBox);
    questionScroll->setFrameShape(QFrame::NoFrame);
    questionScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    questionScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    questionScroll->setWidgetResizable(true);
    _question = new WrappingText(kit::TextRole::row, false);
    _question->setObjectName(QStringLiteral("quickQuestion"));
    _question->setTextColour(kit::kDim);
    questionScroll->setWidget(_question);
    clearScrollBackground(questionScroll);
    questionLayout->addWidget(questionScroll);
    column->addWidget(questionBox);
    column->addSpacing(kInner);

    // The answer box.
    auto* answerBox = new QuickBox(kit::kFaint, kit::kLight, this);
    answerBox->setFixedWidth(kBoxWidth);
    answerBox->setMinimumHeight(kAnswerMinHeight);
    answerBox->setMaximumHeight(kAnswerBoxMaxHeight);
    auto* answerColumn = new QVBoxLayout(answerBox);
    answerColumn->setContentsMargins(kInner, kInner, kInner, kInner);
    answerColumn->setSpacing(0);
    _answerArea = new QScrollArea(answerBox);
    _answerArea->setObjectName(QStringLiteral("quickAnswerArea"));
    _answerArea->setFrameShape(QFrame::NoFrame);
    _answerArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useOverlayScrollBar(_answerArea);
    _answerArea->setWidgetResizable(true);
    auto* answerContent = new QWidget;
    auto* answerContentLayout = new QVBoxLayout(answerContent);
    answerContentLayout->setContentsMargins(0, 0, 0, 0);
    _answer = new WrappingText(kit::TextRole::row, true);
    _answer->setObjectName(QStringLiteral("quickAnswer"));
    _cursor = new TypingCursor;
    answerContentLayout->addWidget(_answer);
    answerContentLayout->addWidget(_cursor);
    answerContentLayout->addStretch();
    _answerArea->setWidget(answerContent);
    clearScrollBackground(_answerArea);
    // A long answer keeps its end in view through every relayout, the last
    // ones too: when the answer ends its chips come and the window grows,
    // and the text's height settles only after the jump made for it.
    QScrollBar* answerBar = _answerArea->verticalScrollBar();
    connect(answerBar, &QScrollBar::rangeChanged, this, [this, answerBar](int, int maximum) {
        if (_view.keepsEnd) answerBar->setValue(maximum);
    });
    answerColumn->addWidget(_answerArea);
    _answerGap = new QWidget(answerBox);
    _answerGap->setFixedHeight(4);
    answerColumn->addWidget(_answerGap);

    _stopRow = chipLine({ghostChip(
        QStringLiteral("Stop  "), {QStringLiteral("Esc")}, [this] { stop(); }, QStringLiteral("quickStop"))});
    answerColumn->addWidget(_stopRow);
    ButtonChipArgs rewriteArgs;
    rewriteArgs.onTap = [this] { rewrite(); };
    rewriteArgs.label = QStringLiteral("Rewrite Message");
    rewriteArgs.leadingIcon = new KitIcon(QStringLiteral("pencil"), 16, kit::kDim);
    rewriteArgs.theme = ButtonChipTheme::ghost;
    auto* rewriteChip = new ButtonChip(std::move(rewriteArgs));
    rewriteChip->setObjectName(QStringLiteral("quickRewrite"));
    rewriteChip->setAccessibleName(QStringLiteral("Rewrite Message"));
    _rewriteRow = chipLine({rewriteChip}, kInner);
    answerColumn->addWidget(_rewriteRow);
    _chipRow = makeChipRow();
    answerColumn->addWidget(_chipRow);
    column->addWidget(answerBox);
    _notice = new AnswerNotice(answerBox);

    _resultBox = makeResultRows();
    column->addSpacing(kInner);
    column->addWidget(_resultBox);
    column->addStretch();

    _quickChat->listen(this, [this] { rebuild(); });
    _windowFeatures->listen(this, [this] { rebuild(); });
    // An answer that had ended before the screen was made is not told again.
    _answerWhole = answerWhole(*_chatState, *_quickChat);
    rebuild();
}

QuickLongScreen::~QuickLongScreen() = default;

QWidget* QuickLongScreen::answerNotice() const { return _notice; }

QWidget* QuickLongScreen::makeChipRow() {
    return chipLine({ghostChip(
                         QStringLiteral("Copy"), {QStringLiteral("Ctrl"), QStringLiteral("C")},
                         [this] { copyAnswer(); }, QStringLiteral("quickCopy")),
                     ghostChip(
                         QStringLiteral("Retry"), {QStringLiteral("Alt"), QStringLiteral("R")}, [this] { retry(); },
                         QStringLiteral("quickRetry")),
                     ghostChip(
                         QStringLiteral("Paste"), {QStringLiteral("Ctrl"), QStringLiteral("V")}, [this] { paste(); },
                         QStringLiteral("quickPaste"))});
}

QWidget* QuickLongScreen::makeResultRows() {
    auto* box = new QuickBox(kit::kClear, kit::kFaint, this);
    box->setObjectName(QStringLiteral("quickResultRows"));
    box->setFixedWidth(kBoxWidth);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, kInner, 0, kInner);
    rows->setSpacing(0);
    const QList<UserHotkey> hotkeys = _user ? _user->userHotkeys : QList<UserHotkey>{};
    struct Row {
        const char* icon;
        const char* label;
        void (QuickLongScreen::*action)();
        std::optional<HotkeyType> hotkey;
    };
    const Row defs[] = {{"text_bubble", "Continue in Chat", &QuickLongScreen::continueInChat, std::nullopt},
                        {"sparkles", "Ask new question", &QuickLongScreen::askNewQuestion, HotkeyType::quickChat},
                        {"waveform", "New voice chat", &QuickLongScreen::newVoiceChat, HotkeyType::quickVoiceChat}};
    for (const Row& d : defs) {
        const QStringList caps = d.hotkey ? quickKeyCapTexts(*d.hotkey, hotkeys) : QStringList{};
        auto action = d.action;
        auto* row = new ListMenuButton(
            new KitIcon(QString::fromLatin1(d.icon), 20, kit::kDim), QString::fromLatin1(d.label),
            [this, action] { (this->*action)(); }, false, nullptr, kRowWidth - 16, keyCaps(caps));
        row->setAccessibleName(QString::fromLatin1(d.label));
        rows->addWidget(row);
        _rows.append(row);
    }
    return box;
}

void QuickLongScreen::rebuild() {
    const QString question = _quickChat->getUserQuestionText();
    const QString answer = _quickChat->getBotAnswerText();
    const ThreadItemPtr bot = _quickChat->quickBotItem();
    const MessageType type =
        bot && !bot->messages.isEmpty() ? bot->messages.first()->messageType : MessageType::assistant;
    const bool streaming = _chatState->quickStreaming();
    const bool isVoice = _quickChat->isVoice();
    _view = quickAnswerView(answer, streaming, isVoice, type, _windowFeatures->windowFeatures.windowType);

    _question->setText(isVoice ? question + QStringLiteral(" Thinking...") : question);
    _answer->setText(answer);
    _answer->setVisible(_view.showsText);
    _cursor->setVisible(!_view.showsText);
    _answerGap->setVisible(_view.showsText);
    _stopRow->setVisible(_view.stopChip);
    _rewriteRow->setVisible(_view.rewriteRow);
    _chipRow->setVisible(_view.actionChips);
    _resultBox->setVisible(_view.resultRows);
    // Readers are told once of an answer come in whole, when its last
    // characters show; of a stopped or failed one not at all.
    const bool whole = answerWhole(*_chatState, *_quickChat);
    if (!whole)
        _notice->hide();
    else if (!_answerWhole)
        _notice->show();
    _answerWhole = whole;
    const int index = _quickChat->resultSectionIndex();
    for (int i = 0; i < _rows.size(); ++i) _rows[i]->setSelected(i == index);

    const int textWidth = kBoxWidth - 2 * kInner;
    const int wanted = _view.showsText ? _answer->heightForWidth(textWidth) : _cursor->height();
    _answerArea->setFixedHeight(std::clamp(wanted, kAnswerMinHeight, kAnswerAreaMaxHeight));
    // A long answer keeps its end in view; a short one starts at the top.
    const bool keepEnd = _view.keepsEnd;
    QTimer::singleShot(0, _answerArea, [area = _answerArea, keepEnd] {
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(keepEnd ? bar->maximum() : 0);
    });
}

// ---- actions ----

void QuickLongScreen::copyAnswer() {
    QApplication::clipboard()->setText(_quickChat->getBotAnswerText());
    _windowFeatures->setQuickWindow(false, WindowType::quickWindowShort);
}

void QuickLongScreen::retry() {
    _quickChat->getQuickChatTextEditingController().setText(_quickChat->getUserQuestionText());
    runDetached([](std::shared_ptr<QuickChatActions> actions) -> QCoro::Task<> {
        co_await actions->addNewQuickChat(false);
    }(_actions));
}

void QuickLongScreen::paste() {
    _host->setInlineDataToTextField(_inlineWriter->inlineDataModel().requestText.value_or(QString()));
    _windowFeatures->setQuickWindow(false, WindowType::quickWindowShort);
}

void QuickLongScreen::rewrite() {
    const QString question = _quickChat->getUserQuestionText();
    _windowFeatures->setQuickWindow(true, WindowType::quickWindowShort, _user);
    _quickChat->getQuickChatTextEditingController().setText(question);
}

void QuickLongScreen::stop() {
    if (_windowFeatures->windowFeatures.windowType == WindowType::quickWindowLong && _chatState->quickStreaming())
        _quickChat->streamingStop();
}

void QuickLongScreen::continueInChat() {
    if (_windowFeatures->windowFeatures.windowType != WindowType::quickWindowResult || _chatState->quickStreaming() ||
        _quickChat->isVoice())
        return;
    runDetached([](std::shared_ptr<QuickChatActions> actions) -> QCoro::Task<> {
        co_await actions->continueInQueryChat();
    }(_actions));
}

void QuickLongScreen::askNewQuestion() { _windowFeatures->setQuickWindow(true, WindowType::quickWindowShort, _user); }

void QuickLongScreen::newVoiceChat() {
    std::weak_ptr<WindowFeaturesController> windowFeatures = _windowFeatures;
    runDetached([](std::shared_ptr<AccessesController> accesses, std::shared_ptr<RecorderController> recorder,
                   std::weak_ptr<WindowFeaturesController> weak, OrviUserPtr user) -> QCoro::Task<> {
        co_await accesses->sendMicrophonePermission();
        auto window = weak.lock();
        if (!accesses->isMicrophoneGranted || !window) co_return;
        QApplication::clipboard()->setText(QString());
        co_await recorder->audioRecordStart();
        if (!(window = weak.lock())) co_return;
        window->setListeningWindow(user, ListeningScreenCreator::direct);
    }(_accesses, _recorder, windowFeatures, _user));
}

void QuickLongScreen::runSelectedRow() {
    if (_chatState->quickStreaming()) return;
    switch (_quickChat->resultSectionIndex()) {
    case 0: continueInChat(); break;
    case 1: askNewQuestion(); break;
    case 2: newVoiceChat(); break;
    default: break;
    }
}

}  // namespace orvina
