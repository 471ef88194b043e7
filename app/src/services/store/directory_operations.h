#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

namespace orvina {

// How an export ended. A failed export has written no file.
struct ExportResult {
    enum class Status { Cancelled, Written, Failed };
    Status status;
    QString path;   // the file written, or the one that could not be written
    QString error;  // why it failed, for the user

    bool ok() const { return status != Status::Failed; }
};

// Saves exported chat history into a directory the user picks, naming the
// file by clock's time. Make one per export.
class DirectoryOperations {
public:
    explicit DirectoryOperations(platform::Clock& clock) : _clock(clock) {}

    // Asks for a directory (no title, no start directory); when the user
    // picks one, writes text unchanged as UTF-8 to "<dir>/<epoch ms>.json"
    // (mode 0600), replacing a file of that name. The write completes, or
    // fails and leaves no file behind (not even a temporary one), before the
    // task does.
    QCoro::Task<ExportResult> exportData(QString text);

    // The write step on its own, for a directory already chosen.
    ExportResult writeExport(const QString& directory, const QString& text);

private:
    platform::Clock& _clock;
};

}  // namespace orvina
