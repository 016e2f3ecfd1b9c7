/*
 * Tests how ZNDocumentController keeps to one project at a time while it opens, creates, closes,
 * reopens, migrates and imports. Documents are fakes, and alerts and file dialogs are scripted: a
 * test queues the answers, calls the controller, and turns the event loop until the open handler
 * has run or the list of documents has settled. The fakes write their saves and closes to one
 * shared documentLog(), which shows the order of events. Project files are real files in a
 * temporary directory, because the controller also judges a file by its content.
 */
#include "FakeDocument.h"
#include "Support/LogCapture.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNShellNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/AppPaths.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The called flag tells a handler that ran without a document from one that has not run. A
// cancelled review, for example, ends with called true, document null and no error.
struct OpenResult {
    bool called = false;
    ZNControlledDocument* document = nullptr;
    bool alreadyOpen = false;
    std::optional<ZNError> error;
};

class DocumentControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        dialogs = installScriptedDialogs();
        // The log is shared by the tests of this process, so entries left by an earlier one have
        // to go.
        documentLog().clear();
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        auto f = std::make_unique<FakeDocumentFactory>();
        // The controller takes over the factory in the next step. This plain pointer stays usable
        // only as long as the controller lives.
        factory = f.get();
        controller = std::make_unique<ZNDocumentController>(std::move(f), *defaults);
        // The first number is the pause in seconds before the next project opens, as the delay
        // test shows with 0.3. At zero the other tests need not wait for it.
        controller->setTiming({0.0, 0.01});
    }
    QString project(const QString& name)
    {
        const QString path = dir.filePath(name);
        writeFakeProject(path);
        return path;
    }
    // The result is the current document when the call returns. If an open project must close
    // first, that may still be the old document or null, so such tests wait on the OpenResult
    // instead.
    FakeDocument* open(const QString& path, OpenResult* result = nullptr)
    {
        controller->openDocumentWithContentsOfURL(path, true, handler(result));
        return current();
    }
    ZNDocumentController::OpenHandler handler(OpenResult* result)
    {
        // The handler keeps only the pointer, so the OpenResult has to live until the open has
        // ended. With null the answer is dropped.
        return [result](ZNControlledDocument* document, bool alreadyOpen, const std::optional<ZNError>& error) {
            if (result)
                *result = OpenResult{true, document, alreadyOpen, error};
        };
    }
    // The cast holds because the controller gets its documents from the fake factory. With no
    // document open, null stays null.
    FakeDocument* current() const { return static_cast<FakeDocument*>(controller->currentDocument()); }
    QStringList names() const
    {
        QStringList out;
        for (ZNControlledDocument* d : controller->documents())
            out << static_cast<FakeDocument*>(d)->name;
        return out;
    }

    QTemporaryDir dir;
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    std::unique_ptr<UserDefaults> defaults;
    FakeDocumentFactory* factory = nullptr;
    std::unique_ptr<ZNDocumentController> controller;
};

TEST_F(DocumentControllerTest, OpeningTheOpenFileAnswersItWithoutClosing)
{
    const QString a = project("A.znproj");
    FakeDocument* first = open(a);
    ASSERT_NE(first, nullptr);
    documentLog().clear();
    OpenResult result;
    // The path differs from the first one in its text, through the extra ./ part, but names the
    // same file. Comparing the bare strings would miss that the project is already open.
    open(QDir(dir.path()).filePath("./A.znproj"), &result);
    ASSERT_TRUE(result.called);
    EXPECT_EQ(result.document, first);
    EXPECT_TRUE(result.alreadyOpen);
    EXPECT_FALSE(result.error.has_value());
    EXPECT_TRUE(documentLog().isEmpty());
    EXPECT_TRUE(alerts->requests().empty());
}

// Opening B while A is open and edited: the review's answer decides.
struct ReviewCase {
    const char* what;
    bool untitled; // A was never saved
    int answer; // 0 Save, 1 Don't Save, 2 Cancel
    const char* savePanel; // the save panel's answer for an untitled A ("" cancels)
    QStringList expectedLog; // after the review
    QStringList openAfter; // documents at the end
    bool bOpened;
};

class ReviewOnOpen : public DocumentControllerTest, public ::testing::WithParamInterface<ReviewCase> { };

