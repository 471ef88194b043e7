#include "src/services/files/image_file_reader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "src/base/off_thread.h"

namespace orvina {

namespace {

// How much one read takes in at most; the cancel flag is looked at between reads.
constexpr qint64 kReadChunk = 1 << 20;

// The image formats a question may carry (those the drop accepts by name).
bool isAcceptedFormat(const QByteArray& format) {
    return format == "png" || format == "jpeg" || format == "gif" || format == "webp";
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

ImageFile failure(ImageFile::Status status, int error = 0) {
    ImageFile result;
    result.status = status;
    result.error = error;
    return result;
}

}  // namespace

QString ImageFile::reason() const {
    switch (status) {
    case Status::ok: return {};
    case Status::missing: return QStringLiteral("it does not exist");
    case Status::unreadable:
        return error ? QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(error)))
                     : QStringLiteral("it cannot be read");
    case Status::notRegular: return QStringLiteral("it is not a regular file");
    case Status::tooLarge: return QStringLiteral("it is larger than 20 MB, the limit for images");
    case Status::tooManyPixels: return QStringLiteral("it has more pixels than can be decoded");
    case Status::notImage: return QStringLiteral("it is not a PNG, JPEG, GIF or WebP image");
    case Status::timedOut:
        return QStringLiteral("reading it took longer than %1 seconds").arg(kImageFileTimeLimit.count());
    }
    return {};
}

ImageFile readImageFileHere(const QString& path, const ImageFileOptions& options, const std::atomic<bool>* cancelled) {
    // Non-blocking: opening a named pipe with no writer returns at once
    // instead of waiting for one. Links are followed; what they lead to is
    // judged on the descriptor.
    const Descriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return failure(errno == ENOENT ? ImageFile::Status::missing : ImageFile::Status::unreadable, errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return failure(ImageFile::Status::unreadable, errno);
    if (!S_ISREG(st.st_mode)) return failure(ImageFile::Status::notRegular);
    if (st.st_size > options.maxBytes) return failure(ImageFile::Status::tooLarge);

    // The size the file system reports is not trusted (files under /proc
    // report 0): the reading stops one byte past the limit.
    QByteArray bytes;
    bytes.reserve(qsizetype(std::min<qint64>(st.st_size, options.maxBytes) + 1));
    while (bytes.size() <= options.maxBytes) {
        if (cancelled && *cancelled) return failure(ImageFile::Status::timedOut);
        const qint64 want = std::min<qint64>(kReadChunk, options.maxBytes + 1 - bytes.size());
        const qsizetype at = bytes.size();
        bytes.resize(at + qsizetype(want));
        const ssize_t got = ::read(file.fd, bytes.data() + at, size_t(want));
        if (got < 0) {
            bytes.resize(at);
            if (errno == EINTR) continue;
            return failure(ImageFile::Status::unreadable, errno);
        }
        bytes.resize(at + got);
        if (got == 0) break;
    }
    if (bytes.size() > options.maxBytes) return failure(ImageFile::Status::tooLarge);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kImageDecodeLimitMb);
    reader.setAutoTransform(true);
    if (!isAcceptedFormat(reader.format())) return failure(ImageFile::Status::notImage);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > qint64(kImageDecodeLimitMb) * 1024 * 1024)
        return failure(ImageFile::Status::tooManyPixels);
    if (size.isValid() && options.cover.isValid() && !options.cover.isEmpty()) {
        const QSize scaled = size.scaled(options.cover, Qt::KeepAspectRatioByExpanding);
        if (scaled.width() < size.width()) reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (cancelled && *cancelled) return failure(ImageFile::Status::timedOut);
    if (image.isNull()) return failure(ImageFile::Status::notImage);

    ImageFile result;
    result.status = ImageFile::Status::ok;
    result.image = std::move(image);
    if (options.keepBytes) result.bytes = std::move(bytes);
    return result;
}

QCoro::Task<ImageFile> readImageFile(platform::Clock& clock, QString path, ImageFileOptions options) {
    auto reading = runOffThread(
        clock,
        [path, options](const std::atomic<bool>& cancelled) { return readImageFileHere(path, options, &cancelled); },
        options.timeLimit);
    std::optional<ImageFile> result = co_await reading;
    co_return result ? std::move(*result) : failure(ImageFile::Status::timedOut);
}

}  // namespace orvina
