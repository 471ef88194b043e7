#include "tests/app/accessibility/atspi_client.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>

#include <utility>

#include "tests/support/qt_wait.h"

namespace orvina::test {

namespace {

const QString kAccessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

QList<AtspiRef> readRefs(const QVariant& value) {
    QList<AtspiRef> refs;
    const auto arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        refs.push_back({service, path.path()});
    }
    arg.endArray();
    return refs;
}

}  // namespace

// Keeps the events the bus delivers to the client's connection.
class AtspiEventSink : public QObject {
    Q_OBJECT
public:
    QList<AtspiEvent> events;
public slots:
    void received(const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        events.push_back({message.member(), args.value(0).toString(), args.value(1).toInt(),
                          AtspiRef{message.service(), message.path()}});
    }
};

std::optional<AtspiClient> AtspiClient::connect() {
    QDBusInterface launcher(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                            QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
    const QDBusReply<QString> address = launcher.call(QStringLiteral("GetAddress"));
    if (!address.isValid() || address.value().isEmpty()) return std::nullopt;
    auto bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("orvina-test-atspi-client"));
    if (!bus.isConnected()) return std::nullopt;
    return AtspiClient(bus);
}

std::optional<QDBusMessage> AtspiClient::call(const AtspiRef& ref, const QString& interface, const QString& method,
                                              const QVariantList& args) {
    auto message = QDBusMessage::createMethodCall(ref.service, ref.path, interface, method);
    message.setArguments(args);
    QDBusPendingCallWatcher watcher(_bus.asyncCall(message, 5000));
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!watcher.isFinished()) loop.exec();
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    return reply;
}

std::optional<AtspiRef> AtspiClient::ownApplication(int timeoutMs) {
    const AtspiRef registry{QStringLiteral("org.a11y.atspi.Registry"),
                            QStringLiteral("/org/a11y/atspi/accessible/root")};
    const AtspiRef dbus{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")};
    std::optional<AtspiRef> found;
    // None when the application never shows up on the bus.
    if (!waitUntil(
            [&] {
                for (const AtspiRef& app : children(registry)) {
                    const auto pid = call(dbus, QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("GetConnectionUnixProcessID"), {app.service});
                    if (pid && pid->arguments().value(0).toUInt() == QCoreApplication::applicationPid()) {
                        found = app;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs))
        return std::nullopt;
    return found;
}

QList<AtspiRef> AtspiClient::children(const AtspiRef& ref) {
    const auto reply = call(ref, kAccessibleInterface, QStringLiteral("GetChildren"));
    return reply ? readRefs(reply->arguments().value(0)) : QList<AtspiRef>{};
}

AtspiNode AtspiClient::read(const AtspiRef& ref) {
    AtspiNode node{ref, {}, {}, {}, {}, {}};
    if (const auto role = call(ref, kAccessibleInterface, QStringLiteral("GetRoleName")))
        node.role = role->arguments().value(0).toString();
    if (const auto name = call(ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                               {kAccessibleInterface, QStringLiteral("Name")}))
        node.name = name->arguments().value(0).value<QDBusVariant>().variant().toString();
    if (const auto states = call(ref, kAccessibleInterface, QStringLiteral("GetState"))) {
        const auto arg = states->arguments().value(0).value<QDBusArgument>();
        QList<unsigned> words;
        arg >> words;
        for (int w = 0; w < words.size(); ++w)
            for (unsigned bit = 0; bit < 32; ++bit)
                if (words[w] & (1u << bit)) node.states.push_back(unsigned(w) * 32 + bit);
    }
    if (const auto actions = call(ref, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"))) {
        const auto arg = actions->arguments().value(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString name, description, keys;
            arg.beginStructure();
            arg >> name >> description >> keys;
            arg.endStructure();
            node.actions << name;
        }
        arg.endArray();
    }
    if (const auto box = call(ref, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                              {QVariant::fromValue(0u)})) {
        const auto arg = box->arguments().value(0).value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        arg.beginStructure();
        arg >> x >> y >> w >> h;
        arg.endStructure();
        node.extents = QRect(x, y, w, h);
    }
    return node;
}

AtspiTree AtspiClient::tree(const AtspiRef& ref) {
    AtspiTree out{read(ref), {}};
    for (const AtspiRef& child : children(ref)) out.children.push_back(tree(child));
    return out;
}

QList<AtspiNode> AtspiClient::walk(const AtspiRef& ref) {
    QList<AtspiNode> nodes;
    for (const AtspiRef& child : children(ref)) {
        nodes.push_back(read(child));
        nodes += walk(child);
    }
    return nodes;
}

bool AtspiClient::doAction(const AtspiRef& ref, int index) {
    const auto reply = call(ref, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {index});
    return reply && reply->arguments().value(0).toBool();
}

QString AtspiClient::text(const AtspiRef& ref) {
    const auto reply = call(ref, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
    return reply ? reply->arguments().value(0).toString() : QString();
}

bool AtspiClient::listen(const QString& eventType) {
    // "object:state-changed:showing" arrives as the signal StateChanged of
    // org.a11y.atspi.Event.Object.
    const QStringList parts = eventType.split(QLatin1Char(':'));
    if (parts.size() < 2) return false;
    QString member;
    for (const QString& word : parts[1].split(QLatin1Char('-'))) member += word.left(1).toUpper() + word.mid(1);
    const QString interface = QStringLiteral("org.a11y.atspi.Event.") + parts[0].left(1).toUpper() + parts[0].mid(1);
    if (!_sink) _sink = std::make_shared<AtspiEventSink>();
    if (!_bus.connect(QString(), QString(), interface, member, _sink.get(), SLOT(received(QDBusMessage)))) return false;
    const AtspiRef registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry")};
    return call(registry, QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
                {eventType, QStringList{}, QString()})
        .has_value();
}

QList<AtspiEvent> AtspiClient::takeEvents() {
    if (!_sink) return {};
    return std::exchange(_sink->events, {});
}

}  // namespace orvina::test

#include "atspi_client.moc"
