#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/qt_wait.h"

namespace orvina::test {

// Openbox managing the test's display while this lives, as on a user's
// desktop: other programs' windows get frames and are mapped by the
// manager. running() is false when openbox is not installed or did not
// start. A program of the test that needs it runs alone (RUN_SERIAL).
class WindowManagerSession {
public:
    WindowManagerSession() {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty() || !_dir.isValid()) return;
        const QString ready = _dir.filePath(QStringLiteral("ready"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No configuration of the machine's user: openbox's defaults.
        env.insert(QStringLiteral("HOME"), _dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
        _process.setProcessEnvironment(env);
        _process.start(openbox, {QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
        if (!_process.waitForStarted(5000)) return;
        _running = waitUntil([&] { return QFile::exists(ready); }, 10000);
        // Let it take over the windows already on the display.
        processEventsFor(300);
    }
    ~WindowManagerSession() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.terminate();
        if (!_process.waitForFinished(3000)) _process.kill();
        _process.waitForFinished(3000);
        // The manager leaves its properties on the root window when it goes;
        // the next program on the display would take the window they name
        // (gone now) for the one in front.
        for (const char* property :
             {"_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"})
            QProcess::execute(QStringLiteral("xprop"),
                              {QStringLiteral("-root"), QStringLiteral("-remove"), QString::fromLatin1(property)});
    }
    WindowManagerSession(const WindowManagerSession&) = delete;
    WindowManagerSession& operator=(const WindowManagerSession&) = delete;

    bool running() const { return _running; }
    // Its process, for a test that holds it back (SIGSTOP) as a busy desktop does.
    qint64 processId() const { return _process.processId(); }

private:
    QTemporaryDir _dir;
    QProcess _process;
    bool _running = false;
};

// The whole display as xwd writes it, as <name>.xwd into ORVINA_SHOTS_DIR
// when that is set (for looking at a run; nothing is checked on it).
inline void keepDisplayScreenshot(const QString& name) {
    const QString dir = qEnvironmentVariable("ORVINA_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QProcess::execute(QStringLiteral("xwd"),
                      {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-out"),
                       QDir(dir).filePath(name + QStringLiteral(".xwd"))});
}

}  // namespace orvina::test
