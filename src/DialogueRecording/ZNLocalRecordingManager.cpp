/*
 * Runs dialogue recording for one open project, between the project's script and transport on one
 * side and a recording engine shared by projects on the other. Recording takes two steps:
 * startRecordFor() arms a take, and the transport's start notification, subscribed to in bind(),
 * sets it going; the stop notification finishes it. Takes live in the recording folder and are
 * tracked by m_bookkeeping, which is loaded again when that folder changes. Exports, speech
 * synthesis and copies of takes end in callbacks that first check a weak pointer to m_alive.
 * close() takes everything down once and may be called again.
 */
#include "DialogueRecording/ZNLocalRecordingManager.h"

#include "DialogueRecording/AAFExport/ZNAAFExportOptionsWindowController.h"
#include "DialogueRecording/AAFExport/ZNExportRecordingAAFTask.h"
#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/UI/ZNLocalRecordingModeWindowController.h"
#include "DialogueRecording/UI/ZNLocalRecordingProgressWindowController.h"
#include "DialogueRecording/ZNExportAllRecordingTask.h"
#include "DialogueRecording/ZNPartialTakeRecovery.h"
#include "DialogueRecording/ZNStrandedTakes.h"
#include "DialogueRecording/ZNTakeRecoveryAtOpen.h"
#include "DialogueRecording/ZNTakeFolderMove.h"
#include "DialogueRecording/ZNTakeFolderMoveTask.h"
#include "DialogueRecording/ZNTakePlayback.h"
#include "Document/Document.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/AppPaths.h"
#include "Platform/Media/Player.h"
#include "Platform/Ui/FileManager.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNExternalApplicationCommunicationManager.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zn {

namespace {

// Shared by recording and speech synthesis, which both need a folder before they can begin.
ZNError noRecordingFolderError()
{
    return ZNError(
        QStringLiteral("com.oltodigital.zarnel"), 99993,
        ZNLocalRecordingManager::tr("There is no recording folder for this project. Save the project first, or "
                                    "choose another place for recordings in the preferences."));
}

// A project document of the shell as local recording uses it.
class ShellRecordingDocument final : public ZNLocalRecordingDocument {
public:
    // The shell is held by a QPointer, which turns null when the shell is destroyed. That is why
    // the methods below check it and then answer with null, false, zero or an empty value.
    explicit ShellRecordingDocument(ZNShellDocument& shell) : m_shell(&shell) { }
    // The connections have the script controller as their context, not this object, so they would
    // outlive it and call observers whose captures may be gone.
    ~ShellRecordingDocument() override
    {
        QObject::disconnect(m_selection);
        QObject::disconnect(m_numbering);
    }

    const void* notificationSender() const override { return m_shell ? m_shell->notificationSender() : nullptr; }
    ZNRecordingFolderOwner folderOwner() const override
    {
        if (!m_shell)
            return {};
        return {m_shell->document().projectNameForPrint(), m_shell->filePath(), m_shell->document().untitledKey()};
    }
    ZNFilmedLine* currentlySelectedFilmedLine() const override
    {
        ZNScriptEditController* c = controller();
        return c ? c->currentlySelectedFilmedLine() : nullptr;
    }
    bool canSelectPrevLine() const override { return controller() && controller()->canSelectPrevLine(); }
    void selectPrevLine() override
    {
        if (ZNScriptEditController* c = controller())
            c->selectPrevLine();
    }
    bool canSelectNextLine() const override { return controller() && controller()->canSelectNextLine(); }
    void selectNextLine() override
    {
        if (ZNScriptEditController* c = controller())
            c->selectNextLine();
    }
    bool playSelectionForLocalRecording(bool recording, bool shouldAutoStop, bool previewing,
                                        double desiredPlayDuration) override
    {
        ZNScriptEditController* c = controller();
        return c && c->playSelectionForLocalRecording(recording, shouldAutoStop, previewing, desiredPlayDuration);
    }
    void stopTransport() override
    {
        // Only a playing transport is stopped, so stopRecording() and stopPreviewPlayback() can
        // call this without knowing its state.
        if (ZNMainWindowTransport* transport = m_shell ? m_shell->timelinePlayController() : nullptr)
            if (transport->isPlaying())
                transport->stop();
    }
    void reserveSynchronisedStart(double time, std::int64_t hostTime, bool startsWhole) override
    {
        // Leaves the wanted start with the shared link, where the transport picks it up when it
        // next starts, so this has to come before the call that plays. With a project time of 3610
        // and a start offset of 3600, MIDI gets 3610 and another link gets 10.
        if (ZNExternalApplicationCommunicationManager* link =
                ZNExternalApplicationCommunicationManager::sharedManager()) {
            link->setShouldStartWithSync(true);
            link->setHostTimeWhenSyncInfoArrived(hostTime);
            // The transport reads a synchronised start as project time over MIDI, and as media time
            // from any other link.
            link->setStartTimeForSync(link->isUsingMIDI() ? time : time - startTimeOffset());
            link->setSyncStartIsOwn(startsWhole);
        }
    }
    double startTimeOffset() const override
    {
        ZNScriptEditController* c = controller();
        return c ? c->transport().startTimeOffset() : 0.0;
    }
    std::uint64_t filmSoundBreaks() const override
    {
        ZNScriptEditController* c = controller();
        return c ? c->transport().filmSoundBreaks() : 0;
    }
    std::optional<std::int64_t> filmSoundHostTimeOf(double projectTime) const override
    {
        ZNScriptEditController* c = controller();
        return c ? c->transport().soundHostTimeOfTime(projectTime) : std::nullopt;
    }
    double prerollSeconds() const override
    {
        // The setting is in milliseconds: 1500 becomes 1.5 seconds.
        return UserDefaults::standard().doubleForKey(QStringLiteral("zn_local_rec_preroll")) * 0.001;
    }
    void setLocalRecordingMode(bool on) override
    {
        if (!m_shell)
            return;
        if (ZNDocumentCommandSet* commands = m_shell->documentCommands())
            commands->setLocalRecordingMode(on);
        if (ZNScriptEditController* c = controller())
            c->setLocalRecordingMode(on);
    }
    QWidget* window() const override { return m_shell ? m_shell->mainWindow() : nullptr; }
    void setRecorder(ZNScriptEditRecorder* recorder) override
    {
        if (ZNScriptEditController* c = controller())
            c->setRecorder(recorder);
    }
    ZNTaskDocument* taskDocument() const override { return m_shell ? &m_shell->document() : nullptr; }
    Document* znDocument() const override { return m_shell ? &m_shell->document() : nullptr; }
    std::vector<ZNFilmedLine*> selectedFilmedLines() const override
    {
        ZNScriptEditController* c = controller();
        return c ? c->selectedFilmedLines() : std::vector<ZNFilmedLine*>();
    }

