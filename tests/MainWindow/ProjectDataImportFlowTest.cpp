/*
 * Checks the import of a project-data file from the menu command to the filled document, with
 * scripted alerts and file dialogs standing in for the user. The fixture owns a document
 * controller on defaults of its own and records each change of the New and Open state that the
 * controller signals. Most tests go through one helper, which queues the file for the open panel,
 * runs the command and waits until the document has no file left to import and the menus are
 * enabled again. One test replaces the fixture's controller with a whole application delegate.
 * Answers have to be queued before the command that uses them.
 */
#include "Document/Document.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/LogFile.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Uses EXPECT because an ASSERT cannot return from a function with a result. If the fixture cannot
// be opened, the failure is recorded and the caller gets empty bytes.
QByteArray goldenProjectData()
{
    QFile golden(QStringLiteral(ZN_TEST_FIXTURES_DIR "/Document/project-data-golden.json"));
    EXPECT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    return golden.readAll();
}

// Import Project Data… end to end with the real project document: the controller's open panel,
// a new document, its own import of the chosen file, and New and Open enabled again afterwards.
class ProjectDataImportFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        alerts = installScriptedAlerts();
        dialogs = installScriptedDialogs();
        // The settings live in an ini file in the temporary folder, so one test's settings do not
        // reach the next.
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        defaults->setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        startController();
    }
    void TearDown() override
    {
        stopController();
        // Installs a new service in place of the one alerts points to, so the fixture's pointer
        // must not be used after this.
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
    }
    void startController()
    {
        // The recorded states belong to one controller. Clearing them here lets a test that
        // restarts the controller ask whether this one disabled the menus.
        menuStates.clear();
        controller = std::make_unique<ZNDocumentController>(std::make_unique<ZNShellDocumentFactory>(), *defaults);
        QObject::connect(controller.get(), &ZNDocumentController::newFileOpenFileMenuEnabledChanged,
                         [this](bool enabled) { menuStates << enabled; });
    }
    // Drops the documents without the review of unsaved changes.
    void stopController()
    {
        // The controller is dereferenced without a check, so a test that has stopped it must start
        // one again before the tear-down calls this.
        if (ZNControlledDocument* document = controller->currentDocument())
            document->close();
        controller.reset();
        drainEvents();
    }

    // The file object is closed when the function returns, so the bytes are on disk before the
    // caller hands the path to an import.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Runs the menu command with path chosen in the open panel; returns the new document once
    // its import has ended (the file to import is cleared then).
    Document* importThroughController(const QString& path)
    {
        dialogs->enqueueOpen({path});
        controller->importProjectData();
        // All three conditions are needed: the document may exist before its import is over, and
        // the menus come back through the controller and not through the document. After 20
        // seconds the failure is recorded and the helper returns null.
        bool ended = runUntil(
            [&] {
                auto* shell = dynamic_cast<ZNShellDocument*>(controller->currentDocument());
                return shell && shell->document().urlToImport().isEmpty() && controller->newFileOpenFileMenuEnabled();
            },
            20000);
        EXPECT_TRUE(ended);
        auto* shell = dynamic_cast<ZNShellDocument*>(controller->currentDocument());
        return ended && shell ? &shell->document() : nullptr;
    }
    static QStringList spokenTexts(ObjectContext& context)
    {
        QStringList texts;
        for (const ZNSpokenLine* line : context.fetch<ZNSpokenLine>())
            texts << line->scriptText();
        // Sorted so that the comparison does not hang on the order in which the context returns
        // the lines.
        texts.sort();
        return texts;
    }

    QTemporaryDir dir;
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ZNDocumentController> controller;
    QList<bool> menuStates;
};

// The File menu's command, with the application's own project documents.
TEST_F(ProjectDataImportFlow, TheMenuCommandImportsIntoAProjectDocument)
{
    // The application delegate brings a controller of its own, so the fixture's one is taken away
    // first.
    stopController();
    ZNEULAManager::setUserDefaults(defaults.get());
    ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
    ZNEULAManager::agree();
    // Also runs when an ASSERT leaves the test early. It is declared before the inner block, so
    // the application is already destroyed when it acts. The manager has to let go of the defaults
    // before the fixture frees them, and a controller must exist again for the tear-down.
    const auto restore = qScopeGuard([this] {
        drainEvents();
        LogFile::uninstall();
        ZNEULAManager::setUserDefaults(nullptr);
        startController();
    });
    {
        ZNAppDelegate app(std::make_unique<ZNShellDocumentFactory>(), *defaults);
        app.setLogFilePath(dir.filePath("Zarnel.log"));
        app.setQuitHandler([] {});
        app.launch();
        QAction* importItem = app.menuItem("importProjectDataMenuItem");
        QAction* newItem = app.menuItem("brandNewProjectMenuItem");
        ASSERT_NE(importItem, nullptr);
        EXPECT_TRUE(importItem->isEnabled());
        bool newWasDisabled = false;
        // Becomes true when the signal reports the disabled state while the New item is itself
        // already disabled, and |= keeps it true when the later enabling signal arrives. A signal
        // without its effect on the menu item would leave it false.
        QObject::connect(app.documentController(), &ZNDocumentController::newFileOpenFileMenuEnabledChanged,
                         [&](bool enabled) { newWasDisabled |= !enabled && !newItem->isEnabled(); });
        dialogs->enqueueOpen({write("Spot 12.json", goldenProjectData())});
        importItem->trigger();
        ASSERT_TRUE(runUntil(
            [&] {
                auto* shell = dynamic_cast<ZNShellDocument*>(app.documentController()->currentDocument());
                return shell && shell->document().urlToImport().isEmpty() && newItem->isEnabled();
            },
            20000));
        auto* shell = dynamic_cast<ZNShellDocument*>(app.documentController()->currentDocument());
        EXPECT_EQ(shell->document().managedObjectContext()->fetch<ZNScene>().size(), 2u);
        EXPECT_TRUE(newWasDisabled);
        EXPECT_TRUE(importItem->isEnabled());
        EXPECT_TRUE(app.menuItem("openProjectMenuItem")->isEnabled());
        shell->close();
    }
}

