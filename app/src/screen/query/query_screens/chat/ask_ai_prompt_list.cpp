#include "src/screen/query/query_screens/chat/ask_ai_prompt_list.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "src/components/boxes/type_box.h"
#include "src/components/kit_icon.h"
#include "src/components/layout_pieces.h"
#include "src/components/list/list_rows.h"
#include "src/components/overlay/popup_service.h"
#include "src/components/text_cut.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/base/host_channels.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/base/error_guard.h"
#include "src/model/hotkeys/hotkey_labels.h"
#include "src/utils/hotkeys/hotkey_operations.h"

namespace orvina {

namespace {

bool hasHotkey(const PromptModel& prompt) {
    return !prompt.promptHotkey.isEmpty() && prompt.promptHotkey != QLatin1String("empty");
}

}  // namespace

QString askAiPromptLabel(const PromptModel& prompt) {
    const int limit = hasHotkey(prompt) ? 15 : 24;
    return elideUtf16(prompt.promptTitle, limit);
}

AskAiPromptList::AskAiPromptList(platform::Clock& clock, AskAiController& askAi, std::shared_ptr<HostChannels> channels,
                                 std::shared_ptr<QueryChatActions> actions, std::shared_ptr<HotkeyOperations> hotkeys,
                                 QList<PromptModel> prompts, bool showSendRow, QWidget* parent)
    : QWidget(parent),
      _prompts(std::move(prompts)),
      _showSendRow(showSendRow),
      _askAi(askAi),
      _host(std::move(channels)),
      _actions(std::move(actions)) {
    setObjectName(QStringLiteral("AskAiPromptList"));
    setFixedWidth(kBoxWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    MacosTextFieldArgs searchArgs;
    searchArgs.placeholder = QStringLiteral("Search...");
    searchArgs.padding = QMargins(16, 16, 20, 16);
    searchArgs.maxLines = 1;
    searchArgs.verticalAlignment = Qt::AlignVCenter;
    searchArgs.onChanged = [this](const QString& text) { searchPrompts(text); };
    _search = new MacosTextField(clock, searchArgs);
    _search->setFieldName(QStringLiteral("Search prompts"));
    _search->setAccessibleName(QStringLiteral("Search prompts"));
    _search->setFixedSize(kBoxWidth, kSearchHeight);
    _search->editor()->installEventFilter(this);

    _scroll = new QScrollArea;
    // What it holds takes the focus, and the list scrolls to it.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    auto* host = new QWidget;
    _rowLayout = new QVBoxLayout(host);
    _rowLayout->setContentsMargins(0, 0, 0, 0);
    _rowLayout->setSpacing(0);
    _rowLayout->addStretch(1);
    _scroll->setWidget(host);
    host->setAutoFillBackground(false);  // setWidget turned it on
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));

    if (_showSendRow) {
        column->addSpacing(7);
        _sendKey = new KitIcon(QStringLiteral("send_icon"), 14, kit::kDim);
        _send = new ListMenuButton(
            new KitIcon(QStringLiteral("arrow_up"), 16, kit::kBright), QStringLiteral("Send"),
            [this] { send(std::nullopt); }, false, _sendKey, kBoxWidth);
        column->addWidget(_send);
        column->addWidget(new LineWidget(4));
        column->addWidget(_scroll, 1);
        column->addWidget(new LineWidget(0));
        column->addWidget(_search);
    } else {
        column->addWidget(_search);
        column->addWidget(new LineWidget(0));
        column->addSpacing(8);
        column->addWidget(_scroll, 1);
    }

    // The list's end moves as it lays out and as a search changes its rows;
    // Up from the first entry scrolls there.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (!_disposed) _askAi.askAiScrollController().maxOffset = max;
    });
    _askAi.listen(this, [this] { update(); });
    _askAi.updateAllPrompts(_prompts);
    // Up and Down move the selection; the refresh when the list goes ends them.
    runDetached([](std::shared_ptr<HotkeyOperations> hotkeys) -> QCoro::Task<> {
        co_await hotkeys->saveMoveHotkeys();
    }(std::move(hotkeys)));
    update();
}

AskAiPromptList::~AskAiPromptList() { dispose(); }

