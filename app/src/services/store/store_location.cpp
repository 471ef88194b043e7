#include "src/services/store/store_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/core/file_trust.h"

namespace orvina {

namespace {

// Earlier versions named an organisation as well as the application, both
// "Orvina", so their folders were Orvina/Orvina.
QString twiceNamed(QStandardPaths::StandardLocation generic) {
    const QString name = QCoreApplication::applicationName();
    return QStandardPaths::writableLocation(generic) + u'/' + name + u'/' + name;
}

}  // namespace

QString dataDirectory() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString storeDirectory() { return dataDirectory() + QStringLiteral("/localfiles"); }

QString earlierDataDirectory() { return twiceNamed(QStandardPaths::GenericDataLocation); }

QString earlierStoreDirectory() { return earlierDataDirectory() + QStringLiteral("/localfiles"); }

void requireTrustedDataFolder(const QString& path) {
    const QString why = platform::distrustOfFolder(path);
    if (!why.isEmpty())
        throw DataFolderError(QStringLiteral("data folder refused: %1: %2").arg(path, why).toStdString());
}

QString oldStoreDirectory() { return twiceNamed(QStandardPaths::GenericCacheLocation) + QStringLiteral("/localfiles"); }

namespace {

bool holdsFiles(const QString& dir) {
    return !QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
}

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Copies one regular file (0600) and makes the copy durable.
bool copyFile(const QString& from, const QString& to, QString* error) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(from, in.errorString());
        return false;
    }
    const int fd = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(to, errnoText(errno));
        return false;
    }
    QFile out;
    bool ok = out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    ok = ok && out.flush() && ::fsync(fd) == 0;
    if (!ok) *error = QStringLiteral("cannot write %1: %2").arg(to, out.errorString());
    out.close();
    return ok;
}

// Copies the files of a flat directory into a new directory `to`.
bool copyDirectory(const QString& from, const QString& to, QString* error) {
    if (!QDir().mkpath(to)) {
        *error = QStringLiteral("cannot create %1").arg(to);
        return false;
    }
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& e : entries) {
        // The store holds only plain files; anything else is not ours to carry.
        if (!e.isFile() || e.isSymLink()) continue;
        if (!copyFile(e.filePath(), to + u'/' + e.fileName(), error)) return false;
    }
    return true;
}

}  // namespace

StoreMove moveStoreDirectory(const QString& from, const QString& to, RenameFn rename) {
    if (!rename) rename = [](const char* a, const char* b) { return ::rename(a, b); };
    StoreMove result;
    const QFileInfo old(from);
    if (!old.isDir() || !holdsFiles(from)) return result;
    if (QFileInfo(to).exists() && holdsFiles(to)) {
        result.outcome = StoreMove::Outcome::KeptBoth;
        result.message =
            QStringLiteral("store: %1 already holds a store; the old one in %2 is left as it is").arg(to, from);
        return result;
    }
    auto failed = [&](const QString& why) {
        result.outcome = StoreMove::Outcome::Failed;
        result.message = QStringLiteral("store: could not move the store from %1 to %2 (%3); it stays where it was")
                             .arg(from, to, why);
        return result;
    };

    const QString parent = QFileInfo(to).absolutePath();
    if (!QDir().mkpath(parent)) return failed(QStringLiteral("cannot create %1").arg(parent));
    // An empty directory in the new place gives way to the old store.
    if (QFileInfo(to).isDir()) QDir().rmdir(to);
    if (rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        result.outcome = StoreMove::Outcome::Moved;
        result.message = QStringLiteral("store: moved the store from %1 to %2").arg(from, to);
        return result;
    }
    const int err = errno;
    if (err != EXDEV) return failed(errnoText(err));

    // Another file system: copy beside the new place, then put it there in one rename.
    const QString staging = to + QStringLiteral(".moving");
    QDir(staging).removeRecursively();
    QString why;
    if (!copyDirectory(from, staging, &why)) {
        QDir(staging).removeRecursively();
        return failed(why);
    }
    if (rename(QFile::encodeName(staging).constData(), QFile::encodeName(to).constData()) != 0) {
        const int renameErr = errno;
        QDir(staging).removeRecursively();
        return failed(errnoText(renameErr));
    }
    result.outcome = StoreMove::Outcome::Moved;
    result.message = QStringLiteral("store: copied the store from %1 to %2").arg(from, to);
    if (!QDir(from).removeRecursively())
        result.message += QStringLiteral("; the old copy in %1 could not be deleted").arg(from);
    return result;
}

QStringList moveEarlierDataFiles(const QString& from, const QString& to) {
    QStringList lines;
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    if (entries.isEmpty()) return lines;
    if (!QDir().mkpath(to)) {
        lines << QStringLiteral("data: cannot create %1; the files in %2 are used where they are").arg(to, from);
        return lines;
    }
    int moved = 0;
    for (const QFileInfo& e : entries) {
        if (e.isSymLink()) continue;
        const QString target = to + u'/' + e.fileName();
        if (QFileInfo::exists(target)) {
            lines << QStringLiteral("data: %1 is already in %2; the earlier copy in %3 is left as it is")
                         .arg(e.fileName(), to, from);
            continue;
        }
        if (::rename(QFile::encodeName(e.filePath()).constData(), QFile::encodeName(target).constData()) != 0) {
            lines << QStringLiteral("data: could not move %1 to %2 (%3); it stays where it was")
                         .arg(e.filePath(), to, errnoText(errno));
            continue;
        }
        ++moved;
    }
    if (moved > 0) lines.prepend(QStringLiteral("data: moved %1 file(s) from %2 to %3").arg(moved).arg(from, to));
    return lines;
}

}  // namespace orvina
