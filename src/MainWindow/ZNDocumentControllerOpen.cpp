// The roads an opened file takes: a project opened as it is (asking first when another copy has it
// open), a recovery copy, a first-generation project migrated, project data or a script imported.
#include "MainWindow/ZNDocumentController.h"

#include "Document/ZNDocumentStore.h"
#include "MainWindow/MainWindowLog.h"
#include "Platform/AlertService.h"
#include "Platform/DocumentLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace zn {

// Routes an opened file by its content or name to one of five roads and reports the outcome
// through the handler: the document or null, then true only when the document is a new untitled
// project that will take its content from the file. The normal and recovery roads meet in
// openNormally, which checks the lock, and go on to readDocument. The migration and import roads
// read nothing here: they make an untitled document, add it, then give it the source path.
// Questions are answered through callbacks, so a road may return before its document exists; if
// the controller goes before the answer, the handler is not called.
void ZNDocumentController::openOrMigrateDocumentWithContentsOfURL(const QString& path, bool display,
                                                                  OpenHandler handler)
{
    // Wrapped before the switch so that all five roads report through the same handler; a road
    // leaving above this line would miss the wrapping.
    handler = settlingAfter(std::move(handler));
    switch (routeForOpenedFile(path, m_sniffers)) {
    case ZNOpenRoad::RecoveryCopy:
        openRecoveryCopy(path, display, handler);
        return;
    case ZNOpenRoad::FirstGenerationMigration:
        openForMigration(path, display, handler);
        return;
    case ZNOpenRoad::ProjectDataImport:
        openForProjectDataImport(path, display, handler);
        return;
    case ZNOpenRoad::ScriptImport:
        openForScriptImport(path, display, handler);
        return;
    case ZNOpenRoad::NormalOpen:
        openNormally(path, display, handler);
        return;
    }
}

// Opening a project another copy of the application has open is the user's choice, made
// knowing what it means; the reopening that follows a choice of the other copy's version is not
// asked about again.
void ZNDocumentController::openNormally(const QString& path, bool display, const OpenHandler& handler)
{
    // Asked already, before the project open then was closed.
    const bool askedBefore = std::exchange(m_openAnyway, QString()) == QFileInfo(path).absoluteFilePath();
    // No holder means the file is read at once, and a reopening or an earlier yes skips the lookup
    // altogether. The exchange above empties m_openAnyway whichever path arrives, so a yes serves
    // one open: given for /a/x and followed by opening /a/y, it no longer covers /a/x.
    const std::optional<DocumentLockHolder> holder =
        m_reopening || askedBefore ? std::nullopt : DocumentLock::holder(path);
    if (!holder) {
        readDocument(path, display, handler);
        return;
    }
    // The path and handler are captured by value because the answer may come after this method has
    // returned. The bare this is enough here: askOpenAnyway calls back only after checking its own
    // guard. A refusal gives the handler null without an error.
    askOpenAnyway(path, *holder, [this, path, display, handler](bool anyway) {
        if (anyway)
            readDocument(path, display, handler);
        else
            call(handler, nullptr, false);
    });
}

void ZNDocumentController::askOpenAnyway(const QString& path, const DocumentLockHolder& holder,
                                         std::function<void(bool anyway)> answered)
{
    const QString name = QFileInfo(path).fileName();
    const AlertRequest request{
        tr("“%1” is open in another copy of Zarnel.").arg(name),
        ZNDocumentStore::lockHolderDescription(holder) + QStringLiteral("\n\n") +
            tr("If you open it here as well, both copies can change the project. Whenever one copy saves, the other "
               "asks you before a save of its own would replace those changes."),
        {tr("Cancel"), tr("Open Anyway")},
        AlertRequest::Style::Warning};
    qCInfo(lcMainWindow) << "The project" << path << "is open in process" << holder.processId << "on"
                         << holder.hostName;
    // Counted as busy from the question until its answer. The count drops before answered runs, so
    // whatever the callback starts, such as reading the document, does not find this question
    // still counted.
    ++m_busy;
    QPointer<ZNDocumentController> guard(this);
    AlertService::instance().ask(request, nullptr, [this, guard, answered = std::move(answered)](AlertResponse answer) {
        if (!guard)
            return;
        --m_busy;
        // Buttons are numbered in the order of the request's list: 0 is Cancel, 1 is Open Anyway.
        // Testing for 1 makes every other value count as a refusal.
        answered(answer.button == 1);
    });
}

