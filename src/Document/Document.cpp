/*
 * Ties a project's store, object context, sheets, configuration, auto save and change tracking
 * together over the life of a document. A context is read, made or handed in first;
 * windowControllerDidLoadNib then finds or creates the project in it, and queues the import,
 * migration or media check for the next turn. Whatever the document needs from windows, transport
 * and cloud comes through m_hooks, and callers must expect a hook to be missing. Replacing the
 * context drops m_project and renews the observers. close sets m_closed, which queued work tests
 * before it touches the document.
 */
#include "Document/Document.h"
#include "Document/ZNCloudDocumentHooks.h"

#include "BackgroundTask/ZNTaskCommon.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/DocumentLog.h"
#include "Document/ZNChangeTracker.h"
#include "Document/ZNDataExportAsJSONTask.h"
#include "Document/ZNDocumentSheets.h"
#include "Document/ZNExportedDataImportManager.h"
#include "Document/ZNProjectConfiguration.h"
#include "Document/ZNProjectMasterTiming.h"
#include "Document/detail/DocumentSupport.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDefault.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNUndoManager.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

namespace zn {

namespace {

// Shared by projectNameForPrint and projectFileMove, so that a first save names the old project
// just as its recording folder was looked up.
const QString kUntitledName = QStringLiteral("Untitled ZN2 Project");

} // namespace

using detail::abbreviateTilde;
using detail::expandTilde;
using detail::localized;
using UndoOff = detail::UndoRegistrationPause;

// The sheets and the configuration get functions and not values, because the window and the
// project name change during the document's life. The untitled key is 12 hex digits of a new uuid
// and tells unsaved projects apart, which all have the same name.
Document::Document(UserDefaults* defaults, QObject* parent)
    : ZNTaskDocument(parent), m_defaults(defaults ? defaults : &UserDefaults::standard()),
      m_untitledKey(QUuid::createUuid().toString(QUuid::Id128).left(12)), m_store(m_defaults),
      m_sheets(std::make_unique<ZNDocumentSheets>([this] { return windowForSheet(); })),
      m_configuration(std::make_unique<ZNProjectConfiguration>([this] { return projectNameForPrint(); }))
{
    m_sheets->setCancelHandler([this] { return ZNTaskCommon::hasTasksShowingProgress(this); },
                               [this] { ZNTaskCommon::cancelTasksOf(this, true); });
    storeHooksChanged();
    installContext();
}

Document::~Document()
{
    // An import still running has New and Open disabled for the whole application, so they are
    // given back here too.
    enableNewFileOpenAfterImport();
    // Observers go first, so no notification reaches a document that is half destroyed. The
    // project is unlinked only if it still points here; it may have been given another document.
    m_contextObservers.clear();
    if (m_project && m_project->znDocument() == this)
        m_project->setZnDocument(nullptr);
    qCDebug(lcDocument) << "Document" << projectNameForPrint() << "Deallocated";
}

void Document::setHooks(Hooks hooks)
{
    // The cloud part is applied after the assignment, which would otherwise overwrite what it
    // adds. The store gets its hooks last, since some of them are copies of those in m_hooks.
    m_hooks = std::move(hooks);
    if (const auto addCloud = part(kZNCloudDocumentHooks))
        addCloud(*this, m_hooks);
    storeHooksChanged();
}

ZNProjectFileMove Document::projectFileMove(const QString& from, const QString& to) const
{
    // completeBaseName drops just the last suffix: /p/Film.v2.ext is named Film.v2. For a first
    // save from is empty, so the old name is the untitled one and the last value is false.
    const auto nameOf = [](const QString& path) {
        return path.isEmpty() ? kUntitledName : QFileInfo(path).completeBaseName();
    };
    return {from, nameOf(from), to, nameOf(to), m_untitledKey, !from.isEmpty()};
}

// Some of these hooks are copied from m_hooks as they are now, others look at the document when
// called. Because of the copies this must run again after each change of m_hooks.
void Document::storeHooksChanged()
{
    ZNDocumentStore::Hooks store;
    store.sheetWindow = [this] { return windowForSheet(); };
    store.cancelMediaPathRebasing = [this] { cancelMediaPathRebasing(); };
    store.rebaseMediaPaths = [this](const QString& projectFile) { rebaseMediaPaths(projectFile); };
    store.storeInterfaceState = m_hooks.storeInterfaceState;
    store.storingViewState = [this](bool storing) {
        if (m_changeTracker)
            m_changeTracker->setStoringViewState(storing);
    };
    store.stopTransport = m_hooks.stopTransport;
    store.scheduleReopenDocumentAtPath = m_hooks.scheduleReopenDocumentAtPath;
    store.reloadHeld = m_hooks.reloadHeld;
    // The follower runs before the notification is posted, so an observer of the move finds the
    // follower's synchronous work done.
    store.fileDidMove = [this](const QString& from, const QString& to) {
        if (const auto follow = part(kZNProjectFileMoveFollower))
            follow(projectFileMove(from, to));
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentFileDidMoveNotification),
                                                 notificationObject());
    };
    // The preparer takes over done and may call it later. Without one there is nothing to prepare,
    // so done is called at once with true and no preparation.
    store.prepareFileMove = [this](const QString& from, const QString& to, ZNDocumentStore::FileMovePrepared done) {
        if (const auto prepare = part(kZNProjectFileMovePreparer))
            prepare(*this, projectFileMove(from, to), std::move(done));
        else
            done(true, nullptr, {});
    };
    // An export may come before the window has loaded, so the manager is made here when needed;
    // the window load then uses the same one.
    store.exportProjectData = [this](const QString& path) {
        if (!m_autoSaveManager)
            m_autoSaveManager = std::make_unique<ZNAutoSaveManager>(ZNSnapshotClock::system(), m_defaults);
        m_autoSaveManager->setZnDocument(this);
        m_autoSaveManager->exportSnapshotToURL(path);
    };
    m_store.setHooks(std::move(store));
}

