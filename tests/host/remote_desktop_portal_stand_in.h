#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <utility>

namespace orvina::test {

// A session of the portal; the caller may close it.
class PortalSessionObject final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    PortalSessionObject(int& closed, QObject* parent) : QObject(parent), _closed(closed) {}
public slots:
    void Close() { ++_closed; }

private:
    int& _closed;
};

// A request of the portal; the caller may close it.
class PortalRequestObject final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    PortalRequestObject(int& closed, QObject* parent) : QObject(parent), _closed(closed) {}
public slots:
    void Close() { ++_closed; }

private:
    int& _closed;
};

// The desktop portal's RemoteDesktop interface (version 1) on the test's own
// session bus, on a connection of its own: CreateSession, SelectDevices and
// Start answered on the request object the handle token names, Start as
// `answer` says; the keys the program sends are recorded, and a Ctrl+C
// runs onCopy (the focused program copying its selection).
class RemoteDesktopPortalStandIn final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
public:
    enum class Answer { grant, refuse, silence };

    RemoteDesktopPortalStandIn()
        : _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("remote-desktop-portal"))) {}
    ~RemoteDesktopPortalStandIn() override {
        _bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("remote-desktop-portal"));
    }
    bool start() {
        return _bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
               _bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    uint version() const { return 1; }

    // The desktop ends the session it gave last.
    void closeSession() {
        QDBusMessage signal = QDBusMessage::createSignal(_session, QStringLiteral("org.freedesktop.portal.Session"),
                                                         QStringLiteral("Closed"));
        signal << QVariantMap();
        _bus.send(signal);
    }

    Answer answer = Answer::grant;
    std::function<void()> onCopy;
    // (keysym, state) in the order they came.
    QList<std::pair<int, uint>> keys;
    int calls = 0;
    int sessions = 0;
    int sessionsClosed = 0;
    int requestsClosed = 0;
    uint deviceTypes = 0;

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& call) {
        ++calls;
        ++sessions;
        _session = QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender(call) + QLatin1Char('/') +
                   options.value(QStringLiteral("session_handle_token")).toString();
        _bus.registerObject(_session, new PortalSessionObject(sessionsClosed, this), QDBusConnection::ExportAllSlots);
        return request(call, options, 0, {{QStringLiteral("session_handle"), _session}});
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath&, const QVariantMap& options, const QDBusMessage& call) {
        ++calls;
        deviceTypes = options.value(QStringLiteral("types")).toUInt();
        return request(call, options, 0, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options,
                          const QDBusMessage& call) {
        ++calls;
        if (answer == Answer::silence) return request(call, options, -1, {});
        if (answer == Answer::refuse) return request(call, options, 1, {});
        return request(call, options, 0, {{QStringLiteral("devices"), deviceTypes}});
    }
    void NotifyKeyboardKeysym(const QDBusObjectPath&, const QVariantMap&, int keysym, uint state) {
        ++calls;
        keys.append({keysym, state});
        const int n = keys.size();
        // Ctrl pressed, then c pressed and released.
        if (n >= 3 && keys[n - 1] == std::pair{0x63, 0u} && keys[n - 2] == std::pair{0x63, 1u} &&
            keys[n - 3] == std::pair{0xffe3, 1u} && onCopy)
            onCopy();
    }

private:
    static QString sender(const QDBusMessage& call) {
        return call.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    }
    // The request object for the call's token; code -1 never answers.
    QDBusObjectPath request(const QDBusMessage& call, const QVariantMap& options, int code, QVariantMap results) {
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender(call) +
                             QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
        _bus.registerObject(path, new PortalRequestObject(requestsClosed, this), QDBusConnection::ExportAllSlots);
        if (code >= 0)
            QTimer::singleShot(10, this, [this, path, code, results] {
                QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                                 QStringLiteral("Response"));
                signal << uint(code) << results;
                _bus.send(signal);
            });
        return QDBusObjectPath(path);
    }

    QDBusConnection _bus;
    QString _session;
};

}  // namespace orvina::test