    void setSelectionObserver(std::function<void()> observer) override
    {
        // The old connection goes first, so at most one observer is connected. Passing an empty
        // observer only disconnects, which is how close() uses it.
        QObject::disconnect(m_selection);
        ZNScriptEditController* c = controller();
        if (c && observer)
            m_selection = QObject::connect(c, &ZNScriptEditController::currentSceneChanged, c, std::move(observer));
    }
    void setLineNumberObserver(std::function<void()> observer) override
    {
        QObject::disconnect(m_numbering);
        ZNScriptEditController* c = controller();
        if (c && observer)
            m_numbering = QObject::connect(c, &ZNScriptEditController::lineNumbersChanged, c, std::move(observer));
    }

private:
    ZNScriptEditController* controller() const
    {
        if (!m_shell)
            return nullptr;
        // Looked up on each call and not kept, as the shell may have no script editing extension;
        // the callers treat null as nothing selected and nothing to play.
        auto* editing = m_shell->extension<ZNScriptEditingExtension>(QString::fromLatin1(kZNScriptEditingExtension));
        return editing ? &editing->controller() : nullptr;
    }

    QPointer<ZNShellDocument> m_shell;
    QMetaObject::Connection m_selection;
    QMetaObject::Connection m_numbering;
};

} // namespace

// Lines without a uuid are left out, since takes are matched to lines by the uuid in their file
// names. adoptTakesInto() passes the set on to find the project's takes in another place.
QSet<QString> ZNLocalRecordingDocument::filmedLineUUIDs() const
{
    QSet<QString> uuids;
    if (const Document* document = znDocument())
        for (const ZNFilmedLine* line : document->store().managedObjectContext()->fetch<ZNFilmedLine>())
            if (const std::optional<QString> uuid = line->uuid())
                uuids.insert(*uuid);
    return uuids;
}

// The claim records in the project's own state which take folder belongs to it, as an identity and
// a path. Without a document both are empty.
ZNTakeFolderClaim ZNLocalRecordingDocument::takeFolderClaim() const
{
    const Document* document = znDocument();
    if (!document)
        return {};
    const ZNDocumentStore& store = document->store();
    return {store.projectStateValue(QString::fromLatin1(ZNDocumentStore::kTakeFolderIdentityKey)).toString(),
            store.projectStateValue(QString::fromLatin1(ZNDocumentStore::kTakeFolderPathKey)).toString()};
}

void ZNLocalRecordingDocument::setTakeFolderClaim(const ZNTakeFolderClaim& claim)
{
    Document* document = znDocument();
    if (!document)
        return;
    ZNDocumentStore& store = document->store();
    store.setProjectStateValue(QString::fromLatin1(ZNDocumentStore::kTakeFolderIdentityKey), claim.identity);
    store.setProjectStateValue(QString::fromLatin1(ZNDocumentStore::kTakeFolderPathKey), claim.folder);
}

// Gives nothing when the spoken line is missing or belongs to no filmed line, because the name
// starts with the filmed line's uuid; startRecordFor() then refuses to record.
std::optional<QString> ZNLocalRecordingManager::takeBaseName(ZNSpokenLine* line, const QString& extension)
{
    ZNFilmedLine* filmed = line ? line->filmedLine() : nullptr;
    if (!filmed)
        return std::nullopt;
    const QString language = line->language() ? line->language()->uuid() : QString();
    return ZNDialogueRecordingFilenameResolver::recommendedWorkingFilename(filmed->uuid().value_or(QString()), language,
                                                                           extension);
}

ZNLocalRecordingManager::ZNLocalRecordingManager(std::unique_ptr<ZNLocalRecordingDocument> document,
                                                 OTDialogueRecordingManager& engine, UserDefaults& defaults,
                                                 QObject* parent)
    : QObject(parent), m_document(std::move(document)), m_engine(engine), m_defaults(defaults),
      m_revealFile([](const QString& path) { revealInFileManager(path); })
{
    // In milliseconds: while the timer runs, followFilmsStart() is called about a hundred times a
    // second.
    m_takeStartWatch.setInterval(10);
    connect(&m_takeStartWatch, &QTimer::timeout, this, [this] { followFilmsStart(); });
    // Comes last, as it subscribes to notifications and loads the takes, which needs the members
    // above to be set up.
    bind();
}

// close() returns at once if it has already run, so closing the project before destroying the
// manager does no harm.
ZNLocalRecordingManager::~ZNLocalRecordingManager()
{
    close();
    *m_alive = false;
}

// Meant to run once for the application: it installs the followers for moved and recovered takes
// and registers how a manager is built for a shell document. The managers built this way share one
// engine and one set of defaults.
void ZNLocalRecordingManager::registerMaker()
{
    ZNTakeFolderMove::registerFollower();
    ZNTakeRecoveryAtOpen::install(UserDefaults::standard());
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNLocalRecordingExtension), [](ZNShellDocument& shell) {
        return makeFor(shell, OTDialogueRecordingManager::sharedRecordingManager(), UserDefaults::standard());
    });
}

std::unique_ptr<ZNLocalRecordingManager>
ZNLocalRecordingManager::makeFor(ZNShellDocument& document, OTDialogueRecordingManager& engine, UserDefaults& defaults)
{
    return std::make_unique<ZNLocalRecordingManager>(std::make_unique<ShellRecordingDocument>(document), engine,
                                                     defaults);
}

ZNLocalRecordingManager* ZNLocalRecordingManager::of(ZNShellDocument& document)
{
    return document.extension<ZNLocalRecordingManager>(QString::fromLatin1(kZNLocalRecordingExtension));
}

// Searches the open documents for the one that sends under this pointer. Documents of another type
// fail the dynamic_cast and are passed over; without a match the result is null.
ZNShellDocument* ZNLocalRecordingManager::shellOf(const void* notificationSender)
{
    ZNDocumentController* controller = ZNDocumentController::sharedDocumentController();
    if (!controller)
        return nullptr;
    for (ZNControlledDocument* document : controller->documents())
        if (auto* shell = dynamic_cast<ZNShellDocument*>(document);
            shell && shell->notificationSender() == notificationSender)
            return shell;
    return nullptr;
}

