#include "main/store_damage_dialog.h"

#include <QWidget>

#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/services/store/save_status.h"
#include "src/services/store/store_damage_notice.h"
#include "vorn/vorn_impl.h"

namespace orvina {

namespace {

void showInApplicationWindow(const QString& title, const QString& message) {
    QWidget* context = PopupService::applicationView();
    if (!context) return;  // no window to show it in; the console has the details
    PopupService::open(context, new ConfirmationDialog({}, title, message), PopupOptions{.modal = true});
}

}  // namespace

void installStoreDamageNotice(vorn::VornImpl& engine) {
    engine.setDamageReporter(std::make_shared<StoreDamageNotice>(showInApplicationWindow));
    // Failed writes are kept and written again; the windows' notice says so meanwhile.
    engine.setWriteReporter(std::make_shared<StoreWriteStatus>());
}

}  // namespace orvina
