#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/env/env_file.h"
#include "tests/support/fakes.h"

using orvina::platform::Env;
using orvina::platform::EnvError;
using orvina::platform::parseEnvText;

namespace {

class EnvFileTest : public ::testing::Test {
protected:
    void TearDown() override { Env::unload(); }
    QString write(const QByteArray& content) {
        const QString path = dir.filePath(QStringLiteral(".env"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        // Whatever the umask: the owner's file, readable by all.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                         QFileDevice::ReadOther);
        return path;
    }
    QTemporaryDir dir;
};

EnvError::Kind kindOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const EnvError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no EnvError thrown";
    return EnvError::Kind::NotInitialized;
}

}  // namespace

TEST(EnvParse, UsualSyntax) {
    const auto v =
        parseEnvText(QStringLiteral("# comment\n"
                                    "\n"
                                    "PLAIN=value\n"
                                    "  SPACED = padded value  \n"
                                    "export EXPORTED=yes\n"
                                    "URL=https://h.example/p?a=b&c=d#frag\n"
                                    "INLINE=abc # a comment\n"
                                    "EMPTY=\n"
                                    "DQ=\"line\\nnext \\\"q\\\" # kept\"\n"
                                    "SQ='raw \\n #kept'\n"
                                    "MULTI=\"one\ntwo\"\n"
                                    "CRLF=win\r\n"
                                    "not a pair\n"
                                    "PLAIN=later wins\n"
                                    "UNICODE=grüße ✓\n"));
    const std::map<QString, QString> expected{
        {"PLAIN", "later wins"},
        {"SPACED", "padded value"},
        {"EXPORTED", "yes"},
        {"URL", "https://h.example/p?a=b&c=d#frag"},
        {"INLINE", "abc"},
        {"EMPTY", ""},
        {"DQ", "line\nnext \"q\" # kept"},
        {"SQ", "raw \\n #kept"},
        {"MULTI", "one\ntwo"},
        {"CRLF", "win"},
        {"UNICODE", QStringLiteral("grüße ✓")},
    };
    EXPECT_EQ(v, expected);
}

TEST_F(EnvFileTest, MissingKeyReadsAsNullText) {
    Env::load(write("A=1\n"));
    EXPECT_EQ(Env::get("A"), "1");
    EXPECT_EQ(Env::get("OV_SYSTEM_UPDATE_API_URL"), "null");
}

TEST_F(EnvFileTest, LoadFailuresAndUseBeforeLoad) {
    EXPECT_EQ(kindOf([] { Env::get("A"); }), EnvError::Kind::NotInitialized);
    EXPECT_EQ(kindOf([&] { Env::load(dir.filePath("absent.env")); }), EnvError::Kind::FileNotFound);
    EXPECT_EQ(kindOf([&] { Env::load(write("")); }), EnvError::Kind::EmptyFile);
    EXPECT_EQ(kindOf([&] { Env::load(write(" \n\t\n")); }), EnvError::Kind::EmptyFile);
    EXPECT_FALSE(Env::isLoaded());
    // A failed load keeps what was loaded before.
    Env::load(write("A=1\n"));
    EXPECT_EQ(kindOf([&] { Env::load(dir.filePath("absent.env")); }), EnvError::Kind::FileNotFound);
    EXPECT_EQ(Env::get("A"), "1");
}

TEST_F(EnvFileTest, AFileOthersCanWriteOrAnotherUserOwnsIsRefusedByName) {
    // Its addresses decide where tokens and chats go.
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;
        const char* why;  // empty: loaded
        bool otherGroup = false;
    };
    const Case cases[] = {
        {"the owner's, read by all", 0644, false, ""},
        {"the owner's alone", 0600, false, ""},
        {"written by all", 0666, false, "others can write it (mode 0666)"},
        // A group of others (a private group of the user's own would be fine).
        {"written by the group", 0660, false, "others can write it (mode 0660)", true},
        {"another user's", 0644, true, "it is owned by another user (uid 65534)"},
    };
    for (const Case& c : cases) {
        Env::unload();
        const QString path = write("A=1\n");
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), c.mode), 0) << c.name;
        if (c.otherOwner && (getuid() != 0 || chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)) {
            std::printf("[skip] %s: only root can give a file away\n", c.name);
            continue;
        }
        if (c.otherGroup && chown(QFile::encodeName(path).constData(), -1, 65534) != 0) {
            std::printf("[skip] %s: the file cannot be given to group 65534\n", c.name);
            continue;
        }
        if (!*c.why) {
            EXPECT_NO_THROW(Env::load(path)) << c.name;
            continue;
        }
        try {
            Env::load(path);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const EnvError& e) {
            EXPECT_EQ(e.kind(), EnvError::Kind::InsecureFile) << c.name;
            const QString wanted = "environment file refused: " + path + ": " + c.why;
            EXPECT_TRUE(QString::fromStdString(e.what()).startsWith(wanted)) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(Env::isLoaded()) << c.name;
    }
    // A named pipe in its place is refused at once rather than waited on.
    const QString fifo = dir.filePath(QStringLiteral("pipe.env"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(kindOf([&] { Env::load(fifo); }), EnvError::Kind::InsecureFile);
}

TEST_F(EnvFileTest, UnreadableLinesAreNamedByNumberAndTheRestIsUsed) {
    orvina::test::ConsoleCapture console;
    Env::load(write("A=1\n# fine\nnot a pair with secret-ish text\nB=2\n=no key\n\"C\"=3\nD=4\n"));
    EXPECT_EQ(Env::get("A"), "1");
    EXPECT_EQ(Env::get("B"), "2");
    EXPECT_EQ(Env::get("D"), "4");
    ASSERT_EQ(console.lines.size(), 1);
    EXPECT_TRUE(console.lines[0].contains("line 3 of ")) << console.lines[0].toStdString();
    EXPECT_TRUE(console.lines[0].contains("2 more such lines")) << console.lines[0].toStdString();
    EXPECT_FALSE(console.lines[0].contains("secret-ish"));

    std::vector<int> lines;
    parseEnvText("OK=1\nbad\nMULTI=\"a\nb\"\nalso bad\n", &lines);
    EXPECT_EQ(lines, (std::vector<int>{2, 5}));  // a value over two lines counts both

    console.lines.clear();
    Env::load(write("A=1\nB=2\n"));
    EXPECT_TRUE(console.lines.isEmpty());
}

// The file is found in this order: ORVINA_ENV_FILE; ".env" beside the
// binary (a build tree); the user's file; the system file of the installed
// layout, named even when missing.
TEST_F(EnvFileTest, TheFileIsFoundInTheOverrideTheBuildTreeTheUserFolderOrTheSystemPlace) {
    const QString prefix = dir.filePath("usr");
    const QString libDir = prefix + "/lib/orvina";
    const QString config = dir.filePath("config");
    const QString beside = libDir + "/.env", user = config + "/Orvina/orvina.env";
    QDir().mkpath(libDir);
    QDir().mkpath(config + "/Orvina");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qunsetenv("ORVINA_ENV_FILE");
    // The system file sits outside the program's folder, at the same place
    // from it wherever the tree was put.
    EXPECT_EQ(Env::pathFor(libDir), Env::systemPath(libDir));
    EXPECT_TRUE(Env::systemPath(libDir).endsWith("/etc/orvina/orvina.env")) << Env::systemPath(libDir).toStdString();
    EXPECT_FALSE(Env::systemPath(libDir).startsWith(libDir));
    EXPECT_EQ(Env::userPath(), user);
    QFile(user).open(QIODevice::WriteOnly);
    EXPECT_EQ(Env::pathFor(libDir), user);
    QFile(beside).open(QIODevice::WriteOnly);
    EXPECT_EQ(Env::pathFor(libDir), beside);
    qputenv("ORVINA_ENV_FILE", "/tmp/elsewhere.env");
    EXPECT_EQ(Env::pathFor(libDir), "/tmp/elsewhere.env");
    qunsetenv("ORVINA_ENV_FILE");
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(EnvFileTest, ShippedExampleHasEveryKeyAndOnlyLoopbackAddresses) {
    Env::load(QStringLiteral(ORVINA_SOURCE_DIR "/assets/.env.example"));
    const QStringList keys{"API_KEY", "AUTH_DOMAIN", "PROJECT_ID", "STORAGE_BUCKET", "MESSAGING_SENDER_ID",
                           "APP_ID",  "Sentry_DNS"};
    for (const auto& k : keys) EXPECT_NE(Env::get(k), "null") << k.toStdString();
    const QStringList urls{"OV_SYSTEM_UPDATE_API_URL",
                           "OV_SYSTEM_ANALYTICS_GET_API_URL",
                           "OV_AUTH_SIGNIN_API_URL",
                           "OV_AUTH_SETTING_CONFIGURATION_API_URL",
                           "OV_AUTH_PROMPT_CONFIGURATION_API_URL",
                           "OV_AUTH_SHORTCUT_CONFIGURATION_API_URL",
                           "OV_AUTH_SEND_FEEDBACK_API_URL",
                           "OV_ASSISTANT_API_URL",
                           "OV_ASSISTANT_COMPLETIONS_API_URL",
                           "OV_ASSISTANT_QUOTA_API_URL",
                           "OV_VISION_API_URL",
                           "OV_DICTATION_API_URL"};
    for (const auto& k : urls)
        EXPECT_TRUE(Env::get(k).startsWith("http://127.0.0.1:")) << k.toStdString() << " " << Env::get(k).toStdString();
}

TEST_F(EnvFileTest, ThePackagedFileNamesNoBackend) {
    // A loopback address shared by all users is a port any of them can take.
    QFile packaged(QStringLiteral(ORVINA_SOURCE_DIR "/assets/orvina.env"));
    ASSERT_TRUE(packaged.open(QIODevice::ReadOnly));
    const auto values = parseEnvText(QString::fromUtf8(packaged.readAll()));
    for (const auto& [key, value] : values)
        EXPECT_FALSE(orvina::platform::isBackendAddressKey(key)) << key.toStdString();
    Env::load(packaged.fileName());
    EXPECT_EQ(Env::get("OV_SIGNIN_WEB_URL"), "null");
}

// The packaged example names every key the development file sets, each
// under a comment of its own, and no address it gives would be used as it
// stands (they wait for the user's own host).
TEST_F(EnvFileTest, ThePackagedExampleHasEveryKeyEachWithAComment) {
    QFile example(QStringLiteral(ORVINA_SOURCE_DIR "/assets/orvina.env.example"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(example.readAll()).split(u'\n');
    QStringList keys;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (line.startsWith(u'#') && line.contains(u'=') && !line.contains(u' ')) line = line.mid(1);  // a key left out
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QString key = line.section(u'=', 0, 0);
        keys << key;
        ASSERT_GT(i, 0);
        EXPECT_TRUE(lines[i - 1].startsWith(u'#')) << key.toStdString() << " has no comment";
        const QString value = line.section(u'=', 1);
        if (value.startsWith(QLatin1String("http"))) {
            EXPECT_TRUE(value.contains(".invalid")) << key.toStdString();
        }
    }
    QFile development(QStringLiteral(ORVINA_SOURCE_DIR "/assets/.env.example"));
    ASSERT_TRUE(development.open(QIODevice::ReadOnly));
    for (const auto& [key, value] : parseEnvText(QString::fromUtf8(development.readAll())))
        EXPECT_TRUE(keys.contains(key)) << key.toStdString() << " is missing from the example";
}

TEST(EnvBackendAddress, OnlyHttpsOrLoopbackHttpIsUsed) {
    struct Case {
        const char* value;
        bool used;
    };
    const std::vector<Case> cases{
        {"https://api.example.org/appRequest/Assistant", true},
        {"HTTPS://api.example.org/x", true},
        {"http://127.0.0.1:8787/appRequest/Assistant", true},
        {"http://127.5.6.7/x", true},
        {"http://localhost:8787/x", true},
        {"http://[::1]:8787/x", true},
        {"http://api.example.org/appRequest/Assistant", false},
        {"http://10.0.0.2/x", false},
        {"http://localhost.example.org/x", false},
        {"http://127.0.0.1.example.org/x", false},
        {"ftp://api.example.org/x", false},
        {"file:///etc/passwd", false},
        {"api.example.org/x", false},
        {"https:///no-host", false},
    };
    const QString key = QStringLiteral("OV_ASSISTANT_API_URL");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        orvina::test::ConsoleCapture console;
        Env::loadFromMap(
            {{key, QString::fromLatin1(c.value)}, {QStringLiteral("OTHER_URL"), QStringLiteral("http://x")}});
        if (c.used) {
            EXPECT_TRUE(console.lines.isEmpty());
            EXPECT_EQ(orvina::platform::requireBackendAddress(key, Env::get(key)), QString::fromLatin1(c.value));
        } else {
            // One line at load, naming the key but not the value.
            ASSERT_EQ(console.lines.size(), 1);
            EXPECT_TRUE(console.lines[0].contains(key));
            EXPECT_FALSE(console.lines[0].contains(QLatin1String(c.value)));
            try {
                orvina::platform::requireBackendAddress(key, Env::get(key));
                ADD_FAILURE() << "used";
            } catch (const EnvError& e) {
                EXPECT_EQ(e.kind(), EnvError::Kind::InsecureAddress);
                EXPECT_NE(std::string(e.what()).find("must be https (or http to a loopback host)"), std::string::npos);
            }
        }
    }
    // A missing or empty value is left to the caller, as before.
    Env::loadFromMap({{key, QString()}});
    EXPECT_EQ(orvina::platform::requireBackendAddress(key, Env::get(key)), QString());
    EXPECT_EQ(
        orvina::platform::requireBackendAddress(QStringLiteral("OV_VISION_API_URL"), Env::get("OV_VISION_API_URL")),
        "null");
    Env::unload();
}
