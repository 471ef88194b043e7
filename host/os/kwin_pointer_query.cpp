#include "os/kwin_pointer_query.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <memory>

#include <qcoro/qcorosignal.h>

#include "platform/core/clock.h"
#include "platform/screen_capture/portal_request.h"

namespace orvina::host {

namespace {

const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");

// The script: the pointer, the active window's frame and its process, called
// back to SERVICE at PATH.
constexpr const char* kScript = R"(const c = workspace.activeClient;
const g = c ? c.frameGeometry : {x: 0, y: 0, width: 0, height: 0};
callDBus("%1", "%2", "org.orvina.KWinPointer", "place",
         workspace.cursorPos.x, workspace.cursorPos.y, g.x, g.y, g.width, g.height, c ? c.pid : 0);
)";

int gQueries = 0;

}  // namespace

void KWinPointerReceiver::place(int x, int y, int windowX, int windowY, int windowWidth, int windowHeight, int pid) {
    if (calledFromDBus() && message().service() != _kwinOwner) return;
    if (_answer) return;
    _answer = KWinPointer{{x, y}, {windowX, windowY, windowWidth, windowHeight}, static_cast<pid_t>(pid)};
    emit answered();
}

QCoro::Task<std::optional<KWinPointer>> queryKWinPointer(platform::Clock& clock, int limitMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) co_return std::nullopt;
    const QString owner = bus.interface()->serviceOwner(kKWinService).value();
    if (owner.isEmpty()) co_return std::nullopt;

    const int n = ++gQueries;
    const QString path = QStringLiteral("/org/orvina/kwinpointer/%1").arg(n);
    auto receiver = std::make_unique<KWinPointerReceiver>(owner);
    if (!bus.registerObject(path, receiver.get(), QDBusConnection::ExportScriptableSlots)) co_return std::nullopt;
    // The script file lives in this user's runtime folder; it names only
    // this connection and the object above.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    QTemporaryFile script(dir + QStringLiteral("/orvina-kwin-XXXXXX.js"));
    if (!script.open()) {
        bus.unregisterObject(path);
        co_return std::nullopt;
    }
    script.write(QString::fromLatin1(kScript).arg(bus.baseService(), path).toUtf8());
    script.flush();
    const QString plugin = QStringLiteral("orvina-pointer-%1-%2").arg(QCoreApplication::applicationPid()).arg(n);

    QElapsedTimer spent;
    spent.start();
    auto remaining = [&] { return std::max(1, limitMs - static_cast<int>(spent.elapsed())); };
    const QVariantList loadArgs{script.fileName(), plugin};
    const QDBusMessage loaded = co_await platform::awaitPortalCall(platform::startBusCall(
        kKWinService, QStringLiteral("/Scripting"), kScripting, QStringLiteral("loadScript"), loadArgs, remaining()));
    const int id = loaded.type() == QDBusMessage::ReplyMessage && !loaded.arguments().isEmpty()
                       ? loaded.arguments().constFirst().toInt()
                       : -1;
    if (id >= 0) {
        const QVariantList none;
        const QDBusMessage ran = co_await platform::awaitPortalCall(
            platform::startBusCall(kKWinService, QStringLiteral("/%1").arg(id), QStringLiteral("org.kde.kwin.Script"),
                                   QStringLiteral("run"), none, remaining()));
        if (ran.type() == QDBusMessage::ReplyMessage && !receiver->answer()) {
            // The time limit ends the wait as an answer would, with none.
            KWinPointerReceiver* r = receiver.get();
            platform::TimerHandle limit =
                clock.after(std::chrono::milliseconds(remaining()), r, [r] { emit r->answered(); });
            co_await qCoro(r, &KWinPointerReceiver::answered);
            limit.cancel();
        }
    }
    // The script is gone again whatever happened.
    bus.call(QDBusMessage::createMethodCall(kKWinService, QStringLiteral("/Scripting"), kScripting,
                                            QStringLiteral("unloadScript"))
                 << plugin,
             QDBus::NoBlock);
    bus.unregisterObject(path);
    co_return receiver->answer();
}

}  // namespace orvina::host
