/*
 * Saving, reopening and duplicating a project document are run here against real files in a
 * temporary folder. Scripted dialogs and alerts answer in place of a user, and a completion fills
 * an Outcome that the test waits for or checks at once. Hooks set on the store record the requests
 * to reopen, to export and to store the interface state. Answers have to be queued before the call
 * that asks for them. Many tests then read the written file with a second store, so that what is
 * on disk is judged and not what is in memory.
 */
#include "Document/ZNDocumentStore.h"

#include "Support/FixtureProject.h"
#include "Models/ZNProject.h"
#include "Models/ZNUndoManager.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"
#include "QtPrinters.h"
#include "Support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

using Op = ZNDocumentStore::SaveOperation;

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a completion reported. The called flag is separate from ok, so that a save still under way
// is not taken for one that failed.
struct Outcome {
    bool called = false;
    bool ok = false;
    ZNError error;
};

class DocumentStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        alerts = installScriptedAlerts();
        dialogs = installScriptedDialogs();
        // Tests start with the question about the binary format switched on and the JSON export
        // off; those that need it otherwise change it themselves.
        defaults.setBool(QStringLiteral("zn_show_ZNProjb_warning"), true);
        defaults.setBool(QStringLiteral("zn_export_json_when_save"), false);
        ZNDocumentStore::Hooks hooks;
        hooks.scheduleReopenDocumentAtPath = [this](const QString& p) { reopened << p; };
        hooks.exportProjectData = [this](const QString& p) { exported << p; };
        hooks.storeInterfaceState = [this] { ++interfaceStateStores; };
        store.setHooks(hooks);
        // The store begins with a filled project that has no file yet, so its first saveDocument()
        // asks for a path.
        buildFixtureProject(*store.managedObjectContext());
    }
    void TearDown() override
    {
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
        FileDialogService::setInstance(std::make_unique<ScriptedFileDialogService>());
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    ZNDocumentStore::Completion record(Outcome& o)
    {
        // The completion holds a reference to the Outcome, which must therefore outlive the save.
        // Tests wait for the call before the Outcome goes out of scope.
        return [&o](bool ok, const ZNError& e) { o = {true, ok, e}; };
    }
    void waitFor(Outcome& o)
    {
        // A failed ASSERT leaves only this helper, as GoogleTest returns from the current function
        // alone. The calling test carries on and should check the outcome itself.
        ASSERT_TRUE(runUntil([&] { return o.called; }));
    }
    void saveAt(const QString& p)
    {
        dialogs->enqueueSave(p);
        Outcome o;
        store.saveDocument(record(o));
        waitFor(o);
        ASSERT_TRUE(o.ok) << o.error.message.toStdString();
        // The completion may come before the store has left its saving state, so that is waited
        // for as well. A save started too early would be treated as one asked during another.
        ASSERT_TRUE(runUntil([&] { return !store.isSaving(); }));
    }

    QTemporaryDir dir;
    // The settings file lies in the same temporary folder, so a listing of that folder includes
    // defaults.ini. The folder has to be declared first because its path is used here.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    ZNDocumentStore store{&defaults};
    QStringList reopened, exported;
    int interfaceStateStores = 0;
};

