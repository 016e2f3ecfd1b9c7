/*
 * Turns a menu action into an import, an export or a report by looking up its row in constant
 * tables, so that what differs between formats is mostly data. An import goes from the open panel
 * through an optional classification of text files to a run that asks for options, starts its task
 * and ends in finishImport. Exports and reports are handed to the features object, with pauses of
 * the video and of New and Open posted around them. Results arrive in callbacks that may outlive
 * the document, so they test a QPointer before touching this object. Undo recording is the shared
 * state that needs most care: a run that switches it off must also switch it back on.
 */
#include "DocumentCommands/ZNFileCommands.h"

#include "Document/Document.h"
#include "Document/ZNScriptFileTypeDetector.h"
#include "DocumentCommands/DocumentCommandsLog.h"
#include "DocumentCommands/ZNActionHash.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ZNUserCancelled.h"
#include "SubtitleFormats/ZNSubtitleFileKind.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrl>

#include <unordered_map>

namespace zn {

// Each menu item's rows.
struct ZNFileCommands::ActionRow {
    // These point into the vectors returned by znImportRows(), znExportRows() and znReportRows(),
    // so those vectors must stay unchanged once the first lookup has been made.
    const ZNImportRow* import = nullptr;
    const ZNExportRow* exportRow = nullptr;
    const ZNReportRow* report = nullptr;
};

namespace {

using RowOfAction = ZNFileCommands::ActionRow;

// An item's key is its place in rows.
struct ActionRows {
    std::vector<RowOfAction> rows;
    // Maps the action's name to an index into rows, not to a pointer, because rows may move its
    // elements while the table is being filled.
    std::unordered_map<QString, int, ZNActionHash> keys;
};

// Built on the first call and constant afterwards, so keys and row pointers handed out stay valid
// for the rest of the program's run.
const ActionRows& actionRows()
{
    static const ActionRows made = [] {
        ActionRows table;
        const auto rowFor = [&table](const char* action) -> RowOfAction& {
            // The new key is the size of rows before the row is added. With three rows present, an
            // unknown action gets key 3 and a fourth row is appended; a known action keeps its old
            // key and nothing is appended.
            const auto [at, added] = table.keys.emplace(QString::fromLatin1(action), int(table.rows.size()));
            if (added)
                table.rows.emplace_back();
            // The reference holds until the next rowFor call, which may reallocate rows, so the
            // loops below assign through it at once.
            return table.rows[size_t(at->second)];
        };
        // Rows without an action are left out and can be reached through znImportRow(format)
        // instead. Should two rows share an action, the later one wins.
        for (const ZNImportRow& row : znImportRows())
            if (row.action)
                rowFor(row.action).import = &row;
        for (const ZNExportRow& row : znExportRows())
            rowFor(row.action).exportRow = &row;
        for (const ZNReportRow& row : znReportRows())
            rowFor(row.action).report = &row;
        return table;
    }();
    return made;
}

// Null means that no table knows the action. Otherwise the result points into the static table and
// need not be copied.
const RowOfAction* rowsOf(const QString& action)
{
    const ActionRows& table = actionRows();
    const auto found = table.keys.find(action);
    return found == table.keys.end() ? nullptr : &table.rows[size_t(found->second)];
}

// The unnamed vector is never read: its type alone picks the overload, so perform can write the
// three lookups alike. The row comes from the hash table, not from a search of the vector.
const ZNImportRow* rowOf(const std::vector<ZNImportRow>&, const QString& action)
{
    const RowOfAction* rows = rowsOf(action);
    return rows ? rows->import : nullptr;
}

const ZNExportRow* rowOf(const std::vector<ZNExportRow>&, const QString& action)
{
    const RowOfAction* rows = rowsOf(action);
    return rows ? rows->exportRow : nullptr;
}

const ZNReportRow* rowOf(const std::vector<ZNReportRow>&, const QString& action)
{
    const RowOfAction* rows = rowsOf(action);
    return rows ? rows->report : nullptr;
}

// Text a person could have written: no NUL bytes and valid UTF-8 (or plain Latin-1 bytes) in
// its first kilobytes.
} // namespace

QString subtitleAdviceForFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The first 64 KiB are enough for the decision, so a long file is not read whole. An empty
    // result, also given when the file cannot be opened, makes kindOfTextFile go on to its next
    // test.
    const QByteArray head = file.read(64 * 1024);
    return subtitleFileKindAdvice(subtitleFileKind(head));
}

