#pragma once

#include <QWidget>

#include "platform/core/clock.h"

namespace orvina {

// A spinning activity indicator: twelve ticks around a circle of the given
// radius, the brightest one stepping round while the view is shown.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    // The ticks step on clock, which must outlive the view.
    ActivityIndicator(platform::Clock& clock, int radius, QWidget* parent = nullptr);

    int radius() const { return _radius; }
    QSize sizeHint() const override { return {2 * _radius, 2 * _radius}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void step();

    platform::Clock& _clock;
    int _radius;
    int _phase = 0;
    platform::TimerHandle _timer;
};

}  // namespace orvina
