#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace orvina::platform {

// Asks the user to choose a directory.
class DirectoryPicker {
public:
    virtual ~DirectoryPicker() = default;
    // The chosen directory's path, or nothing when the user cancels. An empty
    // title or start directory leaves the dialog's own.
    virtual QCoro::Task<std::optional<QString>> pickDirectory(QString title = {}, QString startDirectory = {}) = 0;
};

// A non-modal directory dialog; the call completes when the dialog closes.
class QtDirectoryPicker final : public DirectoryPicker {
public:
    QCoro::Task<std::optional<QString>> pickDirectory(QString title, QString startDirectory) override;
};

// The picker in use; the Qt dialog unless a test installed another.
DirectoryPicker& directoryPicker();
// Installs a picker (not owned); nullptr restores the Qt dialog.
void setDirectoryPicker(DirectoryPicker* picker);

}  // namespace orvina::platform