// Reads the file without looking at the lock, so callers settle that question first. On failure
// the handler gets the error before the alert goes up, and the alert has no callback, so nothing
// waits for it to be closed.
void ZNDocumentController::readDocument(const QString& path, bool display, const OpenHandler& handler)
{
    Expected<std::unique_ptr<ZNControlledDocument>> made = m_factory->makeDocumentWithContentsOfFile(path);
    if (!made) {
        const ZNError error = made.error();
        call(handler, nullptr, false, error);
        AlertService::instance().ask({tr("The project “%1” could not be opened.").arg(QFileInfo(path).fileName()),
                                      error.message,
                                      {tr("Close")},
                                      AlertRequest::Style::Critical},
                                     nullptr, {});
        return;
    }
    ZNControlledDocument* document = addDocument(std::move(made).value(), display);
    // Reached only once the file has been read, so a failed open is not noted. After a recovery,
    // the path noted is that of the recovery copy, since that is the file opened.
    noteNewRecentDocumentURL(path);
    // Said when the user opens it, not again at each reload.
    if (!m_reopening)
        sayIfUnprotected(document);
    call(handler, document, false);
}

// Turns the lock's refusal into the one sentence of the warning that varies. HeldByAnother returns
// silently like None: a lock file does exist then, and the text below speaks of one that could not
// be made. A new refusal value needs its own case, or the warning would appear with no reason in
// it.
void ZNDocumentController::sayIfUnprotected(ZNControlledDocument* document)
{
    const QFileInfo file(document->filePath());
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    QString why;
    switch (document->fileLockRefusal()) {
    case DocumentLock::Refusal::None:
    case DocumentLock::Refusal::HeldByAnother:
        return;
    case DocumentLock::Refusal::ReadOnlyFolder:
        why = tr("The folder “%1” is read-only for you, so that file cannot be made there.").arg(folder);
        break;
    case DocumentLock::Refusal::NameTaken:
        // Both values go into one arg call, which replaces %1 and %2 together; chained calls would
        // also replace a “%2” that happened to be part of the file name.
        why = tr("Its name, “%1”, is taken in the folder “%2” by something else (a folder, for instance).")
                  .arg(QFileInfo(DocumentLock::lockFilePath(file.filePath())).fileName(), folder);
        break;
    case DocumentLock::Refusal::CannotWrite:
        why = tr("That file could not be written in the folder “%1” (the disk may be full).").arg(folder);
        break;
    }
    qCInfo(lcMainWindow) << "The project" << file.filePath() << "is open without a lock";
    AlertService::instance().ask(
        {tr("“%1” cannot be protected from other copies of Zarnel.").arg(file.fileName()),
         tr("Zarnel marks a project it has open with a hidden file beside it, so that another copy opening the project "
            "says so first. %1\n\nAnother copy of Zarnel, on this computer or another one, can open this project "
            "without being told that it is open here.")
             .arg(why),
         {tr("OK")},
         AlertRequest::Style::Warning},
        document->mainWindow(), {});
}

// The order depends on whether a recovery file exists already. If it does, it is left untouched
// until the user chooses Recover, as it may hold earlier work. If not, the copy is made before the
// question, so a failed copy ends the open without asking, and choosing Open leaves the new copy
// on disk.
void ZNDocumentController::openRecoveryCopy(const QString& path, bool display, const OpenHandler& handler)
{
    const QString recovery = recoveryPathForProjectFile(path);
    const AlertRequest request{
        tr("File format error"),
        tr("This file is not correctly formatted. Zarnel will try to recover it using a temporaly znprojx file. We "
           "highly recommend to save as the project in Zarnel Project 3.0 format and use the new file. You can delete "
           "znprojx file after save as."),
        {tr("Recover"), tr("Open")},
        AlertRequest::Style::Warning};
    QPointer<ZNDocumentController> guard(this);
    if (QFile::exists(recovery)) {
        AlertService::instance().ask(request, nullptr,
                                     [this, guard, path, recovery, display, handler](AlertResponse r) {
                                         if (!guard)
                                             return;
                                         // "Open" opens the file as it is.
                                         if (r.button != 0) {
                                             openNormally(path, display, handler);
                                             return;
                                         }
                                         // QFile::copy does not overwrite, so the old recovery
                                         // file has to be removed first; if it cannot be, the copy
                                         // would fail too and the open ends here.
                                         if (!QFile::remove(recovery)) {
                                             call(handler, nullptr, false);
                                             return;
                                         }
                                         if (!QFile::copy(path, recovery)) {
                                             qCWarning(lcMainWindow, "Failed to copy znprojx file");
                                             call(handler, nullptr, false);
                                             return;
                                         }
                                         // Goes through openNormally so that the lock is checked
                                         // for the recovery file itself, not for the damaged
                                         // original.
                                         openNormally(recovery, display, handler);
                                     });
        return;
    }
    if (!QFile::copy(path, recovery)) {
        qCWarning(lcMainWindow, "Failed to copy znprojx file");
        call(handler, nullptr, false);
        return;
    }
    AlertService::instance().ask(request, nullptr, [this, guard, path, recovery, display, handler](AlertResponse r) {
        if (!guard)
            return;
        // Button 0 is Recover. The copy was made before the question, so only the path to open is
        // left to choose.
        openNormally(r.button == 0 ? recovery : path, display, handler);
    });
}

