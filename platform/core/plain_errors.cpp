#include "platform/core/plain_errors.h"

#include <cerrno>
#include <cstring>

namespace orvina::platform {

QString plainFileError(int error) {
    switch (error) {
    case ENOSPC: return QStringLiteral("the disk is full");
    case EDQUOT: return QStringLiteral("your disk quota is used up");
    case EROFS: return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM: return QStringLiteral("the data folder may not be written to");
    case EIO: return QStringLiteral("the disk reported an error");
    default: return QStringLiteral("the disk reported an error (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

}  // namespace orvina::platform
