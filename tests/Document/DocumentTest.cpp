/*
 * Runs the project document from creation or opening through pending work, saves and background
 * tasks to its close, with scripted alerts and hooks in place of the user interface. Loading the
 * nib finds or creates the project and leaves follow-up work to a later turn of the event loop, so
 * tests call the load, then drain events and look at the result. Tasks work on a child context
 * whose changes are merged into the document's context in slices. Several tests close the document
 * at a chosen point of that path and check what was merged, announced and reported.
 */
#include "QtPrinters.h"

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "BackgroundTask/ZNBaseTask.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Document/ZNProjectMasterTiming.h"
#include "Support/FixtureProject.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDefault.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Models/ZNUndoManager.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace zn::test {
namespace {

// Gives a test its temporary folder, its own settings file and a scripted alert service, and
// builds the fixture project on disk when asked. The alert service is shared by the whole process,
// so a fresh one is installed both before and after a test.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Events left over from an earlier test would otherwise run inside this one and could post
        // notes or alerts that it counts.
        drainEvents();
        auto service = std::make_unique<ScriptedAlertService>();
        // The pointer is taken before ownership moves to AlertService. A test that installs
        // another service must not use alerts afterwards.
        alerts = service.get();
        AlertService::setInstance(std::move(service));
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        defaults.setBool(QStringLiteral("zn_show_ZNProjb_warning"), false);
    }
    void TearDown() override { AlertService::setInstance(std::make_unique<ScriptedAlertService>()); }

    // The disable and enable notes of New and Open that the document posts.
    static ScopedObserver recordFileMenuNotes(const void* document, QStringList& notes)
    {
        // An empty name subscribes to all notes of this sender, and the suffix picks out the menu
        // ones. notes is captured by reference, so the list has to outlive the returned observer.
        return ScopedObserver(
            NotificationCenter::defaultCenter().addObserver(QString(), document, [&notes](const Notification& n) {
                if (n.name.endsWith(QLatin1String("FileMenuNote")))
                    notes << n.name;
            }));
    }

    // A project file of the fixture, saved where a user would keep it.
    QString savedFixture(const QString& name = QStringLiteral("Spot 12.znproj"))
    {
        // The context lives just for this call, so a document opened on the returned path reads
        // the project from the file and shares no objects with the builder.
        ObjectContext context(ZNProjectModel::sharedModel());
        buildFixtureProject(context);
        const QString path = dir.filePath(name);
        ZNError error;
        EXPECT_TRUE(context.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
        return path;
    }
    // Filled by a task's completion block. The tests hold it in a shared pointer that the block
    // copies, so a completion arriving after a failed assertion has ended the test still writes to
    // live memory.
    struct TaskOutcome {
        bool called = false;
        bool ok = false;
        ZNError error;
    };
    // This reads the file and no more; the tests that need project() first call
    // windowControllerDidLoadNib() or findOrCreateProject().
    std::unique_ptr<Document> openFixture(const QString& name = QStringLiteral("Spot 12.znproj"))
    {
        auto document = std::make_unique<Document>(&defaults);
        ZNError error;
        EXPECT_TRUE(document->readFromURL(savedFixture(name), &error)) << error.message.toStdString();
        return document;
    }

    // The document's project written to name in the test's folder, as op writes it.
    void writeAs(Document& document, const char* name, ZNDocumentStore::SaveOperation op)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        bool done = false;
        // The write may finish on a later turn, so the block reports through done. done takes the
        // value of ok, so a failed write shows as the wait running out.
        document.store().writeSafelyToURL(path, ZNDocumentStore::typeNameForPath(path), op,
                                          [&done](bool ok, const ZNError&) { done = ok; });
        ASSERT_TRUE(runUntil([&] { return done; }));
        // Whatever the save posted for a later turn runs before the caller goes on to its next
        // write.
        drainEvents();
    }

    // Declared first because the settings file lies in it. Members are destroyed in reverse order,
    // so the settings are gone before the folder is removed.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
};

TEST_F(DocumentTest, ANewDocumentGetsAProjectWithTheDefaultLanguageAndThePresetOnce)
{
    Document document(&defaults);
    int presets = 0;
    bool undoWasOff = false;
    Document::Hooks hooks;
    // Whether undo registration is off is read inside the hook, at the moment the preset is
    // applied, since it may be on again once the load returns.
    hooks.applyDefaultPreset = [&] {
        ++presets;
        undoWasOff = !document.store().undoManager()->isUndoRegistrationEnabled();
    };
    document.setHooks(hooks);
    // No file was read before this call, so the load has to create the project itself.
    document.windowControllerDidLoadNib();
    drainEvents();
    ASSERT_NE(document.project(), nullptr);
    EXPECT_TRUE(document.projectJustCreated());
    EXPECT_TRUE(document.canStartPlayback());
    EXPECT_EQ(presets, 1);
    EXPECT_TRUE(undoWasOff);
    EXPECT_FALSE(document.store().undoManager()->canUndo()) << "creating the project is no undo step";
    const ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(document.managedObjectContext());
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->isDefault(), true);
    EXPECT_EQ(document.project()->znDocument(), &document);
    document.close();
}

