#include "src/components/boxes/form_box.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include "src/components/buttons/icon_buttons.h"
#include "src/components/layout_pieces.h"
#include "src/model/window_features/window_features_controller.h"

namespace orvina {

namespace {

// Paints the box's fill and border over whatever stands below it.
class FrontDecoration : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintKitBox(p, rect(), kit::kFaint, kit::kFaint, kit::kBoxRadius);
    }
};

}  // namespace

int FormBox::heightFor(int rowCount, int extra) {
    if (rowCount < 1 || rowCount > 3) return 0;
    return rowCount * (56 + extra);
}

FormBox::FormBox(QList<QWidget*> rows, int extraRowHeight, QWidget* parent)
    : QWidget(parent), _rows(std::move(rows)), _extra(extraRowHeight) {
    setFixedSize(444, heightFor(_rows.size(), _extra));
    for (QWidget* row : _rows) row->setParent(this);
    for (int i = 1; i < _rows.size(); ++i) _lines << new LineWidget(0, kit::kFaint, this);
    _front = new FrontDecoration(this);
    _front->setAttribute(Qt::WA_TransparentForMouseEvents);
    place();
}

QList<QRect> FormBox::slotRects() const {
    QList<QRect> out;
    const int n = _rows.size();
    if (n < 1 || n > 3) return out;
    const int slotH = 32 + _extra;
    // Slots are 440 wide, held to the room inside the box's margin.
    const int margin = n == 1 ? 11 : 12;
    const int slotW = qMin(440, width() - 2 * margin);
    const int x = (width() - slotW) / 2;
    if (n == 1) {
        out << QRect(x, (height() - slotH) / 2, slotW, slotH);
        return out;
    }
    // Rows and lines spread from top to bottom inside the margin.
    const int items = 2 * n - 1;
    const int used = n * slotH + (n - 1);
    const double gap = double(height() - 2 * margin - used) / (items - 1);
    double y = margin;
    for (int i = 0; i < n; ++i) {
        out << QRect(x, qRound(y), slotW, slotH);
        y += slotH + gap + 1 + gap;
    }
    return out;
}

void FormBox::place() {
    const auto slotList = slotRects();
    for (int i = 0; i < _rows.size(); ++i) {
        if (i >= slotList.size()) {
            _rows[i]->hide();
            continue;
        }
        QWidget* row = _rows[i];
        QSize hint = row->sizeHint().boundedTo(slotList[i].size());
        const int w = row->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed ? hint.width() : slotList[i].width();
        // A row whose text wraps is as tall as its width makes it.
        if (row->hasHeightForWidth()) hint.setHeight(qMin(row->heightForWidth(w), slotList[i].height()));
        row->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(w, hint.height()), slotList[i]));
        if (i > 0) {
            const int lineY = (slotList[i - 1].bottom() + slotList[i].top()) / 2;
            _lines[i - 1]->setGeometry((width() - 420) / 2, lineY, 420, 1);
        }
    }
    _front->setGeometry(rect());
    _front->raise();
}

void FormBox::resizeEvent(QResizeEvent*) { place(); }

SettingScreenContainer::SettingScreenContainer(const QString& title, QWidget* body, SettingWindowModel state,
                                               WindowFeaturesController* windowFeatures, QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(484 + 4);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 1, 0, 1);
    outer->setSpacing(0);

    _titleBar = new QWidget;
    _titleBar->setFixedHeight(52);
    auto* bar = new QHBoxLayout(_titleBar);
    bar->setSpacing(0);
    auto* titleLabel = makeKitLabel(title, kit::TextRole::panelTitleDim);
    const bool feedback = state.settingIndex == kAboutTab && state.isFeedbackScreen;
    if (feedback) {
        bar->setContentsMargins(12, 0, 0, 0);
        QPointer<WindowFeaturesController> controller(windowFeatures);
        _back = new AppBackButton([controller, state] {
            if (controller && controller->windowFeatures.indexModel->pageIndex == kSettingsPage &&
                state.isFeedbackScreen)
                controller->updateSettingIndex({state.settingIndex, false});
        });
        bar->addWidget(_back, 0, Qt::AlignVCenter);
        bar->addSpacing(12);
        bar->addWidget(titleLabel, 0, Qt::AlignVCenter);
    } else {
        bar->setContentsMargins(16, 16, 0, 0);
        bar->addWidget(titleLabel, 0, Qt::AlignTop);
    }
    bar->addStretch();
    outer->addWidget(_titleBar);
    outer->addWidget(new LineWidget(0, kit::kFaint));
    if (body) outer->addWidget(body, 1);
}

void SettingScreenContainer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitBox(p, QRectF(rect()).adjusted(4, 1, 0, -1), kit::darkAt(0x0C), kit::kFaint, kit::kBoxRadius);
}

}  // namespace orvina
