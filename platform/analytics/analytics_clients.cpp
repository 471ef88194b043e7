#include "platform/analytics/analytics_clients.h"

#include <QDateTime>
#include <QUuid>

#include "platform/http/http_client.h"

namespace orvina::platform::analytics {

namespace {

QUrl& defaultHostOverride() {
    static QUrl host;
    return host;
}

std::string utf8(const QString& s) { return s.toStdString(); }

// The events carry the user's e-mail address and a key: https only, plain
// http only to this machine.
bool acceptable(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() != QLatin1String("http")) return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

}  // namespace

QCoro::Task<> posthogCapture(Clock& clock, QString endpoint, QByteArray jsonBody) {
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!acceptable(url)) throw http::HttpError(QStringLiteral("the capture address is not an https address"));
    auto posting = http::post(clock, url, std::move(jsonBody),
                              {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}});
    co_await posting;
}

SegmentClient::SegmentClient(Clock& clock, QString writeKey, Settings settings)
    : _clock(clock),
      _writeKey(std::move(writeKey)),
      _settings(std::move(settings)),
      _anonymousId(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

void SegmentClient::setDefaultApiHost(QUrl host) { defaultHostOverride() = std::move(host); }

QUrl SegmentClient::defaultApiHost() {
    const QUrl& host = defaultHostOverride();
    return host.isEmpty() ? QUrl(QStringLiteral("https://api.segment.io/v1")) : host;
}

QCoro::Task<> SegmentClient::track(QString event, nlohmann::ordered_json properties) {
    QUrl base = _settings.apiHost.isEmpty() ? defaultApiHost() : _settings.apiHost;
    QUrl url = base;
    url.setPath(base.path() + QStringLiteral("/track"));
    if (!acceptable(url)) throw http::HttpError(QStringLiteral("the tracking address is not an https address"));

    nlohmann::ordered_json body;
    body["anonymousId"] = utf8(_anonymousId);
    body["event"] = utf8(event);
    body["properties"] = std::move(properties);
    body["messageId"] = utf8(QUuid::createUuid().toString(QUuid::WithoutBraces));
    body["timestamp"] = utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    body["context"] = {{"library", {{"name", "orvina-segment"}, {"version", "1"}}}};

    const QByteArray credential = (_writeKey + QLatin1Char(':')).toUtf8().toBase64();
    auto posting =
        http::post(_clock, url, QByteArray::fromStdString(body.dump()),
                   {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                    {QStringLiteral("Authorization"), QStringLiteral("Basic ") + QString::fromLatin1(credential)}});
    const http::Response response = co_await posting;
    if (response.status < 200 || response.status > 299)
        throw http::HttpError(QStringLiteral("the tracking service answered ") + QString::number(response.status));
}

}  // namespace orvina::platform::analytics
