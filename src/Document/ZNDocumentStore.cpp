/*
 * Opens a document's project, follows its file on disk and saves it. A save passes through
 * writeSafelyToURL, chooseFormatAndWrite, performWrite and write, and can stop on the way for the
 * user's answer or for takes to be copied; its arguments travel along in closures, and done
 * reports the outcome. The context holds the data, m_fileLock marks the file as open here, and
 * m_hooks connects to the window, the media and the reopening of documents. endingCommand marks a
 * command as over and starts the saves that came in meanwhile. Just before data is written, the
 * context's notification has view state and derived values stored.
 */
#include "Document/ZNDocumentStore.h"

#include "Common/ZNDefaultsKeys.h"
#include "Document/DocumentLog.h"
#include "Document/detail/DocumentSupport.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNUndoManager.h"
#include "Platform/AlertService.h"
#include "Platform/AppPaths.h"
#include "Platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <exception>
#include <utility>

#include <sys/stat.h>

namespace zn {

using detail::localized;

namespace {

// Brings paths to one form for comparison; an empty one, as an untitled document has, stays empty
// and so equals no real path.
QString absolute(const QString& path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

ZNError cancelledError()
{
    return ZNError(ZNDocumentStore::kCancelledCode, QStringLiteral("The save was cancelled."));
}

} // namespace

ZNDocumentStore::ZNDocumentStore(UserDefaults* defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults ? defaults : &UserDefaults::standard())
{
    // Starts with a context of its own, so that m_context is set for an untitled project as well.
    setManagedObjectContext(std::make_unique<ObjectContext>(ZNProjectModel::sharedModel()));
    m_fileLock.setTakenHandler([this](const DocumentLockHolder& taker) { tellFileLockTaken(taker); });
}

// Picks one of four texts, by whether the holder runs on this machine and whether its user name is
// known. For another machine the process number is left out.
QString ZNDocumentStore::lockHolderDescription(const DocumentLockHolder& holder)
{
    if (holder.onThisMachine)
        return holder.userName.isEmpty()
                   ? localized("It was opened on this computer (process %1).").arg(holder.processId)
                   : localized("It was opened by %1 on this computer (process %2).")
                         .arg(holder.userName)
                         .arg(holder.processId);
    return holder.userName.isEmpty()
               ? localized("It was opened on the computer “%1”.").arg(holder.hostName)
               : localized("It was opened by %1 on the computer “%2”.").arg(holder.userName, holder.hostName);
}

void ZNDocumentStore::tellFileLockTaken(const DocumentLockHolder& taker)
{
    AlertRequest request;
    request.title = localized("Another copy of Zarnel has taken “%1”.").arg(QFileInfo(m_fileURL).fileName());
    request.message = lockHolderDescription(taker) + QStringLiteral("\n\n") +
                      localized("The mark that told other copies the project is open here had gone, so that copy "
                                "opened it as if no other had it open. Both copies can now change the project: "
                                "whenever one copy saves, the other asks you before a save of its own would replace "
                                "those changes.");
    request.style = AlertRequest::Style::Warning;
    AlertService::instance().ask(request, sheetWindow(), {});
}

ZNDocumentStore::~ZNDocumentStore() = default;

// Goes by the suffix alone and ignores its case: "A.ZNPROJB" is binary, and any other suffix or
// none counts as SQLite.
QString ZNDocumentStore::typeNameForPath(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("znprojb"), Qt::CaseInsensitive) == 0
               ? QString::fromLatin1(kBinaryTypeName)
               : QString::fromLatin1(kSQLiteTypeName);
}

bool ZNDocumentStore::isBinaryTypeName(const QString& typeName)
{
    return typeName == QLatin1String(kBinaryTypeName) || typeName == QLatin1String(kBinaryTypeAlias);
}

// The new store is opened before anything is replaced: when that fails, the present context, path
// and lock stay as they were.
bool ZNDocumentStore::readFromURL(const QString& path, ZNError* error)
{
    ZNError openError;
    auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), &openError);
    if (!opened) {
        qCWarning(lcDocument) << "Configure persistent store failed:" << openError.message;
        return fail(error, std::move(openError));
    }
    // Read before the move below, which leaves opened empty.
    const std::optional<StoreFormat> format = opened->storeFormat();
    setManagedObjectContext(std::move(opened));
    m_fileURL = absolute(path);
    // Only XML is told by the content; the other formats take their type from the suffix.
    m_fileType = format == StoreFormat::XML ? QString::fromLatin1(kXMLTypeName) : typeNameForPath(path);
    // Held by another copy (the user chose to open it all the same), it is asked for again later.
    m_fileLock.lock(m_fileURL);
    return true;
}

// The store id decides in the end, not the path: a renamed file still counts, and a different
// project saved under the old name does not.
bool ZNDocumentStore::holdsThisProject(const QString& path) const
{
    // The file last read or written here needs no reading; another is known by its store id.
    if (absolute(path) == absolute(m_context->storePath()) && !m_context->storeChangedOnDisk() &&
        !m_context->storeGoneFromDisk())
        return true;
    const QString id = ObjectContext::storeUUIDOf(path);
    return !id.isEmpty() && id.compare(m_context->storeUUID(), Qt::CaseInsensitive) == 0;
}

