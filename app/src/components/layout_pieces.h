#pragma once

#include <QStackedLayout>

#include <optional>

#include "src/components/kit_view.h"

namespace orvina {

// The first view while the condition holds, else the second.
class ConditionalWidget : public QWidget {
    Q_OBJECT
public:
    ConditionalWidget(QWidget* first, QWidget* second, bool condition, QWidget* parent = nullptr);
    bool condition() const { return _condition; }
    void setCondition(bool condition);
    QWidget* shown() const { return _stack->currentWidget(); }

private:
    QStackedLayout* _stack;
    QWidget* _first;
    QWidget* _second;
    bool _condition;
};

// A 1-px line across the full width with the margin above and below.
class LineWidget : public QWidget {
    Q_OBJECT
public:
    explicit LineWidget(int verticalMargin = 0, QRgb color = kit::kFaint, QWidget* parent = nullptr);
    QRgb color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int _margin;
    QRgb _color;
};

// The "Copied to Clipboard" notice: nothing while not visible, else a
// 130 x 30 box at the top centre of its area, 10 px from the top.
class TooltipWidget : public QWidget {
    Q_OBJECT
public:
    explicit TooltipWidget(QString text = QStringLiteral("Copied to Clipboard"), bool visible = false,
                           QWidget* parent = nullptr);
    void setNoticeVisible(bool visible);
    QRect noticeRect() const;
    const QString& text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _text;
    bool _visible;
};

}  // namespace orvina
