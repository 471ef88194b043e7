// The stock message boxes as a window manager frames them: openbox on the
// test's display, asked which actions it allows on each.
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/core/dialog_look.h"
#include "tests/support/window_manager_session.h"

using namespace orvina;

namespace {

// The actions the window manager offers on a window (_NET_WM_ALLOWED_ACTIONS).
QString allowedActions(QWidget& w) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(w.winId()), QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
    xprop.waitForFinished(5000);
    return QString::fromLatin1(xprop.readAllStandardOutput());
}

}  // namespace

// Every shape the program's message boxes take (a sentence with OK, a
// question with two buttons and more words, a check box, no button at all)
// can be moved and closed, never maximised or resized.
TEST(DialogLookX11, ADressedMessageBoxCanBeMovedAndClosedButNotMaximised) {
    test::WindowManagerSession wm;
    ASSERT_TRUE(wm.running()) << "openbox did not start (scripts/install-deps --test installs it)";
    struct Row {
        const char* box;
        std::function<QMessageBox*()> make;
    };
    const std::vector<Row> rows = {
        {"a sentence", [] { return new QMessageBox(QMessageBox::Warning, "Screen capture", "It failed."); }},
        {"a question",
         [] {
             auto* b = new QMessageBox(QMessageBox::Question, "Switch on accessibility?", "Text actions read it.");
             b->setInformativeText("Switching it on makes every application share its text.");
             b->addButton("Switch On", QMessageBox::AcceptRole);
             b->addButton("Not Now", QMessageBox::RejectRole);
             return b;
         }},
        {"a check box",
         [] {
             auto* b = new QMessageBox(QMessageBox::Information, "Wayland", "Some keys work only here.",
                                       QMessageBox::Ok);
             b->setCheckBox(new QCheckBox("Do not show this again"));
             return b;
         }},
        {"no button",
         [] {
             auto* b = new QMessageBox(QMessageBox::Information, "Permission", "Your desktop now asks.");
             b->setStandardButtons(QMessageBox::NoButton);
             return b;
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.box);
        std::unique_ptr<QMessageBox> box(r.make());
        platform::dressDialog(*box);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        QString actions;
        ASSERT_TRUE(test::waitUntil([&] { return (actions = allowedActions(*box)).contains("_NET_WM_ACTION_CLOSE"); }))
            << actions.toStdString();
        EXPECT_TRUE(actions.contains("_NET_WM_ACTION_MOVE")) << actions.toStdString();
        EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MAXIMIZE_HORZ")) << actions.toStdString();
        EXPECT_FALSE(actions.contains("_NET_WM_ACTION_RESIZE")) << actions.toStdString();
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    }
}
