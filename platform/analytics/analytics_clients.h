#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

namespace orvina::platform::analytics {

// PostHog's capture call: POSTs the JSON body to the endpoint and waits for
// the answer, which it ignores. A transport failure, or an endpoint that is
// not https (plain http is accepted only for this machine), throws.
QCoro::Task<> posthogCapture(Clock& clock, QString endpoint, QByteArray jsonBody);

// A client of Segment's HTTP tracking interface, made with a write key. The
// key is the credential (HTTP basic authentication) and is never printed.
class SegmentClient {
public:
    struct Settings {
        QUrl apiHost;  // the interface's base address; the default host when empty
    };

    SegmentClient(Clock& clock, QString writeKey, Settings settings = {});

    // Sends one track event for an anonymous id of this client and waits for
    // the answer. Throws on a transport failure or an answer other than 2xx.
    QCoro::Task<> track(QString event, nlohmann::ordered_json properties);

    const QString& anonymousId() const { return _anonymousId; }

    // The base address clients use by default ("https://api.segment.io/v1");
    // tests point it at a loopback server. An empty URL restores it.
    static void setDefaultApiHost(QUrl host);
    static QUrl defaultApiHost();

private:
    Clock& _clock;
    QString _writeKey;
    Settings _settings;
    QString _anonymousId;
};

}  // namespace orvina::platform::analytics
