#include "src/screen/query/query_screens/chat/chat_text_field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include "src/components/record_button/record_button.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/utils/chat_actions/message_menu_actions.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/base/error_guard.h"
#include "src/screen/window_parts.h"
#include "platform/hotkey_service/in_app_key_area.h"

namespace orvina {

namespace {

constexpr int kMinBoxHeight = 44;
constexpr int kMinFieldHeight = 32;
const QString kTypePlaceholder = QStringLiteral(" Type, paste or speak");
const QString kRecordingPlaceholder = QStringLiteral("Esc to discard");

// The field's rounded box: radius 12 and a faint border.
class InputBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintKitBox(p, QRectF(rect()), kit::kClear, kit::kLight, kit::kBoxRadius);
    }
};

}  // namespace

PasteDecision pasteRule(const QString& lastChatText, const QString& text, const TextChange& change) {
    const qsizetype a = lastChatText.size();
    const qsizetype n = text.size();
    if (n <= a + ChatTextField::kReassignThreshold) return {PasteDecision::Kind::accept, {}, 0};
    // The insertion is what the editor added, where it added it.
    const TextChange edit = changeBetween(lastChatText, text, change);
    const QString inserted = text.mid(edit.position, edit.added);
    if (n > a + ChatTextField::kAttachmentThreshold) return {PasteDecision::Kind::attachment, inserted, edit.position};
    return {PasteDecision::Kind::reassign, inserted, edit.position};
}

ChatTextField::ChatTextField(const MainWindowParts& parts, QWidget* parent)
    : QWidget(parent),
      _chat(*parts.queryChat),
      _windowFeatures(*parts.windowFeatures),
      _attachments(*parts.swipable),
      _recorder(parts.recorder),
      _actions(parts.queryChatActions),
      _menuActions(parts.messageMenuActions) {
    setObjectName(QStringLiteral("ChatTextField"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    auto* box = new InputBox;
    box->setMinimumHeight(kMinBoxHeight);
    outer->addWidget(box);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 5, 6, 5);
    row->setSpacing(6);
    MacosTextFieldArgs args;
    args.controller = &_chat.chatTextController();
    args.padding = QMargins(12, 7, 0, 0);
    args.placeholder = kTypePlaceholder;
    args.keyboardType = FieldKeyboardType::multiline;
    args.verticalAlignment = Qt::AlignTop;
    // The microphone chip, shown while the field is empty.
    args.suffix = new RecordButton(_chat.chatTextController(), parts.recordButton());
    args.suffixMode = OverlayVisibilityMode::notEditing;
    args.onChanged = [this](const QString& text) { onUserEdit(text); };
    _field = new MacosTextField(parts.clock, args);
    _field->setMinimumHeight(kMinFieldHeight);
    _field->setAccessibleName(QStringLiteral("Message"));
    _field->setFieldName(QStringLiteral("Message"));
    _field->editor()->installEventFilter(this);
    // Return sends the question from here, Shift+Return breaks its line.
    platform::markInAppKeyArea(_field->editor(), platform::InAppKeyArea::field);
    row->addWidget(_field, 1, Qt::AlignBottom);
    _sparkles = new SingleIconButton([this] { runGuarded([this] { _menuActions->openChatPromptMenu(false); }); },
                                     new KitIcon(QStringLiteral("sparkles"), 16, kit::kDim));
    _sparkles->setAccessibleName(QStringLiteral("Ask AI"));
    row->addWidget(_sparkles, 0, Qt::AlignBottom);
    // A recording in the field: nothing can be typed over it (so its
    // transcript never replaces typed text), and Escape discards it.
    _recorder->listen(this, [this] { update(); });
    update();
}

ChatTextField::~ChatTextField() = default;

int ChatTextField::chatTextFieldHeightReturn() const {
    if (_windowFeatures.windowFeatures.indexModel->activeSubIndex != 0) return 240;
    if (_attachments.getSwipableItemsByThreadNo().isEmpty()) return 188;
    return 130;
}

void ChatTextField::update() {
    _heightLimit = chatTextFieldHeightReturn();
    _field->setMaximumHeight(_heightLimit);
    // The box may grow to the limit plus the row's own margins.
    if (auto* box = _field->parentWidget()) box->setMaximumHeight(_heightLimit + 10);
    const bool recording = isRecordAreaActive();
    _field->editor()->setReadOnly(recording);
    _field->setPlaceholderText(recording ? kRecordingPlaceholder : kTypePlaceholder);
    const bool idle = !recording && _chat.chatTextController().text().trimmed().isEmpty() &&
                      _attachments.getSwipableItemsByThreadNo().isEmpty();
    _sparkles->setCursor(idle ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

bool ChatTextField::isRecordAreaActive() const { return _recorder->isRecordAreaActive(); }

bool ChatTextField::hasInputFocus() const { return _field->hasFieldFocus(); }

void ChatTextField::requestInputFocus() { _field->requestFocus(); }

void ChatTextField::dropInputFocus() {
    if (_field->hasFieldFocus()) _field->editor()->clearFocus();
}

void ChatTextField::onUserEdit(const QString& text) {
    TextEditingController& controller = _chat.chatTextController();
    const QString last = _chat.lastFieldText();
    const PasteDecision decision = pasteRule(last, text, _field->lastChange());
    switch (decision.kind) {
    case PasteDecision::Kind::accept: _chat.setLastFieldText(text); return;
    case PasteDecision::Kind::reassign: {
        // Assigned anew as a whole (drops any selection and composition);
        // the caret goes after the insertion.
        controller.setText(text);
        const int caret = int(decision.position + decision.pasted.size());
        controller.setSelection(caret, caret);
        _chat.setLastFieldText(text);
        return;
    }
    case PasteDecision::Kind::attachment:
        if (!_attachments.checkSimilarity(decision.pasted))
            _attachments.addSwipableClipboardContentItem(decision.pasted);
        controller.setText(last);
        controller.setSelection(int(decision.position), int(decision.position));
        return;
    }
}

void ChatTextField::send() {
    // Held by the task: this field may go before the turn ends.
    runDetached([](std::shared_ptr<QueryChatActions> actions) -> QCoro::Task<> {
        co_await actions->sendFromChatField();
    }(_actions));
}

bool ChatTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field->editor() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvina
