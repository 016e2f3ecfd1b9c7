/*
 * Carries out the commands on a single media file: add, reveal, find again, replace and reload.
 * Replace and reload ask first, wait for the alert to go, and meet in importInPlaceOf(); find only
 * rewrites the stored path. Between these steps a file is carried as its object id and looked up
 * again through liveFile(), since it may be deleted while a dialog is open. Results reach the list
 * through the signals.
 */
#include "ProjectSettingsWindow/ZNMediaFileActions.h"

#include "Document/Document.h"
#include "MediaImportWindow/ZNMediaImportController.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNWaveFormData.h"
#include "Platform/AlertService.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/Ui/FileManager.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace zn {

namespace {

QString currentPath(const ZNMediaFile* file)
{
    // A file without a current URL gives an empty path, which revealMediaFile() takes as nothing
    // to reveal.
    const std::optional<QUrl> url = file->currentMediaFileURL();
    return url ? url->toLocalFile() : QString();
}

// The path as people write it, the home folder as a tilde.
QString abbreviatedWithTilde(const QString& path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    // The slash keeps sibling folders apart: with the home /home/ann, /home/ann/a.mov becomes
    // ~/a.mov, while /home/anna/a.mov stays as it is.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace

ZNMediaFileActions::ZNMediaFileActions(ZNProjectSettingsController& controller, QWidget* owner)
    : QObject(owner), m_controller(controller), m_owner(owner)
{
}

ZNMediaFile* ZNMediaFileActions::liveFile(const ObjectId& id) const
{
    // A missing context, a null id, an object of another type and a deleted file all give null, so
    // callers have one case to check.
    ObjectContext* context = m_controller.managedObjectContext();
    auto* file = context && !id.isNull() ? dynamic_cast<ZNMediaFile*>(context->objectWithId(id)) : nullptr;
    return file && !file->isDeleted() ? file : nullptr;
}

void ZNMediaFileActions::addNewMediaFile()
{
    // The provider may be unset or may return null; either way the command does nothing.
    ZNMediaImportController* import = m_importController ? m_importController() : nullptr;
    if (!import)
        return;
    import->setMediaFile(nullptr);
    import->setShouldAutoStartImportProcess(false);
    import->setAutoStartOptions({});
    import->setWindowForSheet(m_owner ? m_owner->window() : nullptr);
    // The session can outlast this object, so the callback holds a weak pointer and checks it
    // before use.
    QPointer<ZNMediaFileActions> self(this);
    import->startImportSessionWithCompletionBlock([self](bool success, ZNMediaImportController* controller) {
        if (!self || !success)
            return;
    // The id, not the pointer, crosses to the next turn of the main queue. If the file is gone by
    // then, liveFile() gives null and the list is still read again, with no file to select.
    const ObjectId imported = controller->mediaFile() ? controller->mediaFile()->objectId() : ObjectId();
    mainQueue().nextTurn([self, imported] {
        if (self)
            emit self->mediaListChanged(self->liveFile(imported));
    });
});
}

void ZNMediaFileActions::revealMediaFile(const ZNMediaFile* file)
{
    const QString path = currentPath(file);
    if (!path.isEmpty())
        revealInFileManager(path);
}

// Asks whether to look for the moved file or import another in its place, then hands over to
// findMovedFile() or importInPlaceOf().
void ZNMediaFileActions::doStartMediaFileRelocateOperationFor(ZNMediaFile* file)
{
    AlertRequest request;
    request.title = tr("Replace media file");
    request.message = tr("Do you really want to replace the media file '%1' at %2?")
                          .arg(file->name().value_or(QString()), currentPath(file));
    request.buttons = {tr("Find..."), tr("Replace..."), tr("Cancel")};
    QPointer<ZNMediaFileActions> self(this);
    const ObjectId id = file->objectId();
    AlertService::instance().ask(request, m_owner ? m_owner->window() : nullptr, [self, id](AlertResponse response) {
        // Buttons count from 0: Find is 0, Replace is 1, and anything higher leaves the file
        // alone.
        if (response.button > 1)
            return;
        mainQueue().after(kFollowUpDelay, [self, id, find = response.button == 0] {
            // Looked up again because the delay gives the file time to be deleted and this object
            // time to be destroyed.
            ZNMediaFile* target = self ? self->liveFile(id) : nullptr;
            if (!target)
                return;
            if (find)
                self->findMovedFile(target);
            else
                self->importInPlaceOf(target, false);
        });
    });
}

// Points the file at a new location without importing: tracks, creation date and use stay as they
// were.
void ZNMediaFileActions::findMovedFile(ZNMediaFile* file)
{
    // Asks for playback to pause before the panel opens.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    OpenPanelRequest request;
    request.title = tr("Find Media File");
    const QString original = file->originalPath().value_or(QString());
    request.directory = original.isEmpty() ? QString() : QFileInfo(QDir::fromNativeSeparators(original)).absolutePath();
    request.nameFilters = {tr("Movies and audio (*.mov *.mp4 *.m4v *.m4a *.mpg *.mpeg *.aif *.aiff *.caf *.wav)"),
                           tr("All files (*)")};
    QPointer<ZNMediaFileActions> self(this);
    const ObjectId id = file->objectId();
    FileDialogService::instance().open(
        request, m_owner ? m_owner->window() : nullptr, [self, id](const QStringList& paths) {
            ZNMediaFile* target = self ? self->liveFile(id) : nullptr;
            // Cancelling the panel gives no usable path, and the stored one is then kept.
            if (!target || paths.isEmpty() || paths.first().isEmpty())
                return;
            target->setOriginalPath(abbreviatedWithTilde(paths.first()));
            // The list is told after the new path is set, so it reads the new value.
            emit self->mediaListChanged(target);
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                                     self->m_controller.notificationSender());
        });
}

void ZNMediaFileActions::doReloadMediaFile(ZNMediaFile* file)
{
    AlertRequest request;
    // A missing file ends here with a notice, as there is nothing to import from.
    if (!file->fileExists()) {
        request.title = tr("File doesn't exist");
        request.message = tr("Media file '%1' no longer exists at %2.")
                              .arg(file->name().value_or(QString()), file->originalPath().value_or(QString()));
        AlertService::instance().ask(request, m_owner ? m_owner->window() : nullptr, [](AlertResponse) {});
        return;
    }
    request.title = tr("Reload media file");
    request.message = tr("Do you really want to reload the media file '%1' at %2?")
                          .arg(file->name().value_or(QString()), currentPath(file));
    request.buttons = {tr("Reload"), tr("Cancel")};
    QPointer<ZNMediaFileActions> self(this);
    const ObjectId id = file->objectId();
    AlertService::instance().ask(request, m_owner ? m_owner->window() : nullptr, [self, id](AlertResponse response) {
        // Anything but the first button, Reload, counts as a refusal.
        if (response.button != 0)
            return;
        mainQueue().after(kFollowUpDelay, [self, id] {
            if (ZNMediaFile* target = self ? self->liveFile(id) : nullptr)
                self->importInPlaceOf(target, true);
        });
    });
}

// Runs the import on an existing file object. Creation date and use are read beforehand and put
// back after success, so the file keeps its place in the date-sorted list and stays the one being
// played.
void ZNMediaFileActions::importInPlaceOf(ZNMediaFile* file, bool reloadTracks)
{
    ZNMediaImportController* import = m_importController ? m_importController() : nullptr;
    if (!import)
        return;
    const bool wasInUse = file->inUse().value_or(false);
    const std::optional<QDateTime> createdAt = file->createdAt();
    std::any options;
    if (reloadTracks) {
        // The reload selects the tracks the file already has: orders 0 and 2 give the set {0, 2}.
        // A track without an order counts as 0, and a file without tracks leaves the options
        // empty.
        ZNMediaTrackIndexSet tracks;
        for (const ZNWaveFormData* track : file->waveData())
            tracks.insert(int(track->order().value_or(0)));
        if (!tracks.empty())
            options = tracks;
    }
    import->setMediaFile(file);
    import->setShouldAutoStartImportProcess(reloadTracks);
    import->setAutoStartOptions(options);
    import->setWindowForSheet(m_owner ? m_owner->window() : nullptr);
    ObjectContext* context = m_controller.managedObjectContext();
    UndoManager* undo = context ? context->undoManager() : nullptr;
    // Undo registration stays off from here until the completion runs, so the disable and enable
    // calls must stay paired.
    if (undo)
        undo->disableUndoRegistration();
    QPointer<ZNMediaFileActions> self(this);
    ZNMediaImportController::CompletionBlock done = [self, undo, wasInUse,
                                                     createdAt](bool success, ZNMediaImportController* controller) {
        if (success && self) {
            if (ZNMediaFile* imported = controller->mediaFile()) {
                imported->setCreatedAt(createdAt);
                if (wasInUse)
                    imported->setInUse(true);
                // Pending changes are processed while registration is still off, before the
                // listeners read the model.
                if (ObjectContext* ctx = self->m_controller.managedObjectContext())
                    ctx->processPendingChanges();
                emit self->mediaListChanged(imported);
                if (wasInUse)
                    emit self->inUseMediaFileChanged();
            }
        }
        // This stands outside the success check, so a failed import or a destroyed owner still
        // turns registration back on.
        if (undo)
            undo->enableUndoRegistration();
    };
    // A reload knows its source and opens the sheet on that path; a replacement starts a session
    // without one.
    if (reloadTracks)
        import->showMediaImportSheetWithURL(currentPath(file), std::move(done));
    else
        import->startImportSessionWithCompletionBlock(std::move(done));
}

} // namespace zn