QWidget* ZNLocalRecordingManager::takeCopySheetWindowOf(const void* notificationSender)
{
    ZNShellDocument* shell = shellOf(notificationSender);
    ZNLocalRecordingManager* manager = shell ? of(*shell) : nullptr;
    return manager ? manager->takeCopySheetWindow() : nullptr;
}

namespace {
// One slot for the whole process. As a QPointer it becomes null when the window is destroyed, so
// no dangling window is offered as a sheet's parent.
QPointer<QWidget>& placeChoiceWindow()
{
    static QPointer<QWidget> window;
    return window;
}
} // namespace

// A scope guard that names the window in which the user is choosing a place. The previous window
// is remembered, so choices can nest: with A outside and B inside, A is back in force when the
// inner guard ends.
ZNLocalRecordingManager::PlaceChoice::PlaceChoice(QWidget* window) : m_previous(placeChoiceWindow())
{
    placeChoiceWindow() = window;
}

ZNLocalRecordingManager::PlaceChoice::~PlaceChoice()
{
    placeChoiceWindow() = m_previous;
}

// The window where the place is being chosen comes before the recording window, so that the copy's
// sheet appears where the user is working. Null means neither is visible.
QWidget* ZNLocalRecordingManager::takeCopySheetWindow() const
{
    if (QWidget* chooser = placeChoiceWindow(); chooser && chooser->isVisible())
        return chooser;
    return m_window && m_window->isVisible() ? m_window.data() : nullptr;
}

// More than a lookup: the folder is created if it is missing. The result is empty when the project
// has no place for takes or the folder cannot be made.
std::optional<QString> ZNLocalRecordingManager::recordingFolder() const
{
    return ZNDialogueRecordingFilenameResolver::recordingFileRootPathForDocument(m_document->folderOwner(), m_defaults);
}

void ZNLocalRecordingManager::bind()
{
    // Set before the first load below, since adoptTakesInto() compares later choices with it and
    // returns to it when a copy is given up.
    m_placeFollowed = currentPlace();
    m_document->setRecorder(this);
    // Deselecting lines is not notified: the window showed a line no longer selected, while a
    // take would be recorded for the one left.
    m_document->setSelectionObserver([this] { refreshWindow(); });
    // The script numbers its lines again a while after an edit: the window's title says the
    // line's number of now.
    m_document->setLineNumberObserver([this] { refreshWindow(); });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // With this sender only notifications of this project arrive. The audio output observer below
    // passes null instead, because the output device belongs to no project.
    const void* sender = m_document->notificationSender();
    m_observers.emplace_back(center.addObserver(QString::fromLatin1(kZNScriptSelectionChangedNotification), sender,
                                                [this](const Notification&) { refreshWindow(); }));
    m_observers.emplace_back(
        center.addObserver(QString::fromLatin1(OTAudidoOutputSelectorSelectedOutputDeviceDidChangeNotification),
                           nullptr, [this](const Notification&) {
                               // A take's preview ends; the project's own playback is the transport's.
                               if (m_previewPlayer)
                                   stopPreviewPlayback();
                           }));
    m_observers.emplace_back(center.addObserver(QString::fromLatin1(kZNTimelinePlayerDidStartPlaybackNotification),
                                                sender, [this](const Notification&) {
                                                    // The second half of startRecordFor(): starts of the
                                                    // transport with no take armed are ordinary playback
                                                    // and are ignored.
                                                    if (m_armedTake)
                                                        startArmedTake();
                                                }));
    // The transport's pause path ends a take being recorded, or one still waiting for it.
    m_observers.emplace_back(center.addObserver(QString::fromLatin1(kZNTimelinePlayerDidStopPlaybackNotification),
                                                sender, [this](const Notification& stopped) {
                                                    // Clears the armed take as well, so one whose start
                                                    // never came cannot go off at the next ordinary
                                                    // playback.
                                                    m_armedTake.reset();
                                                    m_takePlayRunning = false;
                                                    // The take keeps what was heard up to the stop.
                                                    if (m_engine.isRecording())
                                                        m_engine.finishRecording(takeLengthAt(stopped));
                                                    haltPreviewPlayer();
                                                }));
    // Saved under another name: the takes are in the folder of that name now.
    m_observers.emplace_back(center.addObserver(QString::fromLatin1(kZNDocumentFileDidMoveNotification), sender,
                                                [this](const Notification&) {
                                                    loadRecordingFileInformation();
                                                    syncRecordingFileInformation();
                                                    refreshWindow();
                                                }));
    // Recordings kept somewhere else now: the takes come along to the new place (see settle).
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        // The type and the custom root together decide the folder; other settings do not concern
        // it.
        if (key != QLatin1String(kWorkingDirTypeKey) && key != QLatin1String(kWorkingDirRootKey))
            return;
        // A take being written finishes where it began; the next look moves over.
        if (m_closed || m_restoringPlace || m_engine.isRecording())
            return;
        followRecordingFolder();
    });
    // This first load may already start a background copy, if takes of the project are found in
    // another place.
    loadRecordingFileInformation();
    syncRecordingFileInformation();
    refreshWindow();
}

// Type and root as one value, so that a place can be remembered, compared and written back as a
// whole.
ZNLocalRecordingManager::RecordingPlace ZNLocalRecordingManager::currentPlace() const
{
    return {m_defaults.integerForKey(QString::fromLatin1(kWorkingDirTypeKey)),
            m_defaults.stringForKey(QString::fromLatin1(kWorkingDirRootKey))};
}

void ZNLocalRecordingManager::followRecordingFolder()
{
    // One copy at a time: a change meanwhile is looked at once it has landed.
    if (m_adoption) {
        // Only noted, since the completion of the running copy looks at the folder again anyway.
        m_followAgain = true;
        return;
    }
    // Loading comes first because it replaces m_bookkeeping with one for the current folder, which
    // the sync and the window then work on.
    loadRecordingFileInformation();
    syncRecordingFileInformation();
    refreshWindow();
}