TEST_P(ReviewOnOpen, OneProjectAtATime)
{
    const ReviewCase& c = GetParam();
    if (c.untitled)
        controller->newDocument();
    else
        open(project("A.znproj"));
    FakeDocument* a = current();
    ASSERT_NE(a, nullptr);
    // Without the edited mark A would close at once and no question would be asked.
    a->edited = true;
    // Name and title are copied now, because closing A may destroy the document before they are
    // compared.
    const QString aName = a->name;
    const QString aTitle = a->displayName();
    const QString b = project("B.znproj");
    documentLog().clear();
    alerts->enqueue(c.answer);
    // A null savePanel queues nothing, for the cases where no save panel is expected. An empty one
    // queues an empty path, which the dialog takes as a cancel.
    if (c.savePanel)
        dialogs->enqueueSave(QString::fromLatin1(c.savePanel).isEmpty() ? QString() : dir.filePath(c.savePanel));
    OpenResult result;
    open(b, &result);
    // The handler runs after a cancel too, so the wait is for the call and not for a document.
    ASSERT_TRUE(runUntil([&] { return result.called; }));
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_TRUE(alerts->requests()[0].title.contains(QStringLiteral("“%1”").arg(aTitle)));
    EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{"Save", "Don't Save", "Cancel"}));
    // An untitled document gets its name only at run time, so the table writes {A} and the real
    // name is put in here. With the name A.znproj, the entry save {A} A.znproj becomes save
    // A.znproj A.znproj.
    QStringList expectedLog;
    for (const QString& line : c.expectedLog)
        expectedLog << QString(line).replace("{A}", aName);
    QStringList openAfter;
    for (const QString& name : c.openAfter)
        openAfter << QString(name).replace("{A}", aName);
    EXPECT_EQ(names(), openAfter);
    EXPECT_EQ(result.document != nullptr, c.bOpened);
    EXPECT_FALSE(result.error.has_value());
    // Only the beginning of the log is compared, since opening B may add entries of its own.
    EXPECT_EQ(documentLog().mid(0, expectedLog.size()), expectedLog);
    EXPECT_FALSE(controller->hasPendingOpenRequest());
}

// The answer is the index of the button, so 0 saves, 1 closes without saving and 2 cancels. For an
// untitled A, answer 0 leads on to the save panel: with Saved.znproj it is saved there and closed,
// while an empty path leaves A open and B unopened. Tests are named Case0 to Case4 from the index,
// because GoogleTest does not accept the blanks and punctuation of the descriptions in a test
// name.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReviewOnOpen,
    ::testing::Values(
        ReviewCase{"cancel keeps A and ends the request empty-handed", false, 2, nullptr, {}, {"{A}"}, false},
        ReviewCase{"don't save closes A unsaved, then opens B", false, 1, nullptr, {"close {A}"}, {"B.znproj"}, true},
        ReviewCase{"save writes A in place, then opens B",
                   false,
                   0,
                   nullptr,
                   {"save {A} A.znproj", "close {A}"},
                   {"B.znproj"},
                   true},
        ReviewCase{"an untitled A is saved through the save panel",
                   true,
                   0,
                   "Saved.znproj",
                   {"save {A} Saved.znproj", "close {A}"},
                   {"B.znproj"},
                   true},
        ReviewCase{"cancelling that save panel cancels the close", true, 0, "", {}, {"{A}"}, false}),
    [](const auto& testCase) { return "Case" + std::to_string(testCase.index); });

TEST_F(DocumentControllerTest, TheSecondProjectOpensOnlyAfterTheDelay)
{
    using namespace std::chrono_literals;
    // Time stands still unless the test moves this clock, so the delay can be checked to the
    // millisecond however slow the machine is.
    ManualClock clock;
    ScopedClock useClock(clock);
    controller->setTiming({0.3, 0.01});
    open(project("A.znproj"));
    OpenResult result;
    open(project("B.znproj"), &result);
    EXPECT_TRUE(controller->documents().empty()); // A closed at once: nothing to review
    // The timer must exist before the clock is moved. A step made earlier would not count towards
    // its 300 ms, and B would not open when expected.
    ASSERT_TRUE(runUntil([&] { return clock.pendingTimers() == 1; }));
    // At 299 of 300 ms nothing may have happened, even after the events are handled. The last
    // millisecond makes the timer due.
    clock.advance(299ms);
    drainEvents();
    EXPECT_FALSE(result.called);
    clock.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return result.called; }));
    EXPECT_EQ(names(), QStringList{"B.znproj"});
}

