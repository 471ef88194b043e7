#include "platform/autostart/launch_at_login.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvina::platform {

namespace {

// One argument of an Exec line: quoted when it holds anything beyond plain
// characters, with '"', '`', '$' and '\' escaped inside the quotes, and '%'
// doubled (a field code otherwise). The entry's string escaping then doubles
// every backslash once more.
QString execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (QChar c : argument) quote = quote || reserved.contains(c);
    QString text = argument;
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (quote) {
        QString escaped;
        for (QChar c : text) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                escaped += QLatin1Char('\\');
            escaped += c;
        }
        text = QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return text;
}

// A value on one line of the entry, backslashes escaped. Control characters
// are refused before this (see requirePrintable).
QString entryValue(QString value) {
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return value;
}

// A field the entry writes must hold no control character: a line break would
// start a line of its own (a second Exec= line, which the desktop runs), and
// the others have no place in a desktop entry either.
void requirePrintable(const QString& value, const char* field) {
    for (QChar c : value)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            throw LaunchAtLoginError(std::string("launch at login is refused: the program's ") + field +
                                     " holds a control character");
}

// The entry's file name: the program name reduced to letters, digits, '-',
// '_' and '.', so no name can point the entry outside the autostart folder.
QString entryFileName(const QString& appName) {
    QString name;
    for (QChar c : appName.toLower())
        if (c.isLetterOrNumber() && c.unicode() < 128)
            name += c;
        else if (c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'))
            name += c;
    while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    if (name.isEmpty()) name = QStringLiteral("app");
    return name + QStringLiteral(".desktop");
}

LaunchAtLogin* gLauncher = nullptr;

}  // namespace

XdgLaunchAtLogin::XdgLaunchAtLogin(QString autostartDir) : _dir(std::move(autostartDir)) {}

QString XdgLaunchAtLogin::defaultAutostartDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

void XdgLaunchAtLogin::setup(const QString& appName, const QString& appPath, const QStringList& arguments) {
    _appName = appName;
    _appPath = appPath;
    _arguments = arguments;
}

QString XdgLaunchAtLogin::entryPath() const {
    if (_appName.isEmpty()) return {};
    const QString dir = _dir.isEmpty() ? defaultAutostartDir() : _dir;
    return dir + QLatin1Char('/') + entryFileName(_appName);
}

QString XdgLaunchAtLogin::entryText() const {
    requirePrintable(_appName, "name");
    requirePrintable(_appPath, "path");
    for (const QString& argument : _arguments) requirePrintable(argument, "arguments");
    QStringList exec{execArgument(_appPath)};
    for (const QString& argument : _arguments) exec.append(execArgument(argument));
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=%1\n"
               "Exec=%2\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(entryValue(_appName), exec.join(QLatin1Char(' ')));
}

bool XdgLaunchAtLogin::isEnabled() {
    const QString path = entryPath();
    if (path.isEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // An entry switched off by the desktop's own settings counts as off.
    const QString text = QString::fromUtf8(file.read(1 << 16));
    return !text.contains(QStringLiteral("\nHidden=true")) &&
           !text.contains(QStringLiteral("\nX-GNOME-Autostart-enabled=false"));
}

void XdgLaunchAtLogin::enable() {
    const QString path = entryPath();
    if (path.isEmpty() || _appPath.isEmpty()) throw LaunchAtLoginError("launch at login is not set up");
    // A refused field makes nothing, not even the folder.
    const QByteArray text = entryText().toUtf8();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw LaunchAtLoginError("cannot create the autostart folder " + QFileInfo(path).absolutePath().toStdString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.commit())
        throw LaunchAtLoginError("cannot write the autostart entry " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

void XdgLaunchAtLogin::disable() {
    const QString path = entryPath();
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    QFile file(path);
    if (!file.remove())
        throw LaunchAtLoginError("cannot remove the autostart entry " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

LaunchAtLogin& launchAtLogin() {
    static XdgLaunchAtLogin fallback;
    return gLauncher ? *gLauncher : fallback;
}

void setLaunchAtLogin(LaunchAtLogin* launcher) { gLauncher = launcher; }

}  // namespace orvina::platform
