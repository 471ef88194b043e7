#pragma once

#include <QString>

namespace orvina::host {

inline const QString kWindowOperationChannel = QStringLiteral("orvina/windowOperation");
inline const QString kButtonActionChannel = QStringLiteral("orvina/buttonAction");
inline const QString kDataTransferChannel = QStringLiteral("orvina/dataTransfer");
inline const QString kPermissionChannel = QStringLiteral("orvina/permission");
inline const QString kAuthChannel = QStringLiteral("orvina/auth");

}  // namespace orvina::host