namespace {

bool readsAsText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An empty file fails here, so kindOfTextFile calls it Unrecognised and not NotWellFormatted.
    // The NUL test also turns away Latin text in UTF-16, where every second byte is zero.
    const QByteArray head = file.read(8192);
    if (head.isEmpty() || head.contains('\0'))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(head);
    // A multi-byte character cut at the end of the head is no error.
    return !decoder.hasError() || head.size() == 8192;
}

} // namespace

// One import under way: its row, its format's work and whether it holds undo off.
struct ZNFileCommands::Run {
    const ZNImportRow* row = nullptr;
    std::unique_ptr<ZNImportWork> work;
    // Not owned. A run that still holds undo off calls the host from its destructor, so the host
    // has to outlive such a run.
    ZNFileCommandHost* host = nullptr;
    // True while this run has undo switched off. It makes both methods below harmless to repeat:
    // two pauses send the host one disable, and a second resume sends nothing.
    bool undoOff = false;

    void pauseUndo()
    {
        if (!undoOff) {
            undoOff = true;
            host->setUndoRegistrationEnabled(false);
        }
    }
    // Every pause is matched by exactly one resume: after the task, after a cancelled sheet, or
    // when the document closes first.
    void resumeUndo()
    {
        if (undoOff) {
            undoOff = false;
            host->setUndoRegistrationEnabled(true);
        }
    }
    // Covers a run that ends without reaching finishImport or dropRun, as when the commands object
    // is destroyed with the import still open.
    ~Run()
    {
        // The work (its sheet, its task) goes before undo comes back.
        work.reset();
        resumeUndo();
    }
};

ZNFileCommands::ZNFileCommands(std::unique_ptr<ZNFileCommandHost> host, std::unique_ptr<ZNFileCommandFeatures> features,
                               QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_features(std::move(features))
{
}

// The runs are cleared in the body, while m_host and m_features still exist, because ending a run
// may call the host to switch undo back on. Leaving it to member destruction would make this
// depend on the order of declaration.
ZNFileCommands::~ZNFileCommands()
{
    m_runs.clear();
}

// True for a known action even when its command is disabled at the moment; validate answers that
// question.
bool ZNFileCommands::handles(const QString& action) const
{
    return rowsOf(action) != nullptr;
}

// Gives a number that validate(int) can use as a direct index, sparing the hash lookup on repeated
// validation. Unknown actions give -1, which validate(int) accepts.
int ZNFileCommands::keyOf(const QString& action)
{
    const ActionRows& table = actionRows();
    const auto found = table.keys.find(action);
    return found == table.keys.end() ? -1 : found->second;
}

// A key outside the table, -1 included, gives the default validation, the same answer as an
// unknown action name.
ZNCommandValidation ZNFileCommands::validate(int key) const
{
    const std::vector<RowOfAction>& rows = actionRows().rows;
    return key >= 0 && size_t(key) < rows.size() ? validateRow(&rows[size_t(key)]) : ZNCommandValidation{};
}

ZNCommandValidation ZNFileCommands::validate(const QString& action) const
{
    return validateRow(rowsOf(action));
}

// The kinds are tested in the same order as in perform, so the row that decides whether an action
// is enabled is the one that would run. An export needs both its feature and the features object's
// consent to that particular command.
ZNCommandValidation ZNFileCommands::validateRow(const ActionRow* rows) const
{
    ZNCommandValidation v;
    if (!rows)
        return v;
    if (rows->import)
        v.enabled = m_features->has(rows->import->feature);
    else if (rows->exportRow)
        v.enabled = m_features->has(rows->exportRow->feature) && m_features->canExport(rows->exportRow->command);
    else if (rows->report)
        v.enabled = m_features->has(rows->report->feature);
    return v;
}

// The result says whether the action belongs here, not whether anything was done: a known but
// disabled command returns true and has no effect, while an unknown one returns false.
bool ZNFileCommands::perform(const QString& action)
{
    if (!validate(action).enabled)
        return handles(action);
    if (const ZNImportRow* row = rowOf(znImportRows(), action)) {
        if (row->log)
            qCInfo(lcDocumentCommands, "%s", row->log);
        if (row->types) {
            askForImportFile(*row);
        } else {
            // Without a panel the format's work gets an empty path. The pause is posted here
            // because askForImportFile, which posts its own, is skipped.
            post(kZNVideoShouldPauseNotification);
            runImport(*row, QString());
        }
        return true;
    }
    if (const ZNExportRow* row = rowOf(znExportRows(), action)) {
        performExport(*row);
        return true;
    }
    if (const ZNReportRow* row = rowOf(znReportRows(), action)) {
        performReport(*row);
        return true;
    }
    return false;
}

void ZNFileCommands::post(const char* name) const
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), m_host->notificationSender());
}