TEST_F(DocumentTest, AnOpenedProjectIsKeptAndGetsNoPreset)
{
    auto document = openFixture();
    int presets = 0;
    Document::Hooks hooks;
    hooks.applyDefaultPreset = [&] { ++presets; };
    document->setHooks(hooks);
    document->windowControllerDidLoadNib();
    drainEvents();
    ASSERT_NE(document->project(), nullptr);
    EXPECT_EQ(document->project()->name(), QStringLiteral("Spot 12"));
    EXPECT_FALSE(document->projectJustCreated());
    EXPECT_EQ(presets, 0);
    // One project in the context shows that the load found the stored one and did not add a
    // second.
    EXPECT_EQ(document->managedObjectContext()->fetch<ZNProject>().size(), 1u);
    EXPECT_EQ(document->projectNameForPrint(), QStringLiteral("Spot 12"));
    document->close();
}

TEST_F(DocumentTest, AnnouncesTheMasterStartOffsetOnTheTurnAfterLoading)
{
    struct Case {
        const char* what;
        bool fixture;
        double offset;
    };
    for (const Case& c :
         {Case{"a new project has none", false, 0.0}, Case{"the fixture starts at 1 h", true, 3600.0}}) {
        SCOPED_TRACE(c.what);
        auto document = c.fixture ? openFixture() : std::make_unique<Document>(&defaults);
        std::vector<Notification> seen;
        // No sender is given, so a note from any object is recorded. The count of 1 and the sender
        // check below then rule out a duplicate and a note sent by another object.
        ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kZNMediaFileStartTimeOffsetDidChangeNotification), nullptr,
            [&](const Notification& n) { seen.push_back(n); }));
        document->windowControllerDidLoadNib();
        // The load itself has to stay silent, so an observer added right after it would still hear
        // the offset.
        EXPECT_TRUE(seen.empty());
        drainEvents();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].sender, document->notificationObject());
        // One hour is 3600 s. A new project announces its 0 too, so a listener can drop an older
        // value.
        EXPECT_EQ(seen[0].userInfo.value(QStringLiteral("start_time_offset")).toDouble(), c.offset);
        document->close();
    }
}

TEST_F(DocumentTest, StartsThePendingWorkOnTheNextTurn)
{
    struct Case {
        const char* what;
        QString migration;
        QString import;
        const char* expected;
    };
    // One call is expected per row, so a row also checks that the other ways of starting stay
    // unused. /in/Script.XML shows that the suffix is matched without regard to case while the
    // path is handed on unchanged.
    const Case cases[] = {
        {"a text script", {}, QStringLiteral("/in/script.txt"), "text:/in/script.txt"},
        {"legacy XML in any letter case", {}, QStringLiteral("/in/Script.XML"), "xml:/in/Script.XML"},
        {"a migration wins over an import", QStringLiteral("/in/old.znproj"), QStringLiteral("/in/script.txt"),
         "migrate:/in/old.znproj"},
        {"nothing pending reloads the timeline", {}, {}, "reloadTimeline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document(&defaults);
        QStringList calls;
        Document::Hooks hooks;
        hooks.importTextFileFromURL = [&](const QString& p) { calls << QStringLiteral("text:") + p; };
        hooks.beginImportXMLWithURL = [&](const QString& p) { calls << QStringLiteral("xml:") + p; };
        hooks.startZarnel1ProjectMigration = [&](const QString& p) { calls << QStringLiteral("migrate:") + p; };
        document.setHooks(hooks);
        document.setMigrationSource(c.migration);
        // false marks an ordinary script; exported project data goes through the
        // importExportedProject hook instead.
        document.setURLToImport(c.import, false);
        // Writes to the same list as the hooks, so a timeline reload next to an import would show
        // up as a second entry.
        ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kZNReloadTimelineNotification), nullptr,
            [&](const Notification&) { calls << QStringLiteral("reloadTimeline"); }));
        document.windowControllerDidLoadNib();
        EXPECT_TRUE(calls.isEmpty()) << "nothing starts during the load itself";
        drainEvents();
        EXPECT_EQ(calls, QStringList{QString::fromLatin1(c.expected)});
        document.close();
    }
}

TEST_F(DocumentTest, AFailedImportOfExportedDataShowsItsReason)
{
    Document document(&defaults);
    Document::Hooks hooks;
    // The hook completes before it returns, the shortest way an import can end. The note that
    // enables the menu items must still come after the one that disables them.
    hooks.importExportedProject = [](const QString&, bool, std::function<void(bool, const ZNError&)> done) {
        done(false, ZNError(50003, QStringLiteral("Validation failed for /in/p.json")));
    };
    document.setHooks(hooks);
    document.setURLToImport(QStringLiteral("/in/p.json"), true);
    QStringList notes;
    ScopedObserver observer = recordFileMenuNotes(document.notificationObject(), notes);
    document.windowControllerDidLoadNib();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Import Failed"));
    EXPECT_EQ(alerts->requests()[0].message, QStringLiteral("Validation failed for /in/p.json"));
    EXPECT_EQ(notes, (QStringList{QStringLiteral("disableNewFileOpenFileMenuNote"),
                                  QStringLiteral("enableNewFileOpenFileMenuNote")}));
    // The pending path has to be cleared after a failure too, so that no later turn finds it and
    // starts again.
    EXPECT_TRUE(document.urlToImport().isEmpty());
    document.close();
}

