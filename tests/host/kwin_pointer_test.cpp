#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QTimer>

#include "os/kwin_pointer_query.h"
#include "platform/core/clock.h"
#include "tests/support/qt_wait.h"

using namespace orvina;

namespace {

class KWinScriptingStandIn;

// The loaded script's object: run() calls back.
class KWinScriptObject final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")
public:
    explicit KWinScriptObject(KWinScriptingStandIn& kwin) : _kwin(kwin) {}
public slots:
    void run();

private:
    KWinScriptingStandIn& _kwin;
};

// KWin's Scripting interface on the test's own session bus, on a connection
// of its own: loadScript reads the script the program wrote, run calls back
// where it says (as KWin's callDBus does) with the pointer and window set here.
class KWinScriptingStandIn final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")
public:
    KWinScriptingStandIn()
        : _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("kwin-stand-in"))) {}
    ~KWinScriptingStandIn() override {
        _bus.unregisterService(QStringLiteral("org.kde.KWin"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kwin-stand-in"));
    }
    bool start() {
        return _bus.registerObject(QStringLiteral("/Scripting"), this, QDBusConnection::ExportAllSlots) &&
               _bus.registerObject(QStringLiteral("/0"), &_script, QDBusConnection::ExportAllSlots) &&
               _bus.registerService(QStringLiteral("org.kde.KWin"));
    }

    bool answers = true;
    QList<int> place{640, 400, 300, 200, 600, 150, 4242};
    QStringList unloaded;

public slots:
    int loadScript(const QString& path, const QString& plugin) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return -1;
        const auto m = QRegularExpression(QString::fromLatin1(R"re(callDBus\("([^"]+)", "([^"]+)")re"))
                           .match(QString::fromUtf8(f.readAll()));
        _service = m.captured(1);
        _path = m.captured(2);
        _plugin = plugin;
        return 0;
    }
    bool unloadScript(const QString& plugin) {
        unloaded << plugin;
        return true;
    }

private:
    QDBusConnection _bus;
    KWinScriptObject _script{*this};
    QString _service, _path, _plugin;
    friend class KWinScriptObject;
};

void KWinScriptObject::run() {
    if (!_kwin.answers) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        _kwin._service, _kwin._path, QStringLiteral("org.orvina.KWinPointer"), QStringLiteral("place"));
    for (int v : _kwin.place) call << v;
    _kwin._bus.send(call);
}

}  // namespace

// KWin's answer, its silence, its absence, and a stranger answering in its place.
TEST(KWinPointerTest, KWinsScriptTellsThePointerAndTheActiveWindowAndNothingElseIsTaken) {
    platform::SystemClock clock;
    {
        SCOPED_TRACE("no KWin");
        EXPECT_EQ(test::runTask(host::queryKWinPointer(clock, 200)), std::nullopt);
    }
    KWinScriptingStandIn kwin;
    ASSERT_TRUE(kwin.start());
    {
        SCOPED_TRACE("answered");
        const std::optional<host::KWinPointer> p = test::runTask(host::queryKWinPointer(clock, 2000));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->cursor, QPoint(640, 400));
        EXPECT_EQ(p->activeWindow, QRect(300, 200, 600, 150));
        EXPECT_EQ(p->activePid, 4242);
        // The script does not stay loaded in KWin.
        EXPECT_TRUE(test::waitUntil([&] { return kwin.unloaded.size() == 1; }));
    }
    {
        SCOPED_TRACE("no answer within the limit");
        kwin.answers = false;
        EXPECT_EQ(test::runTask(host::queryKWinPointer(clock, 100)), std::nullopt);
        EXPECT_TRUE(test::waitUntil([&] { return kwin.unloaded.size() == 2; }));
        EXPECT_NE(kwin.unloaded[0], kwin.unloaded[1]);
    }
    {
        SCOPED_TRACE("a stranger calls back");
        // Another connection calls the program's object before KWin would.
        QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "stranger");
        const QString self = QDBusConnection::sessionBus().baseService();
        QTimer::singleShot(20, [&] {
            for (int n = 1; n <= 8; ++n) {
                QDBusMessage call = QDBusMessage::createMethodCall(self, QString("/org/orvina/kwinpointer/%1").arg(n),
                                                                   "org.orvina.KWinPointer", "place");
                call << 1 << 2 << 3 << 4 << 5 << 6 << 7;
                stranger.send(call);
            }
        });
        EXPECT_EQ(test::runTask(host::queryKWinPointer(clock, 300)), std::nullopt);
        QDBusConnection::disconnectFromBus("stranger");
    }
}

#include "kwin_pointer_test.moc"
