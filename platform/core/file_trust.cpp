#include "platform/core/file_trust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvina::platform {

namespace {

QString modeText(mode_t mode) { return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0')); }

bool ownedByUsOrRoot(const struct stat& st) { return st.st_uid == ::getuid() || st.st_uid == 0; }

// Whether the group is this user's own: the user's primary group, of the
// user's name, with no other member (a user private group, where a umask of
// 002 makes folders group-writable without letting anyone else in).
bool isOwnPrivateGroup(gid_t gid) {
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* userFound = nullptr;
    if (::getpwuid_r(::getuid(), &user, buffer.data(), buffer.size(), &userFound) != 0 || !userFound) return false;
    if (user.pw_gid != gid || !user.pw_name) return false;
    const std::string name = user.pw_name;
    std::vector<char> groupBuffer(16384);
    group entry{};
    group* groupFound = nullptr;
    if (::getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0 || !groupFound) return false;
    if (!entry.gr_name || name != entry.gr_name) return false;
    for (char** member = entry.gr_mem; member && *member; ++member)
        if (name != *member) return false;
    return true;
}

// Whether someone else than this user (or root) may write there.
bool othersCanWrite(const struct stat& st) {
    if (st.st_mode & S_IWOTH) return true;
    return (st.st_mode & S_IWGRP) && !isOwnPrivateGroup(st.st_gid);
}

// Where the descriptor's folder really is (links resolved), or empty.
QString realPathOf(int fd) {
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return QFile::decodeName(QByteArray(buffer, int(n)));
}

// Why a folder above the user's data may not be trusted: another user could
// rename what it holds and put a folder of theirs in its place.
QString distrustOfParents(const QString& realPath) {
    QString above = QFileInfo(realPath).absolutePath();
    for (;;) {
        struct stat st {};
        if (::lstat(QFile::encodeName(above).constData(), &st) != 0)
            return QStringLiteral("the folder above it, %1, cannot be read: %2")
                .arg(above, QString::fromLocal8Bit(std::strerror(errno)));
        if (!ownedByUsOrRoot(st))
            return QStringLiteral("the folder above it, %1, is owned by another user (uid %2)").arg(above).arg(st.st_uid);
        if (othersCanWrite(st) && !(st.st_mode & S_ISVTX))
            return QStringLiteral("others can write the folder above it, %1 (mode %2); run chmod go-w on it")
                .arg(above, modeText(st.st_mode));
        if (above == QLatin1String("/")) return {};
        above = QFileInfo(above).absolutePath();
    }
}

}  // namespace

QString distrustOfOpened(int fd, TrustedKind kind) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return QStringLiteral("its owner and mode cannot be read");
    if (kind == TrustedKind::regularFile && !S_ISREG(st.st_mode)) return QStringLiteral("it is not a regular file");
    if (kind == TrustedKind::folder && !S_ISDIR(st.st_mode)) return QStringLiteral("it is not a folder");
    if (!ownedByUsOrRoot(st)) return QStringLiteral("it is owned by another user (uid %1)").arg(st.st_uid);
    if (othersCanWrite(st))
        return QStringLiteral("others can write it (mode %1); run chmod go-w on it").arg(modeText(st.st_mode));
    return {};
}

namespace {

// distrustOfFolder for a path that names something; nullopt when nothing is there.
std::optional<QString> distrustOfExisting(const QString& absolute) {
    const int fd = ::open(QFile::encodeName(absolute).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return std::nullopt;
        if (err == ENOTDIR) return QStringLiteral("it is not a folder");
        return QStringLiteral("it cannot be opened: %1").arg(QString::fromLocal8Bit(std::strerror(err)));
    }
    QString why = distrustOfOpened(fd, TrustedKind::folder);
    const QString real = realPathOf(fd);
    ::close(fd);
    if (why.isEmpty()) {
        if (real.isEmpty()) return QStringLiteral("where it leads cannot be read");
        why = distrustOfParents(real);
    }
    if (!why.isEmpty() && !real.isEmpty() && real != absolute) why += QStringLiteral(" (it leads to %1)").arg(real);
    return why;
}

}  // namespace

QString distrustOfFolder(const QString& path) {
    QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (std::optional<QString> why = distrustOfExisting(absolute)) return *why;
    // Not made yet: it would be made in the nearest folder that is.
    while (absolute != QLatin1String("/")) {
        absolute = QFileInfo(absolute).absolutePath();
        if (std::optional<QString> why = distrustOfExisting(absolute)) {
            if (why->isEmpty()) return {};
            return QStringLiteral("the folder it would be made in, %1, is not safe: %2").arg(absolute, *why);
        }
    }
    return QStringLiteral("no folder above it exists");
}

}  // namespace orvina::platform
