// Arguments and links a launch brings that Orvina does not take: each said
// on the console, the links also in one notice in the window, and never a
// token shown.
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "platform/deep_links/deep_links.h"
#include "src/screen/auth/ignored_link_notice.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_wait.h"

using namespace orvina;
using orvina::platform::DeepLinks;

namespace {

int noticesUp() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ignoredLinkNotice") && w->isVisible()) ++count;
    return count;
}

}  // namespace

TEST(IgnoredLinks, EachIsSaidOnTheConsoleAndLinksInOneNoticeWithoutTheirTokens) {
    QObject owner;
    IgnoredLinkNotice::install(&owner);
    const QString said = "Orvina: the link \"%1\" is not one Orvina takes; it was ignored.";
    const QString saidArgument = "Orvina: the argument \"%1\" is not a link or an option Orvina takes; it was ignored.";
    const struct {
        const char* name;
        QStringList arguments;  // after the program's path
        QStringList console;
        int notices;        // the count the notice tells (0: none is up)
        QString noticeLast;  // the link the notice shows last
    } rows[] = {
        {"the sign-in link and the options a launch hands over",
         {"orvina://auth/callback?customToken=t", "--action=quick-chat", "--activation-token=x"},
         {},
         0,
         ""},
        {"a non-link argument: the console only", {"notes.txt"}, {saidArgument.arg("notes.txt")}, 0, ""},
        {"a long argument is cut at 120 with the reversal it opened closed before the cut",
         {QString(u'\u202E') + QString(200, u'x') + QString(u'\u202C')},
         {saidArgument.arg(QString(u'\u202E') + QString(119, u'x') + QString(u'\u202C') + QString(u'\u2026'))},
         0,
         ""},
        {"a bad orvina: link",
         {"orvina://auth/other?customToken=secret1#frag"},
         {said.arg("orvina://auth/other")},
         1,
         "orvina://auth/other"},
        {"while the notice is up, more join it",
         {"orvina:", "https://user:pw@example.org/x?accessToken=secret2", "a\x1b[2Jb"},
         {said.arg("orvina:"), said.arg("https://example.org/x"), saidArgument.arg(QString("a\uFFFD[2Jb"))},
         3,
         "https://example.org/x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::ConsoleCapture console;
        DeepLinks::instance().deliverArguments(QStringList{"/usr/bin/Orvina"} + row.arguments);
        test::drainEvents(20);
        EXPECT_EQ(console.lines, row.console);
        EXPECT_EQ(noticesUp(), row.notices ? 1 : 0);
        if (row.notices) {
            ASSERT_NE(IgnoredLinkNotice::shown(), nullptr);
            EXPECT_EQ(IgnoredLinkNotice::shown()->windowTitle(), "Link not used");
            EXPECT_EQ(IgnoredLinkNotice::shown()->text(), IgnoredLinkNotice::text(row.noticeLast, row.notices));
        }
        for (const QString& line : console.lines) EXPECT_FALSE(line.contains("secret")) << line.toStdString();
        if (QMessageBox* box = IgnoredLinkNotice::shown()) {
            EXPECT_FALSE(box->text().contains("secret"));
        }
    }
    EXPECT_EQ(IgnoredLinkNotice::text("orvina:", 3),
              "Orvina was opened with 3 links it does not take, so nothing was done with them. The last one:\n\n"
              "orvina:");
    // A flood of links of ours while the notice is up: counted in it, and
    // said in one line when it closes.
    {
        test::ConsoleCapture console;
        for (int i = 0; i < 100; ++i)
            DeepLinks::instance().deliverArguments({"/usr/bin/Orvina", QStringLiteral("orvina://elsewhere/%1").arg(i)});
        test::drainEvents(20);
        EXPECT_TRUE(console.lines.isEmpty()) << console.lines.join('\n').toStdString();
        EXPECT_EQ(noticesUp(), 1);
        EXPECT_EQ(IgnoredLinkNotice::shown()->text(), IgnoredLinkNotice::text("orvina://elsewhere/99", 103));
        // Closed, the next link brings a notice of its own, counting afresh.
        IgnoredLinkNotice::shown()->close();
        ASSERT_TRUE(test::waitUntil([] { return IgnoredLinkNotice::shown() == nullptr; }));
        EXPECT_EQ(console.lines,
                  QStringList{"Orvina: 100 more links it does not take came while its notice was up; they were "
                              "ignored."});
    }
    DeepLinks::instance().deliverArguments({"/usr/bin/Orvina", "orvina://elsewhere"});
    test::drainEvents(20);
    ASSERT_NE(IgnoredLinkNotice::shown(), nullptr);
    EXPECT_EQ(IgnoredLinkNotice::shown()->text(),
              "Orvina was opened with a link it does not take, so nothing was done with it:\n\norvina://elsewhere");
    IgnoredLinkNotice::shown()->close();
}
