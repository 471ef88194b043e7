#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

namespace vorn::test {

// Whether this process still holds a handle on a file named fileName that
// has since been replaced or removed (its blocks are not freed while held).
inline bool holdsReplacedFile(const QString& fileName) {
    const QByteArray gone = "/" + QFile::encodeName(fileName) + " (deleted)";
    for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName("/proc/self/fd/" + fd).constData(), target, sizeof target);
        if (n > 0 && QByteArray(target, static_cast<qsizetype>(n)).endsWith(gone)) return true;
    }
    return false;
}

}  // namespace vorn::test
