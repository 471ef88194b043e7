#pragma once

#include <QString>

namespace orvina::platform {

// A failed file write in the words the user is shown: "the disk is full",
// "the disk is read-only", ... (errno values; others name the system's text).
QString plainFileError(int error);

}  // namespace orvina::platform
