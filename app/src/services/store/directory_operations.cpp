#include "src/services/store/directory_operations.h"

#include <QSaveFile>

#include "platform/core/clock.h"
#include "platform/core/console.h"
#include "platform/directory_picker/directory_picker.h"

namespace orvina {

QCoro::Task<ExportResult> DirectoryOperations::exportData(QString text) {
    auto pick = platform::directoryPicker().pickDirectory();
    const std::optional<QString> directory = co_await pick;
    if (!directory) co_return ExportResult{ExportResult::Status::Cancelled, {}, {}};
    co_return writeExport(*directory, text);
}

ExportResult DirectoryOperations::writeExport(const QString& directory, const QString& text) {
    const QString path =
        directory + QStringLiteral("/") + QString::number(platform::clock().nowMs()) + QStringLiteral(".json");
    // QSaveFile writes beside the target and renames on commit, so a failed
    // write (no permission, full disk) never leaves a partial file.
    QSaveFile file(path);
    auto failed = [&](const QString& why) {
        file.cancelWriting();
        platform::Console::print(QStringLiteral("history export failed: %1").arg(why));
        return ExportResult{ExportResult::Status::Failed, path, why};
    };
    if (!file.open(QIODevice::WriteOnly)) return failed(file.errorString());
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) return failed(file.errorString());
    if (!file.commit()) return failed(file.errorString());
    return ExportResult{ExportResult::Status::Written, path, {}};
}

}  // namespace orvina
