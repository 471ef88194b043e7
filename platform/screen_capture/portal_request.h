#pragma once

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

namespace orvina::platform {

// The desktop portal's bus name and object.
inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kPortalRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Waits for one Response signal of a portal request object, or the time
// limit on clock (which must outlive it), whichever comes first.
class PortalResponseWaiter final : public QObject {
    Q_OBJECT
public:
    PortalResponseWaiter(Clock& clock, int timeLimitMs);
    // Listens on path; a request path the portal announces late (older
    // portals choose their own) is listened on as well.
    bool listen(const QString& path);
    bool answered() const { return _answered; }
    uint code() const { return _code; }
    const QVariantMap& results() const { return _results; }

signals:
    void ended();

public slots:
    void onResponse(uint code, const QVariantMap& results);

private:
    void end();

    TimerHandle _limit;
    bool _done = false;
    bool _answered = false;
    uint _code = 0;
    QVariantMap _results;
};

// Awaits a pending call; the call's own time-out bounds the wait.
QCoro::Task<QDBusMessage> awaitPortalCall(QDBusPendingCall call);

// A method call on the session bus with its own time-out.
QDBusPendingCall startBusCall(const QString& service, const QString& path, const QString& interface,
                              const QString& method, const QVariantList& args, int limitMs);

// The request object the portal will use for a handle token: the caller's
// unique name without its colon, dots turned into underscores.
QString portalRequestPath(const QString& token);

// A fresh handle token with this prefix.
QString portalToken(const QString& prefix);

// The outcome of one portal request: the call's reply failed (error set),
// or the Response came (answered, code, results), or neither within the
// time limit (the request is then closed).
struct PortalAnswer {
    QString error;  // the bus error's message when the call itself failed
    bool callTimedOut = false;
    bool answered = false;
    uint code = 0;
    QVariantMap results;
};

// Calls method on the portal's interface with args followed by options
// (a handle_token is added) and waits for the request's Response, the time
// limit measured on clock.
QCoro::Task<PortalAnswer> portalRequest(Clock& clock, QString interface, QString method, QVariantList args,
                                        QVariantMap options, int timeLimitMs);

}  // namespace orvina::platform
