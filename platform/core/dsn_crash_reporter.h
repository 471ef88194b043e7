#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <stdexcept>

#include "platform/core/clock.h"
#include "platform/core/crash_reporter.h"

namespace orvina::platform {

// The crash reporter's address could not be used.
class CrashReporterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sends each captured failure, with its stack trace, as an event to the
// store API of the endpoint a DSN names: "https://<public key>@<host>/<project>"
// gives "https://<host>/api/<project>/store/". The console gets one line per
// failure, without the trace. Texts that look like credentials (bearer
// headers, token or key parameters, signed tokens) are filtered out of the
// event before it leaves. Reports are sent under time limits measured on the
// clock it is given, which must outlive it.
class DsnCrashReporter final : public CrashReporter {
public:
    // Throws CrashReporterError for a DSN that is not one, or whose address is
    // neither https nor http to a loopback host.
    DsnCrashReporter(Clock& clock, const QString& dsn);

    void captureException(const QString& message, const QString& stackTrace) override;

    QUrl storeUrl() const { return _storeUrl; }
    // The X-Sentry-Auth header's value.
    QByteArray authHeader() const;

    // The event's JSON text.
    static QByteArray eventBody(const QString& message, const QString& stackTrace, const QString& eventId,
                                qint64 timestampMs);
    // The text with anything that looks like a credential replaced by "[Filtered]".
    static QString scrub(QString text);

private:
    Clock& _clock;
    QUrl _storeUrl;
    QString _publicKey;
};

// Installs the reporter for dsn as the process's crash reporter. An empty DSN
// or "null" (the environment's value of a missing key) installs none: failures
// then only reach the console. Throws CrashReporterError for an unusable DSN.
// The reporter sends on clock, which must outlive it.
void initCrashReporter(Clock& clock, const QString& dsn);

}  // namespace orvina::platform
