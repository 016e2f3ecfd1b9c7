/*
 * Plays whole user flows through the application delegate: menu items are triggered, scripted
 * alerts and file dialogs give the answers, and the tests look at the windows, the alerts shown
 * and the files on disk. Each test calls launch() first, and most then make a project, often saved
 * and open, through the same menu commands a user has. Work is asynchronous, so a step is followed
 * by a wait for its visible result and not by a fixed delay. Alert and dialog answers are queued
 * before the command that needs them, and the alerts are cleared where a later check counts them.
 */
#include "Document/Document.h"
#include "FakeDocument.h"
#include "MainWindow/ZNAboutZarnelWindowController.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDataExportWindowController.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAAgreementWindowController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNMainWindow.h"
#include "MainWindow/ZNShellDocument.h"
#include "MainWindow/ZNWelcomeWindowController.h"
#include "MediaImportWindow/ZNDocumentMediaImport.h"
#include "MediaImportWindow/ZNMediaImportController.h"
#include "MediaImportWindow/ZNMediaImportWindowController.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNScene.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Support/ZN1TestWriter.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNSpokenLine.h"
#include "Support/MediaTestUtil.h"
#include "Support/ProjectOnDisk.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace zn::test {
namespace {

// The application as a first-time user meets it, with the real project documents: every flow
// ends with a window on the screen, and no enabled command does nothing.
class ShellAsNewUser : public ::testing::Test {
public:
    void SetUp() override
    {
        drainEvents();
        alerts = installScriptedAlerts();
        dialogs = installScriptedDialogs();
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        defaults->setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        // The manager is static and keeps using these defaults after the call, so the tear-down
        // has to detach them. The terms are agreed to here, before any launch, so that the tests
        // start with them accepted.
        ZNEULAManager::setUserDefaults(defaults.get());
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
    }
    void TearDown() override
    {
        // A test may have ended its application itself, so app can be null here. The documents are
        // closed directly, which skips the question about unsaved changes.
        if (app) {
            for (ZNControlledDocument* document : app->documentController()->documents())
                document->close();
        }
        // The order matters: the application goes first, then the events it left behind are run,
        // and after that the log file and the defaults it used are detached. The defaults are a
        // member of the fixture and are freed later still.
        app.reset();
        drainEvents();
        LogFile::uninstall();
        ZNEULAManager::setUserDefaults(nullptr);
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
    }
    void launch(std::unique_ptr<ZNDocumentFactory> factory = std::make_unique<ZNShellDocumentFactory>())
    {
        app = std::make_unique<ZNAppDelegate>(std::move(factory), *defaults);
        app->setLogFilePath(dir.filePath("Zarnel.log"));
        // Counts the requests to quit where the real application would end, so a test can check
        // that a quit came, or that it did not, and go on.
        app->setQuitHandler([this] { ++quits; });
        app->launch();
        app->documentController()->setTiming({0.0, 0.01});
        drainEvents();
    }
    ZNControlledDocument* current() const { return app->documentController()->currentDocument(); }
    // Null when no document is open and also when the current one is not a shell document, as with
    // the fake factory.
    Document* projectDocument() const
    {
        auto* shell = dynamic_cast<ZNShellDocument*>(current());
        return shell ? &shell->document() : nullptr;
    }
    ZNWelcomeWindowController* welcome() const { return app->welcomeWindowController(); }
    bool welcomeShown() const { return welcome() && welcome()->isVisible(); }
    // A document can be current before its window exists, and the window can exist before it is
    // shown, so each part is checked before the next is used.
    bool projectWindowShown() const
    {
        return current() && current()->mainWindow() && current()->mainWindow()->isVisible();
    }
    // A project saved on disk and open in its window.
    QString openSavedProject(const QString& name)
    {
        app->menuItem("brandNewProjectMenuItem")->trigger();
        EXPECT_TRUE(runUntil([&] { return projectWindowShown(); }));
        const QString path = dir.filePath(name);
        dialogs->enqueueSave(path);
        app->menuItem("saveMenuItem")->trigger();
        // The path changes when the save has given the project its file. The window was there
        // before the save and would say nothing about it.
        EXPECT_TRUE(runUntil([&] { return current() && current()->filePath() == path; }));
        return path;
    }
    // An ASSERT in here leaves this helper alone; the calling test goes on. The file is closed on
    // return, so it can be opened right after.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // File ▸ Import Media… with the movie, its frame rate taken.
    void importMovie(const QString& movie)
    {
        auto* shell = dynamic_cast<ZNShellDocument*>(current());
        ASSERT_NE(shell, nullptr);
        // Counted beforehand so that the wait at the end also works for a project that already has
        // media.
        const size_t before = projectDocument()->managedObjectContext()->fetch<ZNMediaFile>().size();
        // Brings the items up to date with the current project. A QAction that has been disabled
        // ignores trigger(), so a stale item would make the command do nothing and the wait below
        // run out.
        app->validateMenuItems();
        dialogs->enqueueOpen({movie});
        alerts->enqueue(0); // Yes: the project takes the movie's frame rate
        app->menuItem("importMediaMenuItem")->trigger();
        ZNMediaImportWindowController* sheet = nullptr;
        ASSERT_TRUE(runUntil(
            [&] {
                // Looked up again on each pass, since the sheet does not exist until the import
                // has got that far. Its enabled button is the sign that the sheet can be
                // confirmed.
                sheet = shell->mediaImport().mediaImportController().mediaImportWindowController();
                return sheet && sheet->importButton()->isEnabled();
            },
            20000));
        sheet->importButton()->click();
        ASSERT_TRUE(runUntil(
            [&] { return projectDocument()->managedObjectContext()->fetch<ZNMediaFile>().size() == before + 1; },
            30000));
        drainEvents(5);
    }
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const AlertRequest& r : alerts->requests())
            titles << r.title;
        return titles;
    }

    QTemporaryDir dir;
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ZNAppDelegate> app;
    int quits = 0;
};

// Begins as an object graph in XML, but the broken element is never closed, so no XML parser can
// accept the whole.
const QByteArray kOldXmlStore =
    "<?xml version=\"1.0\"?>\n<zarnel-object-graph version=\"1\"><broken></zarnel-object-graph>\n";