void Document::setProgressSheetView(ZNProgressSheetView* view)
{
    m_sheets->setView(view);
}

// Observes the main context: its changes mark objects for the cloud, its saves end a
// synchronisation. A freshly installed context is looked at once on the next turn.
void Document::installContext()
{
    // The observers are bound to the previous context and are dropped before the new one is
    // observed. The tracker is replaced as well, since it refers to its context.
    m_contextObservers.clear();
    ObjectContext* context = m_store.managedObjectContext();
    // Passed as a function because the project is found later than the context is installed:
    // m_project may be null here and set afterwards.
    m_changeTracker = std::make_unique<ZNChangeTracker>(*context, [this] { return m_project; });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_contextObservers.emplace_back(center.addObserver(
        QString::fromLatin1(kObjectsDidChangeNotification), context,
        [this](const Notification& n) {
            const ObjectChanges changes = ObjectChanges::from(n);
            // An insert or a delete ends the untouched state even with undo registration off.
            // Changed attributes alone do not end it here; beginUntouched watches the undo manager
            // for those.
            if (!changes.inserted.isEmpty() || !changes.deleted.isEmpty()) {
                m_untouched = false;
            }
            m_changeTracker->managedObjectContextDidChange(&changes);
        },
        this));
    m_contextObservers.emplace_back(center.addObserver(
        QString::fromLatin1(kObjectContextDidSaveNotification), context,
        [this](const Notification&) { m_changeTracker->managedObjectContextDidSave(m_hooks.forceReloadTimelines); },
        this));
    mainQueue().nextTurn([self = QPointer(this)] {
        if (self && self->m_changeTracker)
            self->m_changeTracker->managedObjectContextDidChange(nullptr);
    });
}

bool Document::readFromURL(const QString& path, ZNError* error)
{
    // A failed read leaves the project and the observers as they were.
    if (!m_store.readFromURL(path, error))
        return false;
    // The old pointer belongs to the context before this read. The project stays null until
    // findOrCreateProject looks in the new one.
    m_project = nullptr;
    installContext();
    return true;
}