TEST_F(ProjectDataImportFlow, ImportsAProjectDataFileIntoANewDocument)
{
    Document* document = importThroughController(write("Spot 12.json", goldenProjectData()));
    ASSERT_NE(document, nullptr);
    ObjectContext& context = *document->managedObjectContext();
    QStringList scenes;
    for (const ZNScene* scene : context.fetch<ZNScene>())
        scenes << scene->name().value_or(QString());
    scenes.sort();
    EXPECT_EQ(scenes, (QStringList{"Ending", "Opening"}));
    // Three filmed lines with a text in each of two languages make the six spoken texts expected
    // below.
    EXPECT_EQ(context.fetch<ZNFilmedLine>().size(), 3u);
    EXPECT_EQ(spokenTexts(context),
              (QStringList{"Bonjour", "Fin", "General Kenobi", "Général Kenobi", "Hello there", "The end"}));
    // The import has to fill the project that came with the new document; a second project object
    // would show here.
    EXPECT_EQ(context.fetch<ZNProject>().size(), 1u);
    EXPECT_TRUE(alerts->requests().empty());
    EXPECT_TRUE(menuStates.contains(false)) << "New and Open are disabled while the import runs";
    EXPECT_TRUE(controller->newFileOpenFileMenuEnabled());
}

// A file that cannot be imported leaves the new document empty, says why, and gives New and
// Open back; the document stays open.
TEST_F(ProjectDataImportFlow, AFileThatCannotBeImportedLeavesNothingAndSaysWhy)
{
    QByteArray noCode = goldenProjectData();
    // The project and its scenes are fine; one language is unusable, found part-way through.
    noCode.replace("\"code\": \"en_US\",", "\"code\": 7,");
    // Guards the replacement above: if the fixture's spacing changed, replace would find nothing
    // and the case would import an intact file.
    ASSERT_NE(noCode, goldenProjectData());
    struct Case {
        const char* what;
        const char* name;
        QByteArray bytes;
        const char* message; // a part of the alert's text
    };
    const Case cases[] = {
        {"cut short", "cut.json", goldenProjectData().left(2000), "is not JSON"},
        {"no languages", "bare.json", R"({"project": {"name": "P"}, "scenes": [{"start": 1}]})",
         R"("languages" is missing)"},
        {"a language without a usable code", "nocode.json", noCode, "no usable code"},
        {"not a project-data file", "list.txt", "1\tHELLO\n", "Can't find import data format for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a clean start, since the checks below count exactly one alert and one
        // document. The alerts are shared by all cases, while the documents go with the old
        // controller.
        alerts->clear();
        stopController();
        startController();
        Document* document = importThroughController(write(QString::fromLatin1(c.name), c.bytes));
        ASSERT_NE(document, nullptr);
        // The helper returns when the import has ended, which may be before its alert is shown, so
        // the alert has a wait of its own.
        ASSERT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
        ASSERT_EQ(alerts->requests().size(), 1u);
        EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Import Failed"));
        EXPECT_TRUE(alerts->requests()[0].message.contains(QLatin1String(c.message)))
            << alerts->requests()[0].message.toStdString();
        ObjectContext& context = *document->managedObjectContext();
        // The scenes of the nocode case are sound and the fault comes later in the file, so empty
        // results mean that nothing half-imported is kept.
        EXPECT_TRUE(context.fetch<ZNScene>().empty());
        EXPECT_TRUE(context.fetch<ZNFilmedLine>().empty());
        EXPECT_TRUE(context.fetch<ZNSpokenLine>().empty());
        EXPECT_TRUE(context.fetch<ZNCharacter>().empty());
        EXPECT_EQ(context.fetch<ZNProject>().size(), 1u);
        EXPECT_EQ(controller->documents().size(), 1u);
        EXPECT_TRUE(menuStates.contains(false));
        EXPECT_TRUE(controller->newFileOpenFileMenuEnabled());
    }
}

TEST_F(ProjectDataImportFlow, CancellingTheOpenPanelMakesNoDocument)
{
    // An empty list of files is the scripted form of a cancelled panel.
    dialogs->enqueueOpen({});
    controller->importProjectData();
    // Gives a document made late the chance to appear before the count is checked.
    drainEvents(5);
    EXPECT_TRUE(controller->documents().empty());
    EXPECT_TRUE(controller->newFileOpenFileMenuEnabled());
    EXPECT_TRUE(alerts->requests().empty());
}

} // namespace
} // namespace zn::test