// Each road that ends without a project, started from the project window: the welcome window
// is what the user sees next, with the message of what happened.
TEST_F(ShellAsNewUser, EveryRoadEndsWithAWindow)
{
    // The actions take the fixture as an argument because the lambdas in the table capture
    // nothing.
    struct Case {
        const char* what;
        std::function<void(ShellAsNewUser&)> act;
        const char* alert; // the title of the message shown, or none
    };
    const Case cases[] = {
        {"Import Project Data, panel cancelled",
         [](ShellAsNewUser& t) {
             t.dialogs->enqueueOpen({});
             t.app->menuItem("importProjectDataMenuItem")->trigger();
         },
         nullptr},
        {"a damaged project opened from the main window",
         [](ShellAsNewUser& t) {
             // The length is given because the text holds a zero byte: 15 characters, the zero and
             // 17 more make 33. Without it the array would end after "SQLite format 3".
             t.write("damaged.znproj", QByteArray("SQLite format 3\0 and nothing else", 33));
             t.app->documentController()->openDocumentWithContentsOfURL(t.dir.filePath("damaged.znproj"), true, {});
         },
         "The project “damaged.znproj” could not be opened."},
        {"a table opened while script import does not exist",
         [](ShellAsNewUser& t) {
             t.write("cues.csv", "character,text\nANNA,hello\nBEN,bye\n");
             t.app->documentController()->openDocumentWithContentsOfURL(t.dir.filePath("cues.csv"), true, {});
         },
         "“cues.csv” is not a Zarnel project."},
        {"the recovery alert answered Open, the file unreadable as it is",
         [](ShellAsNewUser& t) {
             t.write("old.znprojb", kOldXmlStore);
             // Answers the first alert, the one offering to open the file as it is. The message
             // that the opening failed comes after it, and that is the title the case looks for.
             t.alerts->enqueue(1); // Open
             t.app->documentController()->openDocumentWithContentsOfURL(t.dir.filePath("old.znprojb"), true, {});
         },
         "The project “old.znprojb” could not be opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an application of its own, but the folder and the defaults are shared, so
        // from the second case on first.znproj is saved over the one before.
        launch();
        openSavedProject(QStringLiteral("first.znproj"));
        alerts->clear();
        c.act(*this);
        // Both conditions are awaited together: the old project has to be gone and the welcome
        // window has to be there, in whichever order they happen.
        ASSERT_TRUE(runUntil([&] { return app->documentController()->documents().empty() && welcomeShown(); }));
        drainEvents(5);
        EXPECT_TRUE(welcomeShown());
        EXPECT_EQ(current(), nullptr);
        if (c.alert)
            EXPECT_TRUE(alertTitles().contains(QString::fromUtf8(c.alert))) << alertTitles().join('|').toStdString();
        else
            EXPECT_TRUE(alerts->requests().empty());
        for (ZNControlledDocument* document : app->documentController()->documents())
            document->close();
        app.reset();
        drainEvents();
    }
}

TEST_F(ShellAsNewUser, TheRecoveryAlertsOpenOpensTheFileAsItIs)
{
    launch();
    ZNFileSniffers sniffers = defaultFileSniffers();
    // A readable project that the recovery road takes.
    const QString path = openSavedProject(QStringLiteral("shown.znproj"));
    // Makes the controller take a sound project for an old XML one, so that answering Open can
    // succeed. The path is captured by value, and other files are answered with false.
    sniffers.isZarnelCoreDataXMLFile = [path](const QString& p) { return p == path; };
    app->documentController()->setFileSniffers(sniffers);
    app->documentController()->closeAllDocumentsWithReview({});
    alerts->clear();
    alerts->enqueue(1); // Open
    app->documentController()->openDocumentWithContentsOfURL(path, true, {});
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    EXPECT_EQ(current()->filePath(), path);
    // Exactly one alert: after the user's choice the opening itself has nothing to report.
    EXPECT_EQ(alertTitles(), QStringList{"File format error"});
}

TEST_F(ShellAsNewUser, SaveAsAddsTheExtensionOfTheChosenType)
{
    launch();
    app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    dialogs->enqueueSave(dir.filePath("demo")); // typed "demo", the first type left chosen
    app->menuItem("saveAsMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return current() && current()->filePath() == dir.filePath("demo.znproj"); }));
    // The extension has to be part of the one file written, and not lead to a second file beside
    // the name as typed.
    EXPECT_FALSE(QFile::exists(dir.filePath("demo")));
    EXPECT_TRUE(current()->mainWindow()->windowTitle().startsWith("demo"));

    defaults->setBool(QStringLiteral("zn_show_ZNProjb_warning"), false);
    dialogs->enqueueSave(dir.filePath("binary"), 1); // the second type: the binary project
    app->menuItem("saveAsMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return current() && current()->filePath() == dir.filePath("binary.znprojb"); }));
    // The name alone would prove little, so the stored bytes are sniffed: choosing the second type
    // must change the format as well as the extension.
    EXPECT_EQ(ObjectContext::sniffFormat(dir.filePath("binary.znprojb")), StoreFormat::Binary);
}

// Save As of a saved project keeps the project open in its window, and with it the selection and
// the project's other windows; it used to close every project and open the new file again.
TEST_F(ShellAsNewUser, SaveAsKeepsTheProjectInItsWindow)
{
    launch();
    openSavedProject("Letters.znproj");
    // Guarded pointers turn null when their object is destroyed. Plain ones could compare equal to
    // a new document or window made at the same address.
    const QPointer<ZNControlledDocument> before = current();
    const QPointer<QWidget> window = before->mainWindow();
    dialogs->enqueueSave(dir.filePath("Letters 2.znproj"));
    app->menuItem("saveAsMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return current() && current()->filePath() == dir.filePath("Letters 2.znproj"); }));
    // Long enough for a close and a new opening to have begun.
    EXPECT_FALSE(runUntil([&] { return !before || app->documentController()->documents().size() != 1; }, 1000));
    // The wait above passes by running its full second without the document going away or the
    // number of documents changing. What is compared here is therefore the same live object.
    EXPECT_EQ(current(), before.data());
    ASSERT_TRUE(window);
    EXPECT_EQ(current()->mainWindow(), window.data());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowTitle().startsWith("Letters 2"));
    // Save As writes a second file and leaves the first where it was; a rename would fail here.
    EXPECT_TRUE(QFile::exists(dir.filePath("Letters.znproj")));
}

TEST_F(ShellAsNewUser, AProjectWithoutExtensionOpensAsTheProjectItIs)
{
    launch();
    const QString saved = openSavedProject(QStringLiteral("show.znproj"));
    ZNScene* scene = projectDocument()->managedObjectContext()->insert<ZNScene>();
    // A value to recognise the project by: finding 12.5 again shows that the saved content was
    // read, and not that an empty project was opened under this name.
    scene->setStart(12.5);
    // Saves follow each other at least half a second apart.
    ASSERT_TRUE(runUntil([&] { return !projectDocument()->store().isSaving(); }));
    app->menuItem("saveMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !current()->isDocumentEdited(); }));
    // The project is saved at this point, so no answer is queued for the close. It comes before
    // the rename so that no open project has its file moved away.
    app->documentController()->closeAllDocumentsWithReview({});
    const QString bare = dir.filePath("show");
    ASSERT_TRUE(QFile::rename(saved, bare));

    alerts->clear();
    app->documentController()->openDocumentWithContentsOfURL(bare, true, {});
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    // The path stays as the user has it; opening must not add the missing extension to it.
    EXPECT_EQ(current()->filePath(), bare);
    const auto scenes = projectDocument()->managedObjectContext()->fetch<ZNScene>();
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes.front()->start(), std::optional<double>(12.5));
    EXPECT_TRUE(alerts->requests().empty());
}

// The project-data export is one of the application's file types: opened like a project, it is
// imported into a new one.
TEST_F(ShellAsNewUser, OpeningExportedProjectDataImportsIt)
{
    launch();
    const QString path = dir.filePath("Show-autoexport.json");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZN_TEST_FIXTURES_DIR "/Document/project-data-golden.json"), path));
    app->documentController()->openDocumentWithContentsOfURL(path, true, {});
    ASSERT_TRUE(runUntil(
        [&] {
            // The window can be on the screen while the import is still running, so the test also
            // waits for the file to be taken and for New and Open to come back.
            return projectWindowShown() && projectDocument()->urlToImport().isEmpty() &&
                   app->documentController()->newFileOpenFileMenuEnabled();
        },
        20000));
    EXPECT_FALSE(projectDocument()->managedObjectContext()->fetch<ZNScene>().empty());
    // The JSON file is the source and not the project's own file, so the document has no path
    // until the user saves it.
    EXPECT_TRUE(current()->filePath().isEmpty());
    EXPECT_TRUE(current()->isDocumentEdited()) << "imported, not yet saved";
    EXPECT_TRUE(alerts->requests().empty());
}