void Document::becomeDuplicate(std::unique_ptr<ObjectContext> copy, const QString& name, const QString& folder)
{
    // The copy has to be in the store before installContext, which asks the store for the context
    // to observe.
    m_store.setManagedObjectContext(std::move(copy));
    m_store.setDuplicatedDocument(true);
    m_store.setUntitledName(name);
    m_store.setUntitledFolder(folder);
    m_project = nullptr;
    installContext();
}

QUrl Document::fileURL() const
{
    const QString path = m_store.fileURL();
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QString Document::projectNameForPrint() const
{
    const QString file = m_store.fileURL();
    return file.isEmpty() ? kUntitledName : QFileInfo(file).completeBaseName();
}

// ---------------------------------------------------------------- window load

void Document::windowControllerDidLoadNib()
{
    // A project opened from its file is as saved: what the load repairs or works out again
    // (languages, settings of older versions, the colour table) is saved with the next save.
    std::optional<UnmarkedChanges> unmarked;
    // Lives until this function returns, so it covers the repairs made here but not the work
    // queued for a later turn. A project without a file gets none.
    if (!m_store.fileURL().isEmpty())
        unmarked.emplace(m_store.managedObjectContext());
    findOrCreateProject();
    if (m_project) {
        if (ZNProjectDefault* defaults = m_project->projectDefault())
            defaults->initializeProjectDefault();
        m_project->loadCharacterColorTable();
    }
    if (m_hooks.configMainWindowContentView)
        m_hooks.configMainWindowContentView();
    if (m_hooks.prepareScriptEditContext)
        m_hooks.prepareScriptEditContext();
    // Queued so that the load below, auto save included, is finished before an import or a
    // migration starts. By then the document may be gone or closed, hence both tests.
    mainQueue().nextTurn([self = QPointer(this)] {
        if (self && !self->m_closed)
            self->startProjectOrStartMigration();
    });
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentDidLoadNotification), notificationObject());
    m_mediaPathRebasing.schedule(30.0, [this] { updateMediaFileRelativePaths(); });
    if (m_hooks.beginRestoreUI) {
        mainQueue().nextTurn([self = QPointer(this)] {
            if (self && !self->m_closed && self->m_hooks.beginRestoreUI)
                self->m_hooks.beginRestoreUI();
        });
    }
    // May exist already, when a data export asked for it before the window loaded.
    if (!m_autoSaveManager)
        m_autoSaveManager = std::make_unique<ZNAutoSaveManager>(ZNSnapshotClock::system(), m_defaults);
    m_autoSaveManager->setZnDocument(this);
    m_autoSaveManager->startAutoSave();
    if (m_hooks.startCloudAutoSync)
        m_hooks.startCloudAutoSync();
    // The preset is part of making the project, so it is applied with undo off and never to a
    // project that was read.
    if (m_projectJustCreated && m_hooks.applyDefaultPreset) {
        UndoOff off(m_store.undoManager());
        m_hooks.applyDefaultPreset();
    }
    // Last, so that the default preset and the other objects made by the load are not taken for
    // edits.
    beginUntouched();
}

void Document::beginUntouched()
{
    // Only a new project without a file starts untouched. A waiting import or migration will fill
    // it, so it does not count as untouched even before that work begins.
    const bool pendingWork = !m_urlToImport.isEmpty() || m_shouldStartMigration || m_shouldStartImportProcessFromCloud;
    if (!m_projectJustCreated || !m_store.fileURL().isEmpty() || pendingWork)
        return;
    ObjectContext* context = m_store.managedObjectContext();
    // What the load made is announced now, before the mark.
    context->processPendingChanges();
    // Set after the pending inserts were announced: the context observer clears the flag on any
    // insert, so the other order would lose it to the load's own objects.
    m_untouched = true;
    ZNUndoManager* undo = m_store.undoManager();
    // Nothing of the load is a step the user could undo.
    undo->removeAllActions();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The first undo group closed, undo or redo ends the state for good, and the three observers
    // go with it.
    auto touched = [this](const Notification&) {
        m_untouched = false;
        m_undoObservers.clear();
    };
    for (const char* name : {kUndoManagerDidCloseUndoGroupNotification, kUndoManagerDidUndoChangeNotification,
                             kUndoManagerDidRedoChangeNotification}) {
        m_undoObservers.emplace_back(center.addObserver(QString::fromLatin1(name), undo, touched, this));
    }
}