// Not simply the opposite of holdsThisProject: an empty store id gives false here too, so a file
// that shows no id is not taken for somebody's project.
bool ZNDocumentStore::holdsAnotherProject(const QString& path) const
{
    const QString id = path.isEmpty() ? QString() : ObjectContext::storeUUIDOf(path);
    return !id.isEmpty() && id.compare(m_context->storeUUID(), Qt::CaseInsensitive) != 0;
}

bool ZNDocumentStore::fileHoldsAnotherProject() const
{
    return holdsAnotherProject(m_fileURL);
}

// Answers where the project's file is now, or an empty path when it cannot be found, and moves,
// takes or gives up the lock to match. Three cases are told apart: a file is in the known place,
// the project has moved, or it is gone. The path returned can hold a different project, which is
// why saveDocument checks it with holdsThisProject before it writes there.
QString ZNDocumentStore::followFileLock()
{
    if (m_fileURL.isEmpty())
        return {};
    // Asked at every event in the folder, this writes nothing there unless the lock has to move.
    const QString lockAt = m_fileLock.documentPath();
    const bool fileThere = QFileInfo::exists(m_fileURL);
    // The project is followed by its store id: another project saved under its first name is
    // not this one come back.
    if (fileThere && (lockAt.isEmpty() || lockAt == m_fileURL || holdsThisProject(m_fileURL))) {
        // Reached with no lock, or with a lock at this very path, while the file there carries
        // another id.
        if (!holdsThisProject(m_fileURL)) {
            // A lock names the project that is there: this one is not, so none is held for it;
            // unless this copy, unedited, is about to show that project (it reads it again).
            const bool showsItNext = !hasOwnChanges() && ObjectContext::sniffFormat(m_fileURL);
            if (!lockAt.isEmpty() && !showsItNext) {
                qCInfo(lcDocument) << "The file" << m_fileURL << "no longer holds this project; its lock is given up";
                m_fileLock.unlock();
            }
            return m_fileURL;
        }
        // Back where it was (or back at all): so is the holder's lock. A copy holding none follows
        // the file as on any move, taking none while the holder's stands at a name it had.
        if (lockAt.isEmpty() || (lockAt != m_fileURL && m_fileLock.isLocked()))
            m_fileLock.lock(m_fileURL);
        else
            m_fileLock.followDocument();
        return m_fileURL;
    }
    // Moved or renamed, the lock following it; or nowhere, and then no lock stands for it.
    const QString where = lockAt.isEmpty() ? QString() : m_fileLock.followDocument();
    // Without a lock path there was no trail to follow, so an empty result says nothing about the
    // project then; only a trail that ends nowhere gives up the lock.
    if (where.isEmpty() && !lockAt.isEmpty()) {
        qCInfo(lcDocument) << "The project" << m_fileURL << "is nowhere to be seen; its lock is given up";
        m_fileLock.unlock();
    }
    // A file can stand at the old path and hold another project while the lock's trail, from a
    // different path, ends nowhere; the old path is the answer then.
    return where.isEmpty() && fileThere ? m_fileURL : where;
}

void ZNDocumentStore::setManagedObjectContext(std::unique_ptr<ObjectContext> context)
{
    // The observer names the old context as its sender, so it goes before that context is
    // destroyed.
    m_willSaveObserver.reset();
    m_context = std::move(context);
    if (!m_context)
        return;
    setUndoManager(std::make_shared<ZNUndoManager>());
    m_willSaveObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kObjectContextWillSaveNotification), m_context.get(),
        [this](const Notification&) { managedObjectContextWillSave(); }, this));
}

// A manager of another class, or null, is replaced by a new ZNUndoManager. m_undo is therefore set
// after any call, and the save code below uses it without a test.
void ZNDocumentStore::setUndoManager(std::shared_ptr<UndoManager> undoManager)
{
    auto ours = std::dynamic_pointer_cast<ZNUndoManager>(std::move(undoManager));
    m_undo = ours ? std::move(ours) : std::make_shared<ZNUndoManager>();
    if (m_context)
        m_context->setUndoManager(m_undo);
}

bool ZNDocumentStore::isDocumentEdited() const
{
    // The window differs from the file on disk also when the file is gone, or is another
    // version than the one last read or written here: closing then loses what the window shows.
    return m_context && (m_context->hasChanges() || m_context->storeGoneFromDisk() || m_context->storeChangedOnDisk());
}

// Unlike isDocumentEdited, this leaves the file on disk out of account: followFileLock uses it to
// tell whether reading the file again would cost the user any edits.
bool ZNDocumentStore::hasOwnChanges() const
{
    return m_context && m_context->hasChanges();
}

QWidget* ZNDocumentStore::sheetWindow() const
{
    return m_hooks.sheetWindow ? m_hooks.sheetWindow() : nullptr;
}

void ZNDocumentStore::cancelRebasing() const
{
    if (m_hooks.cancelMediaPathRebasing)
        m_hooks.cancelMediaPathRebasing();
}

// Returns without waiting: the answer arrives later, with an empty path for a cancel, and does not
// come at all once the store is gone.
void ZNDocumentStore::askForLocation(const QString& title, std::function<void(QString)> answer)
{
    SavePanelRequest request;
    request.title = title;
    request.directory = m_fileURL.isEmpty() ? m_untitledFolder : QFileInfo(m_fileURL).absolutePath();
    request.suggestedName = !m_fileURL.isEmpty()
                                ? QFileInfo(m_fileURL).fileName()
                                : (m_untitledName.isEmpty() ? QStringLiteral("Untitled ZN2 Project") : m_untitledName) +
                                      QStringLiteral(".znproj");
    request.nameFilters =
        QStringList{localized("Zarnel projects (*.znproj)"), localized("Zarnel Project (3.0) (*.znprojb)")};
    FileDialogService::instance().save(request, sheetWindow(),
                                       [self = QPointer(this), answer = std::move(answer)](QString path) {
                                           if (self)
                                               answer(path);
                                       });
}