// New and Open are disabled while an import of exported data runs and come back exactly once,
// however the import ends: done, failed, or the document closed or destroyed before it ended,
// or closed before it began (whoever asked for the import disabled them).
TEST_F(DocumentTest, NewAndOpenComeBackOnEveryEndOfAnExportedDataImport)
{
    enum class End { Success, Failure, Close, Destroy, CloseBeforeItBegins };
    struct Case {
        const char* what;
        End end;
        size_t alerts;
    };
    const Case cases[] = {
        {"success", End::Success, 0},
        {"failure", End::Failure, 1},
        {"closed while importing", End::Close, 0},
        {"destroyed while importing", End::Destroy, 0},
        {"closed before its import began", End::CloseBeforeItBegins, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new service per round starts the alert count at zero. It replaces the one the
        // fixture's alerts points to, hence the local pointer.
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
        auto* scripted = static_cast<ScriptedAlertService*>(&AlertService::instance());
        auto document = std::make_unique<Document>(&defaults);
        // Keeps the import's completion, so the import stays under way until the test calls it or
        // the document is closed or destroyed.
        std::function<void(bool, const ZNError&)> pending;
        Document::Hooks hooks;
        hooks.importExportedProject = [&](const QString&, bool, std::function<void(bool, const ZNError&)> done) {
            pending = std::move(done);
        };
        document->setHooks(hooks);
        document->setURLToImport(QStringLiteral("/in/p.json"), true);
        QStringList notes;
        ScopedObserver observer = recordFileMenuNotes(document->notificationObject(), notes);
        document->windowControllerDidLoadNib();
        // The import is due on the turn after the load, so closing before the events are drained
        // gets in ahead of it. One note is expected, not two: the document has not disabled the
        // items itself and just enables them for whoever did.
        if (c.end == End::CloseBeforeItBegins) {
            document->close();
            drainEvents();
            EXPECT_FALSE(pending) << "a closed document starts no import";
            EXPECT_EQ(notes, QStringList{QStringLiteral("enableNewFileOpenFileMenuNote")});
            // close() may be called again, and a second enable note would break the promise of
            // exactly one.
            document->close();
            EXPECT_EQ(notes.size(), 1);
            continue;
        }
        drainEvents();
        ASSERT_TRUE(pending);
        EXPECT_EQ(notes, QStringList{QStringLiteral("disableNewFileOpenFileMenuNote")});
        switch (c.end) {
        case End::Success:
            pending(true, {});
            break;
        case End::Failure:
            pending(false, ZNError(50003, QStringLiteral("broken")));
            break;
        case End::Close:
            document->close();
            break;
        case End::Destroy:
            // The observer outlives the document here, so the note that enables the menu items is
            // recorded even though the document is being destroyed.
            document.reset();
            break;
        case End::CloseBeforeItBegins:
            break; // closed above
        }
        drainEvents();
        // Both of these ends have used the completion already. The repeated call carries an error,
        // so a document that acted on it would show an alert and break the count below.
        if (c.end == End::Success || c.end == End::Failure)
            pending(false, ZNError(50003, QStringLiteral("late"))); // a second completion changes nothing
        drainEvents();
        EXPECT_EQ(notes, (QStringList{QStringLiteral("disableNewFileOpenFileMenuNote"),
                                      QStringLiteral("enableNewFileOpenFileMenuNote")}));
        EXPECT_EQ(scripted->requests().size(), c.alerts);
        // Closing after the end must add no third note. In the Close round this is the second
        // close.
        if (document) {
            document->close();
            EXPECT_EQ(notes.size(), 2);
        }
    }
}

// Without a hook the document runs the import itself; a file it cannot import is refused with
// the manager's reason and New and Open come back.
TEST_F(DocumentTest, WithoutAHookTheDocumentImportsItselfAndRefusesUnknownFormats)
{
    // The file is never created; the refusal expected below concerns the format, not the content.
    const QString path = dir.filePath(QStringLiteral("list.TXT"));
    Document document(&defaults);
    document.setURLToImport(path, true);
    QStringList notes;
    ScopedObserver observer = recordFileMenuNotes(document.notificationObject(), notes);
    document.windowControllerDidLoadNib();
    // The real import may take several turns, so the test waits for the second note, which marks
    // its end.
    ASSERT_TRUE(runUntil([&] { return notes.size() == 2; }));
    EXPECT_EQ(notes.last(), QStringLiteral("enableNewFileOpenFileMenuNote"));
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Import Failed"));
    EXPECT_EQ(alerts->requests()[0].message, QStringLiteral("Can't find import data format for %1").arg(path));
    EXPECT_TRUE(document.urlToImport().isEmpty());
    document.close();
}

TEST_F(DocumentTest, ClosingANeverLoadedDocumentRunsTheWholeTeardown)
{
    Document document(&defaults);
    // One list for three hooks records the order and the number of calls together, so the second
    // close() must add nothing to it.
    QStringList order;
    Document::Hooks hooks;
    hooks.closeRecordingAndNavigation = [&] { order << QStringLiteral("recording"); };
    hooks.closeEditingWindows = [&] { order << QStringLiteral("windows"); };
    hooks.closeTransportAndViews = [&] { order << QStringLiteral("transport"); };
    document.setHooks(hooks);
    document.close();
    document.close();
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("recording"), QStringLiteral("windows"), QStringLiteral("transport")}));
    // No load ran, so there is no project, and the teardown has to manage without one.
    EXPECT_EQ(document.project(), nullptr);
}

