#include "platform/hotkey_service/hotkey_recorder.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "platform/hotkey_service/x11_key_codes.h"

namespace orvina::platform {

namespace {

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: return false;
    }
}

}  // namespace

HotKeyRecorder::HotKeyRecorder(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Hotkey"));
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void HotKeyRecorder::setLabelFunction(std::function<QString(const HotKey&)> label) {
    _label = std::move(label);
    update();
}

void HotKeyRecorder::setHotKey(std::optional<HotKey> hotKey) {
    _hotKey = std::move(hotKey);
    describe();
    updateGeometry();
    update();
}

void HotKeyRecorder::describe() {
    const QString keys = text();
    setAccessibleDescription(!isRecording() ? keys
                             : keys.isEmpty() ? QStringLiteral("Recording")
                                              : QStringLiteral("Recording, ") + keys);
}

void HotKeyRecorder::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    describe();
    update();
}

void HotKeyRecorder::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    describe();
    update();
}

QString HotKeyRecorder::text() const {
    if (!_hotKey) return {};
    return _label ? _label(*_hotKey) : _hotKey->keyCode;
}

std::optional<HotKey> HotKeyRecorder::recordedFrom(const QKeyEvent& event) {
    if (isModifierKey(event.key())) return std::nullopt;
    const quint32 code = event.nativeScanCode();
    if (code == 0 || code > 255) return std::nullopt;
    const QString name = keyNameOfX11Code(quint8(code));
    if (name.isEmpty()) return std::nullopt;
    // Qt's Meta is the Super key ("control") and its Control is Ctrl ("meta").
    const Qt::KeyboardModifiers held = event.modifiers();
    QStringList modifiers;
    if (held & Qt::MetaModifier) modifiers << QStringLiteral("control");
    if (held & Qt::ShiftModifier) modifiers << QStringLiteral("shift");
    if (held & Qt::AltModifier) modifiers << QStringLiteral("alt");
    if (held & Qt::ControlModifier) modifiers << QStringLiteral("meta");
    if (modifiers.isEmpty()) return std::nullopt;
    return makeHotKey(name, modifiers, HotKeyScope::system);
}

bool HotKeyRecorder::event(QEvent* event) {
    // Every key is the recorder's while it has the focus: no shortcut or
    // Tab focus change takes it first.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void HotKeyRecorder::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (event->isAutoRepeat()) return;
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        emit cancelled();
        return;
    }
    auto recorded = recordedFrom(*event);
    if (!recorded) return;
    setHotKey(*recorded);
    emit hotKeyRecorded(*recorded);
}

void HotKeyRecorder::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

namespace {
constexpr int kDot = 8;      // the recording dot's diameter
constexpr int kDotGap = 12;  // from the field's left edge to the dot
const char kRecordingText[] = "Recording\u2026";
}  // namespace

QSize HotKeyRecorder::sizeHint() const {
    const QFontMetrics metrics(font());
    // Room for the dot on both sides, so the keys stay centred.
    const int shown = std::max(metrics.horizontalAdvance(text()), metrics.horizontalAdvance(QString::fromUtf8(kRecordingText)));
    return {std::max(160, shown + 2 * (kDotGap + kDot) + 16), metrics.height() + 16};
}

void HotKeyRecorder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(box, 6, 6);
    const bool recording = isRecording();
    if (recording) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kRecordingColour));
        painter.drawEllipse(QRectF(kDotGap, (height() - kDot) / 2.0, kDot, kDot));
    }
    const QString keys = text();
    if (keys.isEmpty() && recording) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(kRecordingText));
        return;
    }
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(rect(), Qt::AlignCenter, keys);
}

}  // namespace orvina::platform
