#pragma once

#include <QLabel>

#include "src/constants/kit_style.h"

namespace orvina {

// A one-line kit label that shows as much of its text as its width holds,
// ending in "…" where it is cut. It asks for no width of its own, so a long
// text never widens its row.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(kit::TextRole role, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return _full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void refit();
    QString _full;
};

}  // namespace orvina