TEST_F(ShellAsNewUser, AnUntouchedNewProjectIsNotEdited)
{
    launch();
    app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    // Lets what a new window queues for itself run first, because a late change made by the set-up
    // would also mark the project as edited.
    drainEvents(10);
    QWidget* window = current()->mainWindow();
    EXPECT_FALSE(current()->isDocumentEdited());
    EXPECT_FALSE(window->isWindowModified()) << "no \"*\" in the title";
    EXPECT_FALSE(app->menuItem("undoMenuItem")->isEnabled());

    app->menuItem("closeMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return welcomeShown(); }));
    EXPECT_TRUE(alerts->requests().empty()) << "no question about saving";

    // Touched, it asks.
    app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    projectDocument()->managedObjectContext()->insert<ZNScene>();
    // The edit mark follows the change with the events, so it is awaited and not checked at once.
    ASSERT_TRUE(runUntil([&] { return current()->isDocumentEdited(); }));
    EXPECT_TRUE(current()->mainWindow()->isWindowModified());
    alerts->enqueue(2); // Cancel
    app->menuItem("closeMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    // The question has been shown and cancelled; the extra events give a close that went ahead
    // anyway the time to take the window away.
    drainEvents();
    EXPECT_TRUE(projectWindowShown());
}

// A project opened through File ▸ Open and left alone closes without asking to save, whether
// the application saved it or an earlier build did, its movie missing or there (imported while
// the project was untitled, or left behind when the project moved): neither the focus in the
// script, whose edit the close ends, nor the rebasing of media paths that follows an opening
// changes it. Once edited, the close asks.
TEST_F(ShellAsNewUser, AnOpenedProjectLeftAloneClosesWithoutAskingToSave)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder movies;
    const QString movie =
        movies.ffmpeg(QStringLiteral("reel.mp4"),
                      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                       "sine=duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    ASSERT_FALSE(movie.isEmpty());
    launch();
    app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    // A record of a movie that was never there: neither the absolute nor the relative path leads
    // to a file, so the project is later opened with its media missing.
    auto* media = projectDocument()->managedObjectContext()->insert<ZNMediaFile>();
    media->setOriginalPath(dir.filePath(QStringLiteral("gone/spot.mov")));
    media->setRelativePath(QStringLiteral("gone/spot.mov"));
    const QString saved = dir.filePath(QStringLiteral("saved.znproj"));
    dialogs->enqueueSave(saved);
    app->menuItem("saveMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return current()->filePath() == saved && !current()->isDocumentEdited(); }));
    app->menuItem("closeMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return welcomeShown(); }));
    const QString earlier = dir.filePath(QStringLiteral("earlier.znproj"));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(ZN_TEST_FIXTURES_DIR "/Document/EarlierBuilds/0.1.0/project.znproj"), earlier));
    // QFile::copy takes over the permissions of its source, and a fixture may be read-only. The
    // copy is made writable so that file access cannot be what decides the result.
    QFile::setPermissions(earlier, QFile::ReadOwner | QFile::WriteOwner);

    const QString withMovie = dir.filePath(QStringLiteral("with movie.znproj"));
    app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    importMovie(movie);
    ASSERT_FALSE(HasFatalFailure());
    dialogs->enqueueSave(withMovie);
    app->menuItem("saveMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return current()->filePath() == withMovie && !current()->isDocumentEdited(); }));
    app->menuItem("closeMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return welcomeShown(); }));
    {
        // The first save writes where the movie is from the project's folder.
        ZNDocumentStore reread(defaults.get());
        ZNError error;
        ASSERT_TRUE(reread.readFromURL(withMovie, &error));
        const auto files = reread.managedObjectContext()->fetch<ZNMediaFile>();
        ASSERT_EQ(files.size(), 1u);
        // The stored path is resolved from the project's folder and both sides are made canonical,
        // since a relative path may contain ".." and a temporary folder may be reached through a
        // link.
        EXPECT_EQ(
            QFileInfo(QDir(dir.path()).filePath(files[0]->relativePath().value_or(QString()))).canonicalFilePath(),
            QFileInfo(movie).canonicalFilePath());
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("moved")));
    const QString moved = dir.filePath(QStringLiteral("moved/with movie.znproj"));
    // The project goes one folder deeper and the movie stays, so the stored relative path now
    // leads elsewhere. For example, "../movies/reel.mp4" read from "moved" no longer leaves the
    // project's old folder. This is the state in which an opening has paths to rebase.
    ASSERT_TRUE(QFile::copy(withMovie, moved));

    for (const QString& path : {saved, earlier, withMovie, moved}) {
        SCOPED_TRACE(path.toStdString());
        alerts->clear();
        dialogs->enqueueOpen({path});
        app->menuItem("openProjectMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return projectWindowShown() && current()->filePath() == path; }, 20000));
        QWidget* window = current()->mainWindow();
        window->activateWindow();
        // Puts the focus on the first widget of the window, as a user clicking into it might, so
        // that the close has a focused editor to finish.
        if (QWidget* first = window->nextInFocusChain())
            first->setFocus(Qt::OtherFocusReason);
        drainEvents(20);
        projectDocument()->updateMediaFileRelativePaths(); // what its timer does 30 s after the opening
        drainEvents(5);
        EXPECT_FALSE(window->isWindowModified()) << "no \"*\" in the title";
        app->menuItem("closeMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return welcomeShown(); }, 20000));
        // Only the question about saving is ruled out. Other alerts may come with an opening, for
        // instance about media that cannot be found.
        for (const QString& title : alertTitles())
            EXPECT_FALSE(title.startsWith("Do you want to save")) << title.toStdString();

        // Edited, the same project asks.
        alerts->clear();
        dialogs->enqueueOpen({path});
        app->menuItem("openProjectMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return projectWindowShown() && current()->filePath() == path; }, 20000));
        projectDocument()->managedObjectContext()->insert<ZNScene>();
        ASSERT_TRUE(runUntil([&] { return current()->mainWindow()->isWindowModified(); }));
        // Cleared a second time because the opening may have shown alerts of its own, and front()
        // below has to be the question of the close.
        alerts->clear();
        alerts->enqueue(1); // Don't Save
        app->menuItem("closeMenuItem")->trigger();
        ASSERT_TRUE(runUntil([&] { return welcomeShown(); }, 20000));
        ASSERT_FALSE(alertTitles().isEmpty());
        EXPECT_TRUE(alertTitles().front().startsWith("Do you want to save")) << alertTitles().front().toStdString();
    }
}

// File ▸ Save right after a save writes what changed in between, and Quit answered Save right
// after a save quits once the project is on disk.
TEST_F(ShellAsNewUser, ASaveRightAfterASaveIsWritten)
{
    launch();
    const QString path = openSavedProject(QStringLiteral("quick.znproj"));
    ObjectContext* context = projectDocument()->managedObjectContext();
    // Reads the file with a separate store, so the result is what has reached the disk and not
    // what the open document holds. A scene without a start counts as -1, and the starts are
    // sorted for the comparison.
    auto startsOnDisk = [&] {
        std::vector<double> starts;
        ZNDocumentStore reread(defaults.get());
        ZNError error;
        EXPECT_TRUE(reread.readFromURL(path, &error)) << error.message.toStdString();
        for (const ZNScene* scene : reread.managedObjectContext()->fetch<ZNScene>())
            starts.push_back(scene->start().value_or(-1));
        std::sort(starts.begin(), starts.end());
        return starts;
    };
    // Returns without waiting for the save. The next call can therefore edit and save while the
    // one before is still being written, which is the situation under test.
    auto editAndSave = [&](double start) {
        context->insert<ZNScene>()->setStart(start);
        app->validateMenuItems();
        app->menuItem("saveMenuItem")->trigger();
    };
    editAndSave(1.0);
    editAndSave(2.0);
    // The project may count as unedited only when the second change is written too, so the file is
    // read after this and must hold both 1.0 and 2.0.
    ASSERT_TRUE(runUntil([&] { return !current()->isDocumentEdited(); }));
    EXPECT_EQ(startsOnDisk(), (std::vector<double>{1.0, 2.0}));
    EXPECT_FALSE(current()->mainWindow()->isWindowModified());

    editAndSave(3.0);
    // This change has no Save of its own: 3.0 was given to the save just started, and 4.0 exists
    // only in memory when Quit comes. Answering Save must write it although another save has just
    // begun.
    context->insert<ZNScene>()->setStart(4.0);
    alerts->clear();
    alerts->enqueue(0); // Save
    app->menuItem("quitMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return quits == 1; }));
    // One question for the whole quit; a second would mean that the project was reviewed again
    // after it was saved.
    EXPECT_EQ(alertTitles().size(), 1) << alertTitles().join('|').toStdString();
    EXPECT_EQ(startsOnDisk(), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
}

// With two projects open (a download that arrived beside the open one), Save, Undo, Save As and
// Close act on the project whose window is in front, not on the newest.
TEST_F(ShellAsNewUser, TheMenusActOnTheProjectInFront)
{
    launch();
    const QString newest = openSavedProject(QStringLiteral("newest.znproj"));
    // The second New takes the place of the first project, so newest.znproj is closed at this
    // point and exists as a file alone. It is opened again below, beside this one.
    openSavedProject(QStringLiteral("front.znproj"));
    const QPointer<ZNControlledDocument> frontProject = current();
    app->documentController()->openOrMigrateDocumentWithContentsOfURL(newest, true, {});
    ASSERT_TRUE(runUntil([&] { return app->documentController()->documents().size() == 2; }));
    // Documents are listed in the order they were opened, so the last one is the project that has
    // just arrived.
    const QPointer<ZNControlledDocument> newestProject = app->documentController()->documents().back();
    ASSERT_NE(newestProject, frontProject);
    ASSERT_TRUE(runUntil([&] { return newestProject->mainWindow() && newestProject->mainWindow()->isVisible(); }));
    drainEvents(5);
    QWidget* frontWindow = frontProject->mainWindow();
    frontWindow->raise();
    frontWindow->activateWindow();
    // The menus choose their project by the window in front, so the test goes on only when Qt
    // reports that window as active.
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == frontWindow; }));

    auto contextOf = [](ZNControlledDocument* d) {
        return dynamic_cast<ZNShellDocument*>(d)->document().managedObjectContext();
    };
    ObjectContext* frontContext = contextOf(frontProject);
    ObjectContext* newestContext = contextOf(newestProject);
    // Gives the other project an edit of its own, so that a command sent to the wrong one is
    // noticed: a Save would clear its edited state, and an Undo would bring its scenes from one to
    // none.
    newestContext->insert<ZNScene>();
    drainEvents();
    frontContext->insert<ZNScene>();
    frontContext->undoManager()->setActionName(QStringLiteral("Add Scene"));
    drainEvents();
    app->validateMenuItems();
    app->menuItem("saveMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !frontProject->isDocumentEdited(); }));
    EXPECT_TRUE(newestProject->isDocumentEdited());

    frontContext->insert<ZNScene>();
    frontContext->undoManager()->setActionName(QStringLiteral("Add Scene"));
    drainEvents();
    app->validateMenuItems();
    app->menuItem("undoMenuItem")->trigger();
    drainEvents();
    // The front project had two scenes, one saved and one new, and the undo took the new one. The
    // other project still has the one it was given.
    EXPECT_EQ(frontContext->fetch<ZNScene>().size(), 1u);
    EXPECT_EQ(newestContext->fetch<ZNScene>().size(), 1u);

    const QString copy = dir.filePath(QStringLiteral("front copy.znproj"));
    dialogs->enqueueSave(copy);
    app->validateMenuItems();
    app->menuItem("saveAsMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return frontProject->filePath() == copy; }));
    EXPECT_EQ(newestProject->filePath(), newest);

    alerts->clear();
    alerts->enqueue(1); // Don't Save, should the front project ask
    app->validateMenuItems();
    app->menuItem("closeMenuItem")->trigger();
    // Either sign will do: the guarded pointer turns null when the document is destroyed, and the
    // count drops when the controller lets go of it.
    ASSERT_TRUE(runUntil([&] { return !frontProject || app->documentController()->documents().size() == 1; }));
    ASSERT_EQ(app->documentController()->documents().size(), 1u);
    EXPECT_EQ(app->documentController()->documents().front(), newestProject.data());
    // With the front window gone the controller has to fall back to the remaining project, whose
    // unsaved edit must have come through all the commands above.
    EXPECT_EQ(current(), newestProject.data()) << "the one left is the menus' project";
    EXPECT_TRUE(newestProject->isDocumentEdited());
}

QStringList sceneNames(ObjectContext* context)
{
    QStringList names;
    // Scenes without a name are left out, so a test that uses this names each scene it wants to
    // see.
    for (const ZNScene* scene : context->fetch<ZNScene>())
        if (scene->name())
            names << *scene->name();
    names.sort();
    return names;
}

// Edit ▸ Undo back to the project as saved takes the "*" away and Close asks nothing; Redo
// brings the edit and the mark back, and an undo that leaves an edit standing keeps them.
TEST_F(ShellAsNewUser, UndoBackToTheSavedProjectLeavesItUnedited)
{
    launch();
    openSavedProject(QStringLiteral("undone.znproj"));
    ObjectContext* context = projectDocument()->managedObjectContext();
    QWidget* window = current()->mainWindow();
    QAction* undo = app->menuItem("undoMenuItem");
    QAction* redo = app->menuItem("redoMenuItem");
    auto edit = [&](const QString& name) {
        context->insert<ZNScene>()->setName(name);
        context->undoManager()->setActionName(QStringLiteral("Add Scene"));
        // The wait also runs the event loop between two edits, and the test counts on their being
        // two undo steps. A failing ASSERT leaves this lambda and not the test.
        ASSERT_TRUE(runUntil([&] { return window->isWindowModified(); }));
    };
    auto choose = [&](QAction* item) {
        // Refreshes the items before asking for the state, since whether Undo and Redo are enabled
        // changes with each step.
        app->validateMenuItems();
        ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
        item->trigger();
        drainEvents(5);
    };
    edit(QStringLiteral("One"));
    edit(QStringLiteral("Two"));
    choose(undo);
    EXPECT_EQ(sceneNames(context), QStringList{QStringLiteral("One")});
    EXPECT_TRUE(window->isWindowModified()) << "one edit still stands";
    choose(undo);
    EXPECT_TRUE(sceneNames(context).isEmpty());
    EXPECT_FALSE(window->isWindowModified()) << "back at the saved project";
    EXPECT_FALSE(current()->isDocumentEdited());
    // The round trip matters: the saved state has to be recognised again after a redo has left it,
    // and not only the first time it is reached.
    choose(redo);
    EXPECT_TRUE(window->isWindowModified());
    choose(undo);
    EXPECT_FALSE(window->isWindowModified());

    alerts->clear();
    app->menuItem("closeMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return welcomeShown(); }));
    EXPECT_TRUE(alertTitles().isEmpty()) << alertTitles().join('|').toStdString();
}

// Two copies of one project: this one in its window, the other a document store of its own on
// the same file. A save over the other's saved edit asks first, and each answer does what it
// says, as `sqlite3` on the file shows.
TEST_F(ShellAsNewUser, ASaveOverAnotherCopysSavedEditAsksFirst)
{
    ZN_REQUIRE_TOOL("sqlite3");
    launch();
    const QString path = openSavedProject(QStringLiteral("shared.znproj"));
    ZNDocumentStore other(defaults.get());
    ZNError error;
    ASSERT_TRUE(other.readFromURL(path, &error)) << error.message.toStdString();
    // Edits and saves as the other copy would, and returns whether the save was made. The callback
    // gives the result, but the store can still be busy after it, so isSaving() is awaited as well
    // before the next step.
    auto saveOther = [&](const QString& scene) {
        other.managedObjectContext()->insert<ZNScene>()->setName(scene);
        bool done = false, saved = false;
        other.saveDocument([&](bool ok, const ZNError&) {
            done = true;
            saved = ok;
        });
        EXPECT_TRUE(runUntil([&] { return done; }));
        EXPECT_TRUE(runUntil([&] { return !other.isSaving(); }));
        return saved;
    };
    auto editHere = [&](const QString& scene) {
        projectDocument()->managedObjectContext()->insert<ZNScene>()->setName(scene);
        drainEvents();
    };
    // File ▸ Save, its question answered with the button given; the watch of the file may have
    // told of that version first, but it tells nothing after the save's question.
    const QString question = QStringLiteral("The project “shared.znproj” was changed");
    auto saveHere = [&](int answer) {
        alerts->clear();
        alerts->enqueue(answer);
        app->validateMenuItems();
        app->menuItem("saveMenuItem")->trigger();
        // Gives the position of the save's question among the alerts, or -1 if it has not come. It
        // need not be the first, since the watch of the file may have spoken before it.
        const auto asked = [&] {
            const QStringList titles = alertTitles();
            for (qsizetype i = 0; i < titles.size(); ++i)
                if (titles[i].startsWith(question))
                    return i;
            return qsizetype(-1);
        };
        ASSERT_TRUE(runUntil([&] { return asked() >= 0; }, 20000)) << alertTitles().join('|').toStdString();
        const qsizetype at = asked();
        // The order of the buttons is what gives the answers their meaning: 0 cancels, 1 saves
        // anyway and 2 keeps the other version.
        EXPECT_EQ(alerts->requests()[std::size_t(at)].buttons,
                  (QStringList{"Cancel", "Save Anyway", "Keep Other Version"}));
        // Passes by waiting the full two seconds without a further alert. If the question stands
        // at index 1, a third title would end the wait and fail the check.
        EXPECT_FALSE(runUntil([&] { return alertTitles().size() > at + 1; }, 2000))
            << "asked again: " << alertTitles().join('|').toStdString();
    };

    // Edited here first: nothing here is read again meanwhile.
    editHere(QStringLiteral("Y1"));
    ASSERT_TRUE(saveOther(QStringLiteral("X1")));
    EXPECT_EQ(sceneNamesOnDisk(path), QStringList{"X1"});
    saveHere(0); // Cancel
    ASSERT_FALSE(HasFatalFailure());
    // Cancel leaves the file with the other copy's scene, and Y1 stays in memory as an unsaved
    // edit.
    EXPECT_EQ(sceneNamesOnDisk(path), QStringList{"X1"});
    EXPECT_TRUE(current()->mainWindow()->isWindowModified());

    // The project is opened again under the same path, so the path cannot tell the new document
    // from the old. The guarded pointer turning null can.
    const QPointer<ZNControlledDocument> beforeReopening = current();
    saveHere(2); // Keep Other Version
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(
        runUntil([&] { return !beforeReopening && projectWindowShown() && current()->filePath() == path; }, 20000));
    drainEvents(10);
    // Keeping the other version gives up the edit made here: Y1 is neither shown nor written.
    EXPECT_EQ(sceneNames(projectDocument()->managedObjectContext()), QStringList{"X1"});
    EXPECT_FALSE(current()->mainWindow()->isWindowModified());
    EXPECT_EQ(alertTitles().size(), 1) << "the reopening asks nothing: " << alertTitles().join('|').toStdString();
    EXPECT_EQ(sceneNamesOnDisk(path), QStringList{"X1"});

    editHere(QStringLiteral("Y2"));
    alerts->clear();
    ASSERT_TRUE(saveOther(QStringLiteral("X2")));
    // The other copy read or wrote X1 itself and nothing else has changed the file since, so its
    // save goes through and the file holds both of its scenes.
    EXPECT_EQ(sceneNamesOnDisk(path), (QStringList{"X1", "X2"}));
    // Told of that version (Keep My Changes, the first button) before the save asks about it.
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 20000));
    drainEvents(5);
    saveHere(1); // Save Anyway
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil([&] { return !current()->isDocumentEdited(); }));
    // Save Anyway writes the state of this copy as a whole: X1, which it read on reopening, and
    // its own Y2. X2 is replaced and not merged in.
    EXPECT_EQ(sceneNamesOnDisk(path), (QStringList{"X1", "Y2"}));
    EXPECT_FALSE(current()->mainWindow()->isWindowModified());

    // Now the other copy is the one asked before its save would replace that.
    alerts->clear();
    alerts->enqueue(0); // Cancel
    // The other copy's last save was the one holding X1 and X2, and the file has changed since.
    // With the question cancelled its save reports failure and the file stays as it was.
    EXPECT_FALSE(saveOther(QStringLiteral("X3")));
    EXPECT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(sceneNamesOnDisk(path), (QStringList{"X1", "Y2"}));
}

TEST_F(ShellAsNewUser, EditUndoAndRedoTheLastEditByName)
{
    launch();
    openSavedProject(QStringLiteral("edit.znproj"));
    ObjectContext* context = projectDocument()->managedObjectContext();
    QAction* undo = app->menuItem("undoMenuItem");
    QAction* redo = app->menuItem("redoMenuItem");
    // The project has been made and saved, yet there is nothing to undo: setting up a new project
    // must leave no step behind.
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    context->insert<ZNScene>();
    context->undoManager()->setActionName(QStringLiteral("Add Scene"));
    // The menu is not validated by the test here, so the item has to become enabled by itself once
    // the edit has been noticed.
    ASSERT_TRUE(runUntil([&] { return undo->isEnabled(); }));
    EXPECT_EQ(undo->text(), "Undo Add Scene");
    undo->trigger();
    drainEvents();
    EXPECT_TRUE(context->fetch<ZNScene>().empty());
    // The single edit has moved from one side to the other: no step is left to undo, and one is
    // waiting to be redone under the same name.
    EXPECT_FALSE(undo->isEnabled());
    ASSERT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), "Redo Add Scene");
    redo->trigger();
    drainEvents();
    EXPECT_EQ(context->fetch<ZNScene>().size(), 1u);

    // The main window's bar has the Edit menu; the welcome window's has none.
    auto* bar = qobject_cast<ZNMainWindow*>(current()->mainWindow())->menuBar();
    QStringList titles;
    for (QAction* menu : bar->actions())
        titles << menu->text();
    EXPECT_TRUE(titles.contains("&Edit"));
}

TEST_F(ShellAsNewUser, CutCopyPasteAndSelectAllGoToTheFocusedField)
{
    launch();
    openSavedProject(QStringLiteral("text.znproj"));
    QWidget* window = current()->mainWindow();
    // A plain text field added to the project window gives the commands a target that does not
    // depend on the project's own views. The window is its parent and deletes it.
    auto* field = new QLineEdit(QStringLiteral("hello"), window);
    field->show();
    window->activateWindow();
    field->setFocus();
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == field; }));
    EXPECT_TRUE(app->menuItem("selectAllMenuItem")->isEnabled());
    app->menuItem("selectAllMenuItem")->trigger();
    EXPECT_EQ(field->selectedText(), "hello");
    // Cut and then paste goes through the clipboard: the field has to be empty in between, or the
    // text found at the end could be the original one.
    app->menuItem("cutMenuItem")->trigger();
    EXPECT_TRUE(field->text().isEmpty());
    app->menuItem("pasteMenuItem")->trigger();
    EXPECT_EQ(field->text(), "hello");

    // Moves the focus to the window itself, which has no text to copy, and lets the events run so
    // that the items can follow.
    field->clearFocus();
    window->setFocus();
    drainEvents();
    EXPECT_FALSE(app->menuItem("copyMenuItem")->isEnabled()) << "nothing focused that copies";
}