void ZNFileCommands::askForImportFile(const ZNImportRow& row)
{
    post(kZNVideoShouldPauseNotification);
    OpenPanelRequest request;
    request.title = tr("Import");
    QStringList patterns;
    for (const QString& type : znImportTypes(row))
        patterns << QStringLiteral("*.") + type;
    // The translated title loses its ellipsis and gains the patterns. A title "Script…" with the
    // types xml and txt becomes "Script (*.xml *.txt)".
    request.nameFilters = {tr(row.title).remove(u'…') + QStringLiteral(" (%1)").arg(patterns.join(u' '))};
    if (row.otherTypes)
        request.nameFilters << tr("All files (*)");
    if (row.newOpenOffAroundPanel)
        post(kZNDisableNewFileOpenFileMenuNotification);
    // The panel's answer can come after the document has closed; the guard is then null and the
    // answer is dropped. The row is captured by reference, which relies on the import table
    // staying in place.
    QPointer<ZNFileCommands> guard(this);
    const bool newOpenOff = row.newOpenOffAroundPanel;
    FileDialogService::instance().open(request, m_host->window(), [guard, &row, newOpenOff](const QStringList& paths) {
        if (!guard)
            return;
        // Comes before the test for an empty answer, so that cancelling the panel enables New and
        // Open again too.
        if (newOpenOff)
            guard->post(kZNEnableNewFileOpenFileMenuNotification);
        if (paths.isEmpty())
            return;
        const QString path = paths.front();
        // The panel has gone before the next step begins.
        mainQueue().nextTurn([guard, &row, path] {
            if (!guard)
                return;
            // The home folder is shortened in the log: with /home/u as home, /home/u/a.xml is
            // written as ~/a.xml.
            if (row.format == ZNImportFormat::TTAL)
                qCInfo(lcDocumentCommands, "Open %s",
                       qPrintable(QDir::toNativeSeparators(path).replace(QDir::homePath(), QStringLiteral("~"))));
            // Two formats leave the common path: delimited text must first be classified, as it
            // may prove to be another format, and Office documents are handed straight to the
            // features object.
            switch (row.format) {
            case ZNImportFormat::DelimitedText:
                guard->importTextFileFromURL(path);
                break;
            case ZNImportFormat::MSOffice:
                guard->m_features->startMSOfficeImportFrom(path);
                break;
            default:
                guard->runImport(row, path);
                break;
            }
        });
    });
}

// Entry for a caller that already has a path, so no panel is shown. The feature is tested here
// because this route does not pass through validate. The choice between formats must stay in step
// with the one in askForImportFile.
void ZNFileCommands::beginImport(ZNImportFormat format, const QString& path)
{
    const ZNImportRow& row = znImportRow(format);
    if (!m_features->has(row.feature))
        return;
    switch (format) {
    case ZNImportFormat::DelimitedText:
        importTextFileFromURL(path);
        break;
    case ZNImportFormat::MSOffice:
        m_features->startMSOfficeImportFrom(path);
        break;
    default:
        runImport(row, path);
        break;
    }
}

