#include "vorn/file_system.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vorn/errors.h"

namespace vorn {

namespace {

[[noreturn]] void fail(const char* operation, const QString& path, int err = errno) {
    throw FileSystemError(err, QString::fromLatin1(operation), path);
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// What a file that is not a regular one is, in words.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

[[noreturn]] void refuseKind(const QString& path, mode_t mode) {
    throw VornError(
        QStringLiteral("Cannot open %1: it is %2, not a regular file.").arg(path, QLatin1String(kindOf(mode))));
}

// Opens a box file without following a symbolic link and without blocking
// (a FIFO would wait for a writer), and refuses anything but a regular file
// (whose reads and writes O_NONBLOCK does not change).
int openRegular(const QString& path, int flags, struct stat* st) {
    const int fd = ::open(native(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        // A link (ELOOP), a socket (ENXIO) and the like fail to open: say what they are.
        const int err = errno;
        struct stat there {};
        if (::lstat(native(path).constData(), &there) == 0 && !S_ISREG(there.st_mode)) refuseKind(path, there.st_mode);
        fail("Cannot open", path, err);
    }
    if (::fstat(fd, st) != 0) {
        const int err = errno;
        ::close(fd);
        fail("Cannot stat", path, err);
    }
    if (!S_ISREG(st->st_mode)) {
        ::close(fd);
        refuseKind(path, st->st_mode);
    }
    return fd;
}

class PosixFile final : public RandomAccessFile {
public:
    PosixFile(int fd, QString path, std::int64_t position) : _fd(fd), _path(std::move(path)), _pos(position) {}
    ~PosixFile() override {
        if (_fd >= 0) ::close(_fd);
    }
    int fd() const { return _fd; }

    std::int64_t length() override { return sizeOf(); }
    std::int64_t position() const override { return _pos; }
    void setPosition(std::int64_t position) override {
        checkOpen();
        _pos = position;
    }
    std::int64_t readInto(char* buffer, std::int64_t size) override {
        checkOpen();
        std::int64_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(_fd, buffer + done, static_cast<size_t>(size - done), _pos + done);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("Cannot read", _path);
            }
            if (n == 0) break;
            done += n;
        }
        _pos += done;
        return done;
    }
    void writeFrom(QByteArrayView data) override {
        checkOpen();
        const char* p = data.data();
        std::int64_t left = data.size();
        while (left > 0) {
            const ssize_t n = ::pwrite(_fd, p, static_cast<size_t>(left), _pos);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("Cannot write", _path);
            }
            p += n;
            left -= n;
            _pos += n;
        }
    }
    void truncate(std::int64_t length) override {
        checkOpen();
        while (::ftruncate(_fd, length) != 0)
            if (errno != EINTR) fail("Cannot truncate", _path);
    }
    void sync() override {
        checkOpen();
        if (::fdatasync(_fd) != 0) fail("Cannot sync", _path);
    }
    void close() override {
        if (_fd >= 0) {
            const int fd = _fd;
            _fd = -1;
            if (::close(fd) != 0 && errno != EINTR) fail("Cannot close", _path);
        }
    }

private:
    void checkOpen() const {
        if (_fd < 0) fail("File is closed:", _path, EBADF);
    }
    std::int64_t sizeOf() const {
        checkOpen();
        struct stat st {};
        if (::fstat(_fd, &st) != 0) fail("Cannot stat", _path);
        return st.st_size;
    }

    int _fd;
    QString _path;
    std::int64_t _pos;
};

}  // namespace

std::shared_ptr<PosixFileSystem> PosixFileSystem::instance() {
    static const std::shared_ptr<PosixFileSystem> fs = std::make_shared<PosixFileSystem>();
    return fs;
}

