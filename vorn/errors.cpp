#include "vorn/errors.h"

namespace vorn {

VornError::VornError(QString message) : _message(std::move(message)), _what(toString().toUtf8()) {}

FileSystemError::FileSystemError(int err, const QString& operation, const QString& path)
    : std::system_error(err, std::generic_category(), (operation + QStringLiteral(" ") + path).toStdString()),
      _path(path) {}

}  // namespace vorn
