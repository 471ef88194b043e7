#include "os/process_relauncher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace orvina::host {

ProcessRelauncher::ProcessRelauncher()
    : _program(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()) {}

ProcessRelauncher::ProcessRelauncher(QString program, QStringList arguments)
    : _program(std::move(program)), _arguments(std::move(arguments)) {}

void ProcessRelauncher::relaunch() {
    QProcess::startDetached(_program, _arguments);
    QCoreApplication::quit();
}

}  // namespace orvina::host