// Commands whose feature does not exist yet stay disabled; the same items act for a document
// that has them.
TEST_F(ShellAsNewUser, CommandsWithoutTheirFeatureAreDisabled)
{
    const char* documentCommands[] = {
        "timelineZoomInMenuItem", "timelineZoomOutMenuItem",    "playMenuItem",           "playSelecteLinesMenuItem",
        "requestRecordMenuItem",  "selectPreviousLineMenuItem", "selectNextLineMenuItem", "nextFrameMenuItem",
        "previousFrameMenuItem",  "forwardOneSecondMenuItem",   "backOneSecondMenuItem",  "forwardTenSecondsMenuItem",
        "backTenSecondsMenuItem", "conformingMenuItem"};
    launch();
    app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    for (const char* outlet : documentCommands)
        EXPECT_FALSE(app->menuItem(outlet)->isEnabled()) << outlet;
    // The counterpart to the list above: a command that does have its feature is enabled for the
    // same project, so the others are not disabled merely because the menu is out of date.
    EXPECT_TRUE(app->menuItem("exportProjectDataMenuItem")->isEnabled());
    app->documentController()->closeAllDocumentsWithReview({});
    // The second half needs a delegate built on another factory, so the first one is destroyed
    // before launch() makes the next.
    app.reset();

    auto fakes = std::make_unique<FakeDocumentFactory>();
    // projectWindowShown() looks for a visible main window, which the fakes have only when told to
    // make real ones.
    fakes->realWindows = true;
    launch(std::move(fakes));
    app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    auto* fake = static_cast<FakeDocument*>(current());
    app->menuItem("playMenuItem")->trigger();
    app->menuItem("forwardOneSecondMenuItem")->trigger();
    // One command for two triggered items: play reaches the document as a command, while the step
    // of one second goes to the transport and is recorded there as a seek.
    ASSERT_EQ(fake->commands.size(), 1u);
    EXPECT_EQ(fake->commands[0], ZNDocumentCommand::HandlePlayStopMenuItem);
    EXPECT_FALSE(fake->transport.seeks.empty());
}

