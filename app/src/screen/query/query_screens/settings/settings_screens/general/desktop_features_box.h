#pragma once

#include <QWidget>

#include "platform/screen_capture/desktop_features.h"

class QVBoxLayout;

namespace orvina {

// "This desktop": one row per feature that reaches into other programs,
// with its state on this desktop in plain words. The desktop is asked once
// the box exists; the rows come when it has answered.
class DesktopFeaturesBox : public QWidget {
    Q_OBJECT
public:
    explicit DesktopFeaturesBox(QWidget* parent = nullptr);
    // Shows the rows for these facts (the box's own question ends here).
    void showFacts(const platform::DesktopFacts& facts);

signals:
    void shown();

private:
    QVBoxLayout* _column;
    QWidget* _rows = nullptr;
};

}  // namespace orvina
