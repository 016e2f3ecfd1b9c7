/*
 * Checks which steps ZNFileCommands takes for import, export and report actions, and in what
 * order. Fakes of the host, the features, the import work and the report task append short words
 * to one shared list, and notification observers add theirs, so a whole run can be compared with a
 * single string. A test first scripts the answers: panel results are queued on the dialogs, while
 * sheet, task, export and report results are set on the fake features. It then runs an action,
 * pumps the event loop until the posted answers have arrived, and joins the list with spaces.
 */
#include "Document/Document.h"
#include "DocumentCommands/ZNFileCommands.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/ZNUserCancelled.h"
#include "Platform/NotificationCenter.h"
#include "Support/LogCapture.h"
#include "Support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

namespace zn::test {
namespace {

// What happened, in order: one shared list for the host, the works and the notifications.
using Log = std::shared_ptr<QStringList>;

struct RecordingHost : ZNFileCommandHost {
    explicit RecordingHost(Log shared) : log(std::move(shared)) { }
    // SetUp registers its observers for this same address, so just the notifications posted on
    // behalf of this host reach the log.
    const void* notificationSender() const override { return this; }
    QWidget* window() const override { return nullptr; }
    QString projectNameForPrint() const override { return QStringLiteral("Episode 12"); }
    void saveSnapshotWithName(const QString& name) override { *log << QStringLiteral("snapshot:") + name; }
    // Keeps a balance beside the log: off adds 1 and on subtracts 1, so a matched pair goes 0, 1,
    // 0. A second off without its on would leave 1, and an extra on would leave -1.
    void setUndoRegistrationEnabled(bool on) override
    {
        *undoOff += on ? -1 : 1;
        *log << (on ? QStringLiteral("undo:on") : QStringLiteral("undo:off"));
    }
    // Leaves the balance alone, so undo:on must still follow undo:gone for the count to return to
    // 0.
    void endUndoHistory(const QString&) override { *log << QStringLiteral("undo:gone"); }
    void refresh(char step) override { *log << QString(QChar::fromLatin1(step)); }
    void showAlert(const QString& title, const QString& text) override
    {
        *log << QStringLiteral("alert:%1|%2").arg(title, text);
    }
    void presentError(const ZNError& error) override { *log << QStringLiteral("error:") + error.message; }
    // Logs the file name without its folder, because the temporary folder differs from run to run.
    // Returning true reports the opening as successful.
    bool openWithDesktop(const QString& path) override
    {
        *log << QStringLiteral("open:") + QFileInfo(path).fileName();
        return true;
    }

