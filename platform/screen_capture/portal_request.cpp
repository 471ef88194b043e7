#include "platform/screen_capture/portal_request.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QRandomGenerator>

#include <memory>

#include <qcoro/qcorosignal.h>

namespace orvina::platform {

PortalResponseWaiter::PortalResponseWaiter(Clock& clock, int timeLimitMs) {
    _limit = clock.after(std::chrono::milliseconds(timeLimitMs), this, [this] { end(); });
}

bool PortalResponseWaiter::listen(const QString& path) {
    return QDBusConnection::sessionBus().connect(kPortalService, path, kPortalRequestInterface,
                                                 QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalResponseWaiter::onResponse(uint code, const QVariantMap& results) {
    if (_done) return;
    _answered = true;
    _code = code;
    _results = results;
    end();
}

void PortalResponseWaiter::end() {
    if (_done) return;
    _done = true;
    _limit.cancel();
    emit ended();
}

QCoro::Task<QDBusMessage> awaitPortalCall(QDBusPendingCall call) {
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(call);
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

QDBusPendingCall startBusCall(const QString& service, const QString& path, const QString& interface,
                              const QString& method, const QVariantList& args, int limitMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().asyncCall(call, limitMs);
}

QString portalRequestPath(const QString& token) {
    QString sender = QDBusConnection::sessionBus().baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

QString portalToken(const QString& prefix) {
    return prefix + QString::number(QRandomGenerator::global()->generate(), 16);
}

QCoro::Task<PortalAnswer> portalRequest(Clock& clock, QString interface, QString method, QVariantList args,
                                        QVariantMap options, int timeLimitMs) {
    PortalAnswer answer;
    const QString token = portalToken(QStringLiteral("orvina_"));
    options.insert(QStringLiteral("handle_token"), token);
    auto waiter = std::make_unique<PortalResponseWaiter>(clock, timeLimitMs);
    // Listening starts before the call, so an answer that comes at once is
    // not missed.
    const QString expected = portalRequestPath(token);
    waiter->listen(expected);
    args << options;
    const QDBusMessage reply =
        co_await awaitPortalCall(startBusCall(kPortalService, kPortalPath, interface, method, args, timeLimitMs));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        answer.error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        answer.callTimedOut = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply");
        co_return answer;
    }
    const QString handle =
        reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != expected) waiter->listen(handle);
    if (!waiter->answered()) co_await qCoro(waiter.get(), &PortalResponseWaiter::ended);
    if (!waiter->answered()) {
        // Closing the request takes away a question the desktop may still show.
        if (!handle.isEmpty())
            QDBusConnection::sessionBus().call(
                QDBusMessage::createMethodCall(kPortalService, handle, kPortalRequestInterface,
                                               QStringLiteral("Close")),
                QDBus::NoBlock);
        co_return answer;
    }
    answer.answered = true;
    answer.code = waiter->code();
    answer.results = waiter->results();
    co_return answer;
}

}  // namespace orvina::platform
