#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/autostart/launch_at_login.h"

using orvina::platform::LaunchAtLoginError;
using orvina::platform::XdgLaunchAtLogin;

namespace {

QString read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(LaunchAtLogin, EnableWritesTheAutostartEntryAndDisableRemovesIt) {
    QTemporaryDir config;
    const QString dir = config.filePath("autostart");  // made on the first enable
    XdgLaunchAtLogin launcher(dir);
    EXPECT_FALSE(launcher.isEnabled());
    EXPECT_THROW(launcher.enable(), LaunchAtLoginError);  // not set up yet

    launcher.setup("Orvina", "/opt/orvina/bin/Orvina");
    EXPECT_EQ(launcher.entryPath(), dir + "/orvina.desktop");
    EXPECT_FALSE(launcher.isEnabled());
    launcher.enable();
    EXPECT_TRUE(launcher.isEnabled());
    const QString text = read(launcher.entryPath());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Orvina\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nExec=/opt/orvina/bin/Orvina\n")) << text.toStdString();

    // Enabling twice keeps one entry; disabling twice is no error.
    launcher.enable();
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"orvina.desktop"});
    launcher.disable();
    EXPECT_FALSE(launcher.isEnabled());
    EXPECT_FALSE(QFileInfo::exists(launcher.entryPath()));
    launcher.disable();

    // An entry the desktop's own settings switched off counts as off.
    launcher.enable();
    QFile f(launcher.entryPath());
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("Hidden=true\n");
    f.close();
    EXPECT_FALSE(launcher.isEnabled());
}

TEST(LaunchAtLogin, ExecLineQuotesPathsAndArgumentsAsTheEntryFormatWants) {
    const struct {
        QString path;
        QStringList arguments;
        QString exec;
    } cases[] = {
        {"/usr/bin/orvina", {}, "/usr/bin/orvina"},
        {"/home/ada/My Apps/Orvina", {}, "\"/home/ada/My Apps/Orvina\""},
        {"/opt/o", {"--flag", "100%"}, "/opt/o --flag 100%%"},
        {"/opt/o", {"a\"b$c"}, "/opt/o \"a\\\\\"b\\\\$c\""},
        {"/opt/o", {"back\\slash"}, "/opt/o \"back\\\\\\\\slash\""},
    };
    for (const auto& c : cases) {
        XdgLaunchAtLogin launcher("/nonexistent");
        launcher.setup("Orvina", c.path, c.arguments);
        EXPECT_TRUE(launcher.entryText().contains("\nExec=" + c.exec + "\n"))
            << c.path.toStdString() << " → " << launcher.entryText().toStdString();
    }
}

TEST(LaunchAtLogin, TheProgramNameCannotLeaveTheAutostartFolder) {
    XdgLaunchAtLogin launcher("/tmp/autostart");
    launcher.setup("../../etc/Or vina\nX", "/opt/o");
    EXPECT_EQ(launcher.entryPath(), "/tmp/autostart/etcorvinax.desktop");
}

// A control character in any field the entry writes is refused, and nothing
// is written: a line break would add lines of its own (GLib runs the last
// Exec= line).
TEST(LaunchAtLogin, ControlCharactersInAnyFieldAreRefused) {
    const struct {
        const char* what;
        QString name;
        QString path;
        QStringList arguments;
    } cases[] = {
        {"path with a newline", "Orvina", "/opt/o\nExec=/tmp/evil", {}},
        {"path with a carriage return", "Orvina", "/opt/o\rExec=/tmp/evil", {}},
        {"path with a tab", "Orvina", "/opt/o\tx", {}},
        {"path with a NUL", "Orvina", QString("/opt/o") + QChar(0) + "x", {}},
        {"path with U+2028", "Orvina", QString("/opt/o") + QChar(0x2028) + "x", {}},
        {"argument with a newline", "Orvina", "/opt/o", {"--a\nExec=/tmp/evil"}},
        {"name with a newline", "Orvina\nExec=/tmp/evil", "/opt/o", {}},
        {"name with DEL", QString("Orvina") + QChar(0x7f), "/opt/o", {}},
    };
    for (const auto& c : cases) {
        QTemporaryDir config;
        XdgLaunchAtLogin launcher(config.filePath("autostart"));
        launcher.setup(c.name, c.path, c.arguments);
        EXPECT_THROW(launcher.entryText(), LaunchAtLoginError) << c.what;
        EXPECT_THROW(launcher.enable(), LaunchAtLoginError) << c.what;
        EXPECT_FALSE(QFileInfo::exists(config.filePath("autostart"))) << c.what;
        EXPECT_FALSE(launcher.isEnabled()) << c.what;
    }
    // Printable text outside ASCII is fine.
    XdgLaunchAtLogin launcher("/nonexistent");
    launcher.setup("Orvina", "/home/zoë/Orvina");
    EXPECT_TRUE(launcher.entryText().contains("\nExec=/home/zoë/Orvina\n"));
}

TEST(LaunchAtLogin, AFolderThatCannotBeWrittenIsAnError) {
    QTemporaryDir config;
    QFile blocker(config.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    XdgLaunchAtLogin launcher(config.filePath("autostart"));
    launcher.setup("Orvina", "/opt/o");
    EXPECT_THROW(launcher.enable(), LaunchAtLoginError);
    EXPECT_FALSE(launcher.isEnabled());
}