// Saves to the project's own file, wherever it is now, or asks for a location when it has none. A
// call that finds a save under way is put in m_pendingSaves, and its done is called when the save
// that follows has ended.
void ZNDocumentStore::saveDocument(Completion done)
{
    cancelRebasing();
    if (isBusy()) {
        // What changed since the running save began would not be in the file: written after it.
        qCInfo(lcDocument) << "Busy saving... the save follows the one under way";
        m_pendingSaves.push_back(std::move(done));
        return;
    }
    // From here on each way out has to call the wrapped done: it is what clears m_saving again.
    m_saving = true;
    done = endingCommand(std::move(done));
    if (!m_fileURL.isEmpty()) {
        // Moved or renamed since it was read or written here: saved where it is now, as a close
        // would. The file there is checked as its own file would be (another copy may have saved it).
        const QString where = followFileLock();
        if (!where.isEmpty() && absolute(where) != absolute(m_fileURL) && holdsThisProject(where)) {
            qCInfo(lcDocument) << "The project" << m_fileURL << "is saved where it is now," << where;
            // The context is pointed at the new place before the write, so that write finds
            // matching paths and can save in place instead of writing the store anew; a failure
            // points it back.
            const QString from = m_context->storePath();
            m_context->followStoreTo(where);
            // m_fileURL still holds the old path here, so write treats this as a move: it calls
            // fileDidMove and lets m_fileURL follow only on success.
            writeSafelyToURL(where, m_fileType, SaveOperation::Save,
                             [self = QPointer(this), from, done = std::move(done)](bool ok, const ZNError& error) {
                                 if (self && !ok && self->m_context)
                                     self->m_context->followStoreTo(from);
                                 if (done)
                                     done(ok, error);
                             });
            return;
        }
        writeSafelyToURL(m_fileURL, m_fileType, SaveOperation::Save, std::move(done));
        return;
    }
    askForLocation(localized("Save"), [this, done = std::move(done)](const QString& path) {
        if (path.isEmpty()) {
            if (done)
                done(false, cancelledError());
            return;
        }
        writeSafelyToURL(path, typeNameForPath(path), SaveOperation::Save, done);
    });
}

// Wraps a command's done so that its end is noticed whether it succeeded, failed or was cancelled.
// The flags are cleared before done is called, so done can start another save; queued saves follow
// in a later turn of the main queue.
ZNDocumentStore::Completion ZNDocumentStore::endingCommand(Completion done)
{
    return [self = QPointer(this), done = std::move(done)](bool ok, const ZNError& error) {
        if (self) {
            self->m_saving = false;
            self->m_isSaveAsCommand = false;
        }
        if (done)
            done(ok, error);
        // done may have destroyed the store, so self is looked at once more.
        if (!self || self->m_pendingSaves.empty())
            return;
        mainQueue().nextTurn([self] {
            if (self)
                self->runPendingSaves();
        });
    };
}

// Answers all queued saves with a single one: three saves requested during a long write lead to
// one more write, and each of the three gets its result.
void ZNDocumentStore::runPendingSaves()
{
    if (isBusy() || m_pendingSaves.empty())
        return;
    // Taken out first, so that requests coming in during this save gather for the next one.
    std::vector<Completion> waiting = std::exchange(m_pendingSaves, {});
    auto all = [waiting = std::move(waiting)](bool ok, const ZNError& error) {
        for (const Completion& done : waiting) {
            if (done)
                done(ok, error);
        }
    };
    // Still untitled: the user cancelled the location; they are not asked again.
    if (m_fileURL.isEmpty()) {
        all(false, cancelledError());
        return;
    }
    saveDocument(std::move(all));
}

// Asks for a new file and moves the document there. A second Save As during the first is declined
// at once through its own done, not queued as a Save is.
void ZNDocumentStore::saveDocumentAs(Completion done)
{
    if (m_isSaveAsCommand) {
        // One location is asked for at a time; the Save As under way goes on.
        if (done)
            done(false, ZNError(kCancelledCode, QStringLiteral("Busy saving...")));
        return;
    }
    mainQueue().nextTurn([self = QPointer(this)] {
        if (!self)
            return;
        self->cancelRebasing();
        if (self->m_hooks.stopTransport)
            self->m_hooks.stopTransport();
    });
    // Two flags with different lives: m_isSaveAsOperation keeps managedObjectContextWillSave from
    // storing the interface state and is cleared there, while m_isSaveAsCommand turns a second
    // Save As away and lasts until the command ends.
    m_isSaveAsOperation = true;
    m_isSaveAsCommand = true;
    done = endingCommand(std::move(done));
    qCInfo(lcDocument) << "Save As Operation...";
    askForLocation(localized("Save As"), [this, done = std::move(done)](const QString& path) {
        if (path.isEmpty()) {
            m_isSaveAsOperation = false;
            if (done)
                done(false, cancelledError());
            return;
        }
        writeSafelyToURL(path, typeNameForPath(path), SaveOperation::SaveAs, done);
    });
}

