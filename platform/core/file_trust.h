#pragma once

#include <QString>

namespace orvina::platform {

// What an opened descriptor must name.
enum class TrustedKind { regularFile, folder };

// Why what the opened descriptor names may not be trusted, or empty when it
// may: as ssh does with its configuration, only a file (or folder) of this
// user or root that no one else can write (group write counts only when the
// group is the user's own private group). Checked on the descriptor, so a
// link followed to open it is judged by where it led.
QString distrustOfOpened(int fd, TrustedKind kind);

// Why a folder that holds the user's data may not be trusted, or empty when
// it may. Links are followed: the folder it leads to is judged on its opened
// descriptor, and then every folder above that real place, each of which
// must belong to this user or root and be writable by no one else unless it
// is sticky (as /tmp is). A folder that does not exist yet is judged by the
// nearest one above it that does, where it would be made.
QString distrustOfFolder(const QString& path);

}  // namespace orvina::platform
