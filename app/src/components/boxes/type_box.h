#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QRgb>
#include <QWidget>

#include <functional>
#include <chrono>
#include <optional>

#include "platform/core/clock.h"
#include "src/model/text_editing_controller.h"
#include "src/components/boxes/text_input_formatters.h"

namespace orvina {

// A colour given for the light and the dark appearance. The app is always
// dark, so it resolves to the dark one.
struct DynamicColor {
    QRgb light = 0;
    QRgb dark = 0;
    bool isPair = false;

    static DynamicColor plain(QRgb c) { return {c, c, false}; }
    static DynamicColor pair(QRgb light, QRgb dark) { return {light, dark, true}; }
    QRgb resolve() const { return dark; }
};

struct FieldBorderSide {
    bool none = true;
    DynamicColor color{};
    qreal width = 1;
    static FieldBorderSide solid(DynamicColor c, qreal w = 1) { return {false, c, w}; }
};

struct FieldDecoration {
    std::optional<DynamicColor> fill{};
    FieldBorderSide top{}, right{}, bottom{}, left{};
    qreal radius = 0;

    static FieldDecoration box(std::optional<DynamicColor> fill, std::optional<DynamicColor> border, qreal radius);
    // The fill as drawn: a light/dark pair whose light colour is pure white or
    // whose dark colour is pure black becomes 0xFF1E1E1E.
    std::optional<QRgb> resolvedFill() const;
};

enum class OverlayVisibilityMode { never, editing, notEditing, always };
// Whether an overlay with that mode shows for a field whose text is (not) empty.
bool overlayShown(OverlayVisibilityMode mode, bool textEmpty);

enum class FieldKeyboardType { text, multiline };

struct MacosTextFieldArgs {
    TextEditingController* controller = nullptr;  // none: the field makes its own
    std::optional<FieldDecoration> decoration{};
    QMargins padding{};
    std::optional<QString> placeholder{};
    std::optional<QFont> placeholderFont{};
    std::optional<QRgb> placeholderColor{};
    std::optional<QString> prefixIcon{};  // a kit icon name
    QWidget* suffix = nullptr;            // the record button where one is used
    OverlayVisibilityMode suffixMode = OverlayVisibilityMode::always;
    // Accepted for parity with other fields and never honoured: no clear button is shown.
    OverlayVisibilityMode clearButtonMode = OverlayVisibilityMode::never;
    FieldKeyboardType keyboardType = FieldKeyboardType::text;
    std::optional<QFont> font{};
    std::optional<QRgb> textColor{};
    std::optional<Qt::Alignment> verticalAlignment{};  // AlignTop or AlignVCenter
    bool readOnly = false;
    bool showCursor = true;
    bool autofocus = false;
    bool smartQuotes = false;       // no such substitution in the Qt editor
    std::optional<int> maxLines{};  // none: unlimited (multi-line)
    std::function<void(const QString&)> onChanged{};
    QList<TextInputFormatter> inputFormatters{};
    int cursorWidth = 2;
    std::optional<int> cursorHeight{};
    QRgb cursorColor = 0xFFFFFFFF;
};

class MacosTextEditor;

// The library's text entry: an editor with the kit's rules for decoration,
// placeholder, prefix icon, suffix, focus and formatting.
class MacosTextField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDecorationFadeMs = 125;
    static constexpr QRgb kSelectionColor = 0x33007AFF;  // 0xFF007AFF at 20 %

    // clock times the decoration's fade and the caret's blink; it must
    // outlive the field.
    MacosTextField(platform::Clock& clock, MacosTextFieldArgs args, QWidget* parent = nullptr);
    ~MacosTextField() override;

    TextEditingController& controller() const { return *_controller; }
    bool ownsController() const { return _ownController != nullptr; }
    // Gives the field a controller (or, with nullptr, its own one carrying
    // the old controller's value).
    void setController(TextEditingController* controller);

    QString text() const { return _controller->text(); }
    bool isMultiline() const { return !_args.maxLines || *_args.maxLines > 1; }
    Qt::Alignment effectiveVerticalAlignment() const;
    // A lazily building parent keeps the field alive exactly while this holds.
    bool wantsKeepAlive() const { return ownsController() && !text().isEmpty(); }
    bool isPlaceholderShown() const;
    // The placeholder's text (a field made with a placeholder only); a
    // retained field's owner updates it when what it stands for changes.
    QString placeholderText() const;
    void setPlaceholderText(const QString& text);
    // What assistive technology names the field by: what it is for (its
    // label's text). The placeholder is then read as its description. A
    // field with no name of its own is named by its placeholder.
    void setFieldName(const QString& name);
    bool isSuffixShown() const;
    bool hasClearButton() const { return false; }
    bool hasFieldFocus() const;
    // How much of the decoration is drawn, 0 (none, while focused) to 1.
    qreal decorationOpacity() const { return _decorationOpacity; }
    MacosTextEditor* editor() const { return _editor; }

    void requestFocus();
    // The accessibility press: with no valid selection the caret goes to the
    // end, then the field takes the focus. Nothing when read-only.
    void accessibilityTap();
    // The last edit of the text made in the editor (by the user or a paste):
    // where it was made and what it removed and added, before formatting.
    const TextChange& lastChange() const { return _lastChange; }

signals:
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    friend class MacosTextEditor;
    void bindController(TextEditingController* controller);
    void onEditorChanged();
    void onControllerChanged();
    void paintDecoration();
    void onFocusChanged(bool focused);
    void refreshOverlays();
    void animateDecorationTo(qreal target);
    void decorationTick();
    void syncEditorFromController();

    platform::Clock& _clock;
    MacosTextFieldArgs _args;
    TextEditingController* _controller = nullptr;
    TextEditingController* _ownController = nullptr;
    QMetaObject::Connection _controllerConnection;
    MacosTextEditor* _editor = nullptr;
    QWidget* _placeholder = nullptr;
    QWidget* _suffix = nullptr;
    bool _syncing = false;
    TextChange _lastChange;
    bool _autofocusDone = false;
    qreal _decorationOpacity = 1;
    qreal _fadeFrom = 1;
    qreal _fadeTo = 1;
    qint64 _fadeStartMs = 0;
    platform::TimerHandle _fadeTimer;
};

// The editor inside the field: one class for single- and multi-line use,
// its height following its line count.
class MacosTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    MacosTextEditor(MacosTextField* field, const MacosTextFieldArgs& args);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int lineHeight() const;

protected:
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

public:
    // The caret blinks for this long after the last key, click or focus,
    // then stays on, so an idle window does not wake to blink it.
    static constexpr std::chrono::milliseconds kBlinkFor{10'000};
    // Whether a caret blink is pending (false once it has come to rest).
    bool caretBlinks() const { return _blinking; }

private:
    // The caret shows again and blinks anew (a key, a click, the focus).
    void wake();
    void blink();
    // Where the typing cursor is drawn, in viewport coordinates.
    QRectF caretRect() const;
    MacosTextField* _field;
    std::optional<int> _maxLines;
    bool _singleLine;
    bool _showCursor;
    int _cursorWidth;
    std::optional<int> _cursorHeight;
    QRgb _cursorColor;
    bool _caretOn = true;
    bool _blinking = false;
    qint64 _wokeAt = 0;
    platform::TimerHandle _blinkTimer;
    QPoint _pressPos;
    bool _dragged = false;
};

}  // namespace orvina
