#include "main/store_damage_dialog.h"

#include <QApplication>
#include <QWidget>

#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/overlay/popup_service.h"
#include "src/services/store/store_damage_notice.h"
#include "vorn/vorn_impl.h"

namespace orvina {

namespace {

// The application's own view, which every window of the library stands in.
QWidget* applicationView() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("RootView")) return top;
        if (auto* root = top->findChild<QWidget*>(QStringLiteral("RootView"))) return root;
    }
    return nullptr;
}

void showInApplicationWindow(const QString& title, const QString& message) {
    QWidget* context = applicationView();
    if (!context) return;  // no window to show it in; the console has the details
    PopupService::open(context, new ConfirmationDialog({}, title, message), PopupOptions{.modal = true});
}

}  // namespace

void installStoreDamageNotice(vorn::VornImpl& engine) {
    engine.setDamageReporter(std::make_shared<StoreDamageNotice>(showInApplicationWindow));
}

}  // namespace orvina