TEST_F(DocumentTest, KeepsItsConfigurationInAFolderNamedAfterTheFile)
{
    Document untitled(&defaults);
    EXPECT_TRUE(untitled.configurationRootPath().endsWith(QStringLiteral("/Untitled_ZN2_Project/Configurations")));
    // The configuration folder is named after the file, so the process id in the name keeps test
    // runs at the same time apart. Spaces become "_": with process 77, Config Doc 77 gives
    // Config_Doc_77.
    auto document = openFixture(QStringLiteral("Config Doc %1.znproj").arg(QCoreApplication::applicationPid()));
    const QString root = document->configurationRootPath();
    EXPECT_TRUE(root.endsWith(QStringLiteral("/Config_Doc_%1/Configurations").arg(QCoreApplication::applicationPid())));
    document->windowControllerDidLoadNib();

    // Pinning through the project writes the file at once; a deleted character is pinned no more.
    ZNCharacter* bob = ZNCharacter::characterWithUUID(QStringLiteral("C-BOB"), document->managedObjectContext());
    ASSERT_NE(bob, nullptr);
    document->project()->setConfiguration(QStringLiteral("C-BOB"), QStringLiteral("pinned_char_uid"));
    EXPECT_EQ(document->pinnedCharacterUUIDIfExists(), QStringLiteral("C-BOB"));
    ZNError error;
    // Deleting the character leaves the configuration file as it is. The lookup has to notice that
    // the stored uuid no longer leads to a character and return nothing.
    ASSERT_TRUE(document->managedObjectContext()->deleteObject(bob, &error));
    EXPECT_EQ(document->pinnedCharacterUUIDIfExists(), std::nullopt);
    QFile file(*document->configurationFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("C-BOB")) << "the file still holds the uuid";
    document->close();
    // The parent of Configurations is the folder named after the file; it is removed here so that
    // repeated runs leave no folders behind.
    QDir(QFileInfo(root).path()).removeRecursively();
}

TEST_F(DocumentTest, RebasesMediaPathsOnTheProjectFolder)
{
    auto document = openFixture();
    ObjectContext* context = document->managedObjectContext();
    // The fixture saved the project in this folder, so a path relative to it is relative to the
    // project.
    const QDir folder(dir.path());
    ASSERT_TRUE(folder.mkpath(QStringLiteral("media")));
    // Opening for writing creates an empty file, which the temporary QFile closes at the end of
    // the statement. The test needs the file to exist and nothing more.
    QFile(folder.filePath(QStringLiteral("media/here.mov"))).open(QIODevice::WriteOnly);
    auto* here = context->insert<ZNMediaFile>();
    here->setOriginalPath(folder.filePath(QStringLiteral("media/here.mov")));
    // Moved together with the project: the old absolute path is gone, the relative one works.
    QFile(folder.filePath(QStringLiteral("media/moved.mov"))).open(QIODevice::WriteOnly);
    auto* moved = context->insert<ZNMediaFile>();
    moved->setOriginalPath(QStringLiteral("/nonexistent/elsewhere/moved.mov"));
    moved->setRelativePath(QStringLiteral("media/moved.mov"));
    auto* gone = context->insert<ZNMediaFile>();
    gone->setOriginalPath(QStringLiteral("/nonexistent/gone.mov"));
    gone->setRelativePath(QStringLiteral("media/gone.mov"));

    // Three cases in one pass: a file found at its absolute path gains a relative one, a file
    // found by its relative path gets a new absolute one, and a file found by neither is left as
    // it is.
    document->updateMediaFileRelativePaths();
    EXPECT_EQ(here->relativePath(), QStringLiteral("media/here.mov"));
    EXPECT_EQ(moved->originalPath(), folder.filePath(QStringLiteral("media/moved.mov")));
    EXPECT_EQ(moved->relativePath(), QStringLiteral("media/moved.mov"));
    // A movie gone missing keeps both its paths: it may come back, and nothing was edited.
    EXPECT_EQ(gone->relativePath(), QStringLiteral("media/gone.mov"));
    EXPECT_EQ(gone->originalPath(), QStringLiteral("/nonexistent/gone.mov"));
}

TEST_F(DocumentTest, ASaveCancelsThePendingRebasing)
{
    auto document = openFixture();
    document->windowControllerDidLoadNib();
    EXPECT_TRUE(document->isMediaPathRebasingPending());
    // No events are drained after the load, so the rebasing has had no turn to run in, and it must
    // be the save that ends the waiting.
    document->saveDocument();
    EXPECT_FALSE(document->isMediaPathRebasingPending());
    document->close();
}

