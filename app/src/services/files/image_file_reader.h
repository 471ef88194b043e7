#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

namespace orvina {

// The largest image file a question takes: the providers' limit for one
// image (20 MB).
inline constexpr qint64 kMaxImageFileBytes = 20LL * 1000 * 1000;
// How long opening, reading and decoding one image file may take before it
// is given up.
inline constexpr std::chrono::seconds kImageFileTimeLimit{10};
// The most memory decoding one image may take, in MB (Qt's own default
// limit: some 64 million pixels).
inline constexpr int kImageDecodeLimitMb = 256;

// What reading an image file the user chose gave.
struct ImageFile {
    enum class Status { ok, missing, unreadable, notRegular, tooLarge, tooManyPixels, notImage, timedOut };
    Status status = Status::unreadable;
    // The file's bytes as read (only when asked for, and only when ok).
    QByteArray bytes;
    // The decoded picture, scaled down to what was asked (only when ok).
    QImage image;
    // errno of a failed open or read, for the reason's detail.
    int error = 0;

    bool ok() const { return status == Status::ok; }
    // Why the file was refused, for the user: "it is not a regular file" and
    // the like; empty when ok.
    QString reason() const;
};

struct ImageFileOptions {
    qint64 maxBytes = kMaxImageFileBytes;
    // Keep the file's bytes in the result (what a question sends).
    bool keepBytes = false;
    // Decode no larger than needed to cover this size (none: as it is).
    QSize cover;
    std::chrono::milliseconds timeLimit = kImageFileTimeLimit;
};

// Reads and decodes the image file at path, off the calling thread, and
// resumes on the event loop. Only a regular file (links followed, checked
// on the opened descriptor) of at most maxBytes that decodes as a PNG, JPEG,
// GIF or WebP image is ok; it is opened non-blocking, so a named pipe or a
// device in its place never holds the reading. Past the time limit (on
// clock) the result is timedOut, and the reading, if it still
// runs, stops at its next chunk.
QCoro::Task<ImageFile> readImageFile(platform::Clock& clock, QString path, ImageFileOptions options = {});

// The same work on the calling thread, blocking: what the worker runs.
// cancelled, when given, is checked between chunks of the reading.
ImageFile readImageFileHere(const QString& path, const ImageFileOptions& options,
                            const std::atomic<bool>* cancelled = nullptr);

}  // namespace orvina
