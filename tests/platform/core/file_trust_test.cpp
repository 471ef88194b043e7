// The data folder's check over real folders and links: another user's
// folder, one others can write, one reached through a link, and the folders
// above it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/file_trust.h"

using orvina::platform::distrustOfFolder;

namespace {

constexpr uid_t kOther = 65534;  // nobody, nogroup

bool makeFolder(const QString& path, mode_t mode, bool others = false) {
    const QByteArray p = QFile::encodeName(path);
    return ::mkdir(p.constData(), 0700) == 0 && ::chmod(p.constData(), mode) == 0 &&
           (!others || ::chown(p.constData(), kOther, kOther) == 0);
}

// Whether this user's primary group is a private one here (of the user's
// name, with no other member), as on Debian's user private groups.
bool ownPrivateGroup() {
    const passwd* user = ::getpwuid(::getuid());
    const group* own = user ? ::getgrgid(user->pw_gid) : nullptr;
    if (!own || std::strcmp(own->gr_name, user->pw_name) != 0) return false;
    for (char** member = own->gr_mem; *member; ++member)
        if (std::strcmp(*member, user->pw_name) != 0) return false;
    return true;
}

bool link(const QString& target, const QString& at) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

}  // namespace

TEST(FileTrust, AFolderAnotherUserOwnsOrCanWriteIsRefusedAlsoThroughALink) {
    struct Case {
        const char* name;
        bool runsHere;  // false: it needs root (to give a folder away) or a private group
        // Makes what is judged in `dir`; returns its path ("" when it could not).
        std::function<QString(const QString& dir)> make;
        QString why;  // %1: the case's folder; empty: trusted
    };
    const bool root = ::getuid() == 0;
    const Case cases[] = {
        {"the user's own", true, [](const QString& d) { return makeFolder(d + "/Orvina", 0700) ? d + "/Orvina" : ""; },
         ""},
        {"written by all", true,
         [](const QString& d) { return makeFolder(d + "/Orvina", 0777) ? d + "/Orvina" : ""; },
         "others can write it (mode 0777); run chmod go-w on it"},
        {"written by another group", root,
         [](const QString& d) {
             const QString f = d + "/Orvina";
             return makeFolder(f, 0770) && ::chown(QFile::encodeName(f).constData(), -1, kOther) == 0 ? f : "";
         },
         "others can write it (mode 0770); run chmod go-w on it"},
        // A umask of 002 makes folders group-writable; the user's own
        // private group lets no one else in.
        {"written by the user's own private group", ownPrivateGroup(),
         [](const QString& d) {
             const QString f = d + "/Orvina";
             return makeFolder(f, 0770) && ::chown(QFile::encodeName(f).constData(), -1, getgid()) == 0 ? f : "";
         },
         ""},
        {"another user's", root,
         [](const QString& d) { return makeFolder(d + "/Orvina", 0700, true) ? d + "/Orvina" : ""; },
         "it is owned by another user (uid 65534)"},
        {"a link to another user's folder", root,
         [](const QString& d) {
             return makeFolder(d + "/theirs", 0755, true) && link(d + "/theirs", d + "/Orvina") ? d + "/Orvina" : "";
         },
         "it is owned by another user (uid 65534) (it leads to %1/theirs)"},
        {"a link to a folder of the user's inside another user's", root,
         [](const QString& d) {
             return makeFolder(d + "/theirs", 0755, true) && makeFolder(d + "/theirs/mine", 0700) &&
                            link(d + "/theirs/mine", d + "/Orvina")
                        ? d + "/Orvina"
                        : "";
         },
         "the folder above it, %1/theirs, is owned by another user (uid 65534) (it leads to %1/theirs/mine)"},
        {"inside a folder all can write", true,
         [](const QString& d) {
             return makeFolder(d + "/open", 0777) && makeFolder(d + "/open/Orvina", 0700) ? d + "/open/Orvina" : "";
         },
         "others can write the folder above it, %1/open (mode 0777); run chmod go-w on it"},
        {"inside a sticky folder all can write (as /tmp)", true,
         [](const QString& d) {
             return makeFolder(d + "/tmp", 01777) && makeFolder(d + "/tmp/Orvina", 0700) ? d + "/tmp/Orvina" : "";
         },
         ""},
        {"not made yet, in the user's folder", true, [](const QString& d) { return d + "/Orvina/localfiles"; }, ""},
        {"not made yet, in another user's folder", root,
         [](const QString& d) { return makeFolder(d + "/theirs", 0755, true) ? d + "/theirs/Orvina/localfiles" : ""; },
         "the folder it would be made in, %1/theirs, is not safe: it is owned by another user (uid 65534)"},
        {"a file", true,
         [](const QString& d) {
             QFile f(d + "/Orvina");
             return f.open(QIODevice::WriteOnly) ? d + "/Orvina" : "";
         },
         "it is not a folder"},
    };
    for (const Case& c : cases) {
        if (!c.runsHere) {
            std::printf("[skip] %s: needs root or a private group\n", c.name);
            continue;
        }
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = c.make(dir.path());
        ASSERT_FALSE(path.isEmpty()) << c.name;
        EXPECT_EQ(distrustOfFolder(path), QString(c.why).replace("%1", dir.path())) << c.name;
    }
}
