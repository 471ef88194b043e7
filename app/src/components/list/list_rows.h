#pragma once

#include <QGradientStops>
#include <QList>

#include <optional>

#include "src/components/kit_view.h"

namespace orvina {

class HoverlessIconButton;
class CustomTextButton;

// Fills of the kit's rows: selected, else hovered, else transparent.
QRgb listRowBackground(bool selected, bool hovered);

// A menu row: 8, icon, 6, label (cut to 27, capitalised), flex, trailing, 8,
// [key caps, 8]. 32 high, 220 to 328 wide or the given width, with 8 px of
// margin left and right.
class ListMenuButton : public KitTappable {
    Q_OBJECT
public:
    static constexpr int kLabelLimit = 27;

    ListMenuButton(QWidget* icon, const QString& label, std::function<void()> onTap, bool selected = false,
                   QWidget* trailing = nullptr, std::optional<int> width = std::nullopt, QList<QWidget*> keyCaps = {},
                   QWidget* parent = nullptr);

    QString shownLabel() const { return _label->text(); }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    QRgb backgroundColor() const { return listRowBackground(_selected, isHovered()); }

protected:
    void paintEvent(QPaintEvent*) override;
    QRectF focusRingBox() const override { return QRectF(rect()).adjusted(8, 0, -8, 0); }
    qreal focusRingRadius() const override { return kit::kRowRadius; }

private:
    QLabel* _label;
    bool _selected;
};

// A navigation row: 8, leading, 6, label (cut to 20, capitalised), flex,
// trailing or (without trailing, while hovered or selected) the hover button,
// 8. 36 high, 204 to 244 wide, margins 8 left/right and 1 above/below.
class ListNavButton : public KitTappable {
    Q_OBJECT
public:
    static constexpr int kLabelLimit = 20;

    ListNavButton(QWidget* leading, const QString& label, std::function<void()> onTap, bool selected = false,
                  HoverlessIconButton* hoverButton = nullptr, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QString shownLabel() const { return _label->text(); }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    bool isHoverButtonShown() const;
    QRgb backgroundColor() const { return listRowBackground(_selected, isHovered()); }

protected:
    void paintEvent(QPaintEvent*) override;
    void hoverChanged() override;
    QRectF focusRingBox() const override { return QRectF(rect()).adjusted(8, 1, -8, -1); }
    qreal focusRingRadius() const override { return kit::kRowRadius; }

private:
    void updateHoverButton();
    QLabel* _label;
    bool _selected;
    QWidget* _hoverButton;
    bool _hasTrailing;
};

// One row of a FormBox: [icon box, 8], a start-aligned text column (title,
// [2, subtitle], [2, link]), flex, trailing control.
struct ListRowArgs {
    QWidget* icon = nullptr;
    QString title{};
    std::optional<QString> subtitle{};
    std::optional<QGradientStops> iconGradient{};  // top left to bottom right
    std::optional<QString> imagePath{};
    QWidget* trailing = nullptr;
    CustomTextButton* link = nullptr;
    // The subtitle wraps at the row's width (a row of its own height).
    bool wrapSubtitle = false;
};

class ListRowContainer : public QWidget {
    Q_OBJECT
public:
    explicit ListRowContainer(ListRowArgs args, QWidget* parent = nullptr);
    // The icon box, when the row has one.
    QWidget* iconBox() const { return _iconBox; }

private:
    QWidget* _iconBox = nullptr;
};

}  // namespace orvina