void Document::findOrCreateProject()
{
    // Loaded before the project is looked up, so the configuration can be asked by whatever reacts
    // to the project being set.
    loadProjectConfigurations();
    ObjectContext* context = m_store.managedObjectContext();
    const auto projects = context->fetch<ZNProject>();
    if (!projects.empty()) {
        // Should the context hold several projects, the first one fetched is used and the others
        // are left alone.
        setProject(projects.front());
        m_projectJustCreated = false;
    } else {
        {
            // The inner block ends the pause only after processPendingChanges, so that the new
            // project and its language are announced while undo is still off and leave no step
            // behind.
            UndoOff off(m_store.undoManager());
            setProject(context->insert<ZNProject>());
            // A context may come with languages but no project; the default language is added only
            // when there are none.
            if (ZNLanguage::countLanguagesInContext(context) == 0)
                ZNLanguage::applicationDefaultLanaugeInManagedObjectContext(context);
            for (ZNMediaFile* media : context->fetch<ZNMediaFile>())
                media->mediaAssetURLWithDocument(this, false);
            context->processPendingChanges();
        }
        m_project->announce(QStringLiteral("indexOfCharacterFilter"));
        m_projectJustCreated = true;
    }
    ZNLanguage::validatePrimarySecondaryLanguagesInContext(context);
    m_project->loadCharacterColorTable();
    if (m_hooks.requestLineNumbering)
        m_hooks.requestLineNumbering();
    if (ZNProjectSetting* setting = m_project->currentSetting())
        setting->applyMigrationDefaultSettings();
    mainQueue().nextTurn([self = QPointer(this)] {
        if (self && !self->m_closed)
            self->postInitialNotifications();
    });
}

void Document::setProject(ZNProject* project)
{
    // Setting the same project again does not register the sheet observers twice. A null project
    // removes them.
    if (project != m_project) {
        m_project = project;
        if (m_project) {
            m_project->setZnDocument(this);
            // The time code format is read each time it is asked for, so a change of the option is
            // followed; without a project or option the answer is empty.
            m_sheets->observeProjectNotifications(m_project, [this] {
                return m_project && m_project->timeCodeOption() ? m_project->timeCodeOption()->validTimeCodeFormatInfo()
                                                                : QString();
            });
        } else {
            m_sheets->removeProjectObservers();
        }
    }
    if (m_project)
        m_canStartPlayback = true;
}

void Document::postInitialNotifications()
{
    // Sent on the turn after the project is found, so views made during the load hear the offset
    // too; 0.0 stands for no project.
    const double offset = m_project ? m_project->masterStartOffsetTime() : 0.0;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMediaFileStartTimeOffsetDidChangeNotification),
                                             notificationObject(), {{QStringLiteral("start_time_offset"), offset}});
}

void Document::setMigrationSource(const QString& zarnel1ProjectPath)
{
    // An empty path withdraws the request. The path must be set before the load's queued turn,
    // which reads it once.
    m_shouldStartMigration = !zarnel1ProjectPath.isEmpty();
    m_migrationSource = zarnel1ProjectPath;
}

void Document::setURLToImport(const QString& path, bool exportedProject, bool fromOoona)
{
    m_urlToImport = path;
    m_needsToImportExportedProject = exportedProject;
    m_importFromOoona = fromOoona;
}

void Document::setInitialCloudProject(const QVariantMap& cloudProject)
{
    // An empty map means no cloud import. The map is kept until the import has succeeded and is
    // then given to persistCloudProject.
    m_shouldStartImportProcessFromCloud = !cloudProject.isEmpty();
    m_initialCloudProject = cloudProject;
}

