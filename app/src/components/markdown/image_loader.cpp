#include "src/components/markdown/image_loader.h"

#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace orvina::markdown {

namespace {

constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;

class DefaultImageLoader final : public ImageLoader {
public:
    void load(const QString& source, QObject* context, std::function<void(std::optional<QImage>)> done) override {
        QPointer<QObject> guard(context);
        auto finish = [guard, done = std::move(done)](std::optional<QImage> image) {
            if (guard) done(std::move(image));
        };
        const QUrl url(source);
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            if (!_network) _network = new QNetworkAccessManager;
            QNetworkRequest request(url);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
            QNetworkReply* reply = _network->get(request);
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
                if (received > kMaxImageBytes) reply->abort();
            });
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finish] {
                reply->deleteLater();
                QImage image;
                if (reply->error() == QNetworkReply::NoError && image.loadFromData(reply->readAll()) && !image.isNull())
                    finish(image);
                else
                    finish(std::nullopt);
            });
            return;
        }
        QString path;
        if (scheme == QLatin1String("file"))
            path = url.toLocalFile();
        else if (source.startsWith(QLatin1Char('/')))
            path = source;
        QTimer::singleShot(0, context, [path, finish] {
            if (path.isEmpty()) return finish(std::nullopt);
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QImage image = reader.read();
            finish(image.isNull() ? std::nullopt : std::optional<QImage>(image));
        });
    }

private:
    QNetworkAccessManager* _network = nullptr;  // lives as long as the application
};

ImageLoader* g_loader = nullptr;

}  // namespace

ImageLoader& imageLoader() {
    static DefaultImageLoader fallback;
    return g_loader ? *g_loader : fallback;
}

void setImageLoader(ImageLoader* loader) { g_loader = loader; }

}  // namespace orvina::markdown
