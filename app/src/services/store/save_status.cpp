#include "src/services/store/save_status.h"

#include <algorithm>
#include <system_error>

#include "platform/core/console.h"
#include "platform/core/plain_errors.h"
#include "src/base/error_guard.h"
#include "src/services/store/vorn_helper.h"
#include "vorn/vorn_impl.h"

namespace orvina {

SaveStatus& SaveStatus::instance() {
    static SaveStatus status;
    return status;
}

void SaveStatus::failed(Subject subject, const QString& cause) {
    auto it = _causes.find(subject);
    if (it != _causes.end() && it->second == cause) return;
    _causes[subject] = cause;
    notify();
}

void SaveStatus::succeeded(Subject subject) {
    if (_causes.erase(subject)) notify();
}

QString SaveStatus::notice() const {
    for (const auto& [subject, cause] : _causes) {
        switch (subject) {
        case Subject::Chat: return QStringLiteral("This chat is not being saved: %1").arg(cause);
        case Subject::Settings: return QStringLiteral("Your settings are not being saved: %1").arg(cause);
        case Subject::AccountSettings:
            return QStringLiteral("Your settings are not being saved to your account: %1").arg(cause);
        case Subject::Session:
            return QStringLiteral("Your sign-in is not being saved for the next start: %1").arg(cause);
        }
    }
    return {};
}

QString SaveStatus::plainCause(int error) { return platform::plainFileError(error); }

QString SaveStatus::plainCause(const std::exception& e) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&e)) return plainCause(system->code().value());
    return QStringLiteral("an error occurred (%1)").arg(QString::fromLocal8Bit(e.what()));
}

SaveStatus::Subject StoreWriteStatus::subjectOf(const QString& box) {
    return box == VornHelper::kSettingsBox.toLower() ? SaveStatus::Subject::Settings : SaveStatus::Subject::Chat;
}

void StoreWriteStatus::writeFailed(const vorn::WriteFailure& failure) {
    const bool compaction = failure.stage == vorn::WriteFailure::Stage::Compaction;
    // Said once a failing spell: the store tries again and again while the
    // disk stays full, and the next line comes when the box is saved again.
    if (_told.insert({failure.box, compaction}).second)
        platform::Console::print(
        QStringLiteral("store: box %1 %2: %3")
            .arg(failure.box,
                 compaction ? QStringLiteral("could not be compacted and keeps its longer file")
                            : QStringLiteral("could not be written; the change is kept to be written again"),
                 failure.message));
    if (compaction && failure.error == 0) return;  // not the disk: nothing is at risk
    _failing.insert(failure.box);
    SaveStatus::instance().failed(subjectOf(failure.box), SaveStatus::plainCause(failure.error));
}

void StoreWriteStatus::writesRecovered(const QString& box) {
    platform::Console::print(QStringLiteral("store: box %1 is being saved again").arg(box));
    _told.erase({box, false});
    _told.erase({box, true});
    _failing.erase(box);
    const SaveStatus::Subject subject = subjectOf(box);
    if (std::none_of(_failing.begin(), _failing.end(), [&](const QString& b) { return subjectOf(b) == subject; }))
        SaveStatus::instance().succeeded(subject);
}

void storeCallFailed(const QString& what) {
    const std::exception_ptr error = std::current_exception();
    logFailure(what, error);
    reportUnhandled(error);
}

QCoro::Task<bool> writeKeptChanges(vorn::VornImpl& engine) {
    if (!engine.hasUnwrittenWrites()) co_return true;
    QCoro::Task<bool> writing = engine.writeUnwritten();
    co_return co_await writing;
}

}  // namespace orvina
