#include "src/components/markdown/image_loader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include "platform/core/clock.h"

namespace orvina::markdown {

namespace {

// QImageReader's allocation limit, in MB: a decoded image of at most
// kMaxImagePixels at four bytes each, with room for the reader's own work.
constexpr int kAllocationLimitMb = int(kMaxImagePixels * 4 / (1024 * 1024)) + 16;

class DefaultImageLoader final : public ImageLoader {
public:
    void load(platform::Clock& clock, const QString& source, QObject* context,
              std::function<void(LoadedImage)> done) override {
        QPointer<QObject> guard(context);
        // Runs on the event loop, whichever thread the result came from.
        auto finish = [guard, done = std::move(done)](LoadedImage image) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, done, image = std::move(image)] {
                    if (guard) done(image);
                },
                Qt::QueuedConnection);
        };
        if (!isFetchableImageAddress(source)) return finish({});
        if (!_network) _network = new QNetworkAccessManager;
        QNetworkRequest request{QUrl(source)};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        QNetworkReply* reply = _network->get(request);
        auto tooLarge = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, tooLarge](qint64 received, qint64 total) {
                             if (received > kMaxImageBytes || total > kMaxImageBytes) {
                                 *tooLarge = true;
                                 reply->abort();
                             }
                         });
        const platform::TimerHandle limit = clock.after(kImageFetchLimit, reply, [reply] { reply->abort(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finish, tooLarge, limit] {
            limit.cancel();
            reply->deleteLater();
            if (*tooLarge) return finish({LoadedImage::Status::tooLarge, {}, {}});
            if (reply->error() != QNetworkReply::NoError) return finish({});
            const QByteArray bytes = reply->read(kMaxImageBytes + 1);
            if (bytes.size() > kMaxImageBytes) return finish({LoadedImage::Status::tooLarge, {}, {}});
            QThreadPool::globalInstance()->start([bytes, finish] { finish(decodeImage(bytes)); });
        });
    }

private:
    QNetworkAccessManager* _network = nullptr;  // lives as long as the application
};

ImageLoader* g_loader = nullptr;

}  // namespace

bool isFetchableImageAddress(const QString& source) {
    const QUrl url(source, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

LoadedImage decodeImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMb);
    LoadedImage result;
    const QSize size = reader.size();
    result.size = size;
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxImagePixels) {
        result.status = LoadedImage::Status::tooLarge;
        return result;
    }
    if (size.isValid() && size.width() > kMaxDecodedWidth)
        reader.setScaledSize(size.scaled(kMaxDecodedWidth, size.height(), Qt::KeepAspectRatio));
    QImage image = reader.read();
    // An image whose header gave no size is still held to the allocation limit.
    if (image.isNull()) return result;
    result.status = LoadedImage::Status::loaded;
    result.image = std::move(image);
    if (!result.size.isValid()) result.size = result.image.size();
    return result;
}

ImageLoader& imageLoader() {
    static DefaultImageLoader fallback;
    return g_loader ? *g_loader : fallback;
}

void setImageLoader(ImageLoader* loader) { g_loader = loader; }

}  // namespace orvina::markdown
