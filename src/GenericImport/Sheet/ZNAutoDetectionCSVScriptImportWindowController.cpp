/*
 * Runs the import sheet for the detection assistant: the ticked rows, the column types and the
 * sheet's options go into a background task, and its script nodes come back to the caller through
 * completion. A failed task shows an alert on the document and leaves the sheet open, while
 * cancelling just calls the caller's cancel.
 */
#include "GenericImport/Sheet/ZNAutoDetectionCSVScriptImportWindowController.h"

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "GenericImport/ZNAutoDetectionGenericImportTask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace zn {

void ZNAutoDetectionCSVScriptImportWindowController::enableAfterBackgroundTask()
{
    // The base switches the frame rate, reload and rescan controls on again, so it has to run
    // before the loop that switches them off.
    ZNCSVScriptImportWindowController::enableAfterBackgroundTask();
    // The assistant times the lines itself: what the rows were read with stays as first loaded.
    for (QWidget* w : std::initializer_list<QWidget*>{m_fpsPopUp, m_feetAndFrames, m_reloadButton, m_rescanButton})
        w->setEnabled(false);
}

void ZNAutoDetectionCSVScriptImportWindowController::doStartImport()
{
    if (!znDocument)
        return;
    auto task = std::make_shared<ZNAutoDetectionGenericImportTask>(znDocument.data());
    task->dataRows = filteredRowData();
    task->columns = detectedColumns();
    task->setWindowForSheet(this);
    task->shouldSplitSentences = shouldSplitSentences;
    task->defaultLanguageCode = selectedLanguageCode().value_or(QString());
    if (extractOnScreenNotes)
        task->onScreenNoteDetector = noteExtractorGroup;
    QPointer<ZNAutoDetectionCSVScriptImportWindowController> guard(this);
    // The block is handed to the task itself; a shared pointer captured in it could keep the task
    // alive through its own block.
    std::weak_ptr<ZNAutoDetectionGenericImportTask> weakTask = task;
    task->setCompletionBlock([guard, weakTask](bool ok, const ZNError& error) {
        const std::shared_ptr<ZNAutoDetectionGenericImportTask> finished = weakTask.lock();
        if (!guard || !finished)
            return;
        if (!ok) {
            if (guard->znDocument)
                guard->znDocument->sheets().showAlertMessageInformativeMessage(tr("Import Error"), error.message);
            return;
        }
        // Stored before completion runs, so scriptNodes() already answers with the new nodes
        // inside that callback.
        guard->m_scriptNodes = finished->scriptNodes();
        if (guard->completion)
            guard->completion(guard->m_scriptNodes, finished->containingLanguageCodes());
    });
    task->start();
}

void ZNAutoDetectionCSVScriptImportWindowController::cancelImport()
{
    if (cancel)
        cancel();
}

} // namespace zn
