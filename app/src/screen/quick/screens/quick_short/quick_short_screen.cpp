#include "src/screen/quick/screens/quick_short/quick_short_screen.h"

#include <QHBoxLayout>

#include "src/components/record_button/record_button.h"
#include "src/components/boxes/text_input_formatters.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/screen/quick/quick_box.h"
#include "src/screen/window_parts.h"
#include "src/utils/chat_actions/quick_chat_actions.h"
#include "src/base/error_guard.h"
#include "platform/hotkey_service/in_app_key_area.h"

namespace orvina {

namespace {

constexpr int kMargin = 8;
constexpr int kBoxHeight = 44;
constexpr int kFieldHeight = 32;
constexpr int kGap = 6;
constexpr QRgb kPlaceholderColor = 0x59FFFFFF;

}  // namespace

QuickShortScreen::QuickShortScreen(const QuickWindowParts& parts, QWidget* parent)
    : QWidget(parent),
      _quickChat(parts.quickChat),
      _recorder(parts.recorder),
      _actions(parts.quickChatActions) {
    setObjectName(QStringLiteral("QuickShortScreen"));
    _quickChat->resetResultSectionIndex();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    auto* box = new QuickBox(kit::kClear, kit::kFaint, this);
    box->setFixedHeight(kBoxHeight);
    outer->addWidget(box);
    outer->addStretch();
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, kGap, 0);
    row->setSpacing(kGap);

    MacosTextFieldArgs args;
    args.controller = &_quickChat->getQuickChatTextEditingController();
    // The microphone chip, shown while the field is empty.
    args.suffix = new RecordButton(_quickChat->getQuickChatTextEditingController(), parts.recordButton());
    args.suffixMode = OverlayVisibilityMode::notEditing;
    args.padding = QMargins(12, 8, 0, 0);
    args.placeholder = QString::fromLatin1(kPlaceholder);
    args.placeholderFont = kit::font(kit::FontFace::sfpro400, 15);
    args.placeholderColor = kPlaceholderColor;
    args.textColor = kit::kBright;
    args.verticalAlignment = Qt::AlignTop;
    args.showCursor = true;
    args.cursorWidth = 1;
    args.autofocus = true;
    args.keyboardType = FieldKeyboardType::multiline;
    args.inputFormatters = {formatters::denyDoubleBlank()};
    _field = new MacosTextField(parts.clock, std::move(args), box);
    _field->setObjectName(QStringLiteral("quickInput"));
    // Return sends the question from here, Shift+Return breaks its line.
    platform::markInAppKeyArea(_field->editor(), platform::InAppKeyArea::field);
    _field->setFieldName(QStringLiteral("Message"));
    _field->setFixedHeight(kFieldHeight);
    row->addWidget(_field, 1);

    _send = new SingleIconButton([this] { send(); }, new KitIcon(QStringLiteral("arrow_up"), 20, kit::kBright));
    _send->setObjectName(QStringLiteral("quickSend"));
    _send->setAccessibleName(QStringLiteral("Send"));
    row->addWidget(_send, 0, Qt::AlignVCenter);

    // A recording in the field: nothing can be typed over it, and Escape discards it.
    _recorder->listen(this, [this] { followRecordArea(); });
    followRecordArea();
}

QuickShortScreen::~QuickShortScreen() = default;

void QuickShortScreen::followRecordArea() {
    const bool recording = _recorder->isRecordAreaActive();
    _field->editor()->setReadOnly(recording);
    _field->setPlaceholderText(QString::fromLatin1(recording ? kRecordingPlaceholder : kPlaceholder));
}

void QuickShortScreen::send() {
    runDetached([](std::shared_ptr<QuickChatActions> actions) -> QCoro::Task<> {
        co_await actions->addNewQuickChat();
    }(_actions));
}

}  // namespace orvina
