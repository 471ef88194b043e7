#pragma once

#include <optional>

#include <QUrl>

#include "src/components/buttons/button_chip.h"

namespace orvina {

// A 32 x 32 square (radius 8) with its icon inside a 6-px margin.
class SingleIconButton : public KitTappable {
    Q_OBJECT
public:
    SingleIconButton(std::function<void()> onTap, QWidget* icon, bool plainCursor = false, bool flat = false,
                     bool active = false, QWidget* parent = nullptr);

    static QRgb backgroundFor(bool flat, bool active, bool hovered);
    QRgb backgroundColor() const { return backgroundFor(_flat, _active, isHovered()); }
    void setActive(bool active);

protected:
    void paintEvent(QPaintEvent*) override;
    qreal focusRingRadius() const override { return kit::kRowRadius; }

private:
    bool _flat;
    bool _active;
};

// An icon with 6 px on each side and no background; it shows hoverIcon while
// hovered and icon otherwise.
class HoverlessIconButton : public KitTappable {
    Q_OBJECT
public:
    HoverlessIconButton(std::function<void()> onTap, QWidget* hoverIcon, QWidget* icon, QWidget* parent = nullptr);
    QWidget* shownIcon() const;

protected:
    void hoverChanged() override;

private:
    QWidget* _hoverIcon;
    QWidget* _icon;
};

// Opens addresses for the kit's link views.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl& url) = 0;
};
// The opener in use (the desktop's, unless a test installed another).
UrlOpener& urlOpener();
void setUrlOpener(UrlOpener* opener);
// Only web and mail addresses are opened.
bool isOpenableAddress(const QUrl& url);
// The form of an openable address that is handed to the desktop: a mail
// address keeps only its recipients, subject and body (a mail program would
// attach the files an "attach" field names); nothing when it is not openable.
std::optional<QUrl> addressToOpen(const QUrl& url);
// Opens the address in that form; false when it is not openable or the
// opener failed.
bool openAddress(const QUrl& url);

// An underlined small dim label that opens its address when tapped.
class CustomTextButton : public KitTappable {
    Q_OBJECT
public:
    explicit CustomTextButton(QString address, const QString& label = QStringLiteral("Learn how to use \u2197"),
                              QWidget* parent = nullptr);
    const QString& address() const { return _address; }
    QLabel* labelView() const { return _label; }

protected:
    qreal focusRingRadius() const override { return 2; }

private:
    QString _address;
    QLabel* _label;
};

// A 26 x 16 on/off switch. It keeps no state: a click (or Space, Return or
// Enter while it has the keyboard focus) reports the new value and the owner
// sets it.
class BlueToggle : public QWidget {
    Q_OBJECT
public:
    BlueToggle(std::function<void(bool)> onChanged, bool value, QWidget* parent = nullptr);
    bool value() const { return _value; }
    void setValue(bool value);
    // Reports the opposite value, as a click does (the accessibility toggle).
    void toggle();
    bool isFocusRingShown() const { return _ring.isShown(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    std::function<void(bool)> _onChanged;
    bool _value;
    bool _pressed = false;
    KitFocusRing _ring{this};
};

// A ghost chip showing a back chevron (16, dim).
class AppBackButton : public ButtonChip {
    Q_OBJECT
public:
    explicit AppBackButton(std::function<void()> onTap, QWidget* parent = nullptr);
};

}  // namespace orvina