TEST_F(DocumentControllerTest, NewProjectClosesTheOpenOneFirst)
{
    open(project("A.znproj"));
    current()->edited = true;
    // The signal is recorded for both attempts. Each switches the commands off and on again,
    // whether it was cancelled or carried out, which gives false, true, false, true.
    std::vector<bool> enabledStates;
    QObject::connect(controller.get(), &ZNDocumentController::newFileOpenFileMenuEnabledChanged,
                     [&](bool enabled) { enabledStates.push_back(enabled); });

    alerts->enqueue(2); // Cancel
    controller->newDocument();
    EXPECT_FALSE(controller->newFileOpenFileMenuEnabled());
    // The cancelled review has to give the commands back, or the user could not start another
    // attempt.
    ASSERT_TRUE(runUntil([&] { return controller->newFileOpenFileMenuEnabled(); }));
    EXPECT_EQ(names(), QStringList{"A.znproj"});

    alerts->enqueue(1); // Don't Save
    controller->newDocument();
    // The number alone proves nothing, since A also makes one document. The name shows that A has
    // gone and the new project has taken its place.
    ASSERT_TRUE(runUntil([&] { return names().size() == 1 && names()[0].startsWith("untitled"); }));
    EXPECT_TRUE(controller->newFileOpenFileMenuEnabled());
    EXPECT_EQ(enabledStates, (std::vector<bool>{false, true, false, true}));
}

TEST_F(DocumentControllerTest, NoSecondProjectDuringAMigration)
{
    open(project("A.znproj"));
    // The mark alone blocks a second project. A is not edited, so without it A would close and B
    // would open.
    current()->setJustMigratedfromZarnel1Project(true);
    OpenResult result;
    open(project("B.znproj"), &result);
    // The refusal is given during the call itself, with no event loop in between. It hands back no
    // document, yet alreadyOpen is true.
    ASSERT_TRUE(result.called);
    EXPECT_EQ(result.document, nullptr);
    EXPECT_TRUE(result.alreadyOpen);
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, "Cannot open project");
    EXPECT_TRUE(alerts->requests()[0].message.contains("'B.znproj'"));
    EXPECT_EQ(names(), QStringList{"A.znproj"});
}

// A failed open is told twice, to the handler as an error and to the user as an alert, and the
// file is not added to the recent projects.
TEST_F(DocumentControllerTest, AFileThatIsNoProjectIsReported)
{
    const QString path = dir.filePath("broken.znproj");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("garbage");
    file.close();
    OpenResult result;
    open(path, &result);
    ASSERT_TRUE(result.called);
    EXPECT_EQ(result.document, nullptr);
    ASSERT_TRUE(result.error.has_value());
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_TRUE(alerts->requests()[0].title.contains("broken.znproj"));
    EXPECT_TRUE(controller->recentDocumentURLs().isEmpty());
}

// The file is closed and its bytes written out when the QFile goes out of scope, so the caller can
// open the path straight away. A failed ASSERT leaves only this helper, not the test that called
// it.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

const QByteArray kXmlStore =
    "<?xml version=\"1.0\"?>\n<zarnel-object-graph version=\"1\"><!-- FAKE --></zarnel-object-graph>\n";