TEST_F(DocumentStore, ClassifiesEachWrite)
{
    struct Case {
        const char* what;
        bool duplicated;
        const char* original;
        const char* destination;
        Op op;
        int kind;
        bool duplicatedAfter;
    };
    // The expected kind is 1 only for a titled project saved as another file, 3 for a document
    // flagged as a duplicate whatever the operation, and 0 otherwise. The row with
    // /p/../p/a.znproj shows that paths are compared by the file they name, not as text: compared
    // as text it would give 1.
    const Case cases[] = {
        {"first save of an untitled project", false, "", "/p/a.znproj", Op::Save, 0, false},
        {"save in place", false, "/p/a.znproj", "/p/a.znproj", Op::Save, 0, false},
        {"the same file written differently", false, "/p/a.znproj", "/p/../p/a.znproj", Op::SaveAs, 0, false},
        {"save as of a titled project", false, "/p/a.znproj", "/p/b.znproj", Op::SaveAs, 1, false},
        {"autosave into the autosaved-information folder", false, "/p/a.znproj", "/auto/a.znproj",
         Op::AutosaveElsewhere, 0, true},
        {"autosave elsewhere", false, "/p/a.znproj", "/other/a.znproj", Op::AutosaveElsewhere, 0, false},
        {"a save to another place", false, "/p/a.znproj", "/p/b.znproj", Op::Save, 0, false},
        {"a duplicate's write", true, "", "/p/b.znproj", Op::Save, 3, true},
        {"a duplicate's save as", true, "/p/a.znproj", "/p/b.znproj", Op::SaveAs, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each row, since the call can change the duplicate flag: the autosave
        // into /auto turns it on, and that would spill over into the next rows.
        ZNDocumentStore s(&defaults);
        s.setAutosavedInformationPath(QStringLiteral("/auto"));
        s.setDuplicatedDocument(c.duplicated);
        EXPECT_EQ(s.saveOperationWithOriginalURL(QString::fromUtf8(c.original), QString::fromUtf8(c.destination), c.op),
                  c.kind);
        EXPECT_EQ(s.isDuplicatedDocument(), c.duplicatedAfter);
    }
}

TEST_F(DocumentStore, ReopensWhatItSavedInBothFormats)
{
    const std::string before = dumpGraph(*store.managedObjectContext());
    // With the question off, the .znprojb file is written without an alert to answer.
    defaults.setBool(QStringLiteral("zn_show_ZNProjb_warning"), false);
    for (const char* name : {"Spot 12.znproj", "Spot 12.znprojb"}) {
        SCOPED_TRACE(name);
        Outcome o;
        store.writeSafelyToURL(path(name), ZNDocumentStore::typeNameForPath(path(name)), Op::SaveTo, record(o));
        // Checked without waiting, so the completion must have run before writeSafelyToURL()
        // returned.
        ASSERT_TRUE(o.ok) << o.error.message.toStdString();
        ZNDocumentStore reopenedStore(&defaults);
        ZNError error;
        ASSERT_TRUE(reopenedStore.readFromURL(path(name), &error)) << error.message.toStdString();
        EXPECT_EQ(dumpGraph(*reopenedStore.managedObjectContext()), before);
        EXPECT_EQ(reopenedStore.fileURL(), path(name));
        EXPECT_EQ(reopenedStore.fileType(), ZNDocumentStore::typeNameForPath(path(name)));
        EXPECT_FALSE(reopenedStore.isDocumentEdited());
        // The waveform samples load lazily from the SQLite store; they must have come along.
        EXPECT_NE(dumpGraph(*reopenedStore.managedObjectContext()).find("waveFormData=00107f80f0"), std::string::npos);
    }
    EXPECT_TRUE(store.fileURL().isEmpty()) << "a copy leaves the document untitled";
}

TEST_F(DocumentStore, RefusesAnUnreadableFileWithAnError)
{
    QFile f(path("broken.znproj"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the text holds a zero byte at which a plain string write would
    // stop: 15 characters, the zero and 17 more make 33. The first 16 are the full SQLite
    // signature, so the file gets past a look at its header and fails only as a database.
    f.write("SQLite format 3\0 but nothing more", 33);
    f.close();
    ZNDocumentStore s(&defaults);
    ZNError error;
    EXPECT_FALSE(s.readFromURL(path("broken.znproj"), &error));
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_FALSE(s.readFromURL(path("missing.znproj"), &error));
}

TEST_F(DocumentStore, AsksBeforeWritingTheBinaryFormat)
{
    struct Case {
        const char* what;
        int button; // 0 Proceed, 1 Abort
        bool suppress;
        QByteArray header; // what the file then begins with
    };
    // The order matters. The suppression row switches the question off for good, so it has to be
    // last: a row after it would get no alert and fail the check for exactly one request.
    const Case cases[] = {
        {"proceed writes the binary store", 0, false, QByteArray("\x89ZNGRAPH")},
        {"abort writes SQLite to the same file", 1, false, QByteArray("SQLite format 3")},
        {"the suppression box silences later saves", 0, true, QByteArray("\x89ZNGRAPH")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts->clear();
        alerts->enqueue(AlertResponse{c.button, c.suppress});
        Outcome o;
        store.writeSafelyToURL(path("Spot.znprojb"), QString::fromLatin1(ZNDocumentStore::kBinaryTypeName), Op::SaveTo,
                               record(o));
        waitFor(o);
        EXPECT_TRUE(o.ok);
        ASSERT_EQ(alerts->requests().size(), 1u);
        const AlertRequest& r = alerts->requests().front();
        EXPECT_EQ(r.title, QStringLiteral("Zarnel project 3.0 format"));
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("Zarnel project 3.0 (.znprojb) is a new format")));
        EXPECT_TRUE(r.message.endsWith(QStringLiteral("Zarnel 6.1 and above.\n\nWould you like to proceed?")));
        EXPECT_EQ(r.buttons, (QStringList{QStringLiteral("Proceed"), QStringLiteral("Abort")}));
        EXPECT_TRUE(r.showsSuppressionButton);
        // The name ends in .znprojb in all rows, yet after Abort the content is SQLite. The header
        // thus tells which answer was followed, and reading the file back has to go by it.
        EXPECT_TRUE(readAll(path("Spot.znprojb")).startsWith(c.header));
        ZNDocumentStore reread(&defaults);
        ZNError error;
        EXPECT_TRUE(reread.readFromURL(path("Spot.znprojb"), &error)) << "opened by content, not by name";
    }
    // The box ticked in the last row was stored in the defaults, so the write below must finish
    // without asking.
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("zn_show_ZNProjb_warning")));
    alerts->clear();
    Outcome o;
    store.writeSafelyToURL(path("Spot.znprojb"), QStringLiteral("znprojb"), Op::SaveTo, record(o));
    waitFor(o);
    EXPECT_TRUE(alerts->requests().empty());
}

