#include "src/services/store/directory_operations.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/clock.h"
#include "platform/core/console.h"
#include "platform/directory_picker/directory_picker.h"

namespace orvina {

namespace {

// Tries for a temporary name before the export gives up.
constexpr int kTemporaryNameTries = 8;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Opens a new file of mode 0600 beside target (a hidden name of its own, so
// two exports never share one); its name in temp.
int openTemporary(const QByteArray& directory, const QByteArray& fileName, QByteArray& temp) {
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        temp = directory + "/." + fileName + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
               ".tmp";
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes all of data to fd; 0 or the errno that stopped it.
int writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

}  // namespace

QCoro::Task<ExportResult> DirectoryOperations::exportData(QString text) {
    auto pick = platform::directoryPicker().pickDirectory();
    const std::optional<QString> directory = co_await pick;
    if (!directory) co_return ExportResult{ExportResult::Status::Cancelled, {}, {}};
    co_return writeExport(*directory, text);
}

ExportResult DirectoryOperations::writeExport(const QString& directory, const QString& text) {
    const QString fileName = QString::number(_clock.nowMs()) + QStringLiteral(".json");
    const QString path = directory + QStringLiteral("/") + fileName;
    const QByteArray dir = QFile::encodeName(directory);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray bytes = text.toUtf8();
    QByteArray temp;
    auto failed = [&](int error) {
        if (!temp.isEmpty()) ::unlink(temp.constData());
        const QString why = errnoText(error);
        platform::Console::print(QStringLiteral("history export failed: %1").arg(why));
        return ExportResult{ExportResult::Status::Failed, path, why};
    };

    // Written to a temporary file in the target folder, forced to the disk,
    // its size checked and only then renamed into place: the export is there
    // whole or not at all, and readable by this user only.
    const int fd = openTemporary(dir, QFile::encodeName(fileName), temp);
    if (fd < 0) {
        const int error = errno;
        temp.clear();  // nothing was made
        return failed(error);
    }
    int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;  // whatever the umask
    if (error == 0) error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    struct stat st {};
    if (error == 0 && ::fstat(fd, &st) != 0) error = errno;
    if (error == 0 && st.st_size != bytes.size()) error = EIO;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.constData(), target.constData()) != 0) error = errno;
    if (error != 0) return failed(error);
    // The rename itself reaches the disk with the folder's entry.
    if (const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ExportResult{ExportResult::Status::Written, path, {}};
}

}  // namespace orvina