TEST_F(ShellAsNewUser, TheWelcomeWindowHasTheMenusThatNeedNoProject)
{
    launch();
    ASSERT_TRUE(welcomeShown());
    QMenuBar* bar = welcome()->menuBar();
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    QStringList items;
    // Collects the titles of the bar and, one level down, the object names of the items, which are
    // the names menuItem() takes. Submenus are not entered.
    for (QAction* top : bar->actions()) {
        titles << top->text();
        for (QAction* item : top->menu()->actions()) {
            if (!item->isSeparator())
                items << item->objectName();
        }
    }
    // Edit holds Preferences alone: the application's settings need no project.
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Help"}));
    for (const char* outlet : {"brandNewProjectMenuItem", "openProjectMenuItem", "importProjectDataMenuItem",
                               "quitMenuItem", "aboutMenuItem", "preferencesMenuItem"})
        EXPECT_TRUE(items.contains(outlet)) << outlet;
    EXPECT_FALSE(items.contains("saveMenuItem"));
    EXPECT_FALSE(items.contains("undoMenuItem"));
    EXPECT_TRUE(app->menuItem("importProjectDataMenuItem")->isEnabled());

    // A project saved a moment ago is listed when the window shows again.
    openSavedProject(QStringLiteral("listed.znproj"));
    app->menuItem("closeMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return welcomeShown(); }));
    // The welcome window was already shown before this project existed, so its list must have been
    // brought up to date for this showing.
    ASSERT_EQ(welcome()->recentDocuments().size(), 1);
    EXPECT_EQ(welcome()->recentDocuments()[0].value("name"), "listed.znproj");
}

// Declining the terms read again from the about window goes the way of Quit: unsaved changes
// are reviewed, and cancelling keeps the application.
TEST_F(ShellAsNewUser, DisagreeFromTheAboutWindowQuitsThroughTheReview)
{
    launch();
    openSavedProject(QStringLiteral("terms.znproj"));
    projectDocument()->managedObjectContext()->insert<ZNScene>();
    ASSERT_TRUE(runUntil([&] { return current()->isDocumentEdited(); }));
    app->menuItem("aboutMenuItem")->trigger();
    ZNAboutZarnelWindowController* about = app->aboutZarnelWindowController();
    ASSERT_TRUE(about && about->isVisible());
    // Takes the first push button found in the about window and relies on its being the one for
    // the terms. Another button placed before it would be clicked in its stead.
    QPushButton* termsButton = about->findChild<QPushButton*>();
    ASSERT_NE(termsButton, nullptr);
    termsButton->click();
    auto* terms = about->findChild<ZNEULAAgreementWindowController*>();
    ASSERT_NE(terms, nullptr);
    alerts->clear();
    alerts->enqueue(1); // Close: the application is to end
    alerts->enqueue(2); // the review of the edited project: Cancel
    terms->disagreeButton()->click();
    ASSERT_TRUE(runUntil([&] { return alerts->requests().size() == 2; }));
    // Both questions have been answered; a quit that went ahead in spite of the Cancel would
    // arrive with these events and be counted.
    drainEvents(5);
    EXPECT_TRUE(alerts->requests()[1].title.startsWith("Do you want to save"))
        << alerts->requests()[1].title.toStdString();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(projectWindowShown());
}

TEST_F(ShellAsNewUser, AnExportThatCannotBeWrittenSaysSo)
{
    launch();
    openSavedProject(QStringLiteral("export.znproj"));
    // The folder in this path does not exist, so the file cannot be created. The chosen name is
    // "out", and the message is expected to speak of "out.json", the name with its extension
    // added.
    dialogs->enqueueSave(dir.filePath("no such folder/out"));
    alerts->clear();
    app->validateMenuItems();
    app->menuItem("exportLanguagesMenuItem")->trigger();
    auto* sheet = current()->mainWindow()->findChild<ZNSelectedLanaugeDataExportWindowController*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(runUntil([&] { return sheet->isVisible(); }));
    // Confirms the sheet by calling its method, with the choices as they stand when it opens.
    sheet->confirmExport();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }, 10000));
    EXPECT_EQ(alerts->requests()[0].title, "Export Failed");
    EXPECT_TRUE(alerts->requests()[0].message.contains("“out.json”")) << alerts->requests()[0].message.toStdString();
    EXPECT_TRUE(alerts->requests()[0].message.contains("no such folder"));
}