// A Save asked while another is under way (its panel open) is done after it, with what changed
// in between; right after a save, a Save writes at once.
TEST_F(DocumentStore, ASaveAskedDuringASaveIsDoneAfterIt)
{
    struct Case {
        const char* what;
        bool titled; // the first save writes in place, else its panel is open
        const char* panel; // the first save's panel answer (untitled only); empty cancels
        bool secondSaves; // the second save writes the renamed project
    };
    const Case cases[] = {
        {"right after a save in place", true, "", true},
        {"while the first save's panel is open", false, "Spot 12.znproj", true},
        {"behind a save whose panel is cancelled", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir here;
        ZNDocumentStore s(&defaults);
        buildFixtureProject(*s.managedObjectContext());
        const QString file = here.filePath(QStringLiteral("Spot 12.znproj"));
        // A titled case needs a complete save first, which uses up its one panel answer. An
        // untitled case only queues the answer, or a null path for cancelling, and leaves the
        // panel to the first save under test.
        if (c.titled) {
            dialogs->enqueueSave(file);
            Outcome o;
            s.saveDocument(record(o));
            waitFor(o);
            ASSERT_TRUE(o.ok);
        } else {
            dialogs->enqueueSave(*c.panel ? file : QString());
        }
        Outcome first;
        s.saveDocument(record(first));
        // The rename falls between the two requests. Only if the second save really writes after
        // it can the file read back hold "Renamed".
        s.managedObjectContext()->fetch<ZNProject>().front()->setName(QStringLiteral("Renamed"));
        Outcome second;
        s.saveDocument(record(second));
        ASSERT_TRUE(runUntil([&] { return first.called && second.called; }));
        EXPECT_EQ(second.ok, c.secondSaves);
        EXPECT_EQ(dialogs->saveRequests().size(), 1u) << "one panel, never a second";
        // In the cancelled case the second save fails along with the first and opens no panel of
        // its own, so the rename stays unsaved and the document counts as edited.
        EXPECT_EQ(s.isDocumentEdited(), !c.secondSaves);
        EXPECT_FALSE(s.isSaving());
        if (c.secondSaves) {
            ZNDocumentStore reread(&defaults);
            ZNError error;
            ASSERT_TRUE(reread.readFromURL(file, &error));
            EXPECT_EQ(reread.managedObjectContext()->fetch<ZNProject>().front()->name(), QStringLiteral("Renamed"));
        }
        // A fresh service starts its list of requests at zero, which the count of one panel in the
        // next row relies on.
        dialogs = installScriptedDialogs();
    }
}

// Cancelling the panel writes nothing, so nothing would ever clear the flag later.
TEST_F(DocumentStore, ACancelledSavePanelLeavesSaveEnabled)
{
    // A null path is the scripted form of cancelling the panel.
    dialogs->enqueueSave(QString());
    Outcome o;
    store.saveDocument(record(o));
    waitFor(o);
    EXPECT_FALSE(o.ok);
    EXPECT_FALSE(store.isSaving());
    saveAt(path("Later.znproj"));
    EXPECT_TRUE(QFileInfo::exists(path("Later.znproj")));
}

// The write stops between the complete temporary file and the replacement, as a crash would.
TEST_F(DocumentStore, AnInterruptedSaveKeepsThePreviousFile)
{
    saveAt(path("Spot 12.znproj"));
    const QByteArray good = readAll(path("Spot 12.znproj"));
    store.managedObjectContext()->fetch<ZNProject>().front()->setName(QStringLiteral("Renamed"));
    // Returning false from the hook stops the save just before the finished file would take the
    // old one's place.
    store.managedObjectContext()->setBeforeReplaceHook([](const QString&) { return false; });
    Outcome o;
    store.saveDocument(record(o));
    waitFor(o);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(readAll(path("Spot 12.znproj")), good);
    // The folder should hold the project and the fixture's settings file and nothing else; a
    // leftover temporary file would show as a third name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Spot 12.znproj"), QStringLiteral("defaults.ini")}))
        << "no temporary file is left behind";
    ASSERT_TRUE(runUntil([&] { return !store.isSaving(); })) << "a failed write re-enables saving too";
    // The hook stays on the context until it is cleared, and the next save would be stopped as
    // well.
    store.managedObjectContext()->setBeforeReplaceHook({});
    saveAt(path("Spot 12.znproj"));
    ZNDocumentStore reread(&defaults);
    ZNError error;
    ASSERT_TRUE(reread.readFromURL(path("Spot 12.znproj"), &error));
    EXPECT_EQ(reread.managedObjectContext()->fetch<ZNProject>().front()->name(), QStringLiteral("Renamed"));
}

TEST_F(DocumentStore, ASaveEmptiesTheUndoStacks)
{
    saveAt(path("Spot 12.znproj"));
    store.managedObjectContext()->fetch<ZNProject>().front()->setName(QStringLiteral("Changed"));
    // The rename has to be handled by the event loop first, so that its undo step is there to be
    // emptied by the save.
    drainEvents();
    ASSERT_TRUE(store.undoManager()->canUndo());
    EXPECT_TRUE(store.isDocumentEdited());
    const int storesBefore = interfaceStateStores;
    Outcome o;
    store.saveDocument(record(o));
    // No waiting here: a save in place has called its completion by the time saveDocument()
    // returns.
    EXPECT_TRUE(o.ok);
    EXPECT_FALSE(store.undoManager()->canUndo());
    EXPECT_FALSE(store.undoManager()->canRedo());
    EXPECT_FALSE(store.isDocumentEdited());
    // The count is compared with the one taken before, because the first save may already have
    // raised it.
    EXPECT_EQ(interfaceStateStores, storesBefore + 1);
}

// The document moves to the new file as it is: no reopening, which would close its windows.
TEST_F(DocumentStore, SaveAsMovesTheDocumentWithoutReopeningIt)
{
    saveAt(path("Spot 12.znproj"));
    ASSERT_TRUE(runUntil([&] { return !store.isSaving(); }));
    // A file already at the destination is replaced, never removed before the write.
    QFile existing(path("Spot 13.znproj"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an older project");
    existing.close();
    dialogs->enqueueSave(path("Spot 13.znproj"));
    const int storesBefore = interfaceStateStores;
    Outcome o;
    store.saveDocumentAs(record(o));
    waitFor(o);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(store.fileURL(), path("Spot 13.znproj"));
    EXPECT_EQ(interfaceStateStores, storesBefore) << "Save As does not store the interface state";
    EXPECT_FALSE(store.isSaveAsOperation());
    EXPECT_TRUE(readAll(path("Spot 13.znproj")).startsWith("SQLite format 3"));
    // A reopening could still be queued at this point, so events are run before its absence is
    // taken as proof.
    drainEvents();
    EXPECT_TRUE(reopened.isEmpty());
}

// The lock that tells other copies the project is open here follows the document's file: taken
// by the first save, moved by Save As, left to the copy that had it by a second reader, and
// given up when the document lets go of it.
TEST_F(DocumentStore, TheFilesLockFollowsTheDocument)
{
    // Reads the first line of the lock file as a process number, giving 0 when there is no lock
    // file. Both stores of this test live in one process, so the number cannot tell them apart;
    // holdsFileLock() does that.
    const auto holderOf = [](const QString& file) {
        QFile lock(DocumentLock::lockFilePath(file));
        return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
    };
    const qint64 here = QCoreApplication::applicationPid();
    saveAt(path("Spot 12.znproj"));
    EXPECT_TRUE(store.holdsFileLock());
    EXPECT_EQ(holderOf(path("Spot 12.znproj")), here);

    ZNDocumentStore second(&defaults);
    ZNError error;
    // Failing to get the lock does not stop the second store from opening the file.
    ASSERT_TRUE(second.readFromURL(path("Spot 12.znproj"), &error)) << error.message.toStdString();
    EXPECT_FALSE(second.holdsFileLock()) << "the first copy keeps it";

    dialogs->enqueueSave(path("Spot 13.znproj"));
    Outcome o;
    store.saveDocumentAs(record(o));
    waitFor(o);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(holderOf(path("Spot 13.znproj")), here);
    // The lock left behind is taken by the second copy, which still has that file open.
    EXPECT_TRUE(runUntil([&] { return second.holdsFileLock(); }));

    store.releaseFileLock();
    EXPECT_FALSE(store.holdsFileLock());
    EXPECT_FALSE(QFileInfo::exists(DocumentLock::lockFilePath(path("Spot 13.znproj"))));
}

TEST_F(DocumentStore, ExportsTheProjectDataBesideTheProjectWhenAsked)
{
    defaults.setBool(QStringLiteral("zn_export_json_when_save"), true);
    defaults.setBool(QStringLiteral("zn_show_ZNProjb_warning"), false);
    saveAt(path("Spot 12.znprojb"));
    // The export path is the project's path with the extension replaced: "Spot 12.znprojb" gives
    // "Spot 12-autoexport.json" in the same folder.
    EXPECT_EQ(exported, QStringList{path("Spot 12-autoexport.json")});
    EXPECT_TRUE(reopened.isEmpty()) << "the first save of an untitled project is an ordinary write";
}

TEST_F(DocumentStore, ADuplicateIsUntitledAndReopensAfterItsFirstSave)
{
    saveAt(path("Spot 12.znproj"));
    ZNError copyError;
    auto copy = store.duplicateContext(&copyError);
    ASSERT_TRUE(copy) << copyError.message.toStdString();
    ZNDocumentStore duplicate(&defaults);
    const std::string original = dumpGraph(*store.managedObjectContext());
    // The duplicate takes ownership of the copied context, and the flag set next is what makes its
    // first save end in a reopening.
    duplicate.setManagedObjectContext(std::move(copy));
    duplicate.setDuplicatedDocument(true);
    QStringList duplicateReopened;
    ZNDocumentStore::Hooks hooks;
    // The duplicate gets a hook of its own, so its reopening is not mixed up with those of the
    // fixture's store.
    hooks.scheduleReopenDocumentAtPath = [&](const QString& p) { duplicateReopened << p; };
    duplicate.setHooks(hooks);
    EXPECT_EQ(dumpGraph(*duplicate.managedObjectContext()), original);
    EXPECT_TRUE(duplicate.fileURL().isEmpty());

    dialogs->enqueueSave(path("Spot 12 copy.znproj"));
    Outcome o;
    duplicate.saveDocument(record(o));
    waitFor(o);
    ASSERT_TRUE(o.ok);
    // The reopening is only scheduled by the save and can come after the completion, so it is
    // waited for separately.
    ASSERT_TRUE(runUntil([&] { return !duplicateReopened.isEmpty(); }));
    EXPECT_EQ(duplicateReopened, QStringList{path("Spot 12 copy.znproj")});
    EXPECT_TRUE(QFileInfo::exists(path("Spot 12.znproj")));
}

TEST_F(DocumentStore, KeepsOnlyItsOwnUndoManager)
{
    // A plain UndoManager is not adopted: the store must still have an undo manager, and its
    // context must share it. The ZNUndoManager set afterwards is taken as it is, which the pointer
    // comparison shows.
    store.setUndoManager(std::make_shared<UndoManager>());
    ASSERT_NE(store.undoManager(), nullptr);
    EXPECT_EQ(store.managedObjectContext()->undoManager(), store.undoManager());
    auto mine = std::make_shared<ZNUndoManager>();
    store.setUndoManager(mine);
    EXPECT_EQ(store.undoManager(), mine.get());
}

} // namespace
} // namespace zn::test
