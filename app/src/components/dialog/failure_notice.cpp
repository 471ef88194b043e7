#include "src/components/dialog/failure_notice.h"

#include "platform/core/console.h"
#include "src/base/error_guard.h"
#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/services/store/save_status.h"

namespace orvina {

void tellUserOfFailure(const QString& title, const std::exception_ptr& error) {
    platform::Console::print(QStringLiteral("%1: %2").arg(title, errorText(error)));
    QWidget* context = PopupService::applicationView();
    if (!context) return;
    QString cause;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        cause = SaveStatus::plainCause(e);
    } catch (...) {
        cause = QStringLiteral("an unknown error occurred");
    }
    PopupService::open(context, new ConfirmationDialog({}, title, QStringLiteral("It failed: %1.").arg(cause)),
                       PopupOptions{.modal = true});
}

}  // namespace orvina