void Document::startProjectOrStartMigration()
{
    // One path is taken, in this order: migration, no import, exported project, XML, text. A
    // document asked for both a migration and an import therefore migrates only. The check of the
    // media files is reached just when there is neither.
    if (m_shouldStartMigration && !m_migrationSource.isEmpty()) {
        if (m_hooks.startZarnel1ProjectMigration)
            m_hooks.startZarnel1ProjectMigration(m_migrationSource);
        return;
    }
    if (m_urlToImport.isEmpty()) {
        checkAllMediaFilesExist();
        return;
    }
    if (m_needsToImportExportedProject) {
        startExportedProjectImport();
        return;
    }
    // The suffix is compared in lower case, so Film.XML is imported as XML; any other suffix goes
    // to the text import.
    if (QFileInfo(m_urlToImport).suffix().toLower() == QLatin1String("xml")) {
        if (m_hooks.beginImportXMLWithURL)
            m_hooks.beginImportXMLWithURL(m_urlToImport);
    } else if (m_hooks.importTextFileFromURL) {
        m_hooks.importTextFileFromURL(m_urlToImport);
    }
}

void Document::startExportedProjectImport()
{
    // Set before the disabling notification, as enableNewFileOpenAfterImport does nothing without
    // it and New and Open would stay disabled.
    m_exportedProjectImportRunning = true;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDisableNewFileOpenFileMenuNotification),
                                             notificationObject());
    auto done = [self = QPointer(this)](bool ok, const ZNError& error) {
        // Queued: the import may complete before this call returns (an unknown format).
        mainQueue().post([self, ok, error] {
            if (self)
                self->exportedProjectImportDidEnd(ok, error);
        });
    };
    // A hook replaces the built-in import manager altogether; both end through the same done.
    if (m_hooks.importExportedProject) {
        m_hooks.importExportedProject(m_urlToImport, m_importFromOoona, std::move(done));
        return;
    }
    if (!m_dataImportManager)
        m_dataImportManager = std::make_unique<ZNExportedDataImportManager>();
    m_dataImportManager->setImportFromOoona(m_importFromOoona);
    m_dataImportManager->startImportFrom(m_urlToImport, this, std::move(done));
}

void Document::exportedProjectImportDidEnd(bool ok, const ZNError& error)
{
    // close clears the flag, so a result that arrives afterwards is dropped: no alert, and nothing
    // kept for the cloud.
    if (!m_exportedProjectImportRunning)
        return;
    // The cloud project is recorded only after its data has come in, so a failed import does not
    // leave a project tied to the service.
    if (ok && m_shouldStartImportProcessFromCloud) {
        qCInfo(lcDocument) << "Persistency update!";
        if (m_hooks.persistCloudProject)
            m_hooks.persistCloudProject(m_initialCloudProject);
    } else if (!ok && !m_closed) {
        m_sheets->showAlertMessageInformativeMessage(localized("Import Failed"), error.message);
    }
    // The manager can be destroyed here because done is queued: this does not run inside the
    // manager's own call.
    m_dataImportManager.reset();
    m_urlToImport.clear();
    enableNewFileOpenAfterImport();
}

void Document::enableNewFileOpenAfterImport()
{
    // Called from the end of the import, from close and from the destructor. The flag lets the
    // first of them post and the others pass, so one disabling is answered by one enabling.
    if (!m_exportedProjectImportRunning)
        return;
    m_exportedProjectImportRunning = false;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNEnableNewFileOpenFileMenuNotification),
                                             notificationObject());
}

void Document::checkAllMediaFilesExist()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNReloadTimelineNotification));
}