TEST_F(DocumentControllerTest, RoutingByTypeAndContent)
{
    struct Case {
        const char* name;
        QByteArray content;
        bool firstGeneration; // what the first-generation recogniser answers
        ZNOpenRoad road;
    };
    // Contents with a zero byte are given with their length, because a plain literal would end at
    // the first zero. SQLite format 3 has 15 characters, and the zero and the five characters
    // after it make 21. In show.csv the same header stands before rows that would otherwise pass
    // for a table, and the header wins.
    const Case cases[] = {
        {"xml.znproj", kXmlStore, false, ZNOpenRoad::RecoveryCopy},
        {"xml.znprojb", kXmlStore, false, ZNOpenRoad::RecoveryCopy},
        // Not a project extension: no recovery; two lines read as a one-column table.
        {"xml.xml", kXmlStore, false, ZNOpenRoad::ScriptImport},
        {"store.znproj", QByteArray("SQLite format 3\0 FAKE", 21), false, ZNOpenRoad::NormalOpen},
        // The content decides: a project store opens as a project under any name.
        {"demo", QByteArray("SQLite format 3\0 FAKE", 21), false, ZNOpenRoad::NormalOpen},
        {"show.csv", QByteArray("SQLite format 3\0 a,b\n1,2\n3,4\n", 29), false, ZNOpenRoad::NormalOpen},
        {"binary", QByteArray("\x89ZNGRAPH\0\0 FAKE", 15), false, ZNOpenRoad::NormalOpen},
        {"damaged", kXmlStore, false, ZNOpenRoad::RecoveryCopy},
        {"Show-autoexport.json", "{\n  \"characters\": [],\n  \"project\": {}\n}", false,
         ZNOpenRoad::ProjectDataImport},
        {"bare.JSON", " {\"project\": {\"name\": \"P\"}}", false, ZNOpenRoad::ProjectDataImport},
        {"other.json", "{\"name\": \"P\", \"project\": 1}", false, ZNOpenRoad::NormalOpen},
        {"data.txt", "{\"project\": {}}", false, ZNOpenRoad::NormalOpen}, // only under its own extension
        {"old.znproj", "FAKE old", true, ZNOpenRoad::FirstGenerationMigration},
        {"old.znprojb", "FAKE old", true, ZNOpenRoad::NormalOpen}, // migration is for .znproj only
        {"script.txt", "%!Zarnel/1.0\nscene\n", false, ZNOpenRoad::ScriptImport},
        {"script.znproj", "%!Zarnel/1.0\nscene\n", false, ZNOpenRoad::NormalOpen}, // not sniffed
        {"table.csv", "a,b,c\n1,2,3\n4,5,6\n", false, ZNOpenRoad::ScriptImport},
        {"cues.TSV", "anything", false, ZNOpenRoad::ScriptImport},
        {"note.txt", "just one line", false, ZNOpenRoad::NormalOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        write(path, c.content);
        ZNFileSniffers sniffers = defaultFileSniffers();
        // The other sniffers stay the real ones and look at the written file. Only this one is
        // replaced, so that a row can claim to be a first-generation project without holding real
        // data of that kind.
        sniffers.isZarnel1Project = [&](const QString&) { return c.firstGeneration; };
        EXPECT_EQ(routeForOpenedFile(path, sniffers), c.road);
    }
}

TEST_F(DocumentControllerTest, RecoveryCopyIsMadeBeforeTheAlertAndOpenedOnRecover)
{
    const QString path = dir.filePath("damaged.znproj");
    write(path, kXmlStore);
    // The copy stands beside the damaged file under the same name, with an x added to the
    // extension.
    const QString copy = dir.filePath("damaged.znprojx");

    alerts->enqueue(1); // Open: the file as it is; the copy stays
    OpenResult result;
    open(path, &result);
    // The check comes before the event loop is turned, so the copy has to be made during the call
    // and not after the user's answer.
    EXPECT_TRUE(QFile::exists(copy));
    ASSERT_TRUE(runUntil([&] { return result.called; }));
    ASSERT_NE(result.document, nullptr);
    EXPECT_EQ(result.document->filePath(), path);
    EXPECT_FALSE(result.error.has_value());
    EXPECT_TRUE(QFile::exists(copy));
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, "File format error");
    EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{"Recover", "Open"}));
    // The damaged file is still open as a project. Without this close, the next open would be
    // answered with that document and would not get as far as the recovery question.
    controller->closeAllDocumentsWithReview({});

    // With a copy already there, Recover replaces it with the file as it is now, and opens it.
    write(path, kXmlStore + "<!-- newer -->");
    alerts->enqueue(0);
    // Emptied so that called can turn true only through the second open and not be left over from
    // the first.
    result = {};
    open(path, &result);
    ASSERT_TRUE(runUntil([&] { return result.called; }));
    ASSERT_NE(result.document, nullptr);
    // After Recover the open project is the copy and no longer the damaged file, so later saves go
    // to the copy.
    EXPECT_EQ(QFileInfo(result.document->filePath()).fileName(), "damaged.znprojx");
    QFile recovered(copy);
    ASSERT_TRUE(recovered.open(QIODevice::ReadOnly));
    // The word stands only in the second version of the damaged file, so finding it proves that
    // the old copy was replaced and not used again.
    EXPECT_TRUE(recovered.readAll().contains("newer"));
}

