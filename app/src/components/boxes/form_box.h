#pragma once

#include <QList>

#include "src/components/kit_view.h"
#include "src/model/window_features/window_index_model.h"

namespace orvina {

// A settings box 444 wide holding one to three rows, each centred in a slot
// 32 + extra high and 440 wide (held to the room inside the 11/12-px margin),
// with 420-wide faint lines between them. The faint fill and border are drawn
// in front of the rows. Any other row count gives a box of height 0.
class FormBox : public QWidget {
    Q_OBJECT
public:
    explicit FormBox(QList<QWidget*> rows, int extraRowHeight = 0, QWidget* parent = nullptr);
    static int heightFor(int rowCount, int extraRowHeight);
    // The slot rectangles, in box coordinates.
    QList<QRect> slotRects() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QList<QWidget*> _rows;
    QList<QWidget*> _lines;
    QWidget* _front;
    int _extra;
};

class WindowFeaturesController;

// One panel of the settings page: a 484-wide panel with a 52-high title bar
// and the body below it. On the About tab with its feedback form open, the
// title bar leads with a back button that returns to the About panel.
class SettingScreenContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSettingsPage = 3;
    static constexpr int kAboutTab = 3;

    SettingScreenContainer(const QString& title, QWidget* body, SettingWindowModel model,
                           WindowFeaturesController* windowFeatures, QWidget* parent = nullptr);
    // The back button, shown only on the feedback form.
    QWidget* backButton() const { return _back; }
    QWidget* titleBar() const { return _titleBar; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* _back = nullptr;
    QWidget* _titleBar = nullptr;
};

}  // namespace orvina
