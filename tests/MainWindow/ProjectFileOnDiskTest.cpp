// What closing, quitting and the question about another copy's save do when the project's file
// is renamed, moved, deleted or saved by someone else while the project is open here.

#include "Document/Document.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/Ui/QtDialogServices.h"
#include "Support/LaunchedShell.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace zn::test {
namespace {

// The scenes a project file holds, by name, as a copy opening it reads them.
QStringList scenesIn(const QString& file)
{
    ZNDocumentStore store;
    ZNError error;
    if (!store.readFromURL(file, &error))
        return {QStringLiteral("<unreadable: %1>").arg(error.message)};
    QStringList names;
    for (const ZNScene* scene : store.managedObjectContext()->fetch<ZNScene>({}, {}))
        names << scene->name().value_or(QString());
    names.sort();
    return names;
}

class ProjectFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override { shell.launch(); }
    ZNShellDocument* current() const { return shell.current(); }
    bool noProject() const { return shell.app->documentController()->documents().empty(); }
    void trigger(const char* item)
    {
        shell.app->validateMenuItems();
        shell.app->menuItem(item)->trigger();
    }
    // A new project with a scene "S1", saved at file and left open.
    void saveNewProject(const QString& file)
    {
        trigger("brandNewProjectMenuItem");
        ASSERT_TRUE(runUntil([&] { return current() && current()->document().project(); }, 20000));
        addScene(QStringLiteral("S1"));
        shell.dialogs->enqueueSave(file);
        trigger("saveMenuItem");
        ASSERT_TRUE(runUntil(
            [&] { return current() && current()->filePath() == file && !current()->isDocumentEdited(); }, 20000));
    }
    void addScene(const QString& name)
    {
        current()->document().managedObjectContext()->insert<ZNScene>()->setName(name);
        drainEvents();
    }

    LaunchedShell shell;
};

// The file of an open project is renamed or moved in a file manager, or deleted. Moved, the
// project is still on disk: closing or quitting loses only the changes made here, so a copy with
// none just closes, and one with changes asks, naming where the file is now, and its Save writes
// them there. Only a project whose file is nowhere is said to no longer exist.
TEST_F(ProjectFileOnDisk, AMovedProjectClosesAsMovedAndOnlyOneGoneIsLost)
{
    struct Case {
        const char* what;
        const char* to; // the file's new name in the case's folder; none: deleted
        bool edited; // a scene "S2" added here before the command
        const char* command;
        int answer; // to the question, if one comes
        QString title; // of the question; none: it closes without one
        QString says; // in the question's text
        QStringList onDisk; // in the file where it is now, afterwards
    };
    const QString question = QStringLiteral("Do you want to save the changes made to the project “spot”?");
    const Case cases[] = {
        {"renamed, nothing changed here, closed", "spot (take 2).znproj", false, "closeMenuItem", 0, {}, {}, {"S1"}},
        {"renamed, changed, closed and saved",
         "spot (take 2).znproj",
         true,
         "closeMenuItem",
         0,
         question,
         "Its file was renamed “spot (take 2).znproj” since",
         {"S1", "S2"}},
        {"moved, nothing changed here, quit", "moved/spot.znproj", false, "quitMenuItem", 0, {}, {}, {"S1"}},
        {"moved, changed, quit without saving",
         "moved/spot.znproj",
         true,
         "quitMenuItem",
         1,
         question,
         "Its file was moved to “%1” since",
         {"S1"}},
        {"deleted, closed",
         nullptr,
         false,
         "closeMenuItem",
         1,
         "The file of the project “spot” no longer exists. Do you want to save the project?",
         "the project is lost",
         {}},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = shell.dir.filePath(QString::number(++caseNumber));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/moved")));
        const QString path = QDir(folder).filePath(QStringLiteral("spot.znproj"));
        const QString to = c.to ? QDir(folder).filePath(QString::fromUtf8(c.to)) : QString();
        saveNewProject(path);
        ASSERT_FALSE(HasFatalFailure());
        if (c.edited)
            addScene(QStringLiteral("S2"));
        shell.alerts->clear();
        ASSERT_TRUE(to.isEmpty() ? QFile::remove(path) : QFile::rename(path, to));
        // What this copy says about its file first.
        ASSERT_TRUE(runUntil([&] { return !shell.alerts->requests().empty(); }, 20000));
        drainEvents(10);
        shell.alerts->clear();
        shell.alerts->enqueue(c.answer);

        const int quits = shell.quits;
        trigger(c.command);
        ASSERT_TRUE(runUntil([&] { return noProject() || !shell.alerts->requests().empty(); }, 20000));
        drainEvents(10);
        if (c.title.isEmpty()) {
            EXPECT_TRUE(shell.alerts->requests().empty()) << shell.alerts->requests().front().title.toStdString();
        } else {
            ASSERT_EQ(shell.alerts->requests().size(), 1u);
            const AlertRequest& asked = shell.alerts->requests().front();
            EXPECT_EQ(asked.title, c.title);
            const QString says = c.says.contains(QLatin1String("%1"))
                                     ? c.says.arg(QDir::toNativeSeparators(QFileInfo(to).canonicalFilePath()))
                                     : c.says;
            EXPECT_TRUE(asked.message.contains(says)) << asked.message.toStdString();
        }
        ASSERT_TRUE(runUntil([&] { return noProject(); }, 20000));
        EXPECT_EQ(shell.quits, quits + (QLatin1String(c.command) == QLatin1String("quitMenuItem") ? 1 : 0));
        EXPECT_FALSE(QFileInfo::exists(path)) << "written where it was";
        if (!to.isEmpty())
            EXPECT_EQ(scenesIn(to), c.onDisk);
    }
}

