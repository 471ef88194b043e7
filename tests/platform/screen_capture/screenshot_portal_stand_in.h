#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace orvina::test {

// A request object of the portal; the caller may close it.
class PortalRequest final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    PortalRequest(int& closed, QObject* parent) : QObject(parent), _closed(closed) {}
public slots:
    void Close() { ++_closed; }

private:
    int& _closed;
};

// The desktop portal's Screenshot interface on the test's own session bus,
// on a connection of its own: it answers each Screenshot call as `answer`
// says, through the request object the caller's handle token names, as the
// real portal does.
class ScreenshotPortalStandIn final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    enum class Answer { picture, refusal, silence };

    explicit ScreenshotPortalStandIn(QString pictureFile)
        : _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("screenshot-portal"))),
          _file(std::move(pictureFile)) {}
    ~ScreenshotPortalStandIn() override {
        stop();
        QDBusConnection::disconnectFromBus(QStringLiteral("screenshot-portal"));
    }
    bool start() {
        return _bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
               _bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Leaves the bus: no portal answers from then on.
    void stop() {
        _bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        _bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    uint version() const { return 2; }

    Answer answer = Answer::picture;
    // Written to the picture file before each answer; nothing leaves the file away.
    std::optional<QImage> picture;
    QStringList parentWindows;
    QVariantMap lastOptions;
    // Runs as each call arrives.
    std::function<void()> onCall;
    int closed = 0;

public slots:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options, const QDBusMessage& call) {
        parentWindows << parentWindow;
        if (onCall) onCall();
        lastOptions = options;
        QString sender = call.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        if (answer != Answer::silence) QTimer::singleShot(20, this, [this, path] { respond(path); });
        auto* request = new PortalRequest(closed, this);
        _bus.registerObject(path, request, QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

private:
    void respond(const QString& path) {
        uint code = 1;
        QVariantMap results;
        if (answer == Answer::picture) {
            code = 0;
            if (picture) picture->save(_file, "PNG");
            results.insert(QStringLiteral("uri"), QStringLiteral("file://") + _file);
        }
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << code << results;
        _bus.send(signal);
    }

    QDBusConnection _bus;
    QString _file;
};

}  // namespace orvina::test
