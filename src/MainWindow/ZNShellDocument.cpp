/*
 * Joins a project Document to its window, its commands and the application's document controller.
 * The Document reaches the window through hooks, while menu commands come in through
 * performDocumentCommand, which validates them and passes them to extensions or to helpers made on
 * first use. Extensions are looked up by key, made when first asked for, and destroyed last made
 * first. showWindows finishes the loading once and starts the file watcher; close and the
 * destructor take things down in a fixed order, watcher first. The factory at the end makes
 * untitled, opened and duplicated documents.
 */
#include "MainWindow/ZNShellDocument.h"

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Document/Document.h"
#include "Document/ZNDataExportAsJSONTask.h"
#include "Document/ZNDocumentSheets.h"
#include "Document/ZNFilteredDataExportAsJSONTask.h"
#include "Document/ZNProjectMergeManager.h"
#include "Document/ZNProjectValidator.h"
#include "Document/ZNScriptFileTypeDetector.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/MainWindowLog.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNDocumentFileWatcher.h"
#include "MainWindow/ZNMainViewController.h"
#include "MainWindow/ZNMainWindow.h"
#include "MainWindow/ZNViewController.h"
#include "MainWindow/ZNWorkflowManager.h"
#include "MediaImportWindow/ZNDocumentMediaImport.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectDefault.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QFileInfo>
#include <QPointer>

#include <optional>
#include <utility>