    Log log;
    // Shared so that it outlives the host, which ZNFileCommands owns: one test reads the count
    // after the commands have been destroyed.
    std::shared_ptr<int> undoOff = std::make_shared<int>(0);
};

// How a fake import answers: its sheet (none: never answers), then its task.
struct Script {
    // With the defaults, {} in a case table means an accepted sheet and a successful task. {false}
    // cancels the sheet, {true, false} fails the task without a message, and {true, false, "bad
    // tag"} fails it with one.
    std::optional<bool> sheet = true;
    bool ok = true;
    QString error;
};

// Holds its own copy of the script, so a change to FakeFeatures::script affects just the works
// created afterwards.
struct FakeWork : ZNImportWork {
    FakeWork(Log shared, Script steps) : log(std::move(shared)), script(std::move(steps)) { }
    // Answers before it returns, unlike start(), whose answer is posted to the queue. With no
    // sheet value the callback is dropped and the import stays open.
    void askOptions(QWidget*, std::function<void(bool)> answer) override
    {
        *log << QStringLiteral("sheet");
        if (script.sheet)
            answer(*script.sheet);
    }
    // The posted lambda holds copies of the callback and the script rather than this, so it stays
    // valid if the work is destroyed before the queue runs. An empty error text becomes a default
    // ZNError, which is how the table reaches the generic "Failed to import" alerts.
    void start(std::function<void(bool, const ZNError&)> done) override
    {
        *log << QStringLiteral("task");
        // Tasks call back later, on the main thread.
        mainQueue().post([done, s = script] { done(s.ok, s.error.isEmpty() ? ZNError() : ZNError(1, s.error)); });
    }
    // Marks the place of this call among the refresh letters: importDetx: expects it between N and
    // E.
    void finish() override { *log << QStringLiteral("F"); }
    Log log;
    Script script;
};

struct FakeReportTask : ZNFileReportTask {
    FakeReportTask(Log shared, ZNReportKind reportKind, bool succeeds)
        : log(std::move(shared)), kind(reportKind), ok(succeeds)
    {
    }
    // The kind is logged as its enum number, so reordering ZNReportKind would change the expected
    // strings. Like the import task, it answers from the queue and captures ok by value.
    void start(const QString& path, std::function<void(bool, const ZNError&)> done) override
    {
        *log << QStringLiteral("report %1:%2").arg(int(kind)).arg(QFileInfo(path).fileName());
        mainQueue().post([done, ok = ok] { done(ok, ok ? ZNError() : ZNError(2, QStringLiteral("disk full"))); });
    }
    Log log;
    ZNReportKind kind;
    bool ok;
};

// Script, results and feature set are read when a command calls in, so a test can change them
// between two runs of the same commands object.
struct FakeFeatures : ZNFileCommandFeatures {
    explicit FakeFeatures(Log shared) : log(std::move(shared)) { }
    bool has(ZNFileFeature feature) const override { return present.count(feature) > 0; }
    // Ignores format and path. The formats differ in the log by what the command adds itself:
    // snapshot name, refresh letters, place of the undo steps and alert text.
    std::unique_ptr<ZNImportWork> importWork(ZNImportFormat, const QString&) override
    {
        return std::make_unique<FakeWork>(log, script);
    }
    // Decides by file name, not content: dub.txt counts as a dub block file and native.csv does
    // not. The lambda captures nothing, so it may outlive this object.
    std::function<bool(const QString&)> dubBlockDetector() const override
    {
        return [](const QString& path) { return QFileInfo(path).fileName().startsWith(u"dub"); };
    }
    // A tab is spelled out because a raw one would be hard to see in an expected string; another
    // delimiter is logged as it is.
    void beginImportGenericText(const QString&, QChar delimiter) override
    {
        *log << QStringLiteral("delimited:%1").arg(delimiter == u'\t' ? QStringLiteral("tab") : QString(delimiter));
    }
    void startMSOfficeImportFrom(const QString& path) override
    {
        *log << QStringLiteral("office:") + QFileInfo(path).fileName();
    }
    void startExport(ZNExportCommand command, std::function<void(bool, const ZNError&)> done) override
    {
        *log << QStringLiteral("export %1").arg(int(command));
        // Without a result the callback is never called, so the log stops at the export step.
        // Result and error are copied into the lambda, so setting new ones later does not alter an
        // answer already queued.
        if (exportResult)
            mainQueue().post([done, r = *exportResult, e = exportError] { done(r, e); });
    }
    std::unique_ptr<ZNFileReportTask> reportTask(ZNReportKind kind) override
    {
        return std::make_unique<FakeReportTask>(log, kind, reportOk);
    }
    void showReportSheet(ZNReportKind kind) override { *log << QStringLiteral("report sheet %1").arg(int(kind)); }