// A new user gives a movie to a new project through File, Import Media, and finds it again after
// saving and reopening the project.
TEST_F(ShellAsNewUser, AMovieGivenToANewProjectStaysWithIt)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder media;
    launch();
    // Looked up on each call and not kept, because the project is closed and opened again later in
    // the test and the document is then another one.
    auto shell = [this] { return dynamic_cast<ZNShellDocument*>(current()); };
    auto mediaFiles = [&] { return projectDocument()->managedObjectContext()->fetch<ZNMediaFile>(); };
    // Two seconds of a test picture at 24 frames per second with a tone. Only the audio stream
    // gets a language tag, and the checks at the end depend on that difference.
    const QString movie =
        media.ffmpeg(QStringLiteral("reel.mp4"), {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=24:duration=2", "-f",
                                                  "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-preset",
                                                  "ultrafast", "-c:a", "aac", "-metadata:s:a:0", "language=eng"});
    ASSERT_FALSE(movie.isEmpty());

    EXPECT_FALSE(app->menuItem("importMediaMenuItem")->isEnabled()) << "no project yet";
    app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    app->validateMenuItems();
    ASSERT_TRUE(app->menuItem("importMediaMenuItem")->isEnabled());

    dialogs->enqueueOpen({movie});
    alerts->enqueue(0); // Yes: the project takes the movie's 24 fps
    app->menuItem("importMediaMenuItem")->trigger();
    ZNMediaImportWindowController* sheet = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            sheet = shell()->mediaImport().mediaImportController().mediaImportWindowController();
            return sheet && sheet->importButton()->isEnabled();
        },
        20000));
    // The sheet has to belong to the project's window, so that it stays with the project it
    // imports into.
    EXPECT_EQ(sheet->window()->parentWidget(), shell()->mainWindow());
    sheet->importButton()->click();
    ASSERT_TRUE(runUntil([&] { return mediaFiles().size() == 1; }, 30000));
    drainEvents(5);
    EXPECT_NEAR(projectDocument()->project()->masterFrameRate(), 24.0, 0.001);

    const QString path = dir.filePath(QStringLiteral("with movie.znproj"));
    dialogs->enqueueSave(path);
    app->menuItem("saveMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return shell() && shell()->filePath() == path; }));
    app->menuItem("closeMenuItem")->trigger();
    // No answer is queued for this close: the project has just been saved and should go without a
    // question.
    ASSERT_TRUE(runUntil([&] { return app->documentController()->documents().empty(); }));

    app->documentController()->openDocumentWithContentsOfURL(path, true, {});
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    const auto files = mediaFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->inUse(), true);
    // The name is made of the file's name without its extension, the video track's number and its
    // language. The video stream was given no tag, hence "und".
    EXPECT_EQ(files[0]->name(), QStringLiteral("reel : Video #1 (und)"));
    const auto waves = files[0]->sortedWaveData();
    ASSERT_EQ(waves.size(), 1u);
    // Two seconds of sound give about 16000 entries, which is 8000 for each second. The margin of
    // 400 is 2.5 percent, for a decoded length that is not exact.
    EXPECT_NEAR(waves[0]->waveFormData().size(), 16000, 400);
    EXPECT_EQ(waves[0]->languageCode(), QStringLiteral("eng"));
}