// A task on the real project: the 29.97 DF project is not turned into 25 fps by a task that
// leaves the rate alone, and a task that sets 23.976 hands it back with the option rebuilt.
TEST_F(DocumentTest, TasksKeepOrChangeTheProjectRateAsTheyShould)
{
    auto document = openFixture();
    document->windowControllerDidLoadNib();
    document->project()->setTimeCodeOptionWithFramerate(29.97f, true);
    // Changes the rate in the child context when one is set and otherwise does nothing. The
    // inherited constructors take the document.
    struct Task : ZNBaseTask {
        using ZNBaseTask::ZNBaseTask;
        std::optional<float> rate;
        bool taskMain() override
        {
            // The project is fetched from the child context, because the task must not change the
            // document's own objects; the new rate reaches them through the merge.
            if (rate)
                ZNProject::projectInManagedObjectContext(childManagedObjectContext())
                    ->setTimeCodeOptionWithFramerate(*rate, false);
            return true;
        }
    };
    // The task that leaves the rate alone runs first, on the 29.97 project, and the one that sets
    // 23.976 works on what the first left behind.
    for (std::optional<float> rate : {std::optional<float>(), std::optional<float>(23.976f)}) {
        auto task = std::make_shared<Task>(document.get());
        task->rate = rate;
        bool done = false;
        // done takes the value of ok, so a task that fails ends in the time limit below and not in
        // a pass.
        task->setCompletionBlock([&](bool ok, const ZNError&) { done = ok; });
        task->start();
        ASSERT_TRUE(runUntil([&] { return done; }, 20000));
    }
    EXPECT_EQ(document->project()->masterFrameRate(), 23.976f);
    EXPECT_FALSE(document->project()->masterDropFrames());
    // The project and the option object built from it both give a rate, and the two must agree
    // after the merge.
    EXPECT_EQ(document->project()->timeCodeOption()->frameRate(), 23.976f);
    document->close();
}

// The refresh after a task goes scene by scene, each step taking at least one: the option is
// announced once at the start, every scene still there is refreshed once, and one deleted
// between steps is passed over.
TEST_F(DocumentTest, TheRefreshAfterATaskGoesOverTheScenesStillThere)
{
    auto document = openFixture();
    document->windowControllerDidLoadNib();
    ObjectContext& context = *document->managedObjectContext();
    // Adds a scene to those of the fixture, as the test needs at least three: one for the first
    // step, one to delete, and one still to be refreshed after that.
    context.insert<ZNScene>()->setProject(document->project());
    context.processPendingChanges();
    const std::vector<ZNScene*> scenes = document->project()->allScenes();
    ASSERT_GE(scenes.size(), 3u);
    std::map<const ManagedObject*, int> refreshed;
    std::vector<quint64> tokens;
    // The refresh is seen through changes of numberOfWords. The phase is checked so that one
    // change counts once.
    for (ZNScene* scene : scenes)
        tokens.push_back(context.addObserver(scene, QStringLiteral("numberOfWords"),
                                             [&](ManagedObject& o, const QString&, ChangePhase phase) {
                                                 if (phase == ChangePhase::Did)
                                                     ++refreshed[&o];
                                             }));
    int optionsAnnounced = 0;
    ScopedObserver option(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNTimeCodeOptionDidChangeNotification),
                                                        nullptr, [&](const Notification&) { ++optionsAnnounced; }));
    const auto timing = ZNProjectMasterTiming::shared();
    ZNTaskRefreshProgress progress;
    // A deadline that has already passed makes a step do the least it may, which is one scene, so
    // the test can act between two scenes.
    const auto passed = std::chrono::steady_clock::now(); // one scene a step
    // progress carries the state from step to step, and false means that there is more to do.
    ASSERT_FALSE(timing->refreshAfterTaskStep(context, progress, passed));
    ASSERT_EQ(refreshed.size(), 1u);
    // The loop ends with a scene that has not been refreshed yet, so the deletion hits one that
    // the refresh still has ahead of it.
    ZNScene* gone = nullptr;
    for (ZNScene* scene : scenes)
        if (!refreshed.count(scene))
            gone = scene;
    ZNError error;
    ASSERT_TRUE(context.deleteObject(gone, &error));
    // The deletion itself may have notified the observer. With that count dropped, an entry found
    // later must come from the refresh. From here on gone serves for comparison and as a map key
    // and is not dereferenced.
    refreshed.erase(gone);
    int steps = 1;
    // With at least one scene a step, the steps cannot outnumber the scenes. The bound turns a
    // step without progress into a failure instead of an endless loop.
    while (!timing->refreshAfterTaskStep(context, progress, passed))
        ASSERT_LE(++steps, int(scenes.size())) << "a step did nothing";
    EXPECT_EQ(optionsAnnounced, 1);
    EXPECT_FALSE(refreshed.count(gone)) << "a deleted scene was refreshed";
    for (ZNScene* scene : scenes) {
        if (scene != gone) {
            EXPECT_EQ(refreshed[scene], 1) << scene->scriptText().toStdString();
        }
    }
    // The observers write to the local map, so they are removed before close() and before the map
    // goes.
    for (quint64 token : tokens)
        context.removeObserver(token);
    document->close();
}

