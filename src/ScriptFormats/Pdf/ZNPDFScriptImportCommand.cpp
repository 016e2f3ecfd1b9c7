/*
 * Takes a PDF from a file panel to an options sheet and then to a task that either imports into
 * the project or exports a table. Control passes through callbacks: the panel hands over a path,
 * the accepted sheet starts the task, and the task's completion block reports through finished.
 * The shell may go away between these steps, so each callback holds it in a QPointer and goes no
 * further once that is null.
 */
#include "ScriptFormats/Pdf/ZNPDFScriptImportCommand.h"

#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "ScriptFormats/Pdf/ZNPDFImportOptionsWindowController.h"
#include "ScriptFormats/Pdf/ZNPDFPopplerDocument.h"
#include "ScriptFormats/Pdf/ZNPDFScriptImportTask.h"

#include <QPointer>

namespace zn {

void znImportPDFScript(ZNShellDocument& shell, ZNPDFScriptImportFinished finished)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), shell.notificationSender());
    OpenPanelRequest request;
    request.title = QStringLiteral("Import PDF Script");
    request.nameFilters = {QStringLiteral("PDF (*.pdf)")};
    QPointer<ZNShellDocument> guard = &shell;
    FileDialogService::instance().open(request, shell.mainWindow(), [guard, finished](const QStringList& paths) {
        if (guard && !paths.isEmpty())
            znImportPDFScriptWithURL(*guard, paths.front(), finished);
    });
}

namespace {

void runTask(ZNShellDocument& shell, const ZNPDFImportOptionsWindowController& options, const QString& path,
             const ZNPDFScriptImportFinished& finished)
{
    Document& document = shell.document();
    const bool exporting = options.exportAsCSV() || options.exportAsExcel();
    // Imports run with undo off: their changes are the snapshot's to take back.
    UndoManager* undo = exporting ? nullptr : document.managedObjectContext()->undoManager();
    // Taken before the task exists, so the snapshot holds the project as it was before the import
    // changed anything.
    if (!exporting)
        document.saveSnapshotWithName(QStringLiteral("Before_Import_PDFFile"));
    if (undo)
        undo->disableUndoRegistration();
    auto task = std::make_shared<ZNPDFScriptImportTask>(&document);
    task->setPDFFileURL(path);
    task->setPageRange(options.fromPageNumber(), options.toPageNumber());
    task->setExportAsCSV(options.exportAsCSV());
    task->setExportAsXLSX(options.exportAsExcel());
    task->setExportCSVFileURL(options.csvURL());
    QPointer<ZNShellDocument> guard = &shell;
    task->setCompletionBlock([guard, undo, exporting, finished](bool ok, const ZNError& error) {
        if (!guard)
            return;
        // Registration comes back before finished runs, so changes the caller makes there can be
        // undone again. The guard is tested first because undo is a plain pointer reached through
        // the shell's document.
        if (undo)
            undo->enableUndoRegistration();
        finished(ok, ok && !exporting, error);
    });
    task->start();
}

} // namespace

void znImportPDFScriptWithURL(ZNShellDocument& shell, const QString& path, ZNPDFScriptImportFinished finished)
{
    auto* options = new ZNPDFImportOptionsWindowController(shell.mainWindow());
    // loadPDF tells only yes or no, so on failure the file is opened a second time for its error.
    // If that succeeds, the missing pages are reported instead.
    if (!options->loadPDF(path)) {
        delete options;
        auto opened = ZNPDFPopplerDocument::open(path);
        finished(false, false,
                 opened ? ZNError(kZNPDFImportFailedCode, QStringLiteral("Failed to open PDF file. It has no pages."))
                        : opened.error());
        return;
    }
    QPointer<ZNShellDocument> guard = &shell;
    QObject::connect(options, &QDialog::finished, options, [guard, options, path, finished](int code) {
        // Deletion waits for the event loop, so runTask below can still read the choices from the
        // sheet.
        options->deleteLater();
        if (guard && code == 1)
            runTask(*guard, *options, path, finished);
    });
    options->open();
}

} // namespace zn