void ZNFileCommands::runImport(const ZNImportRow& row, const QString& path)
{
    // Created before the snapshot and before undo is touched, so that a format with no work to
    // offer leaves nothing behind.
    std::unique_ptr<ZNImportWork> work = m_features->importWork(row.format, path);
    if (!work)
        return;
    if (row.snapshot)
        m_host->saveSnapshotWithName(QString::fromLatin1(row.snapshot));
    auto run = std::make_shared<Run>();
    run->row = &row;
    run->work = std::move(work);
    run->host = m_host.get();
    // After this method returns, m_runs is the run's lasting owner. The callbacks hold weak
    // pointers, so a run left out of this list would vanish and its answers would be ignored.
    m_runs.push_back(run);
    // Undo goes off before the sheet is shown. If the sheet is cancelled, dropRun brings it back.
    if (row.undoOff == ZNUndoOff::WhenSheetOpens)
        run->pauseUndo();
    // Weak, because the run owns the work and the work may keep these callbacks: a shared pointer
    // here could form a cycle that keeps both alive.
    std::weak_ptr<Run> weak = run;
    QPointer<ZNFileCommands> guard(this);
    run->work->askOptions(m_host->window(), [guard, weak](bool confirmed) {
        const std::shared_ptr<Run> asked = weak.lock();
        if (!guard || !asked)
            return;
        if (!confirmed) {
            guard->dropRun(asked.get());
            return;
        }
        // For these rows undo is still recorded while the sheet is up and stops only once the
        // options are confirmed.
        if (asked->row->undoOff == ZNUndoOff::BeforeTask)
            asked->pauseUndo();
        // Locks the run again instead of reusing the one above, since the start may be put off by
        // a turn in which the document closes or the run is dropped.
        auto start = [guard, weak] {
            const std::shared_ptr<Run> starting = weak.lock();
            if (!guard || !starting)
                return;
            starting->work->start([guard, weak](bool ok, const ZNError& error) {
                if (const std::shared_ptr<Run> finished = weak.lock(); guard && finished)
                    guard->finishImport(finished, ok, error);
            });
        };
        if (asked->row->startNextTurn)
            mainQueue().nextTurn(start);
        else
            start();
    });
}

// Removes the run from the list and returns undo at once, but puts off its destruction by one
// turn. A run that is not in the list is ignored.
void ZNFileCommands::dropRun(const Run* run)
{
    // Erased later: the run's own callbacks may be on the stack.
    for (auto it = m_runs.begin(); it != m_runs.end(); ++it) {
        if (it->get() == run) {
            std::shared_ptr<Run> kept = std::move(*it);
            m_runs.erase(it);
            // Done now so that recording need not wait for the next turn. The destructor then
            // finds undoOff cleared and leaves the host alone, which matters if the document has
            // closed by that time.
            kept->resumeUndo();
            mainQueue().nextTurn([kept] {});
            return;
        }
    }
}

// The caller's locked pointer keeps the run alive throughout, so row and work can be used up to
// the call to dropRun. Success ends the undo history and runs the row's steps; failure does
// neither and just restores undo and reports.
void ZNFileCommands::finishImport(const std::shared_ptr<Run>& run, bool ok, const ZNError& error)
{
    const ZNImportRow& row = *run->row;
    if (ok) {
        // Unrecorded, the import would leave undo and redo steps that no longer fit the project.
        if (row.undoOff != ZNUndoOff::Never)
            m_host->endUndoHistory(tr("Import %1").arg(tr(row.title).remove(u'…')));
        // Steps run from left to right, so the order of the letters is part of the row's meaning.
        // For "RFZ" the characters are reloaded, the work's finish() runs, then undo is recorded
        // again. In a row without Z, undo stays off through all the steps and comes back in
        // dropRun. The string must not be null; an empty one means no steps.
        for (const char* step = row.successSteps; *step; ++step) {
            if (*step == 'Z')
                run->resumeUndo();
            else if (*step == 'F')
                run->work->finish();
            else
                m_host->refresh(*step);
        }
        // Fetched after the steps, so that it can reflect what finish() did, and shown after
        // dropRun, when undo is on again.
        const QString message = run->work->endMessage();
        dropRun(run.get());
        if (!message.isEmpty())
            m_host->showMessage(tr("Import Finished"), message);
        return;
    }
    // Undo comes back before any alert is shown, and also when the user cancelled the task. The
    // resume inside dropRun then has nothing left to do.
    run->resumeUndo();
    if (znIsUserCancelled(error)) {
        dropRun(run.get());
        return;
    }
    const QString fallback = row.fallbackText ? tr(row.fallbackText) : QString();
    // A row with a failure title gets an alert under that title, with the error's own message or
    // else the fallback. Without a title, an error that has a message is presented as it is, and
    // the fallback is used when it has none. With neither message nor fallback, nothing is shown.
    if (row.failureTitle)
        m_host->showAlert(tr(row.failureTitle), error.message.isEmpty() ? fallback : error.message);
    else if (!error.message.isEmpty())
        m_host->presentError(error);
    else if (!fallback.isEmpty())
        m_host->showAlert(tr("Import Error"), fallback);
    dropRun(run.get());
}