void AskAiPromptList::dispose() {
    if (_disposed) return;
    _disposed = true;
    _askAi.resetPrompts();
    // The host answers with a refresh, which registers the base hotkeys again.
    _host->hotkeyRegisterRefreshMacSide();
}

void AskAiPromptList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keyboard goes to the search box once it is on screen (a hidden
    // field cannot take the focus), whatever opened the list.
    if (!_focusTaken) {
        _focusTaken = true;
        _search->requestFocus();
    }
    // Closing the pop-up ends the list at once, before the view is deleted.
    if (PopupRoute* route = PopupRoute::enclosing(this); route && !_routeWatched) {
        _routeWatched = true;
        connect(route, &PopupRoute::dismissed, this, [this] { dispose(); });
    }
}

void AskAiPromptList::searchPrompts(const QString& text) {
    const QString needle = text.toLower();
    QList<PromptModel> found;
    for (const PromptModel& prompt : _prompts)
        if (prompt.promptTitle.toLower().contains(needle)) found << prompt;
    _askAi.updateAllPrompts(found);
}

void AskAiPromptList::update() {
    const QList<PromptModel>& shown = _askAi.askAiPrompts();
    const bool changed =
        !_rowsBuilt || shown.size() != _shown.size() ||
        !std::equal(shown.begin(), shown.end(), _shown.begin(),
                    [](const PromptModel& a, const PromptModel& b) { return a.promptId == b.promptId; });
    if (changed) {
        _rowsBuilt = true;
        _shown = shown;
        for (ListMenuButton* row : _rows) {
            _rowLayout->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        _rows.clear();
        for (int i = 0; i < _shown.size(); ++i) {
            const PromptModel prompt = _shown[i];
            auto* hotkey = makeKitLabel(hotkeyPreviewInSearchList(prompt.promptHotkey), kit::TextRole::small);
            auto* row = new ListMenuButton(
                new KitIcon(QStringLiteral("sparkles"), 16, kit::kBright), askAiPromptLabel(prompt),
                [this, prompt] { send(prompt); }, false, hotkey, kBoxWidth);
            _rowLayout->insertWidget(i, row);
            _rows << row;
        }
    }
    const int index = _askAi.askAiIndex();
    if (_send) {
        _send->setSelected(index == 0);
        _sendKey->setVisible(index == 0);
    }
    const auto highlighted = _askAi.getAskAiPrompt();
    for (int i = 0; i < _rows.size(); ++i)
        _rows[i]->setSelected(highlighted && highlighted->promptId == _shown[i].promptId);
    // Follow the controller's scroll position.
    QScrollBar* bar = _scroll->verticalScrollBar();
    _askAi.askAiScrollController().maxOffset = bar->maximum();
    bar->setValue(int(_askAi.askAiScrollController().offset));
}

void AskAiPromptList::send(std::optional<PromptModel> prompt) {
    const bool wasRecording = _askAi.isAudioMessage();
    // The router closes this pop-up (and so this list) first.
    runDetached([](std::shared_ptr<QueryChatActions> actions, std::optional<PromptModel> prompt,
                   bool wasRecording) -> QCoro::Task<> {
        co_await actions->messageTypeRouter(prompt, wasRecording);
    }(_actions, std::move(prompt), wasRecording));
}

void AskAiPromptList::activateHighlighted() {
    if (_askAi.askAiIndex() == 0 && _showSendRow) {
        send(std::nullopt);
        return;
    }
    if (const auto prompt = _askAi.getAskAiPrompt()) send(*prompt);
}

bool AskAiPromptList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _search->editor() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::ControlModifier && (key->key() == Qt::Key_Home || key->key() == Qt::Key_End)) {
            _askAi.moveToEdgeAskAiElement(key->key() == Qt::Key_End);
            return true;
        }
        if (modifiers) return QWidget::eventFilter(watched, event);
        switch (key->key()) {
        case Qt::Key_Down: _askAi.moveUpAskAiElementsIndex(); return true;
        case Qt::Key_Up: _askAi.moveDownAskAiElementsIndex(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: activateHighlighted(); return true;
        case Qt::Key_Escape: PopupService::closeEnclosing(this); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AskAiPromptList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitBox(p, QRectF(rect()), 0xF0262626, kit::kLight, kit::kRowRadius);
}

}  // namespace orvina