TEST_F(DocumentControllerTest, ScriptFilesBecomeNewProjectsThatImportThem)
{
    const QString csv = dir.filePath("cues.csv");
    write(csv, "name,text,start\nA,hello,1\nB,bye,2\n");
    OpenResult result;
    open(csv, &result);
    ASSERT_TRUE(result.called);
    ASSERT_NE(result.document, nullptr);
    // The flag is true although the document was only just made, so a handler must not read it as
    // a sign that this file was open before.
    EXPECT_TRUE(result.alreadyOpen);
    EXPECT_EQ(result.document->urlToImport(), csv);
    // The new project has no path of its own. The script is only its import source, and a save has
    // to ask for a place instead of writing over the csv.
    EXPECT_TRUE(result.document->filePath().isEmpty());
}

// Until documents can import scripts, a script file makes no empty project that would look
// as if the file had been read and held nothing.
TEST_F(DocumentControllerTest, ScriptFilesAreRefusedWhileScriptsCannotBeImported)
{
    factory->importsScripts = false;
    const QString csv = dir.filePath("cues.csv");
    write(csv, "name,text,start\nA,hello,1\nB,bye,2\n");
    OpenResult result;
    open(csv, &result);
    ASSERT_TRUE(result.called);
    EXPECT_EQ(result.document, nullptr);
    EXPECT_TRUE(controller->documents().empty());
    // The factory was never asked for a document. The refusal comes before one is made, not by
    // making an empty project and closing it again.
    EXPECT_EQ(factory->made, 0);
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, "“cues.csv” is not a Zarnel project.");
    EXPECT_TRUE(alerts->requests()[0].message.contains("cannot import scripts"));
}

TEST_F(DocumentControllerTest, FirstGenerationProjectsAreMigratedIntoANewBinaryProject)
{
    ZNFileSniffers sniffers = defaultFileSniffers();
    // The file on disk is an ordinary fake project, so the recogniser is made to say yes. It has
    // to be handed to the controller before the open, which is when the file is judged.
    sniffers.isZarnel1Project = [](const QString&) { return true; };
    controller->setFileSniffers(sniffers);
    const QString old = project("Old Show.znproj");
    alerts->enqueue(0); // Migrate
    OpenResult result;
    open(old, &result);
    ASSERT_TRUE(runUntil([&] { return result.called; }));
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, "Migration Required");
    EXPECT_EQ(alerts->requests()[0].message,
              "The project \"Old Show.znproj\" seems to be from the previous version of Zarnel.\n"
              "The project should be migrated first. Do you want to migrate it?");
    ASSERT_NE(result.document, nullptr);
    EXPECT_TRUE(result.alreadyOpen);
    EXPECT_TRUE(result.document->justMigratedfromZarnel1Project());
    // The new project only notes the old file as its source and is told to start the migration.
    // Doing the migration is the document's work, not the controller's.
    EXPECT_TRUE(result.document->shouldStartMigrationProcessFromZN1Project());
    EXPECT_EQ(result.document->migrationSourceZN1ProjectURL(), old);
    // The factory recorded a single request for an untitled document, of the binary type, although
    // the old file has the extension .znproj.
    EXPECT_EQ(factory->untitledTypes, QStringList{kZNBinaryProjectTypeName});
}

TEST_F(DocumentControllerTest, ReopenWaitsForTheCloseAndDropsAnEarlierPendingOpen)
{
    open(project("A.znproj"));
    current()->edited = true;
    const QString c = project("C.znproj");
    alerts->enqueue(1); // Don't Save, for the close of the open request
    OpenResult pending;
    open(project("B.znproj"), &pending);
    // The open of B has begun but waits for A to close, since the event loop has not been turned.
    // The reopen comes in between and takes its place, so C and not B follows A.
    controller->scheduleReopenDocumentAtPath(c);
    EXPECT_TRUE(current()->isPendingForceCloseDueToAutoSaveRefresh());
    ASSERT_TRUE(runUntil([&] { return names() == QStringList{"C.znproj"}; }));
    // A few more turns of the event loop give a B that was merely late the chance to appear and
    // fail the test.
    drainEvents(5);
    EXPECT_EQ(names(), QStringList{"C.znproj"});
    // The final list would not show a B that opened briefly and was closed again, but the log
    // would.
    EXPECT_FALSE(documentLog().contains("show B.znproj"));
    EXPECT_TRUE(controller->reopenFilePath().isEmpty());
}

