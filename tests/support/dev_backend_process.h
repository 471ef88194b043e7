#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace orvina::test {

// Runs the development backend (orvina-devbackend, built beside the tests) on
// a free loopback port for the lifetime of the object. envFile() is an
// environment file whose endpoints all point at it.
class DevBackendProcess {
public:
    explicit DevBackendProcess(QStringList extraArguments = {});
    ~DevBackendProcess();

    bool isRunning() const { return _process.state() == QProcess::Running && !_baseUrl.isEmpty(); }
    QString baseUrl() const { return _baseUrl; }
    QString envFile() const { return _dir.filePath(QStringLiteral(".env")); }
    // This run's sign-in tokens, as the backend wrote them into envFile().
    QString customToken() const { return envValue(QStringLiteral("DEVBACKEND_CUSTOM_TOKEN")); }
    QString googleAccessToken() const { return envValue(QStringLiteral("DEVBACKEND_GOOGLE_ACCESS_TOKEN")); }
    // The provider key the backend puts in its relay answers and expects back.
    static QString providerKey() { return QStringLiteral("devbackend-provider-key"); }
    // The backend's canned answer to a question.
    static QString answerTo(const QString& question) {
        return QStringLiteral(
                   "This answer comes from the Orvina development backend, a local stand-in for the real service. "
                   "You asked: \u201C%1\u201D")
            .arg(question);
    }

private:
    QString envValue(const QString& key) const;

    QTemporaryDir _dir;
    QProcess _process;
    QString _baseUrl;
};

}  // namespace orvina::test