// Writes a copy elsewhere and leaves the document with its own file. Its done is not wrapped by
// endingCommand, so neither m_saving nor the queue of pending saves is touched.
void ZNDocumentStore::saveDocumentTo(Completion done)
{
    askForLocation(localized("Save To"), [this, done = std::move(done)](const QString& path) {
        if (path.isEmpty()) {
            if (done)
                done(false, cancelledError());
            return;
        }
        writeSafelyToURL(path, typeNameForPath(path), SaveOperation::SaveTo, done);
    });
}

// Makes an independent context with the same data by writing a temporary file and opening that;
// null when either step fails. The random name keeps two duplicates apart.
std::unique_ptr<ObjectContext> ZNDocumentStore::duplicateContext(ZNError* error)
{
    cancelRebasing();
    // The binary store is read whole into memory, so its file can go at once.
    const QString temp =
        QDir(AppPaths::privateTemporary())
            .filePath(QStringLiteral("duplicate-%1.znprojb").arg(QUuid::createUuid().toString(QUuid::Id128)));
    if (!writeCopy(temp, StoreFormat::Binary, error))
        return nullptr;
    auto copy = ObjectContext::open(temp, ZNProjectModel::sharedModel(), error);
    // Also removed when opening failed.
    QFile::remove(temp);
    return copy;
}

// Classifies a write for the stages that follow. It also keeps state: the first autosave into
// m_autosavedInformationPath sets m_isDuplicatedDocument, so that one is ordinary and the
// following writes count as duplicates. Otherwise a Save As from A to B gives kSaveAsOfTitled,
// while saving A to A, or an untitled project anywhere, gives kOrdinaryWrite.
int ZNDocumentStore::saveOperationWithOriginalURL(const QString& originalURL, const QString& destinationURL,
                                                  SaveOperation op)
{
    // A duplicate's destination is not removed first: the write replaces it only once complete.
    if (m_isDuplicatedDocument)
        return kDuplicateWrite;
    if (originalURL.isEmpty() || destinationURL.isEmpty())
        return kOrdinaryWrite;
    const QString original = absolute(originalURL);
    const QString destination = absolute(destinationURL);
    if (original == destination)
        return kOrdinaryWrite;
    // The added slash keeps a folder such as "Info2" from matching the prefix "Info".
    if (op == SaveOperation::AutosaveElsewhere && !m_autosavedInformationPath.isEmpty() &&
        destination.startsWith(absolute(m_autosavedInformationPath) + u'/')) {
        m_isDuplicatedDocument = true;
        return kOrdinaryWrite;
    }
    if (op == SaveOperation::SaveAs) {
        m_isDuplicatedDocument = false;
        return kSaveAsOfTitled;
    }
    return kOrdinaryWrite;
}

// First stage of a save to a known path: before another file than the document's own is replaced,
// the user is asked if a second copy has it open. write repeats this check, as time can pass in
// between.
void ZNDocumentStore::writeSafelyToURL(const QString& destination, const QString& typeName, SaveOperation op,
                                       Completion done)
{
    if (absolute(destination) != absolute(m_fileURL)) {
        if (const std::optional<DocumentLockHolder> holder = DocumentLock::holder(destination)) {
            askAboutHeldFile(*holder, destination, typeName, op, done);
            return;
        }
    }
    chooseFormatAndWrite(destination, typeName, op, done);
}

// Taken once when the user is asked and again just before the write; the consent counts only while
// the two are equal.
ZNDocumentStore::HeldDestination ZNDocumentStore::heldDestination(const QString& path, const DocumentLockHolder& holder)
{
    // A save writes a new file (another time) or rewrites it (another time or size).
    const QFileInfo file(path);
    return {absolute(path), holder.processId, holder.hostName, file.lastModified(), file.size()};
}

void ZNDocumentStore::askAboutHeldFile(const DocumentLockHolder& holder, const QString& destination,
                                       const QString& typeName, SaveOperation op, const Completion& done)
{
    qCInfo(lcDocument) << "The save's destination" << destination << "is open in process" << holder.processId << "on"
                       << holder.hostName;
    // The version the user is asked about: one the holder saves meanwhile is asked about again.
    const HeldDestination asked = heldDestination(destination, holder);
    AlertRequest request;
    request.title = localized("“%1” is open in another copy of Zarnel.").arg(QFileInfo(destination).fileName());
    request.message = lockHolderDescription(holder) + QStringLiteral("\n\n") +
                      localized("If you replace it, this project takes its place on disk. The other copy goes on "
                                "showing its own version, and asks its user before a save of its own would replace "
                                "yours; what it has not saved is not in the file.");
    // Cancel first: the default answer leaves the other copy's project as it is.
    request.buttons = QStringList{localized("Cancel"), localized("Replace")};
    request.style = AlertRequest::Style::Warning;
    AlertService::instance().ask(request, sheetWindow(),
                                 [self = QPointer(this), destination, typeName, op, done, asked](AlertResponse answer) {
                                     if (self && answer.button == 1) {
                                         // The consent holds for one write only: write takes it
                                         // out of m_replaceAccepted and compares it there.
                                         self->m_replaceAccepted = asked;
                                         self->chooseFormatAndWrite(destination, typeName, op, done);
                                         return;
                                     }
                                     // A declined Save As must not leave the flag on, or the next
                                     // ordinary save would not store the interface state.
                                     if (self && op == SaveOperation::SaveAs)
                                         self->m_isSaveAsOperation = false;
                                     if (done)
                                         done(false, cancelledError());
                                 });
}

