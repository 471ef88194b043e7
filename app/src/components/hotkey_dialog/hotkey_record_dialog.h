#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "platform/hotkey_service/hotkey_service.h"

namespace orvina {

namespace platform {
class HotKeyRecorder;
}

// The content of the hotkey record pop-up: with a current hotkey, a clear
// button (×) above the record field, which shows it; without one, the text
// "Recording..." above an empty field. Under the field, a line says what to
// press and that Escape cancels (it closes the pop-up). The field takes the
// keyboard.
class HotkeyRecordDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kHint = "Press a key with Ctrl, Alt, Shift or Super. Esc cancels.";
    static constexpr int kHintWidth = 170;

    // current: the stored hotkey text, or none.
    explicit HotkeyRecordDialog(const std::optional<QString>& current, QWidget* parent = nullptr);

    platform::HotKeyRecorder* recorder() const { return _recorder; }

    // The refusal: a modal alert titled title, without buttons, closed by a
    // tap on it or beside it. Opens in context's window.
    static QWidget* showRefusal(QWidget* context, const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

signals:
    // A key combination recorded in the field (modifiers in the order
    // control, shift, alt, meta).
    void hotkeyRecorded(const orvina::platform::HotKey& hotKey);
    void clearRequested();

private:
    platform::HotKeyRecorder* _recorder;
};

}  // namespace orvina
