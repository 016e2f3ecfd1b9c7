/*
 * Takes the user through a SubRip export in steps: an options sheet, a save panel, then a
 * background task that writes the file. The values confirmed in the sheet are copied into the
 * manager's members, and exportTaskFor() later builds the task from those, so the sheet need not
 * outlive its own end. The done callback is handed from step to step, and the step that ends the
 * export calls it. The callbacks hold QPointers, since the manager or the sheet may be gone when
 * they run.
 */
#include "SubtitleFormats/SubRip/ZNSubtitlingManager.h"

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "SubtitleFormats/SubRip/ZNSubRipExportTask.h"
#include "SubtitleFormats/SubRip/ZNSubRipSheets.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

namespace zn {

ZNSubtitlingManager::ZNSubtitlingManager(Document& document, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_document(&document), m_defaults(defaults)
{
}

ZNSubtitlingManager::~ZNSubtitlingManager()
{
    // Deleting through the QPointer does nothing when no sheet is left, which is the case once an
    // export has got past its sheet.
    delete m_sheet.data();
}

void ZNSubtitlingManager::startExportSubtitle(ZNSessionDone done)
{
    ZNProject* project = m_document ? m_document->project() : nullptr;
    if (!project) {
        done(false, znUserCancelled());
        return;
    }
    // A filter that is absent and one that is empty both count as no filter, so the sheet is then
    // told to show all characters.
    const bool showAll = !project->indexesOfFilteredCharacters() || project->indexesOfFilteredCharacters()->empty();
    // A sheet still there from an export that has not ended is dropped here, so the manager has
    // one at most.
    delete m_sheet.data();
    m_sheet = new ZNSubtitlingOptionsWindowController(m_defaults, project->sortedCharacters(), showAll,
                                                      znSessionWindow(m_document));
    QPointer<ZNSubtitlingManager> guard(this);
    QPointer<ZNSubtitlingOptionsWindowController> sheet = m_sheet;
    znOpenSessionSheet(sheet, [guard, sheet, done](int code) {
        if (!guard || !sheet) {
            done(false, znUserCancelled());
            return;
        }
        // The next export makes a fresh sheet.
        sheet->deleteLater();
        // deleteLater() leaves the sheet alive until control is back in the event loop, so its
        // values can still be read below although the manager has let go of it.
        guard->m_sheet = nullptr;
        // Any code but 1 ends the export before the members are written, so they keep the values
        // of the last confirmed sheet.
        if (code != 1) {
            done(false, znUserCancelled());
            return;
        }
        guard->m_minimumDuration = sheet->subtitleMinimumDuration();
        guard->m_combineWithin = sheet->combineSubtitlesWithin();
        guard->m_addPrefix = sheet->shouldAddPrefixForMultipleLines();
        guard->m_prefix = sheet->prefixForMultipleLines();
        guard->m_combine = sheet->shouldCombineMultipleLines();
        // Cleared first, as the vector still holds the ids of the previous export. Object ids are
        // kept rather than the character pointers.
        guard->m_exportingCharacters.clear();
        for (const ZNCharacter* character : sheet->exportingCharacters())
            guard->m_exportingCharacters.push_back(character->objectId());
        // The save panel waits for the next turn of the main queue, so it does not open from
        // inside the sheet's own callback. The manager may go in between, hence the second check.
        mainQueue().nextTurn([guard, done] {
            if (guard)
                guard->selectExportFileWithType(QStringLiteral("srt"), done);
            else
                done(false, znUserCancelled());
        });
    });
}

void ZNSubtitlingManager::selectExportFileWithType(const QString& type, ZNSessionDone done)
{
    SavePanelRequest request;
    request.title = tr("Export SubRip");
    request.suggestedName = m_document ? m_document->projectNameForPrint() : QString();
    request.nameFilters = {tr("SubRip subtitles (*.%1)").arg(type)};
    QPointer<ZNSubtitlingManager> guard(this);
    FileDialogService::instance().save(request, znSessionWindow(m_document), [guard, done](const QString& path) {
        if (!guard || path.isEmpty())
            done(false, znUserCancelled());
        else
            guard->exportSRTTo(path, done);
    });
}

std::shared_ptr<ZNSubRipExportTask> ZNSubtitlingManager::exportTaskFor(const QString& path) const
{
    // Null tells the caller that there is nothing to export from or to; exportSRTTo() then ends
    // the session as cancelled, without an alert.
    if (!m_document || path.isEmpty())
        return nullptr;
    auto task = std::make_shared<ZNSubRipExportTask>(m_document.data());
    task->setNeedsToCombineLines(m_combine);
    task->setCombiningTime(m_combineWithin);
    task->setMinimumDuration(m_minimumDuration);
    task->setExportingCharacterObjectIDs(m_exportingCharacters);
    // The task gets a prefix only if the option is on and the text is not empty; otherwise
    // std::nullopt, not an empty string.
    task->setPrefixForCombinedLines(m_addPrefix && !m_prefix.isEmpty() ? std::optional<QString>(m_prefix)
                                                                       : std::nullopt);
    task->setExportURL(path);
    return task;
}

void ZNSubtitlingManager::exportSRTTo(const QString& path, ZNSessionDone done)
{
    std::shared_ptr<ZNSubRipExportTask> task = exportTaskFor(path);
    if (!task) {
        qCWarning(lcSubtitleFormats, "Can't export with URL %s", qPrintable(path));
        done(false, znUserCancelled());
        return;
    }
    QPointer<ZNSubtitlingManager> guard(this);
    znStartSessionTask(std::move(task), [guard, done, path](bool ok, const ZNError& error) {
        if (guard && ok) {
            guard->m_reveal(path);
        } else if (guard && guard->m_document) {
            guard->m_document->sheets().showAlertMessageInformativeMessage(
                tr("Failed to export subtiles"), error.message.isEmpty() ? tr("Can't export subtiles") : error.message);
        }
        // The alert has told it; nothing more for the caller to show.
        done(ok, ZNError());
    });
}

} // namespace zn
