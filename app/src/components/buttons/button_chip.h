#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "src/components/kit_view.h"

class QHBoxLayout;

namespace orvina {

enum class ButtonChipTheme { light, ghost };
// "ButtonChipTheme.light" / "ButtonChipTheme.ghost".
QString toString(ButtonChipTheme theme);

struct ButtonChipArgs {
    std::function<void()> onTap{};
    QWidget* leadingIcon = nullptr;
    QWidget* trailing = nullptr;
    QWidget* content = nullptr;
    std::optional<QString> label{};
    std::optional<QString> secondaryText{};
    QList<QWidget*> keyCaps{};
    bool highlight = false;
    ButtonChipTheme theme = ButtonChipTheme::light;
    bool keysFirst = false;
    std::optional<int> minWidth{};
    std::optional<int> height{};
};

// The kit's rounded chip: icon, key caps, label, secondary text, content
// and trailing view in one row, with fills by theme, hover and highlight.
class ButtonChip : public KitTappable {
    Q_OBJECT
public:
    explicit ButtonChip(ButtonChipArgs args, QWidget* parent = nullptr);

    static QRgb backgroundFor(ButtonChipTheme theme, bool hovered, bool highlighted);
    static QRgb borderFor(ButtonChipTheme theme, bool hovered, bool highlighted);

    QRgb backgroundColor() const { return backgroundFor(_theme, isHovered(), _highlight); }
    QRgb borderColor() const { return borderFor(_theme, isHovered(), _highlight); }
    ButtonChipTheme theme() const { return _theme; }
    bool isHighlighted() const { return _highlight; }
    // The label view, when the chip has a label.
    QLabel* labelView() const { return _label; }
    void setLabel(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ButtonChipTheme _theme;
    bool _highlight;
    QLabel* _label = nullptr;
};

// One key cap: dim body text centred on a faint box (radius 4, at least
// 16 x 16) with 2 px of space on its right.
class HotkeyBox : public QWidget {
    Q_OBJECT
public:
    explicit HotkeyBox(const QString& keyText, QWidget* parent = nullptr);
    QString text() const { return _label->text(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* _label;
};

}  // namespace orvina