void Document::close()
{
    // A second call does nothing, which also covers observers that call close while it is running.
    if (m_closed)
        return;
    // A task's changes still being merged come in whole first: nothing is lost from them, and
    // no slice runs on a closed document. Closed from inside a slice, where the merge cannot be
    // finished, it stops at its next check instead, and its task fails as closed.
    ZNError error;
    if (ObjectContext* context = m_store.managedObjectContext()) {
        if (!context->finishMerging(&error))
            qCWarning(lcDocument) << "Closing during a merge:" << error.message;
        if (m_closed)
            return; // closed again, by an observer of what the merge took in
        // Changes a task hands back from now on are not taken in.
        context->refuseChildSaves();
    }
    // Set before the tasks are cancelled, so that whatever their ending triggers already sees a
    // closed document.
    m_closed = true;
    // Whatever its tasks, or the work its sheet shows, would still bring is thrown away: they
    // need not run on.
    ZNTaskCommon::cancelTasksOf(this, false);
    m_sheets->cancelWork();
    // A document closed during its import, or before it began (its maker disables New and Open
    // when it asks for the import), must not leave them disabled.
    if (m_needsToImportExportedProject && !m_urlToImport.isEmpty())
        m_exportedProjectImportRunning = true;
    // An import that has ended emptied m_urlToImport, so the test above does not count it and
    // nothing is posted a second time.
    enableNewFileOpenAfterImport();
    saveProjectConfigurations();
    if (m_hooks.closeRecordingAndNavigation)
        m_hooks.closeRecordingAndNavigation();
    // Stopped before the editing windows and the transport are closed, so no automatic save starts
    // in the middle of that.
    if (m_autoSaveManager) {
        m_autoSaveManager->stopAutoSave();
        m_autoSaveManager.reset();
    }
    qCInfo(lcDocument) << "Document Closing" << projectNameForPrint();
    if (m_hooks.closeEditingWindows)
        m_hooks.closeEditingWindows();
    // Told before the transport and the views are torn down, so that what they set off can see the
    // project is closing.
    if (m_project)
        m_project->setIsDocumentClosing(true);
    cancelMediaPathRebasing();
    if (m_hooks.closeTransportAndViews)
        m_hooks.closeTransportAndViews();
    // The lock goes last: until everything above has finished, the file still counts as in use by
    // this document.
    m_store.releaseFileLock();
}

// ---------------------------------------------------------------- commands

void Document::saveDocument()
{
    m_store.saveDocument();
}

void Document::saveDocumentAs()
{
    m_store.saveDocumentAs();
}

ZNMediaFile* Document::currentlyInUseMediaFile()
{
    ObjectContext* context = m_store.managedObjectContext();
    std::vector<ZNMediaFile*> files = context ? context->fetch<ZNMediaFile>() : std::vector<ZNMediaFile*>();
    if (m_usingRemoteMediaFile) {
        // The cloud's movie is current for a project kept on the service while logged in, unless
        // one of the project's own files was chosen; it is no local file, so none is answered.
        // Any other time the flag goes, and the next answer is the local file.
        const ZNProject* p = project();
        // A login hook that is not set counts as logged out, and a project without a cloud uuid as
        // a local one.
        const bool cloudProject =
            m_hooks.cloudLoggedIn && m_hooks.cloudLoggedIn() && p && !p->cloudUUID().value_or(QString()).isEmpty();
        const bool localChosen =
            std::any_of(files.begin(), files.end(), [](const ZNMediaFile* m) { return m->inUse().value_or(false); });
        // With a local file chosen, the flag goes and that file is answered in this same call. For
        // a project not on the service, or when logged out, this call still answers null and the
        // next one goes on to the local files.
        if (!cloudProject || localChosen)
            m_usingRemoteMediaFile = false;
        if (!cloudProject || !localChosen)
            return nullptr;
    }
    if (files.empty())
        return nullptr;
    // Sorted by creation, so the answer does not depend on the order of the fetch: with two files
    // in use the older one is answered, and with none in use the oldest of all.
    std::stable_sort(files.begin(), files.end(), [](const ZNMediaFile* a, const ZNMediaFile* b) {
        return a->createdAt().value_or(QDateTime()) < b->createdAt().value_or(QDateTime());
    });
    const auto inUse =
        std::find_if(files.begin(), files.end(), [](const ZNMediaFile* m) { return m->inUse().value_or(false); });
    return inUse != files.end() ? *inUse : files.front();
}

