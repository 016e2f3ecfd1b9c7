// Revert to Saved and Duplicate: a project read again from its file into its window's place, and
// a copy of it opened as a new untitled project.
#include "MainWindow/ZNDocumentController.h"

#include "MainWindow/MainWindowLog.h"
#include "MainWindow/ZNShellDocument.h"
#include "MainWindow/ZNVideoWindowExtension.h"
#include "Models/ZNProjectModel.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace zn {

namespace {

ZNMainWindowVideoWindow* videoWindowOf(ZNControlledDocument* document)
{
    auto* shellDocument = dynamic_cast<ZNShellDocument*>(document);
    return shellDocument
               ? shellDocument->extension<ZNMainWindowVideoWindow>(QString::fromLatin1(kZNVideoWindowExtension))
               : nullptr;
}

bool isVideoWindowShown(ZNControlledDocument* document)
{
    const ZNMainWindowVideoWindow* video = videoWindowOf(document);
    return video && video->isVideoWindowVisible();
}

} // namespace

void ZNDocumentController::revertDocumentToSaved(ZNControlledDocument* document)
{
    if (!document || document->filePath().isEmpty())
        return;
    // Another version on disk alone loses nothing made here.
    if (!document->hasOwnChanges()) {
        reloadDocumentFromDisk(document);
        return;
    }
    const AlertRequest request{
        tr("Do you want to revert to the most recently saved version of “%1”?").arg(document->displayName()),
        tr("Your current changes will be lost."),
        {tr("Revert"), tr("Cancel")},
        AlertRequest::Style::Warning};
    QPointer<ZNDocumentController> guard(this);
    QPointer<ZNControlledDocument> target(document);
    AlertService::instance().ask(request, document->mainWindow(), [guard, target](AlertResponse answer) {
        if (guard && target && answer.button == 0)
            guard->reloadDocumentFromDisk(target);
    });
}

void ZNDocumentController::reloadDocumentFromDisk(ZNControlledDocument* document,
                                                  std::function<void(ZNControlledDocument*)> reloaded)
{
    if (!document || !m_reopenFilePath.isEmpty())
        return;
    if (document->isReloadHeld()) {
        // A take still being finished once the transport stopped: read once it is in its file.
        QPointer<ZNDocumentController> guard(this);
        QPointer<ZNControlledDocument> target(document);
        QTimer::singleShot(100, this, [guard, target, reloaded = std::move(reloaded)]() mutable {
            if (guard && target)
                guard->reloadDocumentFromDisk(target, std::move(reloaded));
        });
        return;
    }
    const QString path = document->filePath();
    // Read first: a file that cannot be read must not cost the project on screen.
    ZNError error;
    const std::optional<StoreFormat> format = ObjectContext::sniffFormat(path);
    const bool readable = format && ObjectContext::open(path, ZNProjectModel::sharedModel(), &error) != nullptr;
    if (!readable) {
        const QString why = !QFileInfo::exists(path)  ? tr("The file is no longer there; it was moved or deleted.")
                            : error.message.isEmpty() ? tr("The file is not a Zarnel project.")
                                                      : error.message;
        qCWarning(lcMainWindow) << "Revert of" << path << "refused:" << why;
        AlertService::instance().ask(
            {tr("The saved version of “%1” could not be read.").arg(QFileInfo(path).fileName()),
             why + QStringLiteral("\n\n") + tr("The project stays open here as it was; nothing was changed."),
             {tr("OK")},
             AlertRequest::Style::Warning},
            document->mainWindow(), {});
        return;
    }
    qCInfo(lcMainWindow) << "Reverting" << path << "to the version on disk";
    // Dropped by choice, for the version on disk: the close asks nothing.
    if (ObjectContext* context = document->managedObjectContext()) {
        context->treatChangesAsSaved();
        context->acceptStoreOnDisk();
    }
    // The reloaded project comes in a window of its own: the picture the user was working
    // against comes back with it.
    const bool videoWindowShown = isVideoWindowShown(document);
    // So does the user's place in it, where the lines are still there.
    const QVariantMap place = document->viewPlace();
    auto reopened = [videoWindowShown, place, reloaded = std::move(reloaded)](ZNControlledDocument* added) {
        added->takeViewPlace(place);
        if (videoWindowShown && !isVideoWindowShown(added))
            if (ZNMainWindowVideoWindow* video = videoWindowOf(added))
                video->toggleVideoWindow();
        if (reloaded)
            reloaded(added);
    };
    m_nextWindowPlace = placeOf(document->mainWindow());
    disconnect(m_reopenPlacement);
    m_reopenPlacement =
        connect(this, &ZNDocumentController::documentAdded, this, [this, reopened](ZNControlledDocument* added) {
            disconnect(m_reopenPlacement);
            reopened(added);
        });
    scheduleReopenDocumentAtPath(path);
}

std::optional<ZNDocumentController::WindowPlace> ZNDocumentController::placeOf(const QWidget* window)
{
    if (!window)
        return std::nullopt;
    const QRect normal = window->normalGeometry();
    return WindowPlace{normal.isValid() ? normal : window->geometry(), window->windowState() & ~Qt::WindowMinimized};
}

void ZNDocumentController::duplicateDocument(ZNControlledDocument* document)
{
    if (!document)
        return;
    Expected<std::unique_ptr<ZNControlledDocument>> made = m_factory->makeDuplicateDocument(*document);
    if (!made) {
        AlertService::instance().ask({tr("The project could not be duplicated."),
                                      made.error().message,
                                      {tr("OK")},
                                      AlertRequest::Style::Critical},
                                     document->mainWindow(), {});
        return;
    }
    // One project at a time: the copy, taken as the project stands now, comes once this one has
    // closed. A close cancelled drops the copy.
    auto duplicate = std::make_shared<std::unique_ptr<ZNControlledDocument>>(std::move(made).value());
    const std::optional<WindowPlace> place = placeOf(document->mainWindow());
    // Not saved, the changes are not lost: the duplicate has them.
    // The file named where it is now: renamed, it keeps the last save under its new name; gone, nothing.
    const QString where = document->filePath().isEmpty() ? QString() : document->whereFileIs();
    const QString dontSaveMeans =
        where.isEmpty()
            ? tr("If you don't save them, the duplicate still has them.")
            : tr("If you don't save them, the duplicate still has them, and “%1” stays as it was last saved.")
                  .arg(QFileInfo(where).fileName());
    postForceToCloseSheetNotificationToAll();
    ++m_busy;
    QPointer<ZNDocumentController> guard(this);
    closeAllDocumentsWithReview(
        [this, guard, duplicate, place](bool allClosed) {
            if (!guard)
                return;
            --m_busy;
            if (!allClosed || !m_documents.empty())
                return;
            m_nextWindowPlace = place;
            addDocument(std::move(*duplicate), true);
        },
        dontSaveMeans);
}

} // namespace zn
