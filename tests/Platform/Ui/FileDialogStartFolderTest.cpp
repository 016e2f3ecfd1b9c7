/*
 * Puts up three file panels in turn from one dialog service and compares the folder each starts
 * in. The first has no earlier choice and starts at home, the second starts where the first one's
 * file was accepted, and the third is given a folder. The order matters, because the second
 * expectation rests on the choice made in the first panel.
 */
#include "Platform/Ui/QtDialogServices.h"

#include "Support/TestUtil.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace zn;

namespace {

QFileDialog* openPanel()
{
    QFileDialog* found = nullptr;
    test::runUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                found = d;
        return found != nullptr;
    });
    return found;
}

} // namespace

// A panel its caller gives no folder starts where the user last chose a file, else at home:
// never in whatever folder the application was started from.
TEST(QtFileDialogService, APanelWithoutAFolderStartsWhereTheLastChoiceWasMade)
{
    QTemporaryDir chosenFolder, startedFrom;
    ASSERT_TRUE(chosenFolder.isValid() && startedFrom.isValid());
    const QString previous = QDir::currentPath();
    // The working folder is a place of its own, neither home nor the chosen folder, so a panel
    // that fell back on it would fail the comparisons below.
    QDir::setCurrent(startedFrom.path());
    QtFileDialogService dialogs;

    std::optional<QString> saved;
    dialogs.save({"Export", "", "out.csv", {"CSV (*.csv)"}}, nullptr, [&](QString p) { saved = p; });
    QFileDialog* first = openPanel();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->directory().absolutePath().toStdString(), QDir(QDir::homePath()).absolutePath().toStdString());
    first->selectFile(chosenFolder.filePath("out.csv"));
    QMetaObject::invokeMethod(first, "accept");
    ASSERT_TRUE(test::runUntil([&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, chosenFolder.filePath("out.csv"));

    std::optional<QStringList> opened;
    dialogs.open({"Open", "", {}}, nullptr, [&](QStringList p) { opened = p; });
    QFileDialog* second = openPanel();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->directory().absolutePath().toStdString(), QDir(chosenFolder.path()).absolutePath().toStdString());
    // Rejecting a panel answers too, and waiting for that answer ends the second panel's part
    // before openPanel looks for the third.
    second->reject();
    ASSERT_TRUE(test::runUntil([&] { return opened.has_value(); }));

    // A folder the caller names still wins.
    dialogs.open({"Open", QDir::tempPath(), {}}, nullptr, [](QStringList) {});
    QFileDialog* third = openPanel();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->directory().absolutePath().toStdString(), QDir(QDir::tempPath()).absolutePath().toStdString());
    third->reject();
    QDir::setCurrent(previous);
}