// True means the folder must not be settled as the project's own yet, because a copy is running or
// was declined for it. False means there is nothing to bring along, and
// loadRecordingFileInformation() goes on to settle the claim.
bool ZNLocalRecordingManager::adoptTakesInto(const QString& folder, const ZNTakeFolderClaim& claim)
{
    // The test for an empty folder keeps a project that has no folder from matching
    // m_adoptionDeclined while that is still empty.
    if (m_adoption || (!folder.isEmpty() && folder == m_adoptionDeclined))
        return true;
    ZNTaskDocument* tasks = m_document->taskDocument();
    // No copy is begun for a closed manager or without a document to run the task on; both cases
    // count as nothing to adopt.
    const std::optional<ZNTakeAdoption> adoption =
        tasks && !m_closed ? ZNTakeFolderMove::adoptionFor(folder, claim, m_document->filmedLineUUIDs()) : std::nullopt;
    if (!adoption) {
        // With nothing to copy, the current place becomes the one a later change falls back to.
        m_placeFollowed = currentPlace();
        return false;
    }
    // Takes can be many and long: copied in the background, as a Save As copies them.
    m_adoption = ZNTakeFolderMoveTask::adopt(
        tasks, *adoption, takeCopySheetWindow(),
        [this, alive = std::weak_ptr(m_alive), folder, target = currentPlace()](bool landed) {
            // The copy can finish after the manager has been destroyed, so no member may be
            // touched before this check.
            if (!alive.lock())
                return;
            // Must happen before followRecordingFolder() below, which does no more than set a flag
            // while an adoption is present.
            m_adoption.reset();
            if (m_closed)
                return;
            m_followAgain = false; // the look below sees the place as it is now
            if (landed) {
                // target was taken when the copy began, not now: if the preferences changed
                // meanwhile, the takes have still landed in the earlier place.
                m_placeFollowed = target;
            } else if (target != m_placeFollowed) {
                // Preferences chose the new place: given up, the project keeps its takes where
                // they are, and the choice goes back to that place.
                m_restoringPlace = true;
                // Both writes come back through valueChanged. Without m_restoringPlace, the first
                // would make the manager follow a half-restored place, with the old type and the
                // new root.
                m_defaults.setInteger(QString::fromLatin1(kWorkingDirTypeKey), m_placeFollowed.type);
                m_defaults.setString(QString::fromLatin1(kWorkingDirRootKey), m_placeFollowed.root);
                m_restoringPlace = false;
            } else {
                // Not copied behind the user's back while the project stays open; the next
                // opening asks again.
                m_adoptionDeclined = folder;
            }
            // Runs for each of the three outcomes. After a declined copy, adoptTakesInto() finds
            // the folder in m_adoptionDeclined and returns, so the same copy is not offered again
            // at once.
            followRecordingFolder();
        });
    return true;
}

// Does nothing until the panel has been opened, so callers need not know whether it exists.
void ZNLocalRecordingManager::refreshWindow()
{
    if (m_window)
        m_window->updateRecordingFileList();
}

ZNLocalRecordingModeWindowController* ZNLocalRecordingManager::windowManager() const
{
    return m_window;
}

void ZNLocalRecordingManager::showLocalRecordingControlPanel()
{
    if (m_closed)
        return;
    // The window is created at the first showing and kept for later ones.
    if (!m_window)
        m_window = new ZNLocalRecordingModeWindowController(m_engine, m_document->window());
    // The manager is handed over first, since the take list that is filled next comes from it.
    m_window->setLocalRecordingManager(this);
    m_window->updateRecordingFileList();
    m_window->showWindow();
    m_window->startRecordingSessionIfRequired();
}

void ZNLocalRecordingManager::selectPreviousLine()
{
    // Ends a take's preview before the selection moves, as the preview belongs to the line being
    // left.
    stopPreviewPlayback();
    if (m_document->canSelectPrevLine())
        m_document->selectPrevLine();
}

void ZNLocalRecordingManager::selectNextLine()
{
    stopPreviewPlayback();
    if (m_document->canSelectNextLine())
        m_document->selectNextLine();
}

void ZNLocalRecordingManager::recordSelectedLines()
{
    qCInfo(lcRecording) << "Record selected lines";
    stopPreviewPlayback();
    // The second argument asks the transport to stop by itself, here at the end of the selection;
    // the zero leaves the play length unset.
    m_document->playSelectionForLocalRecording(true, true, false, 0.0);
}

void ZNLocalRecordingManager::recordFromSelectedLine()
{
    qCInfo(lcRecording) << "Record from selected line";
    stopPreviewPlayback();
    // Differs from recordSelectedLines() only in the missing automatic stop, so the pass runs on
    // until it is stopped.
    m_document->playSelectionForLocalRecording(true, false, false, 0.0);
}

// Only arms the take and reserves the transport's start; sound is recorded once the start
// notification reaches startArmedTake(). True therefore means armed, not recording. False comes
// with takeFailed, when there is no folder or the line has no base name.
bool ZNLocalRecordingManager::startRecordFor(ZNSpokenLine* line, double delay, double duration)
{
    if (!m_engine.isRunning())
        m_engine.startSession();
    const std::optional<QString> folder = recordingFolder();
    const std::optional<QString> base = takeBaseName(line, m_engine.currentRecordingOutputFileExtension());
    // An earlier armed take is dropped too, or it would begin at the next playback although this
    // request was refused.
    if (!folder || !base) {
        // No folder to keep the take in: nothing is written anywhere else.
        m_armedTake.reset();
        emit takeFailed(noRecordingFolderError());
        refreshWindow();
        return false;
    }
    // The transport may hold its start (a seek, loading): the take waits for it, so it is never
    // recorded against a still picture. The transport is started from the pre-roll at a host time,
    // as a take's preview starts it, and the take at that time plus the delay: the take stands
    // where its preview plays it, however long the transport takes to run (it waited for its
    // pictures and its output's buffer before, the take starting ahead of what was shown).
    delay = std::max(0.0, delay);
    // Stays empty when the line has no filmed line, and the armed take then carries neither a host
    // time nor a line start.
    std::optional<std::int64_t> startHostTime;
    if (ZNFilmedLine* filmed = line ? line->filmedLine() : nullptr) {
        // Host times are in nanoseconds. For a line at 20 s with a delay of 2 s, the film starts
        // from 18 s at this moment and the take two seconds later, just as the film reaches 20 s.
        const std::int64_t starts = m_engine.hostTime() + std::llround(kStartAheadSeconds * 1e9);
        m_document->reserveSynchronisedStart(filmed->startTime() - delay, starts, true);
        startHostTime = starts + std::llround(delay * 1e9);
    }
    // The call below returns the later lines and fills in firstLineTo and lines through the
    // pointers it is given, so the object must exist before it.
    ArmedTake armed{*folder, *base, delay, duration};
    armed.laterLines =
        laterLinesOfPass(line, m_engine.currentRecordingOutputFileExtension(), &armed.firstLineTo, &armed.lines);
    // Word ends are measured from the start of the first line: lines from 10 to 12 s and from 13
    // to 16 s give 2 and 6.
    for (const ZNFilmedLine* taken : armed.lines)
        armed.wordsEnd.push_back(taken->end() - armed.lines.front()->startTime());
    armed.startHostTime = startHostTime;
    if (startHostTime)
        armed.lineStart = line->filmedLine()->startTime();
    // Stored only once complete, because the start notification acts on whatever m_armedTake
    // holds.
    m_armedTake = std::move(armed);
    refreshWindow();
    return true;
}

