#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace orvina::platform {

// Launch at login could not be read or changed (the autostart entry could not
// be written or removed).
class LaunchAtLoginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starting the program when the user logs in. setup() only records what to
// start; enable() and disable() switch it on and off.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;
    // The program's name and the path of its executable, with its arguments.
    virtual void setup(const QString& appName, const QString& appPath, const QStringList& arguments = {}) = 0;
    virtual bool isEnabled() = 0;
    // Throw LaunchAtLoginError on failure; enable() also when setup() was not made.
    virtual void enable() = 0;
    virtual void disable() = 0;
};

// Launch at login as an XDG autostart entry: <autostart dir>/<file name>.desktop.
class XdgLaunchAtLogin final : public LaunchAtLogin {
public:
    // autostartDir: where the entry goes; $XDG_CONFIG_HOME/autostart (or
    // ~/.config/autostart) when empty.
    explicit XdgLaunchAtLogin(QString autostartDir = {});

    void setup(const QString& appName, const QString& appPath, const QStringList& arguments = {}) override;
    bool isEnabled() override;
    void enable() override;
    void disable() override;

    // The entry's path; empty until setup().
    QString entryPath() const;
    // The text enable() writes. Throws LaunchAtLoginError when the name, the
    // path or an argument holds a control character (a line break would
    // add lines of its own to the entry, a second Exec= among them).
    QString entryText() const;

    static QString defaultAutostartDir();

private:
    QString _dir;
    QString _appName;
    QString _appPath;
    QStringList _arguments;
};

// The library's launch at login; an XdgLaunchAtLogin until another is set.
LaunchAtLogin& launchAtLogin();
// Installs another (not owned); nullptr restores the default.
void setLaunchAtLogin(LaunchAtLogin* launcher);

}  // namespace orvina::platform