    Log log;
    // A test switches features off by assigning a smaller set.
    std::set<ZNFileFeature> present{
        ZNFileFeature::ScriptFormats,       ZNFileFeature::TabularImport,     ZNFileFeature::ProjectData,
        ZNFileFeature::Subtitles,           ZNFileFeature::SubtitleSessions,  ZNFileFeature::DubBlocks,
        ZNFileFeature::CaptionSync,         ZNFileFeature::Reports,           ZNFileFeature::ReportBuilder,
        ZNFileFeature::SceneCharacterChart, ZNFileFeature::ColumnPickedExport};
    Script script;
    std::optional<bool> exportResult;
    ZNError exportError;
    bool reportOk = true;
};

class FileCommandsTest : public ::testing::Test {
protected:
    // The raw pointers are taken before the two objects are moved into ZNFileCommands. Moving a
    // unique_ptr leaves the object where it is, so they stay valid until commands is destroyed.
    void SetUp() override
    {
        dialogs = installScriptedDialogs();
        auto host = std::make_unique<RecordingHost>(log);
        undoOff = host->undoOff;
        sender = host.get();
        auto features = std::make_unique<FakeFeatures>(log);
        fakes = features.get();
        commands = std::make_unique<ZNFileCommands>(std::move(host), std::move(features));
        NotificationCenter& center = NotificationCenter::defaultCenter();
        for (const auto& [name, text] : {std::pair{kZNDisableNewFileOpenFileMenuNotification, "newopen:off"},
                                         std::pair{kZNEnableNewFileOpenFileMenuNotification, "newopen:on"},
                                         std::pair{kZNVideoShouldPauseNotification, "pause"}}) {
            // The callback uses the fixture through this, so the observers must be gone before the
            // fixture is.
            observers.emplace_back(
                center.addObserver(QString::fromLatin1(name), sender,
                                   [this, t = QString::fromLatin1(text)](const Notification&) { *log << t; }));
        }
    }
    // Observers go first, so that nothing posted while the commands are destroyed calls back into
    // the fixture. The last drain delivers what is still queued here instead of in the next test.
    void TearDown() override
    {
        observers.clear();
        commands.reset();
        drainEvents();
    }
    // Runs the command and lets every panel, sheet and task answer.
    std::string run(const char* action)
    {
        // Clearing first makes the returned text cover this action alone, even when a test runs
        // several.
        log->clear();
        // perform() must return true for a disabled action too: the absent-feature test runs such
        // actions through here and expects an empty log.
        EXPECT_TRUE(commands->perform(QString::fromLatin1(action))) << action;
        settle();
        return text();
    }
    // Lets every panel, sheet and task answer, and a text file handed over be read.
    void settle()
    {
        // The first drain delivers the panel's answer, which may start reading a text file. The
        // wait covers that reading, and the second drain covers the sheet and task that follow
        // from it. Without it a log could end before the task's closing steps.
        drainEvents(8);
        EXPECT_TRUE(runUntil([&] { return commands->textFilesBeingRead() == 0; }));
        drainEvents(8);
    }
    // Entries may contain spaces themselves, as in "report 7:Episode 12 Script Report.html", so
    // the joined text does not show where one entry ends.
    std::string text() const { return log->join(u' ').toStdString(); }
    // The file closes when the function returns, so its bytes are written out before a caller uses
    // the path. A name used twice is overwritten.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    Log log = std::make_shared<QStringList>();
    std::shared_ptr<int> undoOff;
    // Used just for comparison as the notification sender; it is not dereferenced.
    const void* sender = nullptr;
    ScriptedFileDialogService* dialogs = nullptr;
    // Owned by commands, so it must not be used after commands.reset().
    FakeFeatures* fakes = nullptr;
    std::unique_ptr<ZNFileCommands> commands;
    std::vector<ScopedObserver> observers;
};

struct ImportCase {
    const char* action;
    bool panelAnswered; // false: the open panel is cancelled
    Script script;
    const char* expected;
};

// Every import command: (panel, sheet, task) → what the project goes through, in order.
TEST_F(FileCommandsTest, EveryImportTakesItsSnapshotUndoRefreshAndFailureStepsInOrder)
{
    // The cancelled sheets show why the order matters. FDX turns undo off before its sheet, so
    // cancelling must turn it on again; Detx turns it off after the sheet, so its log ends at
    // "sheet". A failed task skips undo:gone and the refresh letters but still restores undo where
    // it was off. For importXML: the newopen pair surrounds the panel, so it appears even when the
    // panel is cancelled.
    const ImportCase cases[] = {
        {"importFDX:",
         true,
         {},
         "pause snapshot:Before_Import_FDXFile undo:off sheet task undo:gone R C L N E U undo:on"},
        {"importFDX:", true, {false}, "pause snapshot:Before_Import_FDXFile undo:off sheet undo:on"},
        {"importFDX:",
         true,
         {true, false},
         "pause snapshot:Before_Import_FDXFile undo:off sheet task undo:on alert:Import Error|Failed to import "
         "Final Draft file"},
        {"importFDX:",
         true,
         {true, false, "bad tag"},
         "pause snapshot:Before_Import_FDXFile undo:off sheet task undo:on alert:Import Error|bad tag"},
        {"importFDX:", false, {}, "pause"},
        {"importDetx:",
         true,
         {},
         "pause snapshot:Before_Import_Detx sheet undo:off task undo:gone R C L N F E U undo:on"},
        {"importDetx:", true, {false}, "pause snapshot:Before_Import_Detx sheet"},
        {"importDetx:",
         true,
         {true, false},
         "pause snapshot:Before_Import_Detx sheet undo:off task undo:on alert:Import Error|Failed to import Detx "
         "file"},
        {"importXML:",
         true,
         {},
         "pause newopen:off newopen:on snapshot:Before_Import_LegacyXMLFile sheet undo:off task undo:gone C L undo:on "
         "F E U M"},
        {"importXML:", false, {}, "pause newopen:off newopen:on"},
        {"importSRT:", true, {}, "pause undo:off sheet task undo:gone C L N E V U undo:on"},
        {"importSRT:", true, {false}, "pause undo:off sheet undo:on"},
        {"importSRT:",
         true,
         {true, false},
         "pause undo:off sheet task undo:on alert:Import Error|Failed to import SubRip file"},
        {"importPDFScript:",
         true,
         {},
         "pause snapshot:Before_Import_PDFFile sheet undo:off task undo:gone E U F undo:on"},
        {"importPDFScript:",
         true,
         {true, false},
         "pause snapshot:Before_Import_PDFFile sheet undo:off task undo:on alert:Import Error|Failed to import PDF "
         "file"},
        {"importTTAL:", true, {}, "pause sheet task P T E U"},
        {"importTTAL:", true, {true, false}, "pause sheet task alert:Import Error|Failed to import timed text file"},
        {"importDubBlocks:", true, {}, "pause sheet task N E U"},
        {"importDubBlocks:",
         true,
         {true, false},
         "pause sheet task alert:Import Error|Failed to import dub block file"},
        {"importCharacterInfo:",
         true,
         {},
         "pause snapshot:Before_Import_Characters sheet undo:off task undo:gone R C E U undo:on"},
        {"importSubtitleOfXMLFormat:", true, {}, "pause sheet task C L N E U"},
        {"importSubtitleOfSTLFormat:", true, {true, false, "no subtitles"}, "pause sheet task error:no subtitles"},
        {"importSyncAndLineFromPSyncOutFile:", true, {}, "pause sheet task U"},
    };
    // One file serves all the cases, since the fake works never read it.
    const QString file = write(QStringLiteral("script.any"), "x");
    for (const ImportCase& c : cases) {
        // Must be set before run(), because the work copies the script when it is created.
        fakes->script = c.script;
        // An empty list is a cancelled panel.
        dialogs->enqueueOpen(c.panelAnswered ? QStringList{file} : QStringList{});
        EXPECT_EQ(run(c.action), c.expected) << c.action;
        // The balance is checked after success, failure and cancellation alike, since each path
        // has to hand undo back.
        EXPECT_EQ(*undoOff, 0) << c.action << ": undo is recorded again";
        EXPECT_EQ(commands->runningImports(), 0u) << c.action;
    }
}

TEST_F(FileCommandsTest, OpenPanelsOfferTheirFormatsTypesAndOnlySomeAllowOthers)
{
    const QString file = write(QStringLiteral("a.srt"), "x");
    // The third value tells whether the panel should offer a further filter after the format's
    // own. The format's patterns must be in the first one.
    for (const auto& [action, filter, others] :
         {std::tuple{"importSRT:", "*.srt", false}, std::tuple{"importText:", "*.txt *.text *.csv *.tab *.tsv", true},
          std::tuple{"importXML:", "*.xml", true}, std::tuple{"importTTAL:", "*.clqtt *.ttal", false}}) {
        // Cancelling the panel is enough here, as the request is recorded either way.
        dialogs->enqueueOpen({});
        run(action);
        const OpenPanelRequest& request = dialogs->openRequests().back();
        EXPECT_TRUE(request.nameFilters.front().contains(QLatin1String(filter)))
            << request.nameFilters.front().toStdString();
        EXPECT_EQ(request.nameFilters.size() > 1, others) << action;
    }
}

TEST_F(FileCommandsTest, AClosedDocumentHandsUndoBackForAnImportWhoseSheetIsStillUp)
{
    // With no sheet answer the import is still waiting when run() returns: undo is off once and
    // one import is running. Destroying the commands must bring the count from 1 back to 0, with
    // undo:on as the last entry. The later reset in TearDown then finds an empty pointer and does
    // nothing.
    fakes->script.sheet.reset();
    dialogs->enqueueOpen({write(QStringLiteral("a.fdx"), "x")});
    run("importFDX:");
    EXPECT_EQ(*undoOff, 1);
    EXPECT_EQ(commands->runningImports(), 1u);
    commands.reset();
    EXPECT_EQ(*undoOff, 0);
    EXPECT_EQ(log->back(), QStringLiteral("undo:on"));
}

TEST_F(FileCommandsTest, CommandsOfAnAbsentFeatureAreDisabledAndDoNothing)
{
    // One feature is left, so importFDX: stays enabled as the counterpart to the disabled actions.
    fakes->present = {ZNFileFeature::ScriptFormats};
    for (const char* action : {"importSRT:", "importTTAL:", "exportSubRip:", "startConformingSession:",
                               "generateScriptReport:", "openAdvancedReportBuilderWindow:", "importText:"}) {
        EXPECT_FALSE(commands->validate(QString::fromLatin1(action)).enabled) << action;
        EXPECT_EQ(run(action), "") << action;
    }
    EXPECT_TRUE(dialogs->openRequests().empty());
    EXPECT_TRUE(commands->validate(QStringLiteral("importFDX:")).enabled);
    // An unknown action is not handled at all, whereas the disabled ones above are accepted by
    // perform() and do nothing.
    EXPECT_FALSE(commands->handles(QStringLiteral("importNothing:")));
}

TEST_F(FileCommandsTest, TextFilesGoWhereTheirContentSays)
{
    // The first line of native.csv outweighs its extension, while table.tsv has a steady two
    // columns when split at tabs. In notes.txt the first row splits into two columns at a tab,
    // comma or semicolon, but the next row, "c", gives one. The WAV bytes carry an explicit length
    // of 20 because they contain zeros; without it the array would end after "RIFF".
    const struct {
        QString name;
        QByteArray bytes;
        const char* expected;
    } cases[] = {
        {"native.csv", "%!Zarnel/25\ten\n***Scene\n",
         "snapshot:Before_Import_TextFile sheet undo:off task undo:gone C L N undo:on F E U"},
        {"dub.txt", "DUB 1 00:00:01:00\nHello\n", "snapshot:Before_Import_TextFile sheet task N E U"},
        {"table.tsv", "Character\tText\nANNA\tHello\nBEN\tHi\n", "snapshot:Before_Import_TextFile pause delimited:tab"},
        // Ragged rows: no delimiter gives them a steady number of columns.
        {"notes.txt", "a\t,;b\nc\nd\t\t,,;;e\nf\ng\t\t\t,,,;;;h\ni\n",
         "snapshot:Before_Import_TextFile alert:Cannot Import|The file is not well formatted"},
        {"sound.wav", QByteArray("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20),
         "snapshot:Before_Import_TextFile alert:Cannot Import|Zarnel cannot recognise the file."},
    };
    for (const auto& c : cases) {
        log->clear();
        // Called directly, not through the menu action, so these logs lack the leading "pause"
        // that importText: shows below.
        commands->importTextFileFromURL(write(c.name, c.bytes));
        settle();
        EXPECT_EQ(text(), c.expected) << c.name.toStdString();
    }
    // Through the menu: the panel's file goes the same way; an office file to its tables.
    dialogs->enqueueOpen({dir.filePath(QStringLiteral("table.tsv"))});
    // Reuses the table.tsv written in the loop. The first pause belongs to the menu action, the
    // second to the handover of the delimited text.
    EXPECT_EQ(run("importText:"), std::string("pause snapshot:Before_Import_TextFile pause delimited:tab"));
    dialogs->enqueueOpen({write(QStringLiteral("book.xlsx"), "PK")});
    EXPECT_EQ(run("importMSOffice:"), std::string("pause office:book.xlsx"));
}

TEST_F(FileCommandsTest, AnImportManagerOfAnotherSubsystemRefreshesTheRestAfterItsImport)
{
    // The refresh letters are logged during the call itself, so the text is read without draining
    // events.
    commands->updateAfterImport();
    EXPECT_EQ(text(), "C L N E");
}

TEST_F(FileCommandsTest, ExportsTakeTheirSnapshotAndKeepNewAndOpenOffUntilTheyEnd)
{
    // Every export stops the picture first.
    EXPECT_EQ(run("startConformingSession:"), std::string("pause snapshot:Before_Conforming export 15"));
    // Until now no result was set, so the conforming export logged its start and no ending. From
    // here the callback arrives, and newopen:on appears once it does.
    fakes->exportResult = true;
    EXPECT_EQ(run("exportTTAL:"), std::string("pause newopen:off export 11 newopen:on"));
    fakes->exportResult = false;
    // The alert comes before newopen:on, and the empty error selects the generic text.
    EXPECT_EQ(
        run("exportTTAL:"),
        std::string("pause newopen:off export 11 alert:Export Error|Failed to export timed text file newopen:on"));
    // A sheet or panel the user cancelled ends the export without a word.
    fakes->exportError = znUserCancelled();
    // The result is still false from the step before; the cancelled error alone is what suppresses
    // the alert.
    EXPECT_EQ(run("exportTTAL:"), std::string("pause newopen:off export 11 newopen:on"));
    fakes->exportError = ZNError();
    // The Ooona export has no sheet of its own here: it is started like any other.
    EXPECT_EQ(run("exportOoonaScript:"), std::string("pause export 8"));
}

TEST_F(FileCommandsTest, FixedReportsAskWhereThenOpenWhatTheyWrote)
{
    // This path is the panel's answer. The suggested name checked below is the host's project
    // name, "Episode 12", followed by the report's name and .html.
    dialogs->enqueueSave(dir.filePath(QStringLiteral("Episode 12 Script Report.html")));
    EXPECT_EQ(run("generateScriptReport:"),
              std::string("pause newopen:off newopen:on report 7:Episode 12 Script Report.html "
                          "open:Episode 12 Script Report.html"));
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("Episode 12 Script Report.html"));

    // An empty path is a cancelled save panel. The newopen pair is logged all the same, because
    // for reports it surrounds the panel and closes before the report starts.
    dialogs->enqueueSave(QString());
    EXPECT_EQ(run("generateADRCueReport:"), std::string("pause newopen:off newopen:on"));
    EXPECT_EQ(dialogs->saveRequests().back().suggestedName, QStringLiteral("Episode 12 ADR Cue Report.html"));

    // One report per character into a chosen folder, which is then opened.
    dialogs->enqueueOpen({dir.path()});
    const QString folder = QFileInfo(dir.path()).fileName();
    // The folder name is known only at run time, so the expected text is built here; arg() fills
    // both places marked %1.
    EXPECT_EQ(run("generateIndividualCharacterScriptReports:"),
              QStringLiteral("pause newopen:off newopen:on report 5:%1 open:%1").arg(folder).toStdString());
    EXPECT_TRUE(dialogs->openRequests().back().chooseDirectories);

    // A failed report must show the task's message and must not open the file.
    fakes->reportOk = false;
    dialogs->enqueueSave(dir.filePath(QStringLiteral("r.html")));
    EXPECT_EQ(run("generateCharacterLineSummaryReport:"),
              std::string("pause newopen:off newopen:on report 3:r.html alert:Failed to generate report|disk full"));

    // The report sheets stop the picture too, the loop count's as well.
    EXPECT_EQ(run("generateLoopCountReport:"), std::string("pause report sheet 8"));
    EXPECT_EQ(run("openAdvancedReportBuilderWindow:"), std::string("pause report sheet 9"));
}

TEST_F(FileCommandsTest, AReportRequestIsCheckedBeforeAnythingRuns)
{
    const QString path = dir.filePath(QStringLiteral("base.html"));
    // Has to exist before the calls, so that their warnings are captured.
    LogCapture logs;
    // The list holds a task and a target URL. A null first value is accepted and produces report
    // kind 0.
    commands->reserveGeneratingReportTask({QVariant(), QUrl::fromLocalFile(path)});
    drainEvents();
    EXPECT_EQ(text(), "report 0:base.html open:base.html");

    log->clear();
    // Three refusals: a path given as a string instead of a URL, a missing second value, and a
    // first value that is text. Each must log one warning, making 3, and start no report.
    commands->reserveGeneratingReportTask({QVariant(), path});
    commands->reserveGeneratingReportTask({QVariant()});
    commands->reserveGeneratingReportTask({QStringLiteral("task"), QUrl::fromLocalFile(path)});
    drainEvents();
    EXPECT_TRUE(log->isEmpty()) << log->join(u' ').toStdString();
    EXPECT_EQ(logs.lines().filter(QStringLiteral("Wrong arguments for reporting")).size(), 3);
}

} // namespace
} // namespace zn::test