TEST_F(DocumentControllerTest, ReopenKeepsWaitingWhileTheUserKeepsTheProjectOpen)
{
    open(project("A.znproj"));
    FakeDocument* a = current();
    a->edited = true;
    alerts->enqueue(2); // Cancel the review of the reopen's close
    // Cancelling the review keeps A open but does not give up the reopen, which goes on waiting
    // for A to close.
    controller->scheduleReopenDocumentAtPath(project("A2.znproj"));
    ASSERT_TRUE(runUntil([&] { return alerts->requests().size() == 1; }));
    // A2 must not open while A is still there, so the loop gets time in which a wrong opening
    // would show.
    drainEvents(10);
    EXPECT_EQ(names(), QStringList{"A.znproj"});
    // With the mark removed the close needs no answer, and none is queued. The waiting reopen then
    // brings up A2 without being asked again.
    a->edited = false;
    controller->closeDocumentWithReview(a, {});
    ASSERT_TRUE(runUntil([&] { return names() == QStringList{"A2.znproj"}; }));
}

// A line's text still being typed when the user saves or closes is in the project first: the
// edit in progress ends before the save, and before the close asks whether to save.
TEST_F(DocumentControllerTest, AnEditInProgressEndsBeforeSavingOrClosing)
{
    FakeDocument* a = open(project("A.znproj"));
    ASSERT_NE(a, nullptr);
    QWidget* window = a->mainWindow();
    // The window is the field's parent and deletes it, so the test does not.
    auto* field = new QLineEdit(window);
    // Qt sends editingFinished when the field loses focus or Return is pressed. The handler stands
    // in for a line's text being taken into the project and marks the project as edited.
    QObject::connect(field, &QLineEdit::editingFinished, [a] {
        documentLog() << QStringLiteral("edit ended");
        a->edited = true;
    });
    window->show();
    window->activateWindow();
    // A field can take the keyboard focus only in an active window. Without it there would be no
    // edit in progress to end.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto type = [&] {
        field->setFocus();
        ASSERT_TRUE(runUntil([&] { return field->hasFocus(); }));
        QTest::keyClicks(field, QStringLiteral("typed"));
        // Cleared after the typing, so that an entry found later comes from the save or close and
        // not from setting up the edit.
        documentLog().clear();
    };

    type();
    controller->saveDocument(a, {});
    drainEvents();
    // Checked with ASSERT because the next lines read the first two entries, which must not be
    // done on a shorter list.
    ASSERT_GE(documentLog().size(), 2);
    EXPECT_EQ(documentLog().first(), QStringLiteral("edit ended"));
    EXPECT_EQ(documentLog().at(1), QStringLiteral("save A.znproj A.znproj"));

    type();
    alerts->enqueue(2); // Cancel
    // The close has to end the edit before it looks at the edited mark. The handler above then
    // sets the mark and the question is asked. The queued Cancel keeps A open.
    controller->closeDocumentWithReview(a, {});
    drainEvents();
    EXPECT_EQ(alerts->requests().size(), 1u) << "the ended edit leaves the project to be saved";
    EXPECT_EQ(names(), QStringList{"A.znproj"});
}