namespace {

// What a text file handed to the project turns out to be.
struct TextFileKind {
    // Passed on as a plain int to importTextFileOfKind, because this type is private to the source
    // file.
    enum { NativeText, DubBlocks, Delimited, NotWellFormatted, Unrecognised, Subtitles } kind = Unrecognised;
    // Set for Delimited; a null character for the other kinds.
    QChar delimiter;
    QString advice; // what a subtitle file looks like and which import reads it
};

// The first test that matches decides, so the order counts: the specific formats come before the
// generic table. This runs on a worker thread and therefore works from its arguments alone,
// without the commands object. The detector may be empty, which skips the dub block test.
TextFileKind kindOfTextFile(const QString& path, const std::function<bool(const QString&)>& dubBlocks)
{
    if (ZNScriptFileTypeDetector::isZarnelTextFile(path))
        return {TextFileKind::NativeText, {}, {}};
    if (dubBlocks && dubBlocks(path))
        return {TextFileKind::DubBlocks, {}, {}};
    // Subtitles split on their blanks would make a table of cue numbers and time rows.
    if (const QString advice = subtitleAdviceForFile(path); !advice.isEmpty())
        return {TextFileKind::Subtitles, {}, advice};
    if (const std::optional<QChar> delimiter = ZNScriptFileTypeDetector::isGenericCSVFile(path))
        return {TextFileKind::Delimited, *delimiter, {}};
    // Readable text that matched none of the tests is reported as badly formatted; binary, empty
    // or unreadable files are reported as unrecognised. The difference selects the alert the user
    // sees.
    return {readsAsText(path) ? TextFileKind::NotWellFormatted : TextFileKind::Unrecognised, {}, {}};
}

} // namespace

// The snapshot is taken before the file's kind is known, so it is made even if the file is then
// refused. The rest continues on the main queue after this method has returned.
void ZNFileCommands::importTextFileFromURL(const QString& path)
{
    m_host->saveSnapshotWithName(QStringLiteral("Before_Import_TextFile"));
    // The file is read on a worker (a delimited table whole, once per delimiter tried): on the
    // main thread a long table held up the window.
    std::function<bool(const QString&)> dubBlocks;
    // The detector is fetched here and moved into the worker, so that the worker does not reach
    // into m_features, which may be destroyed while the file is being read.
    if (m_features->has(ZNFileFeature::DubBlocks))
        dubBlocks = m_features->dubBlockDetector();
    // Raised here and lowered on the main queue, not on the worker, so the count needs no lock.
    ++m_textFilesBeingRead;
    QPointer<ZNFileCommands> guard(this);
    // The worker carries the guard but does not look at it; it is tested back on the main queue,
    // where the object's lifetime can be judged.
    QThreadPool::globalInstance()->start([guard, path, dubBlocks = std::move(dubBlocks)] {
        const TextFileKind found = kindOfTextFile(path, dubBlocks);
        mainQueue().post([guard, path, found] {
            if (!guard)
                return;
            --guard->m_textFilesBeingRead;
            // Handled here because the advice, which is the useful part of the message, is not
            // among the arguments of importTextFileOfKind.
            if (found.kind == TextFileKind::Subtitles) {
                guard->m_host->showAlert(tr("Cannot Import"),
                                         tr("Text Script… reads tables, not subtitles.") + u' ' + found.advice);
                return;
            }
            guard->importTextFileOfKind(path, found.kind, found.delimiter);
        });
    });
}

