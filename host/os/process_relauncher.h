#pragma once

#include <QString>
#include <QStringList>

#include "os/relauncher.h"

namespace orvina::host {

// Starts the program's executable again as a detached process, then asks the
// event loop to end. The new instance is not a child of this one.
class ProcessRelauncher final : public Relauncher {
public:
    ProcessRelauncher();
    ProcessRelauncher(QString program, QStringList arguments);
    void relaunch() override;

private:
    QString _program;
    QStringList _arguments;
};

}  // namespace orvina::host
