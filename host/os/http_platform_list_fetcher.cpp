#include "os/http_platform_list_fetcher.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "engine/app_loader.h"
#include "platform/core/clock.h"
#include "platform/core/console.h"
#include "platform/env/env_file.h"
#include "platform/http/http_client.h"

namespace orvina::host {

namespace {

const QString kDefaultButtonsNote = QStringLiteral(" (the selection bar's button sets; its default buttons are used)");

// An environment file is a few kilobytes; a larger one is not read.
constexpr qint64 kMaxEnvFileBytes = 1024 * 1024;

// The file the library reads: the same lookup, from the folder of libApp.so.
QString environmentFilePath() {
    return platform::Env::pathFor(QFileInfo(engine::AppLoader::libraryPath()).absolutePath());
}

// The key's value in the file, or empty. Only a regular file is opened, so a
// pipe in its place cannot hold the start.
QString environmentValue(const QString& path, const QString& key) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxEnvFileBytes) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const platform::EnvMap values = platform::parseEnvText(QString::fromUtf8(file.read(kMaxEnvFileBytes)));
    const auto it = values.find(key);
    return it == values.end() || it->second == QLatin1String("null") ? QString() : it->second;
}

}  // namespace

HttpPlatformListFetcher::HttpPlatformListFetcher(platform::Clock& clock)
    : HttpPlatformListFetcher(clock, addressFromEnvironment()) {}

HttpPlatformListFetcher::HttpPlatformListFetcher(platform::Clock& clock, QString address,
                                                 std::chrono::milliseconds timeLimit)
    : _clock(clock), _address(std::move(address)), _timeLimit(timeLimit) {}

HttpPlatformListFetcher::~HttpPlatformListFetcher() {
    for (const std::weak_ptr<platform::http::StreamedReply>& request : _requests)
        if (const auto reply = request.lock()) reply->abort();
}

QString HttpPlatformListFetcher::addressOnBase(QString base) {
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base.isEmpty() ? QString() : base + QLatin1String(kPath);
}

QString HttpPlatformListFetcher::addressFromEnvironment() {
    const QString base = qEnvironmentVariable("ORVINA_BACKEND_URL");
    if (!base.isEmpty()) return addressOnBase(base);
    return environmentValue(environmentFilePath(), QLatin1String(kAddressKey));
}

QCoro::Task<std::optional<QByteArray>> HttpPlatformListFetcher::fetch() {
    const QUrl url(_address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (_address.isEmpty() || !url.isValid() || url.host().isEmpty() ||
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
    // Nothing of this object is used after the first wait: the fetch may
    // outlive it (its request is then ended, see the destructor).
    const std::chrono::milliseconds timeLimit = _timeLimit;
    platform::Clock& clock = _clock;
    platform::http::Request request;
    request.url = url;
    const std::shared_ptr<platform::http::StreamedReply> reply = platform::http::start(clock, std::move(request));
    std::erase_if(_requests, [](const auto& r) { return r.expired(); });
    _requests.push_back(reply);
    bool timedOut = false;
    const platform::TimerHandle limit = clock.after(timeLimit, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    try {
        auto reading = reply->readAll();
        QByteArray body = co_await reading;
        limit.cancel();
        if (reply->status() >= 200 && reply->status() < 300) co_return body;
        platform::Console::print(QStringLiteral("Error reading CSV file: the server answered %1").arg(reply->status()) +
                                 kDefaultButtonsNote);
    } catch (const platform::http::HttpError& e) {
        limit.cancel();
        // Ended because the fetcher went: the program is ending, or the test.
        if (!timedOut && e.kind() == platform::http::Failure::Aborted) co_return std::nullopt;
        const QString why =
            timedOut
                ? QStringLiteral("no whole answer from %1 within %2 s").arg(url.host()).arg(timeLimit.count() / 1000.0)
                : QString::fromUtf8(e.what());
        platform::Console::print(QStringLiteral("Error reading CSV file: ") + why + kDefaultButtonsNote);
    }
    co_return std::nullopt;
}

}  // namespace orvina::host