void Document::userLoginStatusDidChange()
{
    // The flag follows the login alone; whether the project is on the service is tested in
    // currentlyInUseMediaFile. The notification is sent on logging out, when the local movie
    // becomes current again.
    m_usingRemoteMediaFile = m_hooks.cloudLoggedIn && m_hooks.cloudLoggedIn();
    if (!m_usingRemoteMediaFile)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                                 notificationObject());
}

void Document::saveSnapshotWithName(const QString& name)
{
    if (!m_autoSaveManager || !m_autoSaveManager->isEnabled())
        return;
    // Edits not yet processed by the context are taken in first, so that they are part of the
    // snapshot.
    m_store.managedObjectContext()->processPendingChanges();
    m_autoSaveManager->saveSnapshotWithName(name);
}

// ---------------------------------------------------------------- change tracking and paths

bool Document::syncronising() const
{
    return m_changeTracker->syncronising();
}

void Document::setSyncronising(bool syncronising)
{
    m_changeTracker->setSyncronising(syncronising);
}

void Document::resetLocalModificationFlags()
{
    m_changeTracker->resetLocalModificationFlags();
}

void Document::updateMediaFileRelativePaths()
{
    // While versions are browsed the paths are left alone. An unsaved project has no folder to be
    // relative to and is skipped below.
    if (m_hooks.isBrowsingVersions && m_hooks.isBrowsingVersions())
        return;
    const QString file = m_store.fileURL();
    if (!file.isEmpty())
        rebaseMediaPaths(file);
}

// Bookkeeping, not an edit: no undo step, no edited mark, nothing for the cloud; it is written
// with the next save.
void Document::rebaseMediaPaths(const QString& projectFile)
{
    ObjectContext* context = m_store.managedObjectContext();
    // Tells the tracker that the changes up to the matching call at the end are not the user's, so
    // they are not marked for the cloud. Both calls must stay paired.
    if (m_changeTracker)
        m_changeTracker->setStoringViewState(true);
    {
        UndoOff off(m_store.undoManager()); // still off while the changes are announced
        UnmarkedChanges unmarked(context);
        // Taken from the path passed in and not from fileURL, as a save may ask for the paths of
        // the place it is about to write to.
        const QDir base = QFileInfo(projectFile).absoluteDir();
        for (ZNMediaFile* media : context->fetch<ZNMediaFile>()) {
            media->mediaAssetURLWithDocument(this, false); // remembers the document, changes nothing
            QString original = expandTilde(media->originalPath().value_or(QString()));
            // The movie was found somewhere other than its recorded path, so that place becomes
            // the original path, written with a tilde for the home folder.
            if (media->fileExists() && !QFileInfo::exists(original)) {
                qCInfo(lcDocument) << "File doesn't exist at the original path. Updating absolute path...";
                original = media->currentMediaFileURL()->toLocalFile();
                media->setOriginalPath(abbreviateTilde(original));
            }
            // No path is known at all; a relative path made from an empty one would point at the
            // project's own folder.
            if (original.isEmpty())
                continue;
            // A project in /p/film with its movie at /p/media/a.mov gets ../media/a.mov, and
            // joining the two again gives /p/media/a.mov for the test below.
            const QString relative = base.relativeFilePath(original);
            const QString joined = QDir::cleanPath(base.filePath(relative));
            if (QFileInfo::exists(joined)) {
                // Written only when it differs, so an unchanged project gets no change to save.
                if (media->relativePath() != relative)
                    media->setRelativePath(relative);
            } else {
                // The movie may come back (a drive mounted again): its relative path stays.
                qCInfo(lcDocument) << "Not exist at" << joined;
            }
        }
    }
    if (m_changeTracker)
        m_changeTracker->setStoringViewState(false);
}

QString Document::configurationRootPath() const
{
    return m_configuration->configurationRootPath();
}

std::optional<QString> Document::configurationFilePath() const
{
    return m_configuration->configurationFilePath();
}

void Document::loadProjectConfigurations()
{
    m_configuration->loadProjectConfigurations();
}

void Document::saveProjectConfigurations()
{
    m_configuration->saveProjectConfigurations();
}