TEST_F(DocumentControllerTest, DownloadedCloudProjectGoesThroughAPrivateFileRemovedAfterImport)
{
    LogCapture log;
    QVariantMap project{{"cloudUuid", "3f2a-91bc"}, {"remoteVersion", 7}, {"name", "Show"}};
    // The project goes into a file first, and the new document is told to import that file, in the
    // same way as an exported project.
    controller->newDocumentFromDictionary({{"project", project}, {"scenes", QVariantList{}}});
    FakeDocument* document = current();
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->syncronising());
    EXPECT_TRUE(document->shouldStartImportProcessFromCloud());
    EXPECT_EQ(document->initialCloudProjectDictionary(), project);
    EXPECT_TRUE(document->needsToImportExportedProject());
    const QString path = document->urlToImport();
    const QFileInfo info(path);
    EXPECT_EQ(info.absolutePath(), QFileInfo(AppPaths::privateTemporary()).absoluteFilePath());
    // The name is built from the cloud id and the remote version, here 3f2a-91bc and 7, followed
    // by a further part that the test leaves open.
    EXPECT_TRUE(info.fileName().startsWith("3f2a-91bc_7_"));
    // The downloaded project may be read and written by its owner only, so the group and other
    // bits must all be off.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).toVariant().toMap().value("project").toMap().value("name"),
              "Show");
    // Closed before the import ends, because on some platforms a file cannot be removed while it
    // is open.
    file.close();
    drainEvents();
    EXPECT_FALSE(controller->newFileOpenFileMenuEnabled()) << "the download has ended, its import has not";

    // The document's import has ended.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNEnableNewFileOpenFileMenuNotification), document);
    // The notification names the document as its sender and is handled within the post. File and
    // menu are checked straight after it, with no turn of the event loop.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(controller->newFileOpenFileMenuEnabled());
}

TEST_F(DocumentControllerTest, CloudIdsThatCouldNameAnotherFileAreRefused)
{
    const QStringList before = QDir(AppPaths::privateTemporary()).entryList(QDir::Files);
    // Both the id and the version become part of a file name, so both are tried. The first id
    // would climb out of the folder, and the version 1/2 holds a path separator. A blank inside
    // the id, an empty id and a missing one are refused as well.
    for (const QVariantMap& project :
         {QVariantMap{{"cloudUuid", "../../home/x"}, {"remoteVersion", 1}},
          QVariantMap{{"cloudUuid", "abc"}, {"remoteVersion", "1/2"}},
          QVariantMap{{"cloudUuid", "a b"}, {"remoteVersion", 1}}, QVariantMap{{"cloudUuid", ""}, {"remoteVersion", 1}},
          QVariantMap{{"remoteVersion", 1}}}) {
        SCOPED_TRACE(project.value("cloudUuid").toString().toStdString());
        // The alerts of earlier rounds stay in the list, so each round counts from where the last
        // one ended.
        const std::size_t shown = alerts->requests().size();
        int noneLeft = 0;
        // The counter belongs to one round of the loop, so the connection is cut again straight
        // after the call. A later signal would otherwise write to a variable that is gone.
        const QMetaObject::Connection counting =
            QObject::connect(controller.get(), &ZNDocumentController::noDocumentLeft, [&noneLeft] { ++noneLeft; });
        controller->newDocumentFromDictionary({{"project", project}});
        QObject::disconnect(counting);
        // Nothing is opened (no empty project left behind), the user is told why and the
        // application goes back to what it shows without a project.
        EXPECT_EQ(current(), nullptr);
        EXPECT_TRUE(names().isEmpty());
        ASSERT_EQ(alerts->requests().size(), shown + 1);
        EXPECT_EQ(alerts->requests().back().title, QStringLiteral("The project from the cloud could not be opened."));
        EXPECT_EQ(noneLeft, 1);
        EXPECT_TRUE(controller->newFileOpenFileMenuEnabled());
    }
    // The folder is shared with the test processes running beside this one (another cloud
    // project's import file may come and go meanwhile): only what these ids could name counts.
    QStringList made = QDir(AppPaths::privateTemporary()).entryList(QDir::Files);
    // A name stays in the list only if it is new and begins as a refused id would make it begin:
    // abc and a b as they stand, an underscore from an empty or missing id, a dot from
    // ../../home/x, and x_ from the last part of that path.
    made.removeIf([&](const QString& name) {
        return before.contains(name) ||
               !(name.startsWith(QLatin1String("abc")) || name.startsWith(QLatin1String("a b")) ||
                 name.startsWith(u'_') || name.startsWith(u'.') || name.startsWith(QLatin1String("x_")));
    });
    EXPECT_EQ(made, QStringList());
}