// Only asks and prepares: the old project is neither read nor changed here, and its path is handed
// to a new untitled document as the migration source.
void ZNDocumentController::openForMigration(const QString& path, bool display, const OpenHandler& handler)
{
    const QString name = QFileInfo(path).fileName();
    const AlertRequest request{
        QStringLiteral("Migration Required"),
        QStringLiteral("The project \"%1\" seems to be from the previous version of Zarnel.").arg(name) +
            QLatin1Char('\n') + QStringLiteral("The project should be migrated first. Do you want to migrate it?"),
        {QStringLiteral("Migrate"), QStringLiteral("Cancel")},
        AlertRequest::Style::Critical};
    QPointer<ZNDocumentController> guard(this);
    AlertService::instance().ask(request, nullptr, [this, guard, path, display, handler](AlertResponse r) {
        if (!guard)
            return;
        // Migrate is button 0 here, unlike in askOpenAnyway, where button 0 is Cancel.
        if (r.button != 0) {
            call(handler, nullptr, false);
            return;
        }
        Expected<std::unique_ptr<ZNControlledDocument>> made =
            m_factory->makeUntitledDocument(QString::fromLatin1(kZNBinaryProjectTypeName));
        if (!made) {
            qCWarning(lcMainWindow, "failed to make new doc!");
            call(handler, nullptr, false, made.error());
            return;
        }
        ZNControlledDocument* document = addDocument(std::move(made).value(), display);
        // Set after addDocument but before the handler: code run by addDocument cannot rely on
        // these values, while the handler can.
        document->setJustMigratedfromZarnel1Project(true);
        document->setShouldStartMigrationProcessFromZN1Project(true);
        document->setMigrationSourceZN1ProjectURL(path);
        call(handler, document, true);
    });
}

// The flag follows the pointer, so it is true only when a document was made. A failure has already
// been shown by makeProjectDataImportDocument, and the handler gets null without the error.
void ZNDocumentController::openForProjectDataImport(const QString& path, bool display, const OpenHandler& handler)
{
    ZNControlledDocument* document = makeProjectDataImportDocument(path, display, false);
    call(handler, document, document != nullptr);
}

// Returns a pointer to a document the controller now owns, or null after showing the alert. New
// and Open are disabled only once the document has been made: it is the document that enables them
// again, so disabling them before a failed make would leave them off.
ZNControlledDocument* ZNDocumentController::makeProjectDataImportDocument(const QString& path, bool display,
                                                                          bool fromOoona)
{
    Expected<std::unique_ptr<ZNControlledDocument>> made =
        m_factory->makeUntitledDocument(QString::fromLatin1(kZNBinaryProjectTypeName));
    if (!made) {
        qCWarning(lcMainWindow, "failed to make new doc!");
        AlertService::instance().ask({tr("The new project could not be created."),
                                      made.error().message,
                                      {tr("Close")},
                                      AlertRequest::Style::Critical},
                                     nullptr, {});
        return nullptr;
    }
    // The document enables New and Open again when its import has ended.
    setNewFileOpenFileMenuEnabled(false);
    ZNControlledDocument* document = addDocument(std::move(made).value(), display);
    document->setNeedsToImportExportedProject(true);
    document->setUrlToImport(path);
    document->setImportFromOoona(fromOoona);
    return document;
}

void ZNDocumentController::openForScriptImport(const QString& path, bool display, const OpenHandler& handler)
{
    // Checked before a document is made, so a refusal leaves nothing to clean up.
    if (!m_factory->canImportScript(path)) {
        // An empty project would look as if the script had been read and held nothing.
        const QString name = QFileInfo(path).fileName();
        call(handler, nullptr, false);
        AlertService::instance().ask(
            {tr("“%1” is not a Zarnel project.").arg(name),
             tr("It reads as a script or a table, and this version of Zarnel cannot import scripts yet. Nothing was "
                "opened. Project data exported as JSON comes in through File ▸ Import Project Data…"),
             {tr("Close")},
             AlertRequest::Style::Warning},
            nullptr, {});
        return;
    }
    // Uses kZNProjectTypeName, where migration and project data import use
    // kZNBinaryProjectTypeName.
    Expected<std::unique_ptr<ZNControlledDocument>> made =
        m_factory->makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
    if (!made) {
        qCWarning(lcMainWindow, "Failed to create a new document %s", qPrintable(made.error().message));
        call(handler, nullptr, false);
        return;
    }
    ZNControlledDocument* document = addDocument(std::move(made).value(), display);
    // The path alone marks this import: setNeedsToImportExportedProject belongs to project data,
    // and New and Open stay as they are.
    document->setUrlToImport(path);
    call(handler, document, true);
}

} // namespace zn