void ZNLocalRecordingManager::stopRecording()
{
    // A waiting take goes first, so that it cannot start any more. The transport is stopped before
    // the engine because its stop notification finishes a running take with the length that was
    // heard.
    m_armedTake.reset();
    m_takePlayRunning = false;
    m_document->stopTransport();
    m_engine.stopRecording();
    refreshWindow();
}

bool ZNLocalRecordingManager::isRecording() const
{
    return m_engine.isRecording();
}

// An invalid value says that the window was not showing, and restoreAfterReload() then leaves it
// closed.
QVariant ZNLocalRecordingManager::stateForReload() const
{
    // Shown, and where the user put it.
    return m_window && m_window->isVisible() ? QVariant(m_window->geometry()) : QVariant();
}

void ZNLocalRecordingManager::restoreAfterReload(const QVariant& state)
{
    if (!state.isValid() || m_closed)
        return;
    if (!m_window)
        m_window = new ZNLocalRecordingModeWindowController(m_engine, m_document->window());
    // The place is set before the window is shown, so it does not appear elsewhere and then jump.
    // showLocalRecordingControlPanel() finds the window already made.
    m_window->keepPlace(state.toRect());
    showLocalRecordingControlPanel();
}

// m_closed is set before anything is cancelled, because the cancellations below can run callbacks
// that check it and must not open windows or load takes again.
void ZNLocalRecordingManager::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // The completion of the copy sees m_closed and returns without touching the preferences.
    if (m_adoption)
        m_adoption->setCancelled(true);
    ZNStrandedTakes::standard().unmark(m_markedUntitledKey);
    // Cancelling may run the request's completion, which clears m_synthesisProgress through
    // endSynthesis(); hence the separate null check that follows.
    if (m_cancelSynthesis)
        m_cancelSynthesis();
    if (m_synthesisProgress)
        m_synthesisProgress->hideProgressSheet();
    haltPreviewPlayer();
    m_previewPlayer.reset();
    m_armedTake.reset();
    m_engine.stopRecording();
    // Later: the close may come from inside the window, or from a sheet on it (a copy of the takes).
    if (m_window) {
        m_window->close();
        m_window->deleteLater();
    }
    m_engine.releaseSession();
    // The script side holds a pointer to this object as its recorder, and both observers capture
    // it, so they are withdrawn before the object can go away.
    m_document->setRecorder(nullptr);
    m_document->setSelectionObserver(nullptr);
    m_document->setLineNumberObserver(nullptr);
    m_observers.clear();
}

// ------------------------------------------------------------------------------------ takes

void ZNLocalRecordingManager::loadRecordingFileInformation()
{
    // Without a folder the path is empty and the steps below still run, which leaves the
    // bookkeeping without a folder of its own.
    const QString folder = recordingFolder().value_or(QString());
    const ZNTakeFolderClaim claim = m_document->takeFolderClaim();
    // Takes of the project found elsewhere are copied in the background first: until they land
    // the folder is read as it is, and the project still remembers where its takes are.
    if (!adoptTakesInto(folder, claim)) {
        // The claim is written back only when settling changed it, so merely looking at the folder
        // does not alter the project.
        const ZNTakeFolderClaim settled = ZNTakeFolderMove::settle(folder, claim);
        if (settled.identity != claim.identity || settled.folder != claim.folder)
            m_document->setTakeFolderClaim(settled);
    }
    // Takes a crash interrupted come back first, so that the table and the list see them.
    const bool writing = m_engine.isRecording() || m_engine.prepareRecording();
    // The working file of a take now being written or prepared is named here, so that it can be
    // told from one a crash left behind.
    ZNPartialTakeRecovery::recoverFolder(
        folder, writing ? ZNPartialTakeRecovery::workingPathFor(m_engine.recordingFilePath()) : QString());
    // A fresh object for the folder, so nothing from the table of a previous folder carries over.
    m_bookkeeping = ZNTakeBookkeeping(folder);
    m_bookkeeping.load();
}

void ZNLocalRecordingManager::syncRecordingFileInformation()
{
    m_bookkeeping.sync();
}

bool ZNLocalRecordingManager::updateRecordingFileInformationOfMultipleFiles(
    const std::vector<ZNRecordingFilePtr>& takes)
{
    return m_bookkeeping.updateMultiple(takes);
}

std::vector<ZNRecordingFilePtr> ZNLocalRecordingManager::recordingFilesOfSelectedLine()
{
    // The description of the line is cleared up front, so an early return leaves nothing of the
    // previously selected line for the window to show.
    m_selectedLineNumber = kNoLine;
    m_selectedLineScriptText.clear();
    m_characterName.clear();
    ZNFilmedLine* line = m_document->currentlySelectedFilmedLine();
    if (!line)
        return {};
    const std::optional<QString> folder = recordingFolder();
    if (!folder)
        return {};
    // The folder can change between two looks, for instance through the preferences, and the table
    // must belong to the folder the takes are listed from.
    if (m_bookkeeping.folder() != *folder)
        loadRecordingFileInformation();
    std::vector<ZNRecordingFilePtr> takes = m_bookkeeping.takesOfLine(line->uuid().value_or(QString()));
    m_selectedLineScriptText = line->nonMarkdownVisibleText();
    m_selectedLineNumber = std::uint64_t(line->lineNumber());
    m_characterName = line->character() ? line->character()->name().value_or(QString()) : QString();
    return takes;
}

void ZNLocalRecordingManager::deleteRecordingFile(const ZNRecordingFilePtr& take)
{
    // Refused while recording, when stopPreviewPlayback() would do nothing and the folder is being
    // written to.
    if (m_engine.isRecording())
        return;
    stopPreviewPlayback();
    if (!take)
        return;
    ZNError error;
    if (m_bookkeeping.remove(*take, &error))
        refreshWindow();
}

// ------------------------------------------------------------------------------------ export

