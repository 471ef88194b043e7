#pragma once

#include <QWidget>

#include <functional>

#include "platform/hotkey_service/hotkey_service.h"

namespace orvina::platform {

// A field that records a key combination. It takes the keyboard when shown
// and reports a key-down that has at least one of Super, Shift, Alt and
// Ctrl held with a key that is not itself a modifier, as a hotkey (fresh
// identifier, system scope) whose modifiers are listed in the order
// "control" (Super), "shift", "alt", "meta" (Ctrl). Bare keys and modifiers
// alone are ignored. It shows the hotkey it was given or last recorded,
// through the label function its owner sets. While it has the keyboard it
// records, and shows so: a red dot before the keys, "Recording…" while it
// holds none, and "Recording" in what it tells a screen reader.
class HotKeyRecorder : public QWidget {
    Q_OBJECT
public:
    explicit HotKeyRecorder(QWidget* parent = nullptr);

    // What the field shows for a hotkey; the key name alone until set.
    void setLabelFunction(std::function<QString(const HotKey&)> label);
    // Shows this hotkey (none: the field is empty).
    void setHotKey(std::optional<HotKey> hotKey);
    const std::optional<HotKey>& hotKey() const { return _hotKey; }
    QString text() const;
    // Whether the next key combination pressed is taken (it has the keyboard).
    bool isRecording() const { return hasFocus(); }
    // The recording dot's colour.
    static constexpr QRgb kRecordingColour = 0xFFFF3B30;

    // The hotkey a key event records, or none (bare key, a modifier alone,
    // a key without a name).
    static std::optional<HotKey> recordedFrom(const QKeyEvent& event);

    QSize sizeHint() const override;

signals:
    void hotKeyRecorded(const orvina::platform::HotKey& hotKey);
    // Escape pressed alone: the user gives up recording.
    void cancelled();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void describe();

    std::function<QString(const HotKey&)> _label;
    std::optional<HotKey> _hotKey;
};

}  // namespace orvina::platform
