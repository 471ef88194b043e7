#include "tests/support/dev_backend_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include "platform/env/env_file.h"

namespace orvina::test {

DevBackendProcess::DevBackendProcess(QStringList extraArguments) {
    _process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/orvina-devbackend"));
    _process.setArguments(QStringList{"--port", "0", "--env-out", envFile()} + extraArguments);
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.setReadChannel(QProcess::StandardOutput);
    _process.start();
    if (!_process.waitForStarted(10000)) return;
    // It prints "listening on <url>" once it is bound and the file is written.
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    while (timer.elapsed() < 10000 && _process.state() == QProcess::Running) {
        if (!_process.canReadLine() && !_process.waitForReadyRead(100)) continue;
        out += _process.readLine();
        const int at = out.indexOf("listening on ");
        if (at >= 0 && out.endsWith('\n')) {
            _baseUrl = QString::fromUtf8(out.mid(at + 13)).trimmed();
            return;
        }
    }
}

DevBackendProcess::~DevBackendProcess() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

QString DevBackendProcess::envValue(const QString& key) const {
    QFile file(envFile());
    if (!file.open(QIODevice::ReadOnly)) return {};
    const platform::EnvMap values = platform::parseEnvText(QString::fromUtf8(file.readAll()));
    const auto it = values.find(key);
    return it == values.end() ? QString() : it->second;
}

}  // namespace orvina::test