QString ZNLocalRecordingManager::suggestedExportName(const QString& extension) const
{
    // For a project called Show and the extension "zip" this gives "Show_recording_", the time
    // stamp and ".zip". A single arg() call keeps a "%2" in the project name from being replaced.
    return QStringLiteral("%1_recording_%2.%3")
        .arg(m_document->folderOwner().projectNameForPrint,
             QDateTime::currentDateTime().toString(ZNDialogueRecordingFilenameResolver::takeStampFormat()), extension);
}

void ZNLocalRecordingManager::hideWindowForExport()
{
    if (m_window)
        m_window->hide();
}

void ZNLocalRecordingManager::showWindowAfterExport()
{
    // An export can end after the project was closed; the window must not come back then.
    if (m_window && !m_closed)
        m_window->showWindow();
}

void ZNLocalRecordingManager::presentError(const QString& title, const ZNError& error, std::function<void()> then)
{
    // The follow-up runs whichever way the alert is answered. Without one, the answer handler
    // stays empty.
    AlertService::Answer answer;
    if (then)
        answer = [then = std::move(then)](AlertResponse) { then(); };
    AlertService::instance().ask({title, error.message, {tr("OK")}, AlertRequest::Style::Warning}, m_document->window(),
                                 std::move(answer));
}

void ZNLocalRecordingManager::exportAll()
{
    if (m_engine.isRecording())
        return;
    stopPreviewPlayback();
    SavePanelRequest request;
    request.title = tr("Export All Takes");
    request.suggestedName = suggestedExportName(QStringLiteral("zip"));
    request.nameFilters = {tr("Zip archive (*.zip)")};
    // The file dialog answers later, perhaps after this object is gone. The weak pointer expires
    // with m_alive, and the callback checks it before using any member; the same pattern guards
    // the other callbacks here.
    std::weak_ptr<bool> alive = m_alive;
    FileDialogService::instance().save(request, m_window, [this, alive](const QString& path) {
        if (!alive.lock() || path.isEmpty())
            return;
        qCInfo(lcRecording) << "save to" << path;
        exportAllRecordingFilesTo(path);
    });
}

void ZNLocalRecordingManager::exportAllRecordingFilesTo(const QString& path)
{
    ZNTaskDocument* document = m_document->taskDocument();
    if (!document)
        return;
    auto task = std::make_shared<ZNExportAllRecordingTask>(document);
    // An empty folder is passed on as it is: the task then fails with a message, which the
    // completion shows.
    task->setWorkingDirectory(recordingFolder().value_or(QString()));
    // The task keeps its own copy of the table, so choices changed during the export do not reach
    // it.
    task->setRecordingFileInformation(m_bookkeeping.table());
    task->setOutputFileURL(path);
    std::weak_ptr<bool> alive = m_alive;
    task->setCompletionBlock([this, alive](bool ok, const ZNError& error) {
        if (!alive.lock())
            return;
        // A failure without an error is passed over in silence; the window returns in either case.
        if (!ok && !error.isNull())
            presentError(tr("The takes were not exported"), error);
        showWindowAfterExport();
    });
    // Hidden before the start, so that a completion that arrives at once still has the last word
    // and shows the window.
    hideWindowForExport();
    task->start();
}

ZNAAFExportOptionsWindowController* ZNLocalRecordingManager::exportAAFOptionsWindowController() const
{
    return m_aafOptions;
}

void ZNLocalRecordingManager::exportAAF()
{
    if (m_engine.isRecording())
        return;
    stopPreviewPlayback();
    QWidget* owner = m_window ? static_cast<QWidget*>(m_window) : m_document->window();
    // The dialog is created and connected once and then reused; connecting on each export would
    // ask for the file several times.
    if (!m_aafOptions) {
        m_aafOptions = new ZNAAFExportOptionsWindowController(m_defaults, owner);
        std::weak_ptr<bool> alive = m_alive;
        connect(m_aafOptions, &QDialog::finished, this, [this, alive](int result) {
            // 1 is the result of an accepted dialog. The file dialog is put off to the next turn
            // of the event loop, so that this one can finish closing first.
            if (result == 1)
                QTimer::singleShot(0, this, [this, alive] {
                    if (alive.lock())
                        chooseAAFFilePath();
                });
        });
    }
    // Set again for each export because the project may have been renamed since the dialog was
    // made.
    m_aafOptions->setProductName(m_document->folderOwner().projectNameForPrint);
    m_aafOptions->prepare();
    m_aafOptions->open();
}

void ZNLocalRecordingManager::chooseAAFFilePath()
{
    SavePanelRequest request;
    request.title = tr("Export Kept Takes as AAF");
    request.suggestedName = suggestedExportName(QStringLiteral("aaf"));
    request.nameFilters = {tr("AAF file (*.aaf)")};
    std::weak_ptr<bool> alive = m_alive;
    FileDialogService::instance().save(request, m_window, [this, alive](const QString& path) {
        if (!alive.lock() || path.isEmpty())
            return;
        qCInfo(lcRecording) << "export AAF to" << path;
        exportAAFTo(path);
    });
}

void ZNLocalRecordingManager::exportAAFTo(const QString& path)
{
    ZNTaskDocument* document = m_document->taskDocument();
    if (!document)
        return;
    auto task = std::make_shared<ZNExportRecordingAAFTask>(document);
    task->setAafFileURL(path);
    // The name in the options dialog wins, as the user may have edited it; when no dialog was
    // opened the project's name is used.
    task->setProductName(m_aafOptions ? m_aafOptions->productName() : m_document->folderOwner().projectNameForPrint);
    task->setRecordingFileInformation(m_bookkeeping.table());
    task->setWorkingDirectory(recordingFolder().value_or(QString()));
    task->setCompanyName(m_defaults.stringForKey(QStringLiteral("zn_aaf_company_name")));
    task->setEmbedAudioFiles(m_defaults.boolForKey(QStringLiteral("zn_aaf_embed_audio_files")));
    task->setUseRelativeTime(m_defaults.boolForKey(QStringLiteral("zn_aaf_use_rel_time")));
    std::weak_ptr<bool> alive = m_alive;
    task->setCompletionBlock([this, alive, path](bool ok, const ZNError& error) {
        if (!alive.lock())
            return;
        // Takes left out do not undo the file: the alert says what it lacks, then it is shown.
        if (ok)
            m_revealFile(path);
        else if (error.code == ZNExportRecordingAAFTask::kTakesLeftOutErrorCode)
            presentError(tr("The AAF file was exported without some takes"), error, [this, alive, path] {
                if (alive.lock())
                    m_revealFile(path);
            });
        else if (!error.isNull())
            presentError(tr("The AAF file was not exported"), error);
        showWindowAfterExport();
    });
    hideWindowForExport();
    task->start();
}