TEST_F(DocumentControllerTest, NewAndOpenFollowSheetsAndLongOperations)
{
    using C = ZNDocumentController::Command;
    auto states = [&] {
        return std::vector<bool>{
            controller->isCommandEnabled(C::NewDocument), controller->isCommandEnabled(C::OpenDocument),
            controller->isCommandEnabled(C::OpenRecentDocument), controller->isCommandEnabled(C::ClearRecentDocuments)};
    };
    EXPECT_EQ(states(), std::vector<bool>(4, true));
    int sender = 0;
    // The address of a local variable serves as sender, so disabling and enabling come from the
    // same one. All four commands follow the notifications, the recent project commands included.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDisableNewFileOpenFileMenuNotification), &sender);
    EXPECT_EQ(states(), std::vector<bool>(4, false));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNEnableNewFileOpenFileMenuNotification), &sender);
    EXPECT_EQ(states(), std::vector<bool>(4, true));
    EXPECT_FALSE(controller->isCommandEnabled(C::ImportProjectFromCloud)); // nobody is logged in

    // An empty list is the panel's answer when the user cancels. The command has to come back
    // after that too.
    dialogs->enqueueOpen({});
    controller->openDocument();
    EXPECT_FALSE(controller->isCommandEnabled(C::OpenDocument)); // while the open panel is up
    ASSERT_TRUE(runUntil([&] { return controller->isCommandEnabled(C::OpenDocument); }));
}

TEST_F(DocumentControllerTest, RecentProjectsNewestFirstWithoutRepeats)
{
    int cleared = 0;
    ScopedObserver observer(
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kZNClearRecentDocumentNotification),
                                                        controller.get(), [&](const Notification&) { ++cleared; }));
    // Twelve different projects are noted, p0 to p11, and then p5 a second time. The repeat moves
    // p5 to the front and does not add it again, so the list begins p5, p11 and is cut off at the
    // maximum.
    for (int i = 0; i < 12; ++i)
        controller->noteNewRecentDocumentURL(dir.filePath(QStringLiteral("p%1.znproj").arg(i)));
    controller->noteNewRecentDocumentURL(dir.filePath("p5.znproj"));
    const QStringList recent = controller->recentDocumentURLs();
    ASSERT_EQ(recent.size(), ZNDocumentController::kMaximumRecentDocumentCount);
    EXPECT_EQ(QFileInfo(recent[0]).fileName(), "p5.znproj");
    EXPECT_EQ(QFileInfo(recent[1]).fileName(), "p11.znproj");
    EXPECT_EQ(recent.count(dir.filePath("p5.znproj")), 1);
    controller->clearRecentDocuments();
    EXPECT_TRUE(controller->recentDocumentURLs().isEmpty());
    // The notification for a cleared list is posted once, and not for any of the thirteen
    // additions before it.
    EXPECT_EQ(cleared, 1);
}

TEST_F(DocumentControllerTest, ProjectDataImportOpensANewProjectThatImportsTheFile)
{
    open(project("A.znproj"));
    const QString json = dir.filePath("export.json");
    // The file holds only an empty object. The import is chosen by the command that the user gave,
    // not by what the file contains.
    write(json, "{}");
    dialogs->enqueueOpen({json});
    controller->importProjectDataFromOoona();
    // A has no changes and closes without a question, so the scripted open panel is the only
    // answer needed.
    ASSERT_TRUE(runUntil([&] { return names().size() == 1 && names()[0].startsWith("untitled"); }));
    FakeDocument* document = current();
    EXPECT_TRUE(document->needsToImportExportedProject());
    EXPECT_EQ(document->urlToImport(), json);
    // This mark tells the document which command its import came from, beside the general one that
    // it has a file to import.
    EXPECT_TRUE(document->importFromOoona());
    ASSERT_EQ(dialogs->openRequests().size(), 1u);
    EXPECT_EQ(dialogs->openRequests()[0].nameFilters.join(' ').contains("*.json"), true);
    EXPECT_FALSE(controller->newFileOpenFileMenuEnabled()); // until the document's import ends
    // The end of the import is announced with the document as sender, and only then are New and
    // Open given back.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNEnableNewFileOpenFileMenuNotification), document);
    EXPECT_TRUE(controller->newFileOpenFileMenuEnabled());
}

} // namespace
} // namespace zn::test