QVariant Document::projectConfigurationForKey(const QString& key) const
{
    return m_configuration->projectConfigurationForKey(key);
}

void Document::setProjectConfiguration(const QVariant& value, const QString& key)
{
    m_configuration->setProjectConfiguration(value, key);
}

std::optional<QString> Document::pinnedCharacterUUIDIfExists() const
{
    const QString uuid = m_configuration->projectConfigurationForKey(QStringLiteral("pinned_char_uid")).toString();
    if (uuid.isEmpty())
        return std::nullopt;
    // The configuration is kept apart from the project's objects and can name a character that has
    // since been deleted. The uuid is therefore answered only if the context still has it; one
    // match is enough.
    const auto found = m_store.managedObjectContext()->fetch<ZNCharacter>(
        [&uuid](const ZNCharacter& c) { return c.uuid() == uuid; }, {}, 1);
    if (found.empty() || found.front()->isDeleted())
        return std::nullopt;
    return uuid;
}

// ---------------------------------------------------------------- tasks and sheets

std::shared_ptr<const ZNProjectTimingAccess> Document::projectTimingAccess() const
{
    return ZNProjectMasterTiming::shared();
}

QWidget* Document::windowForSheet() const
{
    // Null without the hook or before there is a window. Asked anew at each call, so a new main
    // window is picked up.
    return m_hooks.windowForSheet ? m_hooks.windowForSheet() : nullptr;
}

void Document::showProgressSheetForWindow(QWidget* window, const QString& message)
{
    m_sheets->showProgressSheetForWindow(window, message);
}

void Document::setProgressCancelAction(std::function<void()> cancel)
{
    m_sheets->setWorkCancelAction(std::move(cancel));
}

void Document::hideProgressSheetForWindow(QWidget* window)
{
    m_sheets->hideProgressSheetForWindow(window);
}

void Document::updateProgressMessage(const QString& message)
{
    m_sheets->updateProgressMessage(message);
}

void Document::updateProgress(double fraction)
{
    m_sheets->updateProgress(fraction);
}

void Document::writeProjectData(const QString& path, std::function<void(bool, const ZNError&)> completion)
{
    auto task = std::make_shared<ZNDataExportAsJSONTask>();
    task->setZnDocument(this);
    task->setExportFileURL(path);
    // Set before start, so the result cannot arrive while there is no completion to receive it.
    task->setCompletionBlock(std::move(completion));
    task->start();
}

// ---------------------------------------------------------------- preferences

namespace {

ZNProjectSetting* settingOf(const ZNProject* project)
{
    // Null without a project or without settings; the methods below treat both alike, so
    // Preferences can ask at any time.
    return project ? project->currentSetting() : nullptr;
}

} // namespace

QStringList Document::settingKeys() const
{
    return ZNProjectSetting::settingKeys();
}

std::optional<PreferenceProjectDocument::SettingKind> Document::settingKind(const QString& key) const
{
    const ZNProjectSettingAttributeInfo* info = ZNProjectSetting::attributeInfo(key);
    // No kind for an unknown key, nor for a known one while there is no setting to hold its value.
    if (!info || !settingOf(m_project))
        return std::nullopt;
    return info->kind;
}

QVariant Document::settingValue(const QString& key) const
{
    // The key is checked before it reaches the setting; an unknown key answers an invalid
    // QVariant.
    const ZNProjectSetting* setting = settingOf(m_project);
    return setting && ZNProjectSetting::attributeInfo(key) ? setting->value(key) : QVariant();
}

void Document::setSettingValue(const QString& key, const QVariant& value)
{
    // An unknown key, or a document without settings, is passed over silently; the caller is not
    // told.
    if (ZNProjectSetting* setting = settingOf(m_project); setting && ZNProjectSetting::attributeInfo(key))
        setting->setValue(key, value);
}

void Document::removeUserSettings()
{
    ZNProjectSetting::removeUserSettings();
}

void Document::applySettings()
{
    if (ZNProjectSetting* setting = settingOf(m_project))
        setting->applySettings();
}

} // namespace zn
