#include "src/components/save_notice.h"

#include <QPainter>

#include "platform/core/console.h"
#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/kit_view.h"
#include "src/components/overlay/popup_service.h"
#include "src/services/store/save_status.h"

namespace orvina {

namespace {
constexpr QRgb kNoticeFill = 0xFFF2B84B;  // amber: a warning, not an error of the user's
constexpr QRgb kNoticeText = 0xFF1C1C1E;
}  // namespace

SaveNotice::SaveNotice(QWidget* parent) : SaveNotice(SaveStatus::instance(), parent) {}

SaveNotice::SaveNotice(SaveStatus& status, QWidget* parent) : QLabel(parent), _status(status) {
    setObjectName(QStringLiteral("saveNotice"));
    applyTextRole(this, kit::TextRole::brightBody);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(kNoticeText));
    setPalette(palette);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(12, 6, 12, 6);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    _status.listen(this, [this] { follow(); });
    follow();
}

void SaveNotice::follow() {
    const QString text = _status.notice();
    setText(text);
    setAccessibleName(text);
    setVisible(!text.isEmpty());
}

void SaveNotice::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintKitBox(p, QRectF(rect()).adjusted(2, 2, -2, -2), kNoticeFill, kNoticeFill, 8);
    }
    QLabel::paintEvent(event);
}

}  // namespace orvina

namespace orvina {

bool askToQuitUnsaved(std::function<void()> quit) {
    const QString notice = SaveStatus::instance().notice();
    platform::Console::print(QStringLiteral("quit asked while changes are not saved: %1").arg(notice));
    QWidget* context = PopupService::applicationView();
    if (!context) return false;
    PopupService::open(context,
                       new ConfirmationDialog(std::move(quit), QStringLiteral("Quit without saving?"),
                                              notice + QStringLiteral(". What was not saved will be lost.")),
                       PopupOptions{.modal = true});
    return true;
}

}  // namespace orvina
