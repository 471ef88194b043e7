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
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0;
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
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) fail("Cannot create", path);
    ::close(fd);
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
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::Write: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::WriteTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    const int fd = ::open(native(path).constData(), flags, 0600);
    if (fd < 0) fail("Cannot open", path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        fail("Cannot stat", path, err);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail("Cannot open", path, EISDIR);
    }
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
        const int fd = ::open(native(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) fail("Cannot open", path);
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

void PosixFileSystem::removeLocked(const QString& path, RandomAccessFile& lockFile) {
    remove(path);
    lockFile.close();
}

void PosixFileSystem::copyFile(const QString& from, const QString& to) {
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail("Cannot open", from);
    const int out = ::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        fail("Cannot create", to, err);
    }
    auto failBoth = [&](const char* operation, const QString& path) {
        const int err = errno;
        ::close(in);
        ::close(out);
        ::unlink(native(to).constData());
        fail(operation, path, err);
    };
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            failBoth("Cannot read", from);
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                failBoth("Cannot write", to);
            }
            done += w;
        }
    }
    if (::fsync(out) != 0) failBoth("Cannot sync", to);
    ::close(in);
    if (::close(out) != 0 && errno != EINTR) fail("Cannot close", to);
}

}  // namespace vorn