// ------------------------------------------------------------------------------------ synthesis

std::vector<ZNSpokenLine*> ZNLocalRecordingManager::linesForSynthesis() const
{
    std::vector<ZNSpokenLine*> lines;
    for (ZNFilmedLine* filmed : m_document->selectedFilmedLines()) {
        ZNLanguage* language = filmed ? ZNLanguage::currentDefaultLanguageInContext(filmed->context()) : nullptr;
        ZNSpokenLine* spoken = language ? filmed->spokenLineInLanguage(language) : nullptr;
        if (!spoken)
            continue;
        const QString text = spoken->scriptText().trimmed();
        // Lines whose text is blank or just "*" are not sent. Lines with no default language, or
        // no spoken line in it, were passed over above.
        if (!text.isEmpty() && text != QLatin1String("*"))
            lines.push_back(spoken);
    }
    return lines;
}

// Gives null when closed, when a request is already running, or when the service is not available,
// and does so silently. Only a missing folder is reported, under the caller's title.
ZNSpeechSynthesisAccess* ZNLocalRecordingManager::synthesisToStart(const QString& failureTitle)
{
    ZNSpeechSynthesisAccess* access = ZNSpeechSynthesisAccess::shared();
    if (m_closed || m_synthesisProgress || !access || !access->isTTSServiceAvailable())
        return nullptr;
    // The voice configuration lives in the recording folder, and the previews go there.
    if (!recordingFolder()) {
        presentError(failureTitle, noRecordingFolderError());
        return nullptr;
    }
    stopPreviewPlayback();
    return access;
}

// m_synthesisProgress also marks a request as running: synthesisToStart() refuses another one
// until endSynthesis() clears it.
std::shared_ptr<ZNLocalRecordingProgressWindowController> ZNLocalRecordingManager::beginSynthesis()
{
    m_synthesisProgress = std::make_shared<ZNLocalRecordingProgressWindowController>();
    m_synthesisProgress->showProgressSheetOn(m_window ? static_cast<QWidget*>(m_window) : m_document->window());
    return m_synthesisProgress;
}

// The service is called while this method's arguments are being evaluated, so its completion may
// already have run. The progress then no longer matches, and keeping the cancel function would
// leave close() holding one for a finished request.
void ZNLocalRecordingManager::adoptSynthesisCancel(
    const std::shared_ptr<ZNLocalRecordingProgressWindowController>& progress, ZNSpeechSynthesisAccess::Cancel cancel)
{
    // Unless the request has ended already.
    if (m_synthesisProgress != progress)
        return;
    m_cancelSynthesis = cancel;
    progress->setCancelHandler(std::move(cancel));
}

void ZNLocalRecordingManager::endSynthesis(const std::shared_ptr<ZNLocalRecordingProgressWindowController>& progress)
{
    progress->hideProgressSheet();
    // Only the request that is still current clears the shared state, so a late end of an older
    // one cannot remove the progress of a newer one.
    if (m_synthesisProgress == progress) {
        m_synthesisProgress.reset();
        m_cancelSynthesis = nullptr;
    }
}

void ZNLocalRecordingManager::exportSSMLFromSelectedLines()
{
    const QString title = tr("The lines were not synthesised");
    ZNSpeechSynthesisAccess* access = synthesisToStart(title);
    if (!access)
        return;
    const std::vector<ZNSpokenLine*> lines = linesForSynthesis();
    const std::shared_ptr<ZNLocalRecordingProgressWindowController> progress = beginSynthesis();
    std::weak_ptr<bool> alive = m_alive;
    adoptSynthesisCancel(progress,
                         access->requestTextToSpeech(m_document->znDocument(), lines, progress,
                                                     [this, alive, progress, title](bool ok, const ZNError& error) {
                                                         // With the manager gone, the sheet is all that can
                                                         // still be tidied up; progress is captured by value
                                                         // and so remains valid.
                                                         if (!alive.lock()) {
                                                             progress->hideProgressSheet();
                                                             return;
                                                         }
                                                         if (ok)
                                                             progress->updateProgress(1.0);
                                                         else if (!error.isNull()) // a cancel is no failure to report
                                                             presentError(title, error);
                                                         endSynthesis(progress);
                                                     }));
}

void ZNLocalRecordingManager::requestPreviewAudioFiles()
{
    const QString title = tr("The preview clips were not all fetched");
    ZNSpeechSynthesisAccess* access = synthesisToStart(title);
    if (!access)
        return;
    // synthesisToStart() grants no access without a folder, which is why the result is used here
    // unchecked.
    const QString folder = *recordingFolder();
    const std::vector<ZNSpokenLine*> lines = linesForSynthesis();
    // Named now: the lines may change or go while the service works.
    QHash<QString, QString> baseNames;
    // Keyed by the spoken line's uuid, the value each preview brings back, and not by the filmed
    // line's uuid that the file name begins with. Lines lacking either a base name or a uuid are
    // left out.
    for (ZNSpokenLine* line : lines)
        if (const std::optional<QString> base = takeBaseName(line, QStringLiteral("mp3")); base && line->uuid())
            baseNames.insert(*line->uuid(), *base);
    const std::shared_ptr<ZNLocalRecordingProgressWindowController> progress = beginSynthesis();
    progress->updateProgressMessage(tr("Downloading preview audio..."));
    m_engine.setWorkingDirectoryPath(folder);
    std::weak_ptr<bool> alive = m_alive;
    adoptSynthesisCancel(
        progress,
        access->previewLines(m_document->znDocument(), lines, progress,
                             [this, alive, progress, title, folder,
                              baseNames](bool ok, std::vector<ZNSynthesisedPreview> previews, const ZNError& error) {
                                 if (!alive.lock()) {
                                     progress->hideProgressSheet();
                                     return;
                                 }
                                 // What came before a failure or a cancel is kept.
                                 const QStringList failures = fileSynthesisedPreviews(folder, baseNames, previews);
                                 // The service's error comes first, then one line for each clip
                                 // that could not be filed. The title speaks of filing only if
                                 // such a failure occurred, and with no problems there is no
                                 // alert.
                                 QStringList problems;
                                 if (!ok && !error.isNull())
                                     problems << error.message;
                                 problems << failures;
                                 if (!problems.isEmpty())
                                     presentError(failures.isEmpty() ? title
                                                                     : tr("Some preview clips were not filed as takes"),
                                                  ZNError(error.domain, error.code, problems.join(QLatin1Char('\n'))));
                                 refreshWindow();
                                 endSynthesis(progress);
                             }));
}

