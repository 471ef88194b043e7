#include "src/components/hotkey_dialog/hotkey_record_dialog.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/hotkey_service/hotkey_recorder.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/components/overlay/popup_service.h"
#include "src/constants/kit_style.h"
#include "src/utils/hotkeys/hotkey_keys.h"
#include "src/utils/hotkeys/hotkey_labels.h"

namespace orvina {

namespace {

QString labelOf(const platform::HotKey& hotKey) {
    return FormatterFunctions::hotkeyRecordButtonTextCreator(
        {hotKey.keyCode, hotKey.modifiers, hotKey.identifier, QStringLiteral("system")});
}

// Closes the pop-up it stands in on any tap on it.
class TapToClose : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) PopupService::closeEnclosing(static_cast<QWidget*>(watched));
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

HotkeyRecordDialog::HotkeyRecordDialog(const std::optional<QString>& current, QWidget* parent)
    : QWidget(parent), _recorder(new platform::HotKeyRecorder(this)) {
    setObjectName(QStringLiteral("HotkeyRecordDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    _recorder->setLabelFunction(labelOf);
    if (current) {
        auto* clear = new HoverlessIconButton([this] { emit clearRequested(); },
                                              new KitIcon(QStringLiteral("cross"), 14, kit::bright),
                                              new KitIcon(QStringLiteral("cross"), 14, kit::dim));
        clear->setAccessibleName(QStringLiteral("Clear Hotkey"));
        column->addWidget(clear, 0, Qt::AlignRight);
        if (auto macro = decodeHotkey(*current))
            _recorder->setHotKey(platform::HotKey{macro->keyCode, macro->modifiers, macro->identifier});
    } else {
        column->addWidget(new QLabel(QStringLiteral("Recording..."), this), 0, Qt::AlignHCenter);
    }
    column->addWidget(_recorder);
    connect(_recorder, &platform::HotKeyRecorder::hotKeyRecorded, this, &HotkeyRecordDialog::hotkeyRecorded);
}

QWidget* HotkeyRecordDialog::showRefusal(QWidget* context, const QString& title) {
    auto* alert = new QLabel(title);
    alert->setObjectName(QStringLiteral("HotkeyRefusal"));
    alert->setAlignment(Qt::AlignCenter);
    alert->setMargin(20);
    alert->setAccessibleName(title);
    alert->setAutoFillBackground(true);
    alert->installEventFilter(new TapToClose(alert));
    PopupService::open(context, alert, {.modal = true});
    return alert;
}

}  // namespace orvina
