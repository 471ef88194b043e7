#pragma once

#include <QWidget>

#include "platform/screen_capture/desktop_features.h"

class QVBoxLayout;

namespace orvina {
class BlueToggle;
}

namespace orvina {

// "This desktop": one row per feature that reaches into other programs,
// with its state on this desktop in plain words. The desktop is asked once
// the box exists, and again whenever DesktopFactsWatcher tells of a change;
// the rows come when it has answered. On a Wayland desktop
// the keystroke copy's row has the toggle that turns it on.
class DesktopFeaturesBox : public QWidget {
    Q_OBJECT
public:
    explicit DesktopFeaturesBox(QWidget* parent = nullptr);
    // Shows the rows for these facts (the box's own question ends here).
    void showFacts(const platform::DesktopFacts& facts);
    // The keystroke copy's toggle; null on X11.
    BlueToggle* keystrokeToggle() const { return _keystrokeToggle; }

signals:
    void shown();

private:
    QVBoxLayout* _column;
    void switchKeystrokeCopy(bool on);

    QWidget* _rows = nullptr;
    BlueToggle* _keystrokeToggle = nullptr;
    platform::DesktopFacts _facts;
};

}  // namespace orvina