// Moves each fetched clip into the folder under a take name and returns the messages of those that
// failed. One failure does not stop the rest.
QStringList ZNLocalRecordingManager::fileSynthesisedPreviews(const QString& folder,
                                                             const QHash<QString, QString>& baseNames,
                                                             const std::vector<ZNSynthesisedPreview>& previews)
{
    QStringList failures;
    if (previews.empty())
        return failures;
    // mkpath() also succeeds when the folder already exists, so this fails only if it cannot be
    // made.
    if (!QDir().mkpath(folder)) {
        failures << tr("The recording folder %1 cannot be made.").arg(folder);
        return failures;
    }
    // Set again because the engine is shared: another project may have pointed it to its own
    // folder while the service was working.
    m_engine.setWorkingDirectoryPath(folder);
    for (const ZNSynthesisedPreview& preview : previews) {
        const QString base = baseNames.value(preview.spokenLineUUID);
        // A clip for a line that was not named at the request, or one with nothing to move, is
        // passed over without counting as a failure.
        if (base.isEmpty() || !preview.moveTo)
            continue;
        // A second preview of the line within the same second takes the next free second.
        const QString path = m_engine.nextTakeFullFilepath(base, QStringLiteral("Veritone"));
        ZNError error;
        if (!preview.moveTo(path, &error)) {
            qCWarning(lcRecording) << error.message;
            failures << error.message;
        }
    }
    return failures;
}

// ------------------------------------------------------------------------------------ preview

void ZNLocalRecordingManager::previewPlayRecordingFile(const ZNRecordingFilePtr& take)
{
    if (m_engine.isRecording())
        return;
    // Ends an earlier preview first, including a start that is still pending, so that two takes
    // never wait for the same player.
    stopPreviewPlayback();
    if (!take)
        return;
    Expected<PlayerItemPtr> item = takePlayerItem(take->filepath);
    if (!item) {
        qCWarning(lcRecording) << "Failed?" << item.error().message;
        return;
    }
    const PlayerItemPtr takeItem = *item;
    // The player is kept from one preview to the next and only its item changes; the status
    // handler is therefore set just once, when the player is made.
    if (m_previewPlayer)
        m_previewPlayer->replaceCurrentItem(takeItem);
    else if ((m_previewPlayer = makeTakePlayer(takeItem)))
        m_previewPlayer->setCurrentItemStatusHandler([this] { startPreviewOnceReady(); });
    if (!m_previewPlayer)
        return;
    // Set for each preview, since another output may have been selected after the player was made.
    m_previewPlayer->setAudioOutputDeviceUniqueID(OTAudioOutputSelector::currentlySelectedDeviceUID());
    ZNFilmedLine* line = m_document->currentlySelectedFilmedLine();
    if (!line)
        return;
    // The picture starts a pre-roll before the line, the take when the line does.
    const double preroll = m_document->prerollSeconds();
    const double start = line->startTime();
    const double from = prerollPlayStart(start, preroll, m_document->startTimeOffset());
    // Started ahead as a take's recording is: a start at the press had passed when the transport
    // ran, and the first beep came late and short.
    const std::int64_t starts = HostClock::nowNanoseconds() + std::llround(kStartAheadSeconds * 1e9);
    m_document->reserveSynchronisedStart(from, starts);
    // Not recording, stopping by itself, previewing, and with the length of the take as the wanted
    // play time.
    m_document->playSelectionForLocalRecording(false, true, true, takeItem->durationSeconds());
    // Derived from the actual distance, not from the pre-roll setting. With the line at 20 s and
    // the picture starting at 18.5 s, the take begins 1.5 s after the picture; a start with less
    // room before the line gives a shorter wait.
    const std::int64_t lineStarts = starts + std::llround((start - from) * 1e9);
    // The player opens the take on a worker and can neither preroll nor start it before: a start
    // asked for meanwhile was dropped, and the take went unheard. Once started, a take that is
    // late (a slow disk, a short pre-roll) joins the picture where it stands by then.
    Player* player = m_previewPlayer.get();
    std::weak_ptr<bool> alive = m_alive;
    // Stored instead of run, because the item may still be loading; startPreviewOnceReady() runs
    // it as soon as the status allows.
    m_previewStart = [this, alive, player, takeItem, lineStarts] {
        // A preroll that did not finish was cancelled by a stop.
        player->prerollAtRate(1.0f, [this, alive, player, takeItem, lineStarts](bool finished) {
            // The preroll ends later, so everything is checked anew: the manager, the player and
            // its item must still be the same, or a take the user has already left would start to
            // sound.
            if (finished && alive.lock() && m_previewPlayer.get() == player && player->currentItem() == takeItem &&
                takeItem->status() == PlayerItemStatus::ReadyToPlay)
                player->setRateAtHostTime(1.0f, MediaTime(0, 1), lineStarts);
        });
    };
    // Asked for directly as well, as an item that is ready by now may bring no further status
    // change to trigger the handler.
    startPreviewOnceReady();
}

// Called from the status handler and straight after a preview is set up. While the status is
// unknown it returns and leaves the start in place for the next call.
void ZNLocalRecordingManager::startPreviewOnceReady()
{
    const PlayerItemPtr item = m_previewPlayer ? m_previewPlayer->currentItem() : nullptr;
    if (!m_previewStart || !item || item->status() == PlayerItemStatus::Unknown)
        return;
    // Taken out before it is run, so a further status change cannot start the same take twice. A
    // failed item loses its start as well and is only logged.
    const std::function<void()> start = std::exchange(m_previewStart, nullptr);
    if (item->status() == PlayerItemStatus::ReadyToPlay)
        start();
    else
        qCWarning(lcRecording) << "The take cannot be played:" << item->error().message;
}

void ZNLocalRecordingManager::haltPreviewPlayer()
{
    // The pending start goes first, so that an item becoming ready afterwards stays silent.
    // Cancelled prerolls report that they did not finish, which keeps their callback from starting
    // the player.
    m_previewStart = nullptr;
    if (m_previewPlayer) {
        m_previewPlayer->cancelPendingPrerolls();
        m_previewPlayer->pause();
    }
}

// Does nothing while recording: stopping the transport would send the stop notification, on which
// the handler in bind() ends the take.
void ZNLocalRecordingManager::stopPreviewPlayback()
{
    if (m_engine.isRecording())
        return;
    haltPreviewPlayer();
    m_document->stopTransport();
}

} // namespace zn