namespace zn {

// The document must not be null: it is used at once, and this object owns it until its own end.
ZNShellDocument::ZNShellDocument(std::unique_ptr<Document> document, QObject* parent)
    : ZNControlledDocument(parent), m_document(std::move(document))
{
    // The Document gets a bare pointer to a member of this object, so the destructor takes it back
    // before the member goes.
    m_document->setProgressSheetView(&m_progressSheet);
    installHooks();
    // The window's title follows the edited state.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Shared by the copies of the callback and by the queued turn, so the flag stays valid even if
    // this object is gone when the turn runs.
    auto settling = std::make_shared<bool>(false);
    // Each notification emits at once, but only the first of a turn queues the later look. Three
    // changes in one turn give three signals straight away and one more on the next turn.
    auto edited = [this, settling](const Notification&) {
        emit editedChanged();
        // Changes announced and then kept as saved (view state, bookkeeping) leave the project
        // unedited only once the announcement is over: looked at again on the next turn.
        if (std::exchange(*settling, true))
            return;
        mainQueue().nextTurn([guard = QPointer<ZNShellDocument>(this), settling] {
            *settling = false;
            if (guard)
                emit guard->editedChanged();
        });
    };
    if (ObjectContext* context = m_document->managedObjectContext()) {
        m_observers.emplace_back(
            center.addObserver(QString::fromLatin1(kObjectsDidChangeNotification), context, edited, this));
        m_observers.emplace_back(
            center.addObserver(QString::fromLatin1(kObjectContextDidSaveNotification), context, edited, this));
    }
}

// The order matters: the watcher's probes and the extensions use this object and its Document, so
// they go first, while both are whole. The window goes last in the body, and the Document itself
// is still there until the members are destroyed.
ZNShellDocument::~ZNShellDocument()
{
    m_fileWatcher.reset();
    destroyExtensions();
    m_observers.clear();
    // The progress sheet is a member too and may be destroyed before the Document, which must not
    // keep a pointer to it.
    m_document->setProgressSheetView(nullptr);
    m_mediaImport.reset(); // its sheet sits on the window
    m_workflowManager.reset();
    delete m_window.window.data();
}

// The hooks hold a guarded pointer instead of this, so one called after the shell document is gone
// does nothing or answers with null or false. Hooks that need no shell document go to the shared
// managers directly.
void ZNShellDocument::installHooks()
{
    QPointer<ZNShellDocument> guard(this);
    Document::Hooks hooks;
    hooks.windowForSheet = [guard]() -> QWidget* { return guard ? guard->mainWindow() : nullptr; };
    hooks.configMainWindowContentView = [guard] {
        if (guard && guard->m_window.mainViewController)
            guard->m_window.mainViewController->setZnDocument(guard);
    };
    // The document controller has made this document current before its window loads.
    hooks.applyDefaultPreset = [] { ZNPreferenceExportManager::sharedManager().loadAndApplyDefaultPreset(); };
    // The project's own file read again keeps its window where it was.
    hooks.scheduleReopenDocumentAtPath = [guard](const QString& path) {
        // A path other than this document's own, or a shell document that is gone, takes the
        // general reopening route; without a controller nothing happens.
        ZNDocumentController* controller = ZNDocumentController::sharedDocumentController();
        if (controller && guard && guard->filePath() == path)
            controller->reloadDocumentFromDisk(guard);
        else if (controller)
            controller->scheduleReopenDocumentAtPath(path);
    };
    hooks.reloadHeld = [guard] { return guard && guard->isReloadHeld(); };
    hooks.startZarnel1ProjectMigration = [guard](const QString& source) {
        if (guard)
            guard->mediaImport().startZarnel1ProjectMigration(source);
    };
    hooks.isBrowsingVersions = [] {
        ZNDocumentController* controller = ZNDocumentController::sharedDocumentController();
        return controller && controller->isBrowingVersions();
    };
    hooks.importTextFileFromURL = [guard](const QString& path) {
        if (ZNDocumentCommandSet* commands = guard ? guard->documentCommands() : nullptr)
            commands->importTextFileFromURL(path);
    };
    // The views are closed while they still have their document, and only then is it taken from
    // them.
    hooks.closeTransportAndViews = [guard] {
        if (guard && guard->m_window.mainViewController) {
            guard->m_window.mainViewController->close();
            guard->m_window.mainViewController->setZnDocument(nullptr);
        }
    };
    m_document->setHooks(std::move(hooks));
}

PreferenceProjectDocument* ZNShellDocument::preferenceProjectDocument()
{
    return m_document.get();
}

QString ZNShellDocument::filePath() const
{
    return m_document->store().fileURL();
}

bool ZNShellDocument::isDocumentEdited() const
{
    return m_document->isDocumentEdited();
}

DocumentLock::Refusal ZNShellDocument::fileLockRefusal() const
{
    return m_document->store().fileLockRefusal();
}

bool ZNShellDocument::hasOwnChanges() const
{
    return m_document->store().hasOwnChanges();
}

QString ZNShellDocument::whereFileIs()
{
    return m_document->store().followFileLock();
}

// True only for a file that is there and whose format is not recognised. An untitled document and
// a missing file both answer false, so neither is taken for a file with foreign content.
bool ZNShellDocument::fileHoldsNoProject() const
{
    const QString path = filePath();
    return !path.isEmpty() && QFileInfo::exists(path) && !ObjectContext::sniffFormat(path);
}

// Any one made extension is enough to hold the reload: a transport that plays or is waiting to
// play, or a part that says so through ZNReloadHold.
bool ZNShellDocument::isReloadHeld() const
{
    // Only what was made is asked: nothing plays or records in a part never made.
    for (const auto& [key, made] : m_extensions) {
        if (const auto* transport = dynamic_cast<const ZNMainWindowTransport*>(made.get()))
            if (transport->isPlaying() || transport->isPlayPending())
                return true;
        if (const auto* hold = dynamic_cast<const ZNReloadHold*>(made.get()); hold && hold->holdsReload())
            return true;
    }
    return false;
}

void ZNShellDocument::saveToPath(const QString& path, SaveCompletion completion)
{
    // The file type follows from the path given, and the save counts as Save As.
    m_document->store().writeSafelyToURL(path, ZNDocumentStore::typeNameForPath(path),
                                         ZNDocumentStore::SaveOperation::SaveAs, wrapSaved(std::move(completion)));
}

void ZNShellDocument::saveDocument(SaveCompletion completion)
{
    m_document->store().saveDocument(wrapSaved(std::move(completion)));
}

void ZNShellDocument::saveDocumentAs(SaveCompletion completion)
{
    m_document->store().saveDocumentAs(wrapSaved(std::move(completion)));
}

// The edited state is announced before the caller's completion runs, after a failed save as well
// as a good one. The completion is called even if this object has been destroyed meanwhile; an
// empty one is skipped.
ZNControlledDocument::SaveCompletion ZNShellDocument::wrapSaved(SaveCompletion completion)
{
    QPointer<ZNShellDocument> guard(this);
    return [guard, completion = std::move(completion)](bool saved, const ZNError& error) {
        if (guard)
            emit guard->editedChanged();
        if (completion)
            completion(saved, error);
    };
}

const void* ZNShellDocument::notificationSender() const
{
    return m_document->notificationObject();
}

void ZNShellDocument::makeWindowControllers()
{
    // A document has one window: a second call keeps the one already built.
    if (m_window.window)
        return;
    m_window = buildDocumentWindow(this, ZNDocumentController::sharedDocumentController(), false);
}

// Later calls only show the window again; the block under m_loaded runs at the first one.
void ZNShellDocument::showWindows()
{
    if (!m_window.window)
        makeWindowControllers();
    m_window.window->show();
    if (!m_loaded) {
        // Set before the load, so that a showWindows reached from inside it does not load twice,
        // and commands validated meanwhile see a loaded document.
        m_loaded = true;
        m_document->windowControllerDidLoadNib();
        emit editedChanged(); // a new project is untouched from here on
        if (ZNDocumentController* controller = ZNDocumentController::sharedDocumentController()) {
            // These probes capture this without a guard. That holds because the watcher belongs to
            // this object and is reset first in both close and the destructor.
            ZNDocumentFileWatcher::Probe probe;
            probe.changedOnDisk = [this] { return m_document->managedObjectContext()->storeChangedOnDisk(); };
            probe.busy = [this] { return m_document->store().isBusy(); };
            probe.locate = [this] { return m_document->store().followFileLock(); };
            probe.holdsOtherProject = [this] { return m_document->store().fileHoldsAnotherProject(); };
            probe.versionTold = [this] { return m_document->store().versionOnDiskTold(); };
            probe.noteVersionTold = [this] { m_document->store().noteVersionOnDiskTold(); };
            m_fileWatcher = std::make_unique<ZNDocumentFileWatcher>(*this, *controller, std::move(probe));
        }
    }
}

QWidget* ZNShellDocument::mainWindow() const
{
    return m_window.window;
}

// Finds the extension for a key or makes it. Null means that no maker is registered, that the
// maker returned nothing, that the key is just being made, or that the extensions have been
// closed. A maker's null is not remembered, so the next request tries again.
ZNDocumentExtension* ZNShellDocument::extension(const QString& key)
{
    for (const auto& [madeKey, made] : m_extensions)
        if (madeKey == key)
            return made.get();
    // A maker that asks for its own key, directly or through another, gets null, not a loop.
    if (m_extensionsClosed || m_extensionsBeingMade.contains(key) || !ZNDocumentExtensions::hasMaker(key))
        return nullptr;
    // The key stays listed only while its maker runs. If the maker of A asks for B and B asks for
    // A, the inner request for A gets null and both makers can finish.
    m_extensionsBeingMade.append(key);
    std::unique_ptr<ZNDocumentExtension> made = ZNDocumentExtensions::make(key, *this);
    m_extensionsBeingMade.removeOne(key);
    if (!made)
        return nullptr;
    // Stored after its maker returns, so an extension it asked for stands earlier in the list:
    // when A asks for B, the list is B, A. The returned pointer stays valid as the list grows,
    // because the list holds owning pointers, not the objects.
    m_extensions.emplace_back(key, std::move(made));
    return m_extensions.back().second.get();
}

void ZNShellDocument::destroyExtensions()
{
    // Set first, so that an extension asking for another while it is destroyed cannot bring a new
    // one into being.
    m_extensionsClosed = true;
    while (!m_extensions.empty()) {
        // Taken out of the list before it is destroyed, so a lookup from its destructor does not
        // find the object that is going. Working from the back removes A before the B it asked
        // for.
        std::unique_ptr<ZNDocumentExtension> last = std::move(m_extensions.back().second);
        m_extensions.pop_back();
        last.reset();
    }
}

namespace {

// Keys of the map that viewPlace fills and takeViewPlace reads; the two must agree on them.
constexpr const char* kPlaceSelection = "selection";
constexpr const char* kPlaceExpanded = "expanded";
constexpr const char* kPlaceScroll = "scroll";
constexpr const char* kPlaceTime = "time";
constexpr const char* kPlaceParts = "parts";

} // namespace

// Gathers what a reload should bring back: selection, expanded items, scroll offset, play time and
// the state of the extensions. The map is empty before the document is loaded or without a
// project, and takeViewPlace ignores an empty map.
QVariantMap ZNShellDocument::viewPlace()
{
    ZNProject* project = m_loaded ? m_document->project() : nullptr;
    if (!project)
        return {};
    // The editors put where they stand into the project's interface state, as before a save.
    if (const auto& store = m_document->hooks().storeInterfaceState)
        store();
    ZNProjectDefault* state = project->projectDefault();
    QVariantMap place{{QLatin1String(kPlaceSelection), state->scriptEditorSelectedItemKeys()},
                      {QLatin1String(kPlaceExpanded), state->scriptEditorExpandedItemKeys()},
                      {QLatin1String(kPlaceScroll), state->scriptEditorScrollOffsetValue()}};
    // Asking for the transport makes it if it was not there yet; without one the map has no time,
    // and the play head is left alone later.
    if (ZNMainWindowTransport* transport = timelinePlayController())
        place.insert(QLatin1String(kPlaceTime), transport->currentTime());
    // States are filed under the extension's key, so that the new document can hand each to its
    // own extension. An invalid QVariant means the part has nothing to carry.
    QVariantMap parts;
    for (const auto& [key, made] : m_extensions)
        if (const auto* carried = dynamic_cast<const ZNReloadCarried*>(made.get()))
            if (const QVariant kept = carried->stateForReload(); kept.isValid())
                parts.insert(key, kept);
    if (!parts.isEmpty())
        place.insert(QLatin1String(kPlaceParts), parts);
    return place;
}

void ZNShellDocument::takeViewPlace(const QVariantMap& place)
{
    ZNProject* project = m_loaded ? m_document->project() : nullptr;
    if (!project || place.isEmpty())
        return;
    // Read by the editors' restore on the next turn; lines that no longer exist are left out there.
    ZNProjectDefault* state = project->projectDefault();
    // A key absent from the map gives an empty list here, which clears what the state held before.
    state->setScriptEditorSelectedItemKeys(place.value(QLatin1String(kPlaceSelection)).toStringList());
    state->setScriptEditorExpandedItemKeys(place.value(QLatin1String(kPlaceExpanded)).toStringList());
    state->setScriptEditorScrollOffsetValue(place.value(QLatin1String(kPlaceScroll)));
    const QVariant time = place.value(QLatin1String(kPlaceTime));
    const QVariantMap parts = place.value(QLatin1String(kPlaceParts)).toMap();
    // After the restore, which may move the transport to the selection: the windows brought back
    // then show the selection and the time kept.
    QPointer<ZNShellDocument> guard(this);
    mainQueue().nextTurn([guard, time, parts] {
        // The editors' restore takes the first turn, so this waits for one more.
        mainQueue().nextTurn([guard, time, parts] {
            if (!guard)
                return;
            // The picture follows too: a seek from nowhere would move the timecode alone.
            if (ZNMainWindowTransport* transport = time.isValid() ? guard->timelinePlayController() : nullptr)
                if (!transport->isPlaying())
                    transport->seekToTimeInterval(time.toDouble(), guard->mainWindow());
            // Asking by key makes the extension if the new document has not done so yet. One that
            // cannot be made, or that carries no state, is passed over.
            for (auto it = parts.begin(); it != parts.end(); ++it)
                if (auto* carried = dynamic_cast<ZNReloadCarried*>(guard->extension(it.key())))
                    carried->restoreAfterReload(it.value());
        });
    });
}

ZNMainWindowTransport* ZNShellDocument::timelinePlayController()
{
    return extension<ZNMainWindowTransport>(QString::fromLatin1(kZNTransportExtension));
}

namespace {

// Maps the document commands that are really script commands. Both performing and validating use
// it, so a pair added here works in both; nullopt marks a command handled elsewhere.
std::optional<ZNScriptCommand> scriptCommandFor(ZNDocumentCommand command)
{
    switch (command) {
    case ZNDocumentCommand::SelectPrevLine:
        return ZNScriptCommand::PrevLine;
    case ZNDocumentCommand::SelectNextLine:
        return ZNScriptCommand::NextLine;
    default:
        return std::nullopt;
    }
}

} // namespace

ZNMainWindowScriptEditing* ZNShellDocument::scriptEditController()
{
    return extension<ZNMainWindowScriptEditing>(QString::fromLatin1(kZNScriptEditingExtension));
}

ZNDocumentCommandSet* ZNShellDocument::documentCommands()
{
    return extension<ZNDocumentCommandSet>(QString::fromLatin1(kZNDocumentCommandsExtension));
}

bool ZNShellDocument::localRecordingMode() const
{
    // The commands keep the mode; asking makes them, as any command would.
    ZNDocumentCommandSet* commands = const_cast<ZNShellDocument*>(this)->documentCommands();
    // Without a command set the answer is false, the same as with the mode off.
    return commands && commands->localRecordingMode();
}

ZNMainWindowScriptFormats* ZNShellDocument::scriptFormats()
{
    return extension<ZNMainWindowScriptFormats>(QString::fromLatin1(kZNScriptFormatsExtension));
}

ZNMainWindowMediaExports* ZNShellDocument::mediaExports()
{
    return extension<ZNMainWindowMediaExports>(QString::fromLatin1(kZNMediaExportsExtension));
}

ZNMainWindowTabularImport* ZNShellDocument::tabularImport()
{
    return extension<ZNMainWindowTabularImport>(QString::fromLatin1(kZNTabularImportExtension));
}

ZNMainWindowScriptEditorWindows* ZNShellDocument::scriptEditorWindows()
{
    return extension<ZNMainWindowScriptEditorWindows>(QString::fromLatin1(kZNScriptEditorWindowsExtension));
}

// Extensions go before the Document closes, so they can still use it as they end, and the window
// closes last. No extension can be made after this. The destructor may repeat the first two steps,
// which then find nothing left to do.
void ZNShellDocument::close()
{
    m_fileWatcher.reset(); // what happens to the file from here on is no longer ours to tell
    destroyExtensions();
    m_document->close();
    if (m_window.window)
        m_window.window->closeForDocument();
}

// Made on first use and kept until the destructor, so the reference is good for the life of this
// object. The callback it is given clears the mark of a just migrated project.
ZNDocumentMediaImport& ZNShellDocument::mediaImport()
{
    if (!m_mediaImport) {
        QPointer<ZNShellDocument> guard(this);
        m_mediaImport = std::make_unique<ZNDocumentMediaImport>(*m_document, [guard] {
            if (guard)
                guard->setJustMigratedfromZarnel1Project(false);
        });
    }
    return *m_mediaImport;
}

ZNWorkflowManager& ZNShellDocument::workflowManager()
{
    if (!m_workflowManager) {
        // The session's characters go to the character editor's filter; none shows every line.
        QPointer<ZNShellDocument> guard(this);
        auto filter = [guard](const std::optional<std::vector<ZNCharacter*>>& characters) {
            // Each link of this chain may be missing, from the document to the character editor;
            // then the filter is only logged, not applied.
            ZNMainViewController* main = guard ? guard->m_window.mainViewController.data() : nullptr;
            ZNScriptEditorCharacterEditorContainerSplitViewController* editors =
                main ? main->scriptEditorCharacterEditorContainerSplitViewController() : nullptr;
            if (ZNViewController* characterEditor = editors ? editors->characterEditorViewController() : nullptr)
                characterEditor->filterToCharacters(characters.value_or(std::vector<ZNCharacter*>()));
            else
                qCInfo(lcMainWindow) << "No character editor to filter";
        };
        // The window is read once, here, so the manager should first be asked for when the window
        // exists; the session command makes sure of that through validation.
        m_workflowManager = std::make_unique<ZNWorkflowManager>(*m_document, mainWindow(), std::move(filter));
    }
    return *m_workflowManager;
}

void ZNShellDocument::performDocumentCommand(ZNDocumentCommand command)
{
    // Keys can send a command whose menu item is disabled, so the check is made again here and a
    // command that does not apply is dropped.
    if (!validateDocumentCommand(command))
        return;
    switch (command) {
    case ZNDocumentCommand::HandlePlayStopMenuItem:
        if (ZNMainWindowTransport* transport = timelinePlayController()) {
            // A play still waiting for the user's answer counts as playing, so the same key
            // withdraws it instead of asking a second time.
            if (transport->isPlaying() || transport->isPlayPending()) {
                if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
                    link->setStopInvokedByZarnel(true); // the stop is this program's own
                transport->stop();
            } else {
                transport->play();
            }
        }
        break;
    case ZNDocumentCommand::ImportMedia:
        mediaImport().importMedia();
        break;
    case ZNDocumentCommand::CharacterRecordingSession:
        workflowManager().showCharacterRecordingSessionStartSheet();
        break;
    case ZNDocumentCommand::ValidateProject:
        // Made at the first validation and used again for later ones.
        if (!m_validator)
            m_validator = std::make_unique<ZNProjectValidator>(m_document.get());
        m_validator->startValidation();
        break;
    // Both kinds of merge share one manager, also made on first use; only the call differs.
    case ZNDocumentCommand::MergeProject:
    case ZNDocumentCommand::MergeOoonaProject:
        if (!m_mergeManager)
            m_mergeManager = std::make_unique<ZNProjectMergeManager>(m_document.get());
        if (command == ZNDocumentCommand::MergeOoonaProject)
            m_mergeManager->mergeOoonaProject();
        else
            m_mergeManager->mergeSubProject();
        break;
    case ZNDocumentCommand::ExportVideo:
    case ZNDocumentCommand::ExportAudioOnly:
    case ZNDocumentCommand::VideoOutputConfiguration:
        // Still checked after validation, which asks only whether a maker is registered; the maker
        // itself may return nothing.
        if (ZNMainWindowMediaExports* exports = mediaExports()) {
            if (command == ZNDocumentCommand::ExportVideo)
                exports->exportVideo();
            else if (command == ZNDocumentCommand::ExportAudioOnly)
                exports->exportAudioOnly();
            else
                exports->showVideoOutputConfiguration();
        }
        break;
    case ZNDocumentCommand::TimelineZoomIn:
    case ZNDocumentCommand::TimelineZoomOut:
        // The step until the commands bring their own table of steps.
        if (auto* timeline = dynamic_cast<ZNMainWindowTimeline*>(m_timelinePane.data())) {
            if (command == ZNDocumentCommand::TimelineZoomIn)
                timeline->timelineZoomIn(20);
            else
                timeline->timelineZoomOut(20);
        }
        break;
    case ZNDocumentCommand::PlaySelectedLines:
    case ZNDocumentCommand::RequestRecord:
        // The flag tells recording from plain playing: true for RequestRecord, false for
        // PlaySelectedLines.
        if (ZNMainWindowScriptEditing* editing = scriptEditController())
            editing->playSelectedLine(command == ZNDocumentCommand::RequestRecord);
        break;
    default:
        // Line stepping goes to the script edit controller.
        if (const auto scriptCommand = scriptCommandFor(command))
            if (ZNMainWindowScriptEditing* editing = scriptEditController())
                editing->performScriptCommand(*scriptCommand);
        break;
    }
}

// Decides both the menu items' state and whether performDocumentCommand acts. A command without a
// case here ends at the last line and is refused, so a new one needs its rule in this method as
// well as its action above.
bool ZNShellDocument::validateDocumentCommand(ZNDocumentCommand command) const
{
    switch (command) {
    case ZNDocumentCommand::HandlePlayStopMenuItem:
        // Asks only for a registered maker, so validating a menu does not make the transport.
        return canStartPlayback() && ZNDocumentExtensions::hasMaker(QString::fromLatin1(kZNTransportExtension));
    case ZNDocumentCommand::ImportMedia:
    case ZNDocumentCommand::ValidateProject:
    case ZNDocumentCommand::CharacterRecordingSession:
    case ZNDocumentCommand::MergeProject:
    case ZNDocumentCommand::MergeOoonaProject:
        // These open sheets or work on the project, so they need a finished load, a window and a
        // project.
        return m_loaded && mainWindow() && m_document->project();
    case ZNDocumentCommand::ExportVideo:
    case ZNDocumentCommand::ExportAudioOnly:
    case ZNDocumentCommand::VideoOutputConfiguration:
        return m_loaded && mainWindow() && m_document->project() &&
               ZNDocumentExtensions::hasMaker(QString::fromLatin1(kZNMediaExportsExtension));
    case ZNDocumentCommand::TimelineZoomIn:
    case ZNDocumentCommand::TimelineZoomOut:
        // The pane pointer is null until a timeline view controller has reported itself, and
        // casting null gives null, so zooming is off until then.
        return dynamic_cast<ZNMainWindowTimeline*>(m_timelinePane.data()) != nullptr;
    default:
        break;
    }
    // Unlike the cases above, this makes the script editing extension if needed, because the
    // answer depends on its present selection; hence the const_cast.
    ZNMainWindowScriptEditing* editing = const_cast<ZNShellDocument*>(this)->scriptEditController();
    if (!editing)
        return false;
    // No title is wanted here, only whether the command would act.
    if (const auto scriptCommand = scriptCommandFor(command))
        return editing->canPerformScriptCommand(*scriptCommand, nullptr);
    // Playing or recording lines needs a selection, which is what isEditing reports.
    return (command == ZNDocumentCommand::PlaySelectedLines || command == ZNDocumentCommand::RequestRecord) &&
           editing->isEditing();
}

void ZNShellDocument::childZNViewControllerDidSetZNDocument(ZNViewController* controller)
{
    // Every child controller is announced here; the one that can zoom a timeline becomes the
    // target of the zoom commands, and a later one replaces it.
    ZNControlledDocument::childZNViewControllerDidSetZNDocument(controller);
    if (dynamic_cast<ZNMainWindowTimeline*>(controller))
        m_timelinePane = controller;
}

ObjectContext* ZNShellDocument::managedObjectContext() const
{
    return m_document->managedObjectContext();
}

// Sends path and both flags together, read back from the base class. Each of the three setters
// stores its value there first and then calls this, so they may come in any order: after the last
// one the Document has all three.
void ZNShellDocument::forwardImport()
{
    m_document->setURLToImport(urlToImport(), needsToImportExportedProject(), importFromOoona());
}

void ZNShellDocument::setUrlToImport(const QString& path)
{
    ZNControlledDocument::setUrlToImport(path);
    forwardImport();
}

void ZNShellDocument::setNeedsToImportExportedProject(bool v)
{
    ZNControlledDocument::setNeedsToImportExportedProject(v);
    forwardImport();
}

void ZNShellDocument::setImportFromOoona(bool v)
{
    ZNControlledDocument::setImportFromOoona(v);
    forwardImport();
}

void ZNShellDocument::setMigrationSourceZN1ProjectURL(const QString& path)
{
    // Stored in the base class for its own getters and passed on as well, since the Document keeps
    // its own record; the two setters after this do the same.
    ZNControlledDocument::setMigrationSourceZN1ProjectURL(path);
    m_document->setMigrationSource(path);
}

void ZNShellDocument::setSyncronising(bool v)
{
    ZNControlledDocument::setSyncronising(v);
    m_document->setSyncronising(v);
}

void ZNShellDocument::setInitialCloudProjectDictionary(const QVariantMap& project)
{
    ZNControlledDocument::setInitialCloudProjectDictionary(project);
    m_document->setInitialCloudProject(project);
}

bool ZNShellDocument::canStartPlayback() const
{
    return m_document->canStartPlayback();
}

// Index 0 is the JSON export and is there in every case; index 1 needs a registered maker for the
// conforming list. Other indexes are refused.
bool ZNShellDocument::canExportFormat(int formatIndex) const
{
    return formatIndex == 0 || (formatIndex == 1 && part(kZNConformingListExportMaker));
}

// Picks the task by format, sets it up in full and only then starts it. Failures are reported
// later through exportCompletion.
void ZNShellDocument::startExport(int formatIndex, const QString& path, bool includeLanguages, bool includeMediaFiles)
{
    std::shared_ptr<ZNDataExportTaskBase> task;
    if (formatIndex != 0)
        if (const ConformingListExportMaker maker = part(kZNConformingListExportMaker))
            task = maker(*m_document);
    // A format other than 0 never falls back to JSON: without a task for it the user is told and
    // nothing is written.
    if (formatIndex != 0 && !task) {
        // The conforming tool's text list comes with the subtitle formats.
        m_document->sheets().showAlertMessageInformativeMessage(
            tr("Export Failed"), tr("The text list for conforming cannot be written by this version."));
        return;
    }
    if (!task)
        task = std::make_shared<ZNDataExportAsJSONTask>(m_document.get());
    task->setExportFileURL(path);
    task->setIncludeLanguages(includeLanguages);
    task->setIncludeMediaFiles(includeMediaFiles);
    task->setShouldRevealInFinderAfterExport(true);
    task->setCompletionBlock(exportCompletion(path));
    task->start();
}

// Writes JSON limited to the chosen language codes and reports failures in the same way as
// startExport.
void ZNShellDocument::startFilteredExport(const QString& path, const QStringList& languageCodes)
{
    auto task = std::make_shared<ZNFilteredDataExportAsJSONTask>(m_document.get());
    task->setExportFileURL(path);
    task->setSelectedLanguageCodes(languageCodes);
    task->setCompletionBlock(exportCompletion(path));
    task->start();
}

// Makes the callback that reports a failed export. It stays silent on success, after the user's
// own cancel, and when the document is gone and there is no window left to show an alert on.
std::function<void(bool, const ZNError&)> ZNShellDocument::exportCompletion(const QString& path)
{
    QPointer<ZNShellDocument> guard(this);
    return [guard, path](bool ok, const ZNError& error) {
        if (ok || !guard || error.code == kZNTaskCancelledErrorCode)
            return;
        // Splits the path for the message: /work/out/list.json is shown as “list.json” in the
        // folder “/work/out”. The three texts go into one arg call, which fills them in a single
        // pass, so a file name that contains %3 is not filled in again.
        const QFileInfo file(path);
        guard->m_document->sheets().showAlertMessageInformativeMessage(
            tr("Export Failed"),
            tr("“%1” could not be written in the folder “%2”. Check that the folder exists and that you may write "
               "in it.\n\n%3")
                .arg(file.fileName(), file.absolutePath(), error.message));
    };
}

// Answers whether a script file can be opened as a new project. The parts that would read it must
// be registered, whatever the file holds.
bool ZNShellDocumentFactory::canImportScript(const QString& path) const
{
    // The document's commands read it, with the script formats.
    if (!ZNDocumentExtensions::hasMaker(QString::fromLatin1(kZNScriptFormatsExtension)) ||
        !ZNDocumentExtensions::hasMaker(QString::fromLatin1(kZNDocumentCommandsExtension)))
        return false;
    if (ZNScriptFileTypeDetector::isZarnelTextFile(path))
        return true;
    // Other delimited text also needs the tabular import, and the detector must recognise the
    // file; the maker is asked first, so the file is not examined in vain.
    return ZNDocumentExtensions::hasMaker(QString::fromLatin1(kZNTabularImportExtension)) &&
           ZNScriptFileTypeDetector::isGenericCSVFile(path).has_value();
}

// Needs no file and gives no error; the argument is not used.
Expected<std::unique_ptr<ZNControlledDocument>> ZNShellDocumentFactory::makeUntitledDocument(const QString&)
{
    return std::unique_ptr<ZNControlledDocument>(std::make_unique<ZNShellDocument>(std::make_unique<Document>()));
}

Expected<std::unique_ptr<ZNControlledDocument>>
ZNShellDocumentFactory::makeDocumentWithContentsOfFile(const QString& path)
{
    auto document = std::make_unique<Document>();
    ZNError error;
    // Reading comes before the shell document is made, so a failed read returns its error and
    // leaves no half-made document or window behind.
    if (!document->readFromURL(path, &error))
        return unexpected(error);
    return std::unique_ptr<ZNControlledDocument>(std::make_unique<ZNShellDocument>(std::move(document)));
}

Expected<std::unique_ptr<ZNControlledDocument>>
ZNShellDocumentFactory::makeDuplicateDocument(ZNControlledDocument& original)
{
    // A document of another class has no store to copy from here, so the base factory deals with
    // it.
    auto* shell = dynamic_cast<ZNShellDocument*>(&original);
    if (!shell)
        return ZNDocumentFactory::makeDuplicateDocument(original);
    ZNError error;
    // The content is copied first; if that fails, the error goes back and no new document is made.
    std::unique_ptr<ObjectContext> copy = shell->document().store().duplicateContext(&error);
    if (!copy)
        return unexpected(error);
    auto document = std::make_unique<Document>();
    const QString originalFile = original.filePath();
    // The copy of “Pilot” is named “Pilot copy” and gets the original's folder. An untitled
    // original has no folder, so an empty one is passed.
    document->becomeDuplicate(std::move(copy), ZNShellDocument::tr("%1 copy").arg(original.displayName()),
                              originalFile.isEmpty() ? QString() : QFileInfo(originalFile).absolutePath());
    return std::unique_ptr<ZNControlledDocument>(std::make_unique<ZNShellDocument>(std::move(document)));
}

} // namespace zn
