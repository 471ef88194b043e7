#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>

namespace orvina::platform {
class Clock;
}

namespace orvina::markdown {

// What loading an image gave: the image, or why there is none. size is the
// image's own size in pixels when it was known (too large included).
struct LoadedImage {
    enum class Status { loaded, failed, tooLarge };
    Status status = Status::failed;
    QImage image;
    QSize size;
};

// Limits of an image shown in an answer: its bytes as fetched, its pixels
// as stored, and the widest it is decoded (a wider one is read scaled down).
inline constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;
inline constexpr qint64 kMaxImagePixels = 4096LL * 4096LL;
inline constexpr int kMaxDecodedWidth = 1600;
// All of an image's fetch (connection, head and bytes) must be done within
// this, or it fails as any image that could not be loaded does: a server
// that drips its bytes cannot hold the placeholder for ever.
inline constexpr std::chrono::seconds kImageFetchLimit{30};

// Whether an address is one the loader fetches: http and https only. Local
// paths, file: addresses and every other scheme are never read.
bool isFetchableImageAddress(const QString& source);

// Decodes image bytes within the limits above: too many pixels (by the
// header, before any pixel is decoded) or more than the allocation limit
// gives tooLarge; a wide image is read scaled to kMaxDecodedWidth. Safe on
// any thread.
LoadedImage decodeImage(const QByteArray& bytes);

// Loads the images Markdown refers to, only when the user asks for one.
// Only http(s) addresses are fetched (at most kMaxImageBytes, within
// kImageFetchLimit on clock); the bytes are decoded off the event loop's
// thread. done runs once on the event loop, unless context is gone by then.
class ImageLoader {
public:
    virtual ~ImageLoader() = default;
    virtual void load(platform::Clock& clock, const QString& source, QObject* context,
                      std::function<void(LoadedImage)> done) = 0;
};

// The loader in use (the network one, unless a test installed another).
ImageLoader& imageLoader();
void setImageLoader(ImageLoader* loader);

}  // namespace orvina::markdown