bool PosixFileSystem::exists(const QString& path) {
    // A link counts as there (even one to nothing): opening it is refused.
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

void PosixFileSystem::createDirectories(const QString& path) {
    QFileInfo info(path);
    if (info.isDir()) return;
    if (info.exists()) fail("Not a directory:", path, ENOTDIR);
    // Private chats: the store directory is for this user only.
    QString built;
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        built += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
        if (built.isEmpty()) continue;
        if (::mkdir(native(built).constData(), 0700) != 0 && errno != EEXIST) fail("Cannot create directory", built);
    }
    if (!QFileInfo(path).isDir()) fail("Not a directory:", path, ENOTDIR);
}

void PosixFileSystem::createEmpty(const QString& path) {
    struct stat st {};
    ::close(openRegular(path, O_WRONLY | O_CREAT, &st));
}

void PosixFileSystem::remove(const QString& path) {
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT) fail("Cannot delete", path);
}

void PosixFileSystem::rename(const QString& from, const QString& to) {
    if (::rename(native(from).constData(), native(to).constData()) != 0) fail("Cannot rename", from + " to " + to);
}

void PosixFileSystem::syncDirectory(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("Cannot open", path);
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail("Cannot sync", path, err);
    }
    ::close(fd);
}

std::unique_ptr<RandomAccessFile> PosixFileSystem::open(const QString& path, OpenMode mode) {
    int flags = 0;
    switch (mode) {
    case OpenMode::Read: flags = O_RDONLY; break;
    case OpenMode::Write: flags = O_RDWR | O_CREAT; break;
    case OpenMode::WriteTruncate: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    }
    struct stat st {};
    const int fd = openRegular(path, flags, &st);
    const std::int64_t position = mode == OpenMode::Write ? st.st_size : 0;
    return std::make_unique<PosixFile>(fd, path, position);
}

QByteArray PosixFileSystem::readAll(const QString& path) {
    std::unique_ptr<RandomAccessFile> file = open(path, OpenMode::Read);
    const std::int64_t size = file->length();
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    const std::int64_t got = file->readInto(bytes.data(), size);
    bytes.truncate(static_cast<qsizetype>(got));
    file->close();
    return bytes;
}

std::unique_ptr<RandomAccessFile> PosixFileSystem::openLocked(const QString& path) {
    // A holder that is closing deletes the file while still holding the lock;
    // if that happened between our open and our lock, the locked file is no
    // longer the one at the path, so open again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat opened {};
        const int fd = openRegular(path, O_RDWR | O_CREAT | O_TRUNC, &opened);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            fail("Cannot lock", path, err);
        }
        struct stat held {
        }, atPath{};
        if (::fstat(fd, &held) == 0 && ::stat(native(path).constData(), &atPath) == 0 && held.st_dev == atPath.st_dev &&
            held.st_ino == atPath.st_ino)
            return std::make_unique<PosixFile>(fd, path, 0);
        ::close(fd);
    }
    fail("Cannot lock", path, EAGAIN);
}

std::unique_ptr<RandomAccessFile> PosixFileSystem::lockExisting(const QString& path) {
    struct stat st {};
    const int fd = openRegular(path, O_RDONLY, &st);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        fail("Cannot lock", path, err);
    }
    return std::make_unique<PosixFile>(fd, path, 0);
}

void PosixFileSystem::removeLocked(const QString& path, RandomAccessFile& lockFile) {
    remove(path);
    lockFile.close();
}

std::unique_ptr<RandomAccessFile> PosixFileSystem::createNew(const QString& path) {
    struct stat st {};
    const int fd = openRegular(path, O_WRONLY | O_CREAT | O_EXCL, &st);
    return std::make_unique<PosixFile>(fd, path, 0);
}

std::vector<FileSystem::Entry> PosixFileSystem::list(const QString& directory, const QString& prefix) {
    std::vector<Entry> entries;
    const QFileInfoList infos = QDir(directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& info : infos)
        if (info.fileName().startsWith(prefix)) entries.push_back({info.filePath(), info.size()});
    return entries;
}

}  // namespace vorn
