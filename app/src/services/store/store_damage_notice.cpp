#include "src/services/store/store_damage_notice.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include "platform/core/console.h"
#include "src/components/dialog/confirmation_dialog.h"
#include "src/components/overlay/popup_service.h"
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

StoreDamageNotice::StoreDamageNotice(Show show) : _show(show ? std::move(show) : Show(showInApplicationWindow)) {}

QString StoreDamageNotice::title() { return QStringLiteral("Some chat history was damaged"); }

QString StoreDamageNotice::message(const QString& folder, bool copied) {
    if (!copied)
        return QStringLiteral("Damaged parts were skipped and everything else kept. The file was left as it is in %1")
            .arg(folder);
    return QStringLiteral("Damaged parts were skipped and everything else kept. A copy of the original file is in %1")
        .arg(folder);
}

void StoreDamageNotice::boxDamaged(const vorn::DamageReport& report) {
    platform::Console::print(
        QStringLiteral("store: box %1 was damaged: %2 bytes at offset %3 skipped (%4); original kept as %5")
            .arg(report.box)
            .arg(report.bytesSkipped)
            .arg(report.offset)
            .arg(report.reason, report.copyPath.isEmpty() ? QStringLiteral("(no copy)") : report.copyPath));
    if (_shown) return;
    _shown = true;
    const bool copied = !report.copyPath.isEmpty();
    _show(title(), message(QFileInfo(copied ? report.copyPath : report.path).absolutePath(), copied));
}

void StoreDamageNotice::compactionFailed(const vorn::CompactionFailure& failure) {
    platform::Console::print(QStringLiteral("store: box %1 could not be compacted and keeps its longer file: %2")
                                 .arg(failure.box, failure.error));
}

void installStoreDamageNotice(vorn::VornImpl& engine) {
    engine.setDamageReporter(std::make_shared<StoreDamageNotice>());
}

}  // namespace orvina
