#include "platform/http_platform_list_fetcher.h"

#include <QNetworkReply>
#include <QUrl>

#include <coroutine>
#include <memory>

#include "platform/core/console.h"

namespace orvina::host {

namespace {

// Resumes the awaiting coroutine once the reply has finished.
struct ReplyFinished {
    QNetworkReply* reply;
    bool await_ready() const { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> h) const {
        QObject::connect(reply, &QNetworkReply::finished, reply, [h] { h.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};

}  // namespace

HttpPlatformListFetcher::HttpPlatformListFetcher()
    : HttpPlatformListFetcher(qEnvironmentVariable("ORVINA_BACKEND_URL")) {}

HttpPlatformListFetcher::HttpPlatformListFetcher(QString baseUrl) : _baseUrl(std::move(baseUrl)) {}

QCoro::Task<std::optional<QByteArray>> HttpPlatformListFetcher::fetch() {
    QString base = _baseUrl;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QUrl url(base + QLatin1String(kPath), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (base.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        platform::Console::print(QStringLiteral(
            "Invalid URL: no usable backend address for the selection bar's button sets; its default buttons are used."));
        co_return std::nullopt;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(_network.get(request));
    ReplyFinished finished{reply.get()};
    co_await finished;
    if (reply->error() != QNetworkReply::NoError) {
        platform::Console::print(QStringLiteral("Error reading CSV file: ") + reply->errorString() +
                                 QStringLiteral(" (the selection bar's button sets; its default buttons are used)"));
        co_return std::nullopt;
    }
    co_return reply->readAll();
}

}  // namespace orvina::host