// Native text and dub blocks join the ordinary path through runImport under their own rows, with
// those rows' snapshot, undo and refresh rules. The default case takes Unrecognised, as subtitles
// were dealt with by the caller.
void ZNFileCommands::importTextFileOfKind(const QString& path, int kind, QChar delimiter)
{
    switch (kind) {
    case TextFileKind::NativeText:
        runImport(znImportRow(ZNImportFormat::NativeText), path);
        return;
    case TextFileKind::DubBlocks:
        runImport(znImportRow(ZNImportFormat::DubBlocks), path);
        return;
    case TextFileKind::Delimited:
        // The code point makes invisible delimiters legible in the log: a tab appears as 0x0009, a
        // semicolon as 0x003b.
        qCInfo(lcDocumentCommands, "Recommended Delimiter = '%s' (0x%04x)", qPrintable(QString(delimiter)),
               unsigned(delimiter.unicode()));
        // Needed for files that arrive through beginImport, which posts no pause of its own.
        post(kZNVideoShouldPauseNotification);
        m_features->beginImportGenericText(path, delimiter);
        return;
    case TextFileKind::NotWellFormatted:
        qCInfo(lcDocumentCommands, "Invalid Delimiter?");
        m_host->showAlert(tr("Cannot Import"), tr("The file is not well formatted"));
        return;
    default:
        qCInfo(lcDocumentCommands, "Failed to import from %s", qPrintable(path));
        m_host->showAlert(tr("Cannot Import"), tr("Zarnel cannot recognise the file."));
    }
}

// Runs a fixed set of the row letters without a run: colours, then scene languages, line numbering
// and the closing notifications. It does not touch undo.
void ZNFileCommands::updateAfterImport()
{
    for (char step : {'C', 'L', 'N', 'E'})
        m_host->refresh(step);
}

void ZNFileCommands::performExport(const ZNExportRow& row)
{
    // Every export opens a sheet or panel first: the picture stops under it, whichever format.
    post(kZNVideoShouldPauseNotification);
    if (row.snapshot)
        m_host->saveSnapshotWithName(QString::fromLatin1(row.snapshot));
    // Posted before the export starts, so that an export which finishes at once still has its
    // enabling message come second.
    if (row.newOpenOff)
        post(kZNDisableNewFileOpenFileMenuNotification);
    QPointer<ZNFileCommands> guard(this);
    const bool newOpenOff = row.newOpenOff;
    const ZNExportCommand command = row.command;
    m_features->startExport(command, [guard, newOpenOff, command](bool ok, const ZNError& error) {
        if (!guard)
            return;
        // A cancelled export ends silently. A failure without a message is shown for timed text
        // and dub blocks, which have a text of their own here; for the other commands it stays
        // silent.
        if (!ok && !znIsUserCancelled(error)) {
            // The script exports say what failed themselves; the others only when they know.
            if (!error.message.isEmpty())
                guard->m_host->presentError(error);
            else if (command == ZNExportCommand::TTAL || command == ZNExportCommand::DubBlocks)
                guard->m_host->showAlert(tr("Export Error"), command == ZNExportCommand::TTAL
                                                                 ? tr("Failed to export timed text file")
                                                                 : tr("Failed to export dub block file"));
        }
        // Reached after success, failure and cancelling alike, to match the disabling above.
        if (newOpenOff)
            guard->post(kZNEnableNewFileOpenFileMenuNotification);
    });
}