// Another application saves the file of a project with changes made here, and this copy asks
// what to do, in the application's own alert. Escape keeps the changes made here: the window
// goes on showing them, and nothing is read again from the file.
TEST_F(ProjectFileOnDisk, EscapeOnTheQuestionAboutAnotherSaveKeepsTheChangesMadeHere)
{
    const QString path = shell.dir.filePath(QStringLiteral("spot.znproj"));
    saveNewProject(path);
    ASSERT_FALSE(HasFatalFailure());
    AlertService::setInstance(std::make_unique<QtAlertService>());
    addScene(QStringLiteral("Mine"));
    ZNShellDocument* before = current();

    ZNDocumentStore other;
    ZNError error;
    ASSERT_TRUE(other.readFromURL(path, &error)) << error.message.toStdString();
    other.managedObjectContext()->insert<ZNScene>()->setName(QStringLiteral("Theirs"));
    bool saved = false;
    other.saveDocument([&](bool ok, const ZNError&) { saved = ok; });
    ASSERT_TRUE(runUntil([&] { return saved; }, 20000));

    const QString title = QStringLiteral("“spot.znproj” was changed by another copy of Zarnel or another application.");
    QPointer<QMessageBox> box;
    ASSERT_TRUE(runUntil(
        [&] {
            for (QWidget* widget : QApplication::allWidgets())
                if (auto* shown = qobject_cast<QMessageBox*>(widget);
                    shown && shown->isVisible() && shown->text() == title)
                    box = shown;
            return !box.isNull();
        },
        20000));
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return box.isNull() || !box->isVisible(); }, 20000));
    drainEvents(30);
    EXPECT_EQ(current(), before) << "read again from the file";
    EXPECT_TRUE(current()->hasOwnChanges());
    QStringList shown;
    for (const ZNScene* scene : current()->document().managedObjectContext()->fetch<ZNScene>({}, {}))
        shown << scene->name().value_or(QString());
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Mine", "S1"}));
    EXPECT_EQ(scenesIn(path), (QStringList{"S1", "Theirs"}));
}

} // namespace
} // namespace zn::test
