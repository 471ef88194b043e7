#include "platform/core/dsn_crash_reporter.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include "platform/auth/auth_options.h"
#include "platform/core/console.h"
#include "platform/http/http_client.h"
#include "platform/updater/updater.h"

namespace orvina::platform {

namespace {

const QString kFiltered = QStringLiteral("[Filtered]");

std::unique_ptr<DsnCrashReporter> gInstalled;

// One line of backtrace_symbols(): "module(function+0x1f) [0x55d...]".
nlohmann::json frameOf(const QString& line) {
    static const QRegularExpression pattern(QStringLiteral("^(.*?)(?:\\((.*?)\\))?\\s*\\[(0x[0-9a-fA-F]+)\\]\\s*$"));
    nlohmann::json frame = nlohmann::json::object();
    const auto match = pattern.match(line.trimmed());
    if (!match.hasMatch()) {
        frame["function"] = line.trimmed().toStdString();
        return frame;
    }
    if (!match.captured(1).isEmpty()) frame["package"] = match.captured(1).toStdString();
    const QString symbol = match.captured(2);
    if (!symbol.isEmpty()) frame["function"] = symbol.section(QLatin1Char('+'), 0, 0).toStdString();
    frame["instruction_addr"] = match.captured(3).toStdString();
    return frame;
}

QCoro::Task<> send(Clock& clock, QUrl url, QByteArray body, http::Headers headers) {
    try {
        const http::Response response = co_await http::post(clock, std::move(url), std::move(body), std::move(headers));
        if (response.status / 100 != 2)
            Console::print(QStringLiteral("Orvina: the crash report was refused (status %1).").arg(response.status));
    } catch (const std::exception& e) {
        Console::print(
            QStringLiteral("Orvina: the crash report could not be sent: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace

DsnCrashReporter::DsnCrashReporter(Clock& clock, const QString& dsn) : _clock(clock) {
    const QUrl url(dsn.trimmed(), QUrl::StrictMode);
    const QString project = url.path().section(QLatin1Char('/'), -1);
    if (!url.isValid() || url.userName().isEmpty() || project.isEmpty())
        throw CrashReporterError("the crash reporter's DSN is not of the form https://<key>@<host>/<project>");
    if (!isSecureOrLoopbackUrl(url))
        throw CrashReporterError("the crash reporter's DSN must be https (or http to a loopback host)");
    _publicKey = url.userName();
    QUrl store;
    store.setScheme(url.scheme());
    store.setHost(url.host());
    if (url.port() != -1) store.setPort(url.port());
    // A DSN may sit below a path: https://key@host/prefix/42.
    const QString prefix = url.path().section(QLatin1Char('/'), 0, -2);
    store.setPath(prefix + QStringLiteral("/api/") + project + QStringLiteral("/store/"));
    _storeUrl = store;
}

QByteArray DsnCrashReporter::authHeader() const {
    return QStringLiteral("Sentry sentry_version=7, sentry_client=orvina/%1, sentry_key=%2")
        .arg(programVersion(), _publicKey)
        .toUtf8();
}

QString DsnCrashReporter::scrub(QString text) {
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[^\\s,;\"']+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression parameter(
        QStringLiteral("((?:[A-Za-z_]*(?:token|key|secret|password|auth|code)[A-Za-z_]*)[\"']?\\s*[=:]\\s*[\"']?)"
                       "[^\\s&,;\"'}]+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression signedToken(
        QStringLiteral("eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]*"));
    text.replace(bearer, QStringLiteral("\\1") + kFiltered);
    text.replace(parameter, QStringLiteral("\\1") + kFiltered);
    text.replace(signedToken, kFiltered);
    return text;
}

QByteArray DsnCrashReporter::eventBody(const QString& message, const QString& stackTrace, const QString& eventId,
                                       qint64 timestampMs) {
    nlohmann::json frames = nlohmann::json::array();
    QStringList lines = stackTrace.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The store API lists frames oldest first; a trace is printed newest first.
    std::reverse(lines.begin(), lines.end());
    for (const QString& line : lines) frames.push_back(frameOf(scrub(line)));
    nlohmann::json exception = {{"type", "UnhandledError"}, {"value", scrub(message).toStdString()}};
    if (!frames.empty()) exception["stacktrace"] = {{"frames", frames}};
    const nlohmann::json event = {
        {"event_id", eventId.toStdString()},
        {"timestamp", QDateTime::fromMSecsSinceEpoch(timestampMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString()},
        {"platform", "native"},
        {"level", "error"},
        {"logger", "orvina"},
        {"release", ("orvina@" + programVersion()).toStdString()},
        {"exception", {{"values", nlohmann::json::array({exception})}}},
    };
    return QByteArray::fromStdString(event.dump());
}

void DsnCrashReporter::captureException(const QString& message, const QString& stackTrace) {
    Console::print(QStringLiteral("Orvina: unexpected error: %1").arg(scrub(message)));
    const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
    QByteArray body = eventBody(message, stackTrace, eventId, QDateTime::currentMSecsSinceEpoch());
    send(_clock, _storeUrl, std::move(body),
         {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
          {QStringLiteral("X-Sentry-Auth"), QString::fromUtf8(authHeader())}});
}

void initCrashReporter(Clock& clock, const QString& dsn) {
    const QString trimmed = dsn.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("null")) {
        setCrashReporter(nullptr);
        gInstalled.reset();
        return;
    }
    auto reporter = std::make_unique<DsnCrashReporter>(clock, trimmed);
    setCrashReporter(reporter.get());
    gInstalled = std::move(reporter);
}

}  // namespace orvina::platform