// Settles the kind of write and the store format, asking first when the binary format is chosen
// and its warning is still switched on. The kind is carried along from here, because
// saveOperationWithOriginalURL changes state and a second call could answer differently.
void ZNDocumentStore::chooseFormatAndWrite(const QString& destination, const QString& typeName, SaveOperation op,
                                           const Completion& done)
{
    const int kind = saveOperationWithOriginalURL(m_fileURL, destination, op);
    const bool binary = isBinaryTypeName(typeName);
    if (!binary || !m_defaults->boolForKey(kZNShowZNProjbWarningKey)) {
        performWrite(destination, typeName, binary ? StoreFormat::Binary : StoreFormat::SQLite, kind, op, done);
        return;
    }
    AlertRequest request;
    request.title = QStringLiteral("Zarnel project 3.0 format");
    request.message =
        localized("Zarnel project 3.0 (.znprojb) is a new format that contains all of your project data and is "
                  "more efficient and easier for the application to access.\n\nPlease note: This format can "
                  "only be used by Zarnel 6.1 and above.\n\nWould you like to proceed?");
    request.buttons = QStringList{localized("Proceed"), localized("Abort")};
    request.style = AlertRequest::Style::Warning;
    request.showsSuppressionButton = true;
    request.suppressionTitle = localized("Do not show this message again");
    // Application-modal: nothing else is written until the user answers.
    AlertService::instance().ask(
        request, nullptr, [self = QPointer(this), destination, typeName, kind, op, done](AlertResponse answer) {
            if (!self) {
                if (done)
                    done(false, cancelledError());
                return;
            }
            if (answer.suppressed)
                self->m_defaults->setBool(kZNShowZNProjbWarningKey, false);
            // Abort writes SQLite to the same place; the type name stays.
            const StoreFormat format = answer.button == 0 ? StoreFormat::Binary : StoreFormat::SQLite;
            self->performWrite(destination, typeName, format, kind, op, done);
        });
}

// Decides whether takes have to be copied before the file is written. That is so for a Save As of
// a titled project and for the first save of an untitled one, and only if a prepareFileMove hook
// is set; the rest goes straight to write.
void ZNDocumentStore::performWrite(const QString& destination, const QString& typeName, StoreFormat format, int kind,
                                   SaveOperation op, const Completion& done)
{
    cancelRebasing();
    const QString path = absolute(destination);
    // An untitled project's first save moves its takes, which may have to be copied first too.
    const bool firstSave = m_fileURL.isEmpty() && (op == SaveOperation::Save || op == SaveOperation::SaveAs);
    if ((kind != kSaveAsOfTitled && !firstSave) || !m_hooks.prepareFileMove) {
        write(path, typeName, format, kind, op, done, nullptr);
        return;
    }
    // One preparation at a time: a second such save while takes are being copied is turned down,
    // not queued.
    if (m_preparingMove) {
        m_isSaveAsOperation = false;
        if (done)
            done(false, ZNError(kCancelledCode, QStringLiteral("Busy saving...")));
        return;
    }
    // The takes are copied first, in the background: a cancelled or failed copy leaves the
    // document where it was, with nothing written.
    m_preparingMove = true;
    m_hooks.prepareFileMove(m_fileURL, path,
                            [self = QPointer(this), path, typeName, format, kind, op,
                             done](bool ok, std::unique_ptr<FileMovePreparation> prepared, const ZNError& error) {
                                if (!self) {
                                    if (done)
                                        done(false, cancelledError());
                                    return;
                                }
                                self->m_preparingMove = false;
                                if (!ok) {
                                    self->m_isSaveAsOperation = false;
                                    qCInfo(lcDocument) << "Save As to" << path << "given up:" << error.message;
                                    if (done)
                                        done(false, error);
                                    return;
                                }
                                // write only borrows the preparation; the callback owns it and
                                // destroys it on return, whether or not keep was called.
                                self->write(path, typeName, format, kind, op, done, prepared.get());
                            });
}

