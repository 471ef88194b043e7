#include "src/services/store/store_damage_notice.h"

#include <QFileInfo>

#include "platform/core/console.h"

namespace orvina {

StoreDamageNotice::StoreDamageNotice(Show show) : _show(std::move(show)) {}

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
    if (_show) _show(title(), message(QFileInfo(copied ? report.copyPath : report.path).absolutePath(), copied));
}

void StoreDamageNotice::compactionFailed(const vorn::CompactionFailure& failure) {
    platform::Console::print(QStringLiteral("store: box %1 could not be compacted and keeps its longer file: %2")
                                 .arg(failure.box, failure.error));
}

}  // namespace orvina
