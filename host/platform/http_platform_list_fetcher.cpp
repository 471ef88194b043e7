#include "platform/http_platform_list_fetcher.h"

#include <QUrl>

#include "platform/core/console.h"
#include "platform/env/env_file.h"
#include "platform/http/http_client.h"

namespace orvina::host {

HttpPlatformListFetcher::HttpPlatformListFetcher()
    : HttpPlatformListFetcher(qEnvironmentVariable("ORVINA_BACKEND_URL")) {}

HttpPlatformListFetcher::HttpPlatformListFetcher(QString baseUrl) : _baseUrl(std::move(baseUrl)) {}

namespace {
const QString kDefaultButtonsNote = QStringLiteral(" (the selection bar's button sets; its default buttons are used)");
}  // namespace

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
    if (!platform::isSecureOrLoopbackUrl(url)) {
        platform::Console::print(
            QStringLiteral("The platform list address is refused: it must be https (or http to a loopback host)"));
        co_return std::nullopt;
    }
    platform::http::Request request;
    request.url = url;
    request.transferTimeout = std::chrono::milliseconds(kTimeoutMs);
    try {
        auto getting = platform::http::send(std::move(request));
        platform::http::Response response = co_await getting;
        if (response.status >= 200 && response.status < 300) co_return std::move(response.body);
        platform::Console::print(QStringLiteral("Error reading CSV file: the server answered %1").arg(response.status) +
                                 kDefaultButtonsNote);
    } catch (const platform::http::HttpError& e) {
        platform::Console::print(QStringLiteral("Error reading CSV file: ") + QString::fromUtf8(e.what()) +
                                 kDefaultButtonsNote);
    }
    co_return std::nullopt;
}

}  // namespace orvina::host