// Last stage: writes the file and, only when that worked, moves the document's path, type and lock
// to it. The steps before the write change data that goes into the file, namely the recording
// folder's identity and the media paths, so they cannot be moved behind it.
void ZNDocumentStore::write(const QString& path, const QString& typeName, StoreFormat format, int kind,
                            SaveOperation op, const Completion& done, FileMovePreparation* prepared)
{
    // Looked at again just before the write: the file may have been opened or saved by another
    // copy since the question (or since the first look, while the takes were being copied).
    const std::optional<HeldDestination> accepted = std::exchange(m_replaceAccepted, std::nullopt);
    // The document's own file needs no consent. For another one, consent is missing if nobody held
    // the file when it was first looked at, and the question is then put now.
    if (absolute(m_fileURL) != path) {
        if (const std::optional<DocumentLockHolder> holder = DocumentLock::holder(path)) {
            if (!accepted || *accepted != heldDestination(path, *holder)) {
                qCInfo(lcDocument) << "The save's destination" << path << "changed hands or was saved meanwhile";
                askAboutHeldFile(*holder, path, typeName, op, done);
                return;
            }
        }
    }
    ZNError error;
    bool ok = false;
    // The new file is a project of its own: its recording folder is not the old one's.
    const QString identity = takeFolderIdentity();
    if (kind == kSaveAsOfTitled && !identity.isEmpty())
        setTakeFolderIdentity(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (op != SaveOperation::SaveTo && op != SaveOperation::AutosaveElsewhere && absolute(m_fileURL) != path &&
        m_hooks.rebaseMediaPaths)
        m_hooks.rebaseMediaPaths(path);
    try {
        // Three ways to write: a copy that leaves the open store alone, a save into the store's
        // own file when path and format both match, and otherwise a store written anew at the
        // path, which also covers a change of format in place.
        if (op == SaveOperation::SaveTo) {
            ok = writeCopy(path, format, &error);
        } else if (absolute(m_context->storePath()) == path && m_context->storeFormat() == format) {
            qCDebug(lcDocument) << "**** No migration or adding required...";
            ok = m_context->save(&error);
        } else {
            ok = m_context->saveAs(path, format, &error);
        }
    } catch (const std::exception& e) {
        qCWarning(lcDocument) << "Save raised:" << e.what();
        error = ZNError(QString::fromLatin1(kSaveErrorDomain), kSaveExceptionCode,
                        QStringLiteral("Failed to (auto)save! %1").arg(QString::fromLocal8Bit(e.what())));
        ok = false;
    }
    // Refused before anything was prepared or written: nothing above needs taking back.
    if (!ok && error.code == static_cast<int>(ObjectGraphError::GoneFromDisk) && op != SaveOperation::SaveTo) {
        qCInfo(lcDocument) << "The project file" << path << "was moved, renamed or deleted since it was read";
        askAboutMissingFile(path, typeName, format, kind, op, done);
        return;
    }
    // Both questions end this call without calling done; they take it over, and the answer leads
    // either to another write or to a cancel.
    if (!ok && error.code == static_cast<int>(ObjectGraphError::ChangedOnDisk) && op != SaveOperation::SaveTo) {
        qCInfo(lcDocument) << "The project file" << path << "was saved elsewhere since it was read";
        askAboutChangedFile(path, typeName, format, kind, op, done);
        return;
    }
    if (ok) {
        if (prepared)
            prepared->keep();
        if (op != SaveOperation::SaveTo && op != SaveOperation::AutosaveElsewhere) {
            const QString from = m_fileURL;
            m_fileURL = path;
            m_fileType = typeName;
            m_fileLock.lock(m_fileURL);
            if (absolute(from) != path && m_hooks.fileDidMove)
                m_hooks.fileDidMove(from, path);
        }
        handleDocumentAfterSaveOperation(kind, path);
    } else {
        // The document is still the old project then, so it gets the identity of its own recording
        // folder back.
        if (kind == kSaveAsOfTitled && !identity.isEmpty())
            setTakeFolderIdentity(identity);
        qCWarning(lcDocument) << "Saving to" << path << "failed:" << error.message;
    }
    if (done)
        done(ok, error);
}

// Asks what to do when the file is gone. Save As goes on to a new location, Save Where It Was
// writes to the old path again, and Cancel, or a store destroyed meanwhile, ends the save as
// cancelled.
void ZNDocumentStore::askAboutMissingFile(const QString& path, const QString& typeName, StoreFormat format, int kind,
                                          SaveOperation op, const Completion& done)
{
    AlertRequest request;
    request.title = localized("The project “%1” is no longer where it was.").arg(QFileInfo(path).fileName());
    request.message = localized("It was moved, renamed or deleted since you opened or last saved it here, and "
                                "nothing is at “%1” now.\n\nSave As lets you choose where the project goes (where "
                                "the file is now, for instance; the project there is replaced by yours). Save Where "
                                "It Was writes your project there again.")
                          .arg(QDir::toNativeSeparators(path));
    request.buttons = QStringList{localized("Save As…"), localized("Save Where It Was"), localized("Cancel")};
    request.style = AlertRequest::Style::Warning;
    AlertService::instance().ask(request, sheetWindow(),
                                 [self = QPointer(this), path, typeName, format, kind, op, done](AlertResponse answer) {
                                     if (!self || answer.button >= 2)
                                         cancel(done);
                                     else if (answer.button == 1)
                                         self->writeOver(path, typeName, format, kind, op, done);
                                     else
                                         self->saveElsewhere(done);
                                 });
}

void ZNDocumentStore::cancel(const Completion& done)
{
    if (done)
        done(false, cancelledError());
}

// Writes over what is on disk after the user agreed. acceptStoreOnDisk comes first, since the same
// write would otherwise be refused again for the same reason.
void ZNDocumentStore::writeOver(const QString& path, const QString& typeName, StoreFormat format, int kind,
                                SaveOperation op, const Completion& done)
{
    // Asked again should yet another version come meanwhile.
    m_context->acceptStoreOnDisk();
    write(path, typeName, format, kind, op, done, nullptr);
}

// Takes the save to a place the user picks, starting at the first stage, so that the checks for a
// held file and for the format apply to the new path too.
void ZNDocumentStore::saveElsewhere(const Completion& done)
{
    askForLocation(localized("Save As"), [self = QPointer(this), done](const QString& chosen) {
        if (!self || chosen.isEmpty()) {
            cancel(done);
            return;
        }
        self->m_isSaveAsOperation = true;
        self->writeSafelyToURL(chosen, typeNameForPath(chosen), SaveOperation::SaveAs, done);
    });
}

void ZNDocumentStore::askAboutReplacedFile(const QString& path, const QString& typeName, StoreFormat format, int kind,
                                           SaveOperation op, const Completion& done)
{
    AlertRequest request;
    request.title = localized("The file of the project “%1” was replaced by a file that is not a Zarnel project.")
                        .arg(QFileInfo(path).fileName());
    request.message = localized("Save Anyway writes your project in its place; what the file holds now is then lost. "
                                "Save As lets you choose where the project goes.");
    // Cancel first: the default answer writes over nothing.
    askToReplaceOrSaveElsewhere(request, localized("Save Anyway"), path, typeName, format, kind, op, done);
}

void ZNDocumentStore::askAboutOtherProject(const QString& path, const QString& typeName, StoreFormat format, int kind,
                                           SaveOperation op, const Completion& done)
{
    AlertRequest request;
    request.title = localized("“%1” now holds a different project.").arg(QFileInfo(path).fileName());
    QString holder;
    if (const std::optional<DocumentLockHolder> other = DocumentLock::holder(path))
        holder = QStringLiteral(" ") + localized("That project is open in another copy of Zarnel.") +
                 QStringLiteral(" ") + lockHolderDescription(*other);
    request.message =
        localized("Another copy of Zarnel or another application put another project in its place since you opened or "
                  "last saved yours here.%1\n\nSave As… keeps your project in a file of its own. Replace writes your "
                  "project in its place; the project that is there now is then lost.")
            .arg(holder);
    // Cancel first: the default answer writes over nobody's project.
    askToReplaceOrSaveElsewhere(request, localized("Replace"), path, typeName, format, kind, op, done);
}

// Shared by the two questions above, which fill in the title, the text and the name of the second
// button. Buttons count from 0 as Cancel, replace and Save As; any answer but 1 and 2, or a store
// gone by then, cancels the save.
void ZNDocumentStore::askToReplaceOrSaveElsewhere(AlertRequest request, const QString& replace, const QString& path,
                                                  const QString& typeName, StoreFormat format, int kind,
                                                  SaveOperation op, const Completion& done)
{
    request.buttons = QStringList{localized("Cancel"), replace, localized("Save As…")};
    request.style = AlertRequest::Style::Warning;
    AlertService::instance().ask(request, sheetWindow(),
                                 [self = QPointer(this), path, typeName, format, kind, op, done](AlertResponse answer) {
                                     if (self && answer.button == 1)
                                         self->writeOver(path, typeName, format, kind, op, done);
                                     else if (self && answer.button == 2)
                                         self->saveElsewhere(done);
                                     else
                                         cancel(done);
                                 });
}

// Asks what to do when the file on disk is not the version last read or written here. What is
// there now picks the question: no project at all, another project, or another version of this
// one. Only the last offers to open what is there.
void ZNDocumentStore::askAboutChangedFile(const QString& path, const QString& typeName, StoreFormat format, int kind,
                                          SaveOperation op, const Completion& done)
{
    // Noted before the question is shown, so versionOnDiskTold answers true for this version,
    // while a later change of the file counts as new again.
    noteVersionOnDiskTold();
    // What is there now is no other version of a project: there is none to keep.
    if (QFileInfo::exists(path) && !ObjectContext::sniffFormat(path)) {
        askAboutReplacedFile(path, typeName, format, kind, op, done);
        return;
    }
    if (holdsAnotherProject(path)) {
        askAboutOtherProject(path, typeName, format, kind, op, done);
        return;
    }
    AlertRequest request;
    request.title = localized("The project “%1” was changed by another copy of Zarnel or another application.")
                        .arg(QFileInfo(path).fileName());
    request.message = localized("It was saved there after you opened or last saved it here.\n\nSave Anyway replaces "
                                "that version with yours. Keep Other Version opens that version again here; the "
                                "changes you made here since your last save are lost.");
    // Cancel first: the default answer replaces nobody's work and drops none of ours.
    request.buttons = QStringList{localized("Cancel"), localized("Save Anyway"), localized("Keep Other Version")};
    request.style = AlertRequest::Style::Warning;
    // Reading the other version again would stop the transport or cut a take short.
    if (m_hooks.reloadHeld)
        request.buttonEnabled = [held = m_hooks.reloadHeld](int button) { return button != 2 || !held(); };
    AlertService::instance().ask(
        request, sheetWindow(), [self = QPointer(this), path, typeName, format, kind, op, done](AlertResponse answer) {
            if (!self) {
                cancel(done);
                return;
            }
            if (answer.button == 1) {
                self->writeOver(path, typeName, format, kind, op, done);
                return;
            }
            // Our changes are dropped only once the other version has been read: a file that
            // cannot be read leaves them, their mark and their undo as they are.
            if (answer.button == 2 && self->m_hooks.scheduleReopenDocumentAtPath &&
                !(self->m_hooks.reloadHeld && self->m_hooks.reloadHeld())) {
                // Posted rather than called, so that done has been answered before the document is
                // read again. The hook and the path are copied, so the posted call does not need
                // the store.
                mainQueue().post([reopen = self->m_hooks.scheduleReopenDocumentAtPath, path] { reopen(path); });
            }
            // Also for Keep Other Version: nothing was saved, so the command ends as cancelled.
            if (done)
                done(false, cancelledError());
        });
}

namespace {

// The version of a file: a save writes a new file (another inode) or rewrites it (another time or size).
QString versionOf(const QString& path)
{
    struct stat st { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2:%3.%4").arg(st.st_ino).arg(st.st_size).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

} // namespace

// False while no version has been noted, and for a missing file, whose version is empty.
bool ZNDocumentStore::versionOnDiskTold() const
{
    return !m_toldVersion.isEmpty() && m_toldVersion == versionOf(m_context->storePath());
}

void ZNDocumentStore::noteVersionOnDiskTold()
{
    m_toldVersion = versionOf(m_context->storePath());
}

// Reads one entry of the state map kept in the project's current setting. An invalid variant
// stands for a missing project, setting or key alike.
QVariant ZNDocumentStore::projectStateValue(const QString& key) const
{
    for (ZNProject* project : m_context->fetch<ZNProject>({}, {}, 1))
        if (const ZNProjectSetting* setting = project->currentSetting())
            return setting->projectState().value_or(QVariantMap()).value(key);
    return {};
}

// Changes one entry of that map and keeps the others; an invalid value removes the entry. The
// change is made with undo registration off and under UnmarkedChanges, as it is the program's
// bookkeeping and no edit of the user's.
void ZNDocumentStore::setProjectStateValue(const QString& key, const QVariant& value)
{
    for (ZNProject* project : m_context->fetch<ZNProject>({}, {}, 1)) {
        ZNProjectSetting* setting = project->currentSetting();
        if (!setting)
            continue;
        QVariantMap state = setting->projectState().value_or(QVariantMap());
        // An equal value ends here, before the setting is touched. Removing a key that is not
        // there counts as equal, as both sides are invalid.
        if (state.value(key) == value)
            return;
        if (value.isValid())
            state.insert(key, value);
        else
            state.remove(key);
        UnmarkedChanges unmarked(m_context.get());
        m_undo->disableUndoRegistration();
        setting->setProjectState(state);
        m_undo->enableUndoRegistration();
    }
}

QString ZNDocumentStore::takeFolderIdentity() const
{
    return projectStateValue(QString::fromLatin1(kTakeFolderIdentityKey)).toString();
}

// An empty identity is passed on as an invalid value, which removes the key instead of leaving an
// empty text.
void ZNDocumentStore::setTakeFolderIdentity(const QString& identity)
{
    setProjectStateValue(QString::fromLatin1(kTakeFolderIdentityKey), identity.isEmpty() ? QVariant() : identity);
}

// Runs after each successful write, a Save To included. A duplicate is opened again from its new
// file, and the JSON export, if switched on, is placed beside the file just written.
void ZNDocumentStore::handleDocumentAfterSaveOperation(int kind, const QString& destination)
{
    // A Save As keeps the document, its windows and its selection: the open store has moved to
    // the new file, and those who keep files by the project's name hear of it (fileDidMove).
    if (kind == kDuplicateWrite && m_hooks.scheduleReopenDocumentAtPath) {
        mainQueue().post([reopen = m_hooks.scheduleReopenDocumentAtPath, destination] { reopen(destination); });
    }
    if (m_defaults->boolForKey(kZNExportJsonWhenSaveKey) && m_hooks.exportProjectData) {
        // Only the last suffix is cut: "Film.v2.znproj" gives "Film.v2-autoexport.json".
        const QFileInfo info(destination);
        m_hooks.exportProjectData(
            QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral("-autoexport.json")));
    }
}

// Called when the context announces a save, before the data goes to disk. It stores what belongs
// in the file besides the user's edits, with undo registration off from start to end.
void ZNDocumentStore::managedObjectContextWillSave()
{
    m_undo->disableUndoRegistration();
    // The user's edits still pending are announced first, as edits; the view state and derived
    // values stored next are not (a synchronised project saved unedited stays unedited).
    m_context->processPendingChanges();
    // Brackets the storing steps. The second processPendingChanges has to come before the bracket
    // closes, so that these changes are announced as view state and not as edits.
    if (m_hooks.storingViewState)
        m_hooks.storingViewState(true);
    // Left out for a Save As; the flag is reset at the end, so the next save stores it again.
    if (!m_isSaveAsOperation && m_hooks.storeInterfaceState)
        m_hooks.storeInterfaceState();
    storeDerivedValues();
    m_context->processPendingChanges();
    if (m_hooks.storingViewState)
        m_hooks.storingViewState(false);
    m_undo->enableUndoRegistration();
    // A save empties the undo history: undo does not reach back past it.
    m_undo->removeAllActions();
    m_isSaveAsOperation = false;
}

void ZNDocumentStore::storeDerivedValues()
{
    for (ZNProject* project : m_context->fetch<ZNProject>({}, {}, 1))
        project->storeFilteredInOfLines();
}

// Writes the data to another file while the open store stays the document's own. The identity is
// taken out for the writing and put back after it, whether writeCopy reported success or not, so
// the open project keeps its recording folder.
bool ZNDocumentStore::writeCopy(const QString& path, StoreFormat format, ZNError* error)
{
    UnmarkedChanges unmarked(m_context.get());
    storeDerivedValues();
    // A copy or duplicate claims a recording folder of its own when it is first opened.
    const QString identity = takeFolderIdentity();
    if (!identity.isEmpty())
        setTakeFolderIdentity({});
    const bool written = m_context->writeCopy(path, format, error);
    if (!identity.isEmpty())
        setTakeFolderIdentity(identity);
    return written;
}

} // namespace zn