// Closed while a task's changes are still being merged, the document takes in the rest of them
// first: nothing is lost and nothing is left half merged. After the close nothing more runs on
// it, though it lives on for the turn: no slice, no refresh, and the task fails as closed.
TEST_F(DocumentTest, ClosingDuringATasksMergeTakesAllOfItAndThenNothingRunsOnTheDocument)
{
    // Large enough for the merge to spread over many turns with the slice set below.
    constexpr int kMade = 2000;
    auto document = openFixture();
    document->windowControllerDidLoadNib();
    drainEvents();
    ObjectContext& context = *document->managedObjectContext();
    context.setMergeSlice(std::chrono::microseconds(0)); // a few items a turn, however fast the machine
    // The fixture may have markers of its own, so the later counts are taken relative to this one.
    const std::size_t before = context.count<ZNTimelineMarker>();
    struct Task : ZNBaseTask {
        using ZNBaseTask::ZNBaseTask;
        bool taskMain() override
        {
            for (int i = 0; i < kMade; ++i)
                childManagedObjectContext()->insert<ZNTimelineMarker>()->setTime(double(i));
            return true;
        }
    };
    auto task = std::make_shared<Task>(document.get());
    // ok starts as true, so the EXPECT_FALSE further down holds only if the completion really
    // reported a failure.
    bool called = false, ok = true;
    ZNError error;
    task->setCompletionBlock([&](bool success, const ZNError& e) {
        called = true;
        ok = success;
        error = e;
    });
    task->start();
    // A turn at a time, so as to close between two slices of the merge.
    QDeadlineTimer limit(60000);
    std::size_t seen = before;
    // Goes on while no marker has arrived or all have, and stops at a count in between: with
    // before at 0, a count from 1 to 1999 ends it. The completion and the time limit end it too,
    // and the two assertions after the loop then tell that the moment was missed.
    while (!called && !limit.hasExpired() && (seen == before || seen == before + kMade)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        seen = context.count<ZNTimelineMarker>();
        // Gives the task's thread time to work while there is nothing to merge yet.
        QThread::msleep(1);
    }
    ASSERT_GT(seen, before) << "the merge was never seen under way";
    ASSERT_LT(seen, before + kMade) << "the merge was never seen under way";
    int refreshes = 0;
    // A refresh after the task begins by announcing the timecode option, so one such note would
    // betray it.
    ScopedObserver option(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNTimeCodeOptionDidChangeNotification),
                                                        nullptr, [&](const Notification&) { ++refreshes; }));
    document->close();
    // Counted with no turn of the event loop in between, so close() itself must have merged the
    // rest.
    EXPECT_EQ(context.count<ZNTimelineMarker>(), before + kMade) << "closed with half a merge";
    ASSERT_TRUE(runUntil([&] { return called; }, 20000));
    // All markers are in, but the task still has to end as cancelled because its document was
    // closed.
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.code, kZNTaskCancelledErrorCode);
    drainEvents();
    EXPECT_EQ(refreshes, 0) << "the task refreshed a closed document";
    EXPECT_EQ(context.count<ZNTimelineMarker>(), before + kMade);
}

// Closed from inside a slice of a task's merge (by an observer of a change the task made), where
// the merge cannot be finished, the document takes in nothing after: the merge stops at its next
// check, nothing of it is announced, and the task fails as closed.
TEST_F(DocumentTest, ClosedFromInsideATasksMergeItTakesInNothingMore)
{
    auto document = openFixture();
    document->windowControllerDidLoadNib();
    drainEvents();
    ObjectContext& context = *document->managedObjectContext();
    // The two characters are looked up by name, and front() relies on the fixture having both.
    ZNCharacter* bob =
        context.fetch<ZNCharacter>([](const ZNCharacter& c) { return c.name() == QStringLiteral("BOB"); }).front();
    ZNCharacter* alice =
        context.fetch<ZNCharacter>([](const ZNCharacter& c) { return c.name() == QStringLiteral("ALICE"); }).front();
    ASSERT_LT(bob->idNumber(), alice->idNumber()) << "the merge must reach BOB first";
    // The task sets the same actor on all characters, so this older value shows later that the
    // change did not reach ALICE.
    const std::optional<QString> aliceActor = alice->actorName();
    struct Task : ZNBaseTask {
        using ZNBaseTask::ZNBaseTask;
        bool taskMain() override
        {
            for (ZNCharacter* c : childManagedObjectContext()->fetch<ZNCharacter>())
                c->setActorName(QStringLiteral("cast by the task"));
            return true;
        }
    };
    auto task = std::make_shared<Task>(document.get());
    const auto outcome = std::make_shared<TaskOutcome>();
    task->setCompletionBlock([outcome](bool ok, const ZNError& error) { *outcome = {true, ok, error}; });
    bool closedInside = false;
    // The observer runs while the merge is writing BOB's actor name, which puts close() inside a
    // slice. closedInside keeps a later change of BOB from closing the document again.
    const quint64 token =
        context.addObserver(bob, ZNCharacter::ActorName.name(), [&](ManagedObject&, const QString&, ChangePhase phase) {
            if (phase != ChangePhase::Did || closedInside)
                return;
            closedInside = true;
            document->close();
        });
    // Counts the announcements that come after the inner close; those before it do not matter
    // here.
    int toldAfterClose = 0;
    ScopedObserver changes(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kObjectsDidChangeNotification), &context,
        [&](const Notification&) { toldAfterClose += closedInside ? 1 : 0; }));
    task->start();
    ASSERT_TRUE(runUntil([&] { return outcome->called; }, 20000));
    context.removeObserver(token);
    ASSERT_TRUE(closedInside);
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->error.code, kZNTaskCancelledErrorCode);
    drainEvents();
    // BOB comes first in the merge and ALICE after him, so her unchanged actor shows that the
    // merge stopped in between.
    EXPECT_EQ(alice->actorName(), aliceActor) << "the merge went on after the close";
    EXPECT_EQ(toldAfterClose, 0) << "the closed document announced the task's changes";
}

