#include "src/components/hotkey_dialog/hotkey_record_dialog.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/hotkey_service/hotkey_recorder.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/kit_icon.h"
#include "src/components/kit_view.h"
#include "src/components/overlay/popup_service.h"
#include "src/constants/kit_style.h"
#include "src/model/hotkeys/hotkey_keys.h"
#include "src/model/hotkeys/hotkey_labels.h"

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
    QPalette colours = _recorder->palette();
    colours.setColor(QPalette::Base, QColor::fromRgba(kit::kFaint));
    colours.setColor(QPalette::Text, QColor::fromRgba(kit::kBright));
    colours.setColor(QPalette::Mid, QColor::fromRgba(kit::kLight));
    colours.setColor(QPalette::Highlight, QColor::fromRgba(kit::kDim));
    colours.setColor(QPalette::PlaceholderText, QColor::fromRgba(kit::kDim));
    _recorder->setPalette(colours);
    if (current) {
        auto* clear = new HoverlessIconButton([this] { emit clearRequested(); },
                                              new KitIcon(QStringLiteral("cross"), 14, kit::kBright),
                                              new KitIcon(QStringLiteral("cross"), 14, kit::kDim));
        clear->setAccessibleName(QStringLiteral("Clear Hotkey"));
        column->addWidget(clear, 0, Qt::AlignRight);
        if (auto macro = decodeHotkey(*current))
            _recorder->setHotKey(platform::HotKey{macro->keyCode, macro->modifiers, macro->identifier});
    } else {
        column->addWidget(makeKitLabel(QStringLiteral("Recording..."), kit::TextRole::dimBody, this), 0,
                          Qt::AlignHCenter);
    }
    column->addWidget(_recorder);
    // What to press, and how to leave without a change.
    QLabel* hint = makeKitLabel(QString::fromLatin1(kHint), kit::TextRole::small, this);
    hint->setObjectName(QStringLiteral("HotkeyRecordHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFixedWidth(kHintWidth);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    connect(_recorder, &platform::HotKeyRecorder::hotKeyRecorded, this, &HotkeyRecordDialog::hotkeyRecorded);
    connect(_recorder, &platform::HotKeyRecorder::cancelled, this, [this] { PopupService::closeEnclosing(this); });
}

QWidget* HotkeyRecordDialog::showRefusal(QWidget* context, const QString& title) {
    QLabel* alert = makeKitLabel(title, kit::TextRole::panelTitleBright);
    alert->setObjectName(QStringLiteral("HotkeyRefusal"));
    alert->setAlignment(Qt::AlignCenter);
    alert->setMargin(20);
    alert->setAccessibleName(title);
    alert->setWordWrap(true);
    alert->installEventFilter(new TapToClose(alert));
    auto* box = new BlurredBox(alert);
    box->installEventFilter(new TapToClose(box));
    PopupService::open(context, box, {.modal = true});
    return alert;
}

void HotkeyRecordDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(kit::kLight), 1));
    painter.setBrush(QColor::fromRgba(kit::kWindowBase));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kit::kBoxRadius, kit::kBoxRadius);
}

}  // namespace orvina