void ZNFileCommands::performReport(const ZNReportRow& row)
{
    // Every report opens a sheet or panel first: the picture stops under it.
    post(kZNVideoShouldPauseNotification);
    // Returns before New and Open are disabled, since no callback comes back here to enable them
    // again.
    if (row.sheet) {
        m_features->showReportSheet(row.kind);
        return;
    }
    post(kZNDisableNewFileOpenFileMenuNotification);
    QPointer<ZNFileCommands> guard(this);
    const ZNReportKind kind = row.kind;
    // Shared by the folder panel and the save panel, which both reduce their answer to one path;
    // an empty path means the panel was cancelled.
    auto chosen = [guard, kind](const QString& path) {
        if (!guard)
            return;
        guard->post(kZNEnableNewFileOpenFileMenuNotification);
        if (path.isEmpty())
            return;
        std::shared_ptr<ZNFileReportTask> task = guard->m_features->reportTask(kind);
        // A kind without a task puts an invalid QVariant in first place. That is a legal request:
        // startGeneratingReport then asks for the Base report.
        const QVariantList request{task ? QVariant::fromValue(task) : QVariant(), QUrl::fromLocalFile(path)};
        mainQueue().nextTurn([guard, request] {
            if (guard)
                guard->reserveGeneratingReportTask(request);
        });
    };
    if (row.folder) {
        OpenPanelRequest request;
        request.title = tr("Choose Folder");
        request.chooseDirectories = true;
        FileDialogService::instance().open(request, m_host->window(), [chosen](const QStringList& paths) {
            chosen(paths.isEmpty() ? QString() : paths.front());
        });
        return;
    }
    SavePanelRequest request;
    request.title = tr(row.title).remove(u'…');
    // With the pattern "%1 Script Report.html" and a project named Pilot, the panel suggests
    // "Pilot Script Report.html". Folder and sheet rows, which have no pattern, have returned
    // before this.
    request.suggestedName = QString::fromLatin1(row.proposedName).arg(m_host->projectNameForPrint());
    request.nameFilters = {tr("Web pages (*.html)")};
    FileDialogService::instance().save(request, m_host->window(), chosen);
}

// Takes its arguments as a list of task and URL and checks both before use. Anything else is
// logged and dropped, with no alert; entries after the second are ignored.
void ZNFileCommands::reserveGeneratingReportTask(const QVariantList& request)
{
    const auto wrong = [] {
        qCWarning(lcDocumentCommands, "Wrong arguments for reporting. It should be @[generating task, url]");
    };
    if (request.size() < 2) {
        wrong();
        return;
    }
    const QVariant& task = request.at(0);
    const QVariant& url = request.at(1);
    // An invalid variant passes because it stands for no task. A variant that holds some other
    // type is refused.
    const bool taskOk = !task.isValid() || task.canConvert<std::shared_ptr<ZNFileReportTask>>();
    if (!taskOk || url.typeId() != QMetaType::QUrl || !url.toUrl().isLocalFile()) {
        wrong();
        return;
    }
    startGeneratingReport(task.isValid() ? task.value<std::shared_ptr<ZNFileReportTask>>() : nullptr,
                          url.toUrl().toLocalFile());
}

// A null task is replaced by the Base report's, and the alert appears when that is missing too.
// The path may be a file or, for folder reports, a directory.
void ZNFileCommands::startGeneratingReport(std::shared_ptr<ZNFileReportTask> task, const QString& path)
{
    if (!task)
        task = m_features->reportTask(ZNReportKind::Base);
    if (!task) {
        m_host->showAlert(tr("Failed to generate report"), tr("The reports are not available."));
        return;
    }
    QPointer<ZNFileCommands> guard(this);
    // The task keeps itself until it calls back.
    ZNFileReportTask* raw = task.get();
    // The lambda is mutable so that its own reference to the task can be moved out at the end.
    raw->start(path, [guard, task, path](bool ok, const ZNError& error) mutable {
        if (!guard)
            return;
        if (ok) {
            // Written all the same: where it is, when no application takes it.
            if (!guard->m_host->openWithDesktop(path))
                guard->m_host->showMessage(
                    tr("The report is ready"),
                    tr("No application could open it. It is at %1").arg(QDir::toNativeSeparators(path)));
        } else if (!znIsUserCancelled(error))
            guard->m_host->showAlert(tr("Failed to generate report"), error.message);
        // Hands the task to the next turn, so that dropping this reference cannot destroy the task
        // while its own callback is still running.
        mainQueue().nextTurn([task = std::move(task)] {});
    });
}

} // namespace zn
