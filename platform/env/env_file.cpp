#include "platform/env/env_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>

#include "platform/core/console.h"
#include "platform/core/file_trust.h"

namespace orvina::platform {

namespace {

std::mutex gMutex;
std::optional<EnvMap> gValues;

bool isKeyChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'-'; }

// Reads a double-quoted value starting after the opening quote at pos.
// Returns the value and moves pos past the closing quote (or to the end).
QString readDoubleQuoted(const QString& text, qsizetype& pos) {
    QString out;
    while (pos < text.size()) {
        const QChar c = text[pos++];
        if (c == u'"') return out;
        if (c == u'\\' && pos < text.size()) {
            const QChar e = text[pos++];
            switch (e.unicode()) {
            case 'n': out += u'\n'; break;
            case 'r': out += u'\r'; break;
            case 't': out += u'\t'; break;
            case '"': out += u'"'; break;
            case '\\': out += u'\\'; break;
            case '$': out += u'$'; break;
            default:
                out += u'\\';
                out += e;
                break;
            }
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

EnvMap parseEnvText(const QString& input, std::vector<int>* unreadableLines) {
    QString text = input;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    EnvMap values;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    auto skipToLineEnd = [&]() {
        while (pos < n && text[pos] != u'\n') ++pos;
        if (pos < n) ++pos;
    };
    while (pos < n) {
        // Leading blanks.
        while (pos < n && (text[pos] == u' ' || text[pos] == u'\t' || text[pos] == u'\r')) ++pos;
        if (pos >= n) break;
        if (text[pos] == u'\n') {
            ++pos;
            continue;
        }
        if (text[pos] == u'#') {
            skipToLineEnd();
            continue;
        }
        if (text.mid(pos, 7) == QLatin1String("export ")) {
            pos += 7;
            while (pos < n && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
        }
        const qsizetype keyStart = pos;
        while (pos < n && isKeyChar(text[pos])) ++pos;
        const QString key = text.mid(keyStart, pos - keyStart);
        while (pos < n && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
        if (key.isEmpty() || pos >= n || text[pos] != u'=') {
            if (unreadableLines) unreadableLines->push_back(int(QStringView(text).left(keyStart).count(u'\n')) + 1);
            skipToLineEnd();
            continue;
        }
        ++pos;  // '='
        while (pos < n && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
        QString value;
        if (pos < n && text[pos] == u'"') {
            ++pos;
            value = readDoubleQuoted(text, pos);
            skipToLineEnd();
        } else if (pos < n && text[pos] == u'\'') {
            ++pos;
            const qsizetype end = text.indexOf(u'\'', pos);
            const qsizetype stop = end < 0 ? n : end;
            value = text.mid(pos, stop - pos);
            pos = end < 0 ? n : end + 1;
            skipToLineEnd();
        } else {
            const qsizetype lineEnd = [&]() {
                const qsizetype e = text.indexOf(u'\n', pos);
                return e < 0 ? n : e;
            }();
            value = text.mid(pos, lineEnd - pos);
            // An inline comment needs a blank before the '#', so values like
            // URLs with fragments stay whole.
            for (qsizetype i = 1; i < value.size(); ++i) {
                if (value[i] == u'#' && (value[i - 1] == u' ' || value[i - 1] == u'\t')) {
                    value.truncate(i);
                    break;
                }
            }
            value = value.trimmed();
            pos = lineEnd < n ? lineEnd + 1 : n;
        }
        values[key] = value;
    }
    return values;
}

void Env::load(const QString& path) {
    // Opened non-blocking, so a named pipe in its place cannot hold the start.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EnvError(EnvError::Kind::FileNotFound, "environment file not found: " + path.toStdString());
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw EnvError(EnvError::Kind::FileNotFound, "environment file not found: " + path.toStdString());
    }
    if (const QString why = distrustOfOpened(fd, TrustedKind::regularFile); !why.isEmpty())
        throw EnvError(EnvError::Kind::InsecureFile,
                       QStringLiteral("environment file refused: %1: %2").arg(path, why).toStdString());
    const QString text = QString::fromUtf8(file.readAll());
    if (text.trimmed().isEmpty())
        throw EnvError(EnvError::Kind::EmptyFile, "environment file is empty: " + path.toStdString());
    std::vector<int> unreadable;
    EnvMap values = parseEnvText(text, &unreadable);
    if (!unreadable.empty()) {
        QString more;
        if (unreadable.size() > 1)
            more = QStringLiteral(" (and %1 more such line%2)")
                       .arg(unreadable.size() - 1)
                       .arg(unreadable.size() > 2 ? "s" : "");
        Console::print(
            QStringLiteral("Orvina: line %1 of %2 is not KEY=VALUE and was skipped%3; the other lines are used.")
                .arg(unreadable.front())
                .arg(path, more));
    }
    loadFromMap(std::move(values));
}

bool isSecureOrLoopbackUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isBackendAddressKey(const QString& key) {
    return (key.startsWith(QLatin1String("OV_")) && key.endsWith(QLatin1String("_API_URL"))) ||
           (key.startsWith(QLatin1String("AUTH_")) && key.endsWith(QLatin1String("_URL")));
}

namespace {
bool isUnset(const QString& value) { return value.isEmpty() || value == QLatin1String("null"); }

QString insecureText(const QString& key) {
    return key + QStringLiteral(" is refused: a backend address must be https (or http to a loopback host)");
}
}  // namespace

void Env::loadFromMap(EnvMap values) {
    // The value itself is not printed: an address may carry a key in its query.
    for (const auto& [key, value] : values)
        if (isBackendAddressKey(key) && !isUnset(value) && !isSecureOrLoopbackUrl(QUrl(value, QUrl::StrictMode)))
            Console::print(QStringLiteral("environment: ") + insecureText(key));
    std::lock_guard lock(gMutex);
    gValues = std::move(values);
}

QString requireBackendAddress(const QString& key, const QString& value) {
    if (!isUnset(value) && !isSecureOrLoopbackUrl(QUrl(value, QUrl::StrictMode)))
        throw EnvError(EnvError::Kind::InsecureAddress, insecureText(key).toStdString());
    return value;
}

bool Env::isLoaded() {
    std::lock_guard lock(gMutex);
    return gValues.has_value();
}

QString Env::get(const QString& key) {
    std::lock_guard lock(gMutex);
    if (!gValues) throw EnvError(EnvError::Kind::NotInitialized, "environment file not loaded");
    const auto it = gValues->find(key);
    return it == gValues->end() ? QStringLiteral("null") : it->second;
}

void Env::unload() {
    std::lock_guard lock(gMutex);
    gValues.reset();
}

QString Env::defaultPath() {
    QString binaryDir = QStringLiteral(".");
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Env::defaultPath), &info) && info.dli_fname)
        binaryDir = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return pathFor(binaryDir);
}

QString Env::userPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Orvina/orvina.env");
}

QString Env::systemPath(const QString& binaryDir) {
    return QDir::cleanPath(binaryDir + QStringLiteral("/" ORVINA_SYSCONF_FROM_LIBDIR "/orvina/orvina.env"));
}

QString Env::pathFor(const QString& binaryDir) {
    const QString fromEnv = qEnvironmentVariable("ORVINA_ENV_FILE");
    if (!fromEnv.isEmpty()) return fromEnv;
    const QString beside = binaryDir + QStringLiteral("/.env");
    if (QFileInfo::exists(beside)) return beside;
    const QString user = userPath();
    if (QFileInfo::exists(user)) return user;
    return systemPath(binaryDir);
}

}  // namespace orvina::platform
