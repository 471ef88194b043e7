#include "src/components/elided_label.h"

#include "platform/core/display_text.h"
#include "src/components/kit_view.h"

namespace orvina {

ElidedLabel::ElidedLabel(kit::TextRole role, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    applyTextRole(this, role);
    // As the kit's labels: presses go to what it stands on (a title bar drags the window).
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    _full = text;
    refit();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(_full), QLabel::sizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::refit() {
    const QString shown = platform::elideForDisplay(fontMetrics(), _full, contentsRect().width());
    if (shown != QLabel::text()) QLabel::setText(shown);
}

}  // namespace orvina