// Closed while a task is at work, before its changes come back, the document takes none of
// them in: no merge starts on it, though it may live on for the rest of the turn. Nothing is
// added, announced or made undoable, and the task fails as closed.
TEST_F(DocumentTest, ATasksChangesComingBackAfterTheCloseAreNotMerged)
{
    auto document = openFixture();
    document->windowControllerDidLoadNib();
    drainEvents();
    ObjectContext& context = *document->managedObjectContext();
    const std::size_t before = context.count<ZNTimelineMarker>();
    // Compared with the state after the task, so the test does not depend on whether the load left
    // something to undo.
    const bool couldUndo = document->store().undoManager()->canUndo();
    struct Task : ZNBaseTask {
        using ZNBaseTask::ZNBaseTask;
        // Set by the test before start(), since taskMain() needs it to close the document.
        Document* document = nullptr;
        bool taskMain() override
        {
            // The markers are made before the close, so there are changes waiting to come back.
            // The close is then queued to the main thread while this thread waits for it, which
            // makes the order certain: when taskMain() returns, the document is closed. This needs
            // the main thread to keep handling events, as it does in runUntil().
            for (int i = 0; i < 10; ++i)
                childManagedObjectContext()->insert<ZNTimelineMarker>()->setTime(double(i));
            // The user closes the project meanwhile.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this] { document->close(); }, Qt::BlockingQueuedConnection);
            return true;
        }
    };
    auto task = std::make_shared<Task>(document.get());
    task->document = document.get();
    int markersTold = 0;
    ScopedObserver changes(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kObjectsDidChangeNotification), &context, [&](const Notification& n) {
            // Other inserted objects are passed over, since this task makes markers and nothing
            // else.
            for (ManagedObject* o : ObjectChanges::from(n).inserted)
                markersTold += dynamic_cast<ZNTimelineMarker*>(o) ? 1 : 0;
        }));
    const auto outcome = std::make_shared<TaskOutcome>();
    task->setCompletionBlock([outcome](bool ok, const ZNError& error) { *outcome = {true, ok, error}; });
    task->start();
    ASSERT_TRUE(runUntil([&] { return outcome->called; }, 20000));
    // The test still owns the document, so it is closed but alive: being closed, not being
    // destroyed, has to keep the merge away.
    EXPECT_TRUE(document->isClosed());
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->error.code, kZNTaskCancelledErrorCode);
    drainEvents();
    EXPECT_EQ(context.count<ZNTimelineMarker>(), before) << "the task's changes were merged into the closed document";
    EXPECT_EQ(markersTold, 0);
    EXPECT_EQ(document->store().undoManager()->canUndo(), couldUndo);
}

// What a read-only task reads of the project's timecodes is what the document shows, at the
// document's rate, whether or not the copy has to be told the rate again.
TEST_F(DocumentTest, AReadOnlyTaskReadsTheDocumentsTimecodes)
{
    auto document = openFixture();
    document->windowControllerDidLoadNib();
    // With a drop-frame rate, a lost flag can show in the timecodes as well as a wrong rate.
    document->project()->setTimeCodeOptionWithFramerate(29.97f, true);
    QStringList shown;
    // Start and end are joined into one string per line, and the list is sorted because the two
    // contexts need not return the lines in the same order.
    for (const ZNSpokenLine* line : document->managedObjectContext()->fetch<ZNSpokenLine>())
        shown << line->startTimeCode() + u'-' + line->endTimeCode();
    shown.sort();
    ASSERT_FALSE(shown.isEmpty());
    // "-" sorts before the digits, so a line without a start timecode would stand at the front.
    // Checking the first entry therefore covers the whole list.
    ASSERT_FALSE(shown.front().startsWith(u'-')) << "the fixture's lines have timecodes";
    struct Task : ZNBaseReadOnlyTask {
        using ZNBaseReadOnlyTask::ZNBaseReadOnlyTask;
        // Written by taskMain() and read by the test after the completion has been seen.
        QStringList read;
        float rate = 0;
        bool dropFrame = false;
        bool taskMain() override
        {
            ObjectContext* child = childManagedObjectContext();
            // Taken from the child's own project, which must already have the document's rate when
            // taskMain() begins.
            const auto option = ZNProject::projectInManagedObjectContext(child)->timeCodeOption();
            rate = option->frameRate();
            dropFrame = option->dropFrames();
            for (const ZNSpokenLine* line : child->fetch<ZNSpokenLine>())
                read << line->startTimeCode() + u'-' + line->endTimeCode();
            read.sort();
            return true;
        }
    };
    auto task = std::make_shared<Task>(document.get());
    bool done = false;
    task->setCompletionBlock([&](bool ok, const ZNError&) { done = ok; });
    task->start();
    ASSERT_TRUE(runUntil([&] { return done; }, 20000));
    EXPECT_EQ(task->rate, 29.97f);
    EXPECT_TRUE(task->dropFrame);
    EXPECT_EQ(task->read, shown);
    document->close();
}