TEST_F(ShellAsNewUser, ValidateProjectReportsOnANewProject)
{
    launch();
    app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    app->validateMenuItems();
    ASSERT_TRUE(app->menuItem("validateProjectMenuItem")->isEnabled());
    // Cleared so that the first request below is the report itself. With no script lines in a new
    // project, the report is the favourable one.
    alerts->clear();
    app->menuItem("validateProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
    EXPECT_EQ(alerts->requests()[0].title, "All script lines are valid.");
    EXPECT_EQ(alerts->requests()[0].style, AlertRequest::Style::Informational); // not an error's red cross
}

// Project, Merge Project…: a copy edited elsewhere comes back; a file sharing no line with the
// project is merged only after the user says so, and its new lines only when asked to add them.
TEST_F(ShellAsNewUser, AnEditedCopyIsMergedBackThroughTheProjectMenu)
{
    // These uuids occur nowhere in a new project, so no line is shared and the merge has to ask
    // first. The line's uuid is also how the test finds the merged line afterwards.
    const QByteArray copy = R"({"languages": [{"code": "en"}],
        "characters": [{"name": "ANNA"}],
        "scenes": [{"uuid": "S-COPY", "start": 10, "name": "Scene 1", "children": [
            {"uuid": "F-COPY", "start": 12, "character": "ANNA",
             "children": [{"language": "en", "text": "Back from the studio", "duration": 2}]}]}]})";
    write("copy.json", copy);
    launch();
    app->menuItem("brandNewProjectMenuItem")->trigger();
    ASSERT_TRUE(runUntil([&] { return projectWindowShown(); }));
    app->validateMenuItems();
    ASSERT_TRUE(app->menuItem("mergeSubProjectMenuItem")->isEnabled());

    alerts->clear();
    dialogs->enqueueOpen({dir.filePath("copy.json")});
    alerts->enqueue(0); // Merge, though no line is shared
    app->menuItem("mergeSubProjectMenuItem")->trigger();
    QDialog* options = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            // Found by its object name, and looked for repeatedly, because the options appear only
            // after the question has been answered.
            options = current()->mainWindow()->findChild<QDialog*>("ZNProjectMergeOptionWindowController");
            return options && options->isVisible();
        },
        20000));
    EXPECT_EQ(alertTitles(), QStringList{"Merge Project"});
    // The one line in the copy is new to the project, so without this box it would be left out and
    // the wait for it would run out.
    options->findChild<QCheckBox*>("shouldAddLines")->setChecked(true);
    options->findChild<QPushButton*>("confirmMerge")->click();
    ObjectContext* context = projectDocument()->managedObjectContext();
    // The uuid of the copy is kept by the merge, so finding it in the context means that the line
    // has arrived.
    ASSERT_TRUE(runUntil([&] { return ZNFilmedLine::filmedLineWithUUID("F-COPY", context) != nullptr; }, 20000));
    const ZNFilmedLine* line = ZNFilmedLine::filmedLineWithUUID("F-COPY", context);
    EXPECT_EQ(line->character()->name(), QStringLiteral("ANNA"));
    EXPECT_EQ(line->spokenLines().front()->scriptText(), QStringLiteral("Back from the studio"));
}

