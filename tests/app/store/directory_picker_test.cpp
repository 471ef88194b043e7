#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/directory_picker/directory_picker.h"
#include "tests/support/qt_wait.h"

using namespace orvina;

namespace {

QFileDialog* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

}  // namespace

TEST(QtDirectoryPicker, ReturnsTheChosenDirectoryOrNothingOnCancel) {
    QTemporaryDir dir;
    platform::QtDirectoryPicker picker;

    auto chosen = picker.pickDirectory({}, dir.path());
    ASSERT_TRUE(test::waitUntil([] { return openDialog() != nullptr; }));
    QFileDialog* d = openDialog();
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    d->selectFile(dir.path());
    static_cast<QDialog*>(d)->accept();
    std::optional<QString> picked = test::runTask(std::move(chosen));
    ASSERT_TRUE(picked);
    EXPECT_EQ(QDir(*picked).canonicalPath(), QDir(dir.path()).canonicalPath());

    auto cancelled = picker.pickDirectory({}, {});
    ASSERT_TRUE(test::waitUntil([] { return openDialog() != nullptr; }));
    openDialog()->reject();
    EXPECT_FALSE(test::runTask(std::move(cancelled)).has_value());
}