// The files a project keeps in folders named after it follow it: every save that gives it a new
// file says so once, a Save As of a saved project as a copy, and a plain save or a Save To not at all.
TEST_F(DocumentTest, TellsWhoKeepsFilesBesideTheProjectOfItsNewName)
{
    std::vector<ZNProjectFileMove> moves;
    // The document reports a new file to the block registered under this key. The block refers to
    // the local list, so it has to be withdrawn before the list goes out of scope.
    providePart(kZNProjectFileMoveFollower, [&moves](const ZNProjectFileMove& move) { moves.push_back(move); });
    Document document(&defaults);
    Document other(&defaults);
    // Unsaved documents share the name Untitled ZN2 Project, so their keys have to tell them
    // apart.
    EXPECT_NE(document.untitledKey(), other.untitledKey());
    const auto write = [&](const char* name, ZNDocumentStore::SaveOperation op) { writeAs(document, name, op); };
    // Two of the four writes count: the first save and the Save As. The second save goes to the
    // same path, and the Save To leaves the document with Letters.znproj, as the old path of the
    // next move shows.
    write("Letters.znproj", ZNDocumentStore::SaveOperation::Save);
    write("Letters.znproj", ZNDocumentStore::SaveOperation::Save);
    write("Copy.znproj", ZNDocumentStore::SaveOperation::SaveTo);
    write("Letters 2.znproj", ZNDocumentStore::SaveOperation::SaveAs);
    withdrawPart(kZNProjectFileMoveFollower);

    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].fromPath, QString());
    EXPECT_EQ(moves[0].fromName, QStringLiteral("Untitled ZN2 Project"));
    EXPECT_EQ(moves[0].toPath, dir.filePath(QStringLiteral("Letters.znproj")));
    EXPECT_EQ(moves[0].toName, QStringLiteral("Letters"));
    EXPECT_FALSE(moves[0].copy);
    EXPECT_EQ(moves[1].fromPath, dir.filePath(QStringLiteral("Letters.znproj")));
    EXPECT_EQ(moves[1].toName, QStringLiteral("Letters 2"));
    EXPECT_TRUE(moves[1].copy);
    // The key does not change when the project gets a file, so both moves carry it.
    for (const ZNProjectFileMove& move : moves)
        EXPECT_EQ(move.untitledKey, document.untitledKey());
    document.close();
    other.close();
}

// Only the project's own file keeps the identity it shares with its recording folder, so that a
// copy never lists the takes the original records later: a Save As gives the new file one of its
// own, a Save To or a duplicate none (each claims a folder when first opened). The view state
// stored on the way keeps it, and setting it is no edit.
TEST_F(DocumentTest, ACopyOfTheProjectDoesNotShareItsRecordingFolder)
{
    std::unique_ptr<Document> document = openFixture(QStringLiteral("Letters.znproj"));
    document->findOrCreateProject();
    ASSERT_TRUE(document->project());
    ZNDocumentStore& store = document->store();
    const QString key = QString::fromLatin1(ZNDocumentStore::kTakeFolderIdentityKey);
    // This object stores view state beside the identity. It is prepared before the identity is
    // set, so that its later change is the one under test.
    ZNProjectDefault view(document->project());
    view.initializeProjectDefault();
    store.setProjectStateValue(key, QStringLiteral("P"));
    EXPECT_FALSE(store.isDocumentEdited());
    // Written after the identity: a view that stored its state afresh would drop the key, and the
    // file saved below would come out without it.
    view.setTimelineHeadPosition(12.5);

    // Opens the written file in a context of its own, so the answer is what is on disk and not
    // what the document holds. A missing project or setting reads as "<no project>", which keeps
    // it apart from a project without the key, where the result is empty.
    const auto identityIn = [&](const QString& name) {
        ZNError error;
        auto context = ObjectContext::open(dir.filePath(name), ZNProjectModel::sharedModel(), &error);
        EXPECT_TRUE(context) << error.message.toStdString();
        const std::vector<ZNProject*> projects = context ? context->fetch<ZNProject>() : std::vector<ZNProject*>();
        return projects.empty() || !projects[0]->currentSetting()
                   ? QStringLiteral("<no project>")
                   : projects[0]->currentSetting()->projectState().value_or(QVariantMap()).value(key).toString();
    };
    const auto write = [&](const char* name, ZNDocumentStore::SaveOperation op) { writeAs(*document, name, op); };
    write("Letters.znproj", ZNDocumentStore::SaveOperation::Save);
    write("Copy.znproj", ZNDocumentStore::SaveOperation::SaveTo);
    write("Letters 2.znproj", ZNDocumentStore::SaveOperation::SaveAs);
    ZNError error;
    // Made last, when the document has moved on to Letters 2 and holds the renewed identity, which
    // the duplicate must not carry either.
    std::unique_ptr<ObjectContext> duplicate = store.duplicateContext(&error);
    ASSERT_TRUE(duplicate) << error.message.toStdString();

    EXPECT_EQ(identityIn(QStringLiteral("Letters.znproj")), QStringLiteral("P"));
    EXPECT_EQ(identityIn(QStringLiteral("Copy.znproj")), QString());
    // Neither empty nor P: the Save As has to write a new identity into the new file, and the open
    // document must have taken over the same one.
    const QString renewed = identityIn(QStringLiteral("Letters 2.znproj"));
    EXPECT_FALSE(renewed.isEmpty());
    EXPECT_NE(renewed, QStringLiteral("P"));
    EXPECT_EQ(store.projectStateValue(key).toString(), renewed);
    const std::vector<ZNProject*> duplicated = duplicate->fetch<ZNProject>();
    ASSERT_EQ(duplicated.size(), 1u);
    // contains() asks for the key itself, so an empty value left behind would fail as well.
    EXPECT_FALSE(duplicated[0]->currentSetting()->projectState().value_or(QVariantMap()).contains(key));
    document->close();
}

} // namespace
} // namespace zn::test