// A first-generation project opens as a new project holding its lines; its movie is gone, and
// ignoring the offer to find it ends the migration, so that another project can be opened.
TEST_F(ShellAsNewUser, AFirstGenerationProjectIsMigratedIntoANewProject)
{
    ZN1File old;
    old.version = 7;
    old.moviePath = QStringLiteral("gone.mov");
    old.characters = {{QStringLiteral("ANNA"), {1, 0, 0, 1}, true}};
    ZN1Line line;
    // Counted from the start of its scene: the scene below begins at 5.0, so the migrated line has
    // to start at 6.0.
    line.offset = 1.0;
    line.duration = 2.0;
    // Each word is given by its position and length in the text: 0 and 5 for "Hello", 6 and 5 for
    // "world", followed by a number of its own.
    line.languageSlots[0] = ZN1Spoken{QStringLiteral("Hello world"), {{0, 5, 0.0}, {6, 5, 0.5}}};
    old.scenes = {ZN1Scene{5.0, QStringLiteral("Scene"), std::nullopt, {0}, {}, {line}}};
    old.frameRate = 24.0;
    write("old.znproj", writeZN1(old));

    launch();
    // The answers are used in the order in which the alerts come, so the one to the migration has
    // to be queued before the one to the missing movie.
    alerts->enqueue(0); // Migrate
    alerts->enqueue(1); // Ignore the missing movie
    app->documentController()->openDocumentWithContentsOfURL(dir.filePath("old.znproj"), true, {});
    // The alert about the movie is the last one expected, so when its title is there the migration
    // has got past reading the old file.
    ASSERT_TRUE(runUntil([&] { return alertTitles().contains("QuickTime File Migration"); }));
    drainEvents(5);
    ASSERT_NE(projectDocument(), nullptr);
    EXPECT_TRUE(current()->filePath().isEmpty()) << "never opened in place";
    const auto lines = projectDocument()->managedObjectContext()->fetch<ZNFilmedLine>();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0]->startTime(), 6.0);
    EXPECT_NEAR(projectDocument()->project()->masterFrameRate(), 24.0, 1e-4);
    // The mark of a fresh migration has to be cleared and the recording of undo steps switched on
    // when the migration ends, or the user's first edits could not be undone.
    EXPECT_FALSE(current()->justMigratedfromZarnel1Project());
    EXPECT_TRUE(projectDocument()->managedObjectContext()->undoManager()->isUndoRegistrationEnabled());
}

} // namespace
} // namespace zn::test
