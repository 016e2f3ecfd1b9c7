// Carrying out the menus' commands, each change to the project as one undo step, and the commands
// on the project as a whole: the cloud's exports, snapshots and the frame rate conversion.

#include "DocumentCommands/ZNDocumentCommands.h"

#include "Common/Language/ZNLanguageTemplate.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/ZNAutoSaveManager.h"
#include "DocumentCommands/DocumentCommandsLog.h"
#include "DocumentCommands/ZNDocumentCommandsPrivate.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNExternalApplicationDocument.h"
#include "Playback/ZNPlaybackNotifications.h"

#include <QAction>
#include <QJsonDocument>
#include <QSaveFile>

namespace zn {

using namespace documentcommands;

namespace {

// What Edit ▸ Undo says after a command that changes the project itself; empty for the others.
QString undoStepName(ZNDocumentCommands::Action action)
{
    // The name also decides whether performAction opens an undo step at all: an empty one means
    // none. A new command that edits the project directly needs a case here to become one named
    // step.
    switch (action) {
    case A::FpsChange:
        return QObject::tr("Convert Line Times");
    case A::OverlayMenuItem:
        return QObject::tr("Overlays");
    case A::IncreaseScrollSpeed:
        return QObject::tr("Faster Scrolling Text");
    case A::DecreaseScrollSpeed:
        return QObject::tr("Slower Scrolling Text");
    case A::SingleLineHighlight:
        return QObject::tr("Single Line Highlight Preset");
    default:
        return {};
    }
}

} // namespace

// Works in three stages: playback of lines, then script commands, then the rest. The first two
// return early, before any undo step is opened, so only the last switch runs inside one. The
// neighbours are fetched anew on each call and may be null, in which case their commands do
// nothing.
void ZNDocumentCommands::performAction(Action action, int tag, QAction* sender)
{
    ZNCommandTransport* transport = m_document->transport();
    ZNCommandScript* script = m_document->script();
    ZNCommandTimeline* timeline = m_document->timeline();
    if (action == A::PlayStop) {
        handlePlayStop(sender);
        return;
    }
    if (action == A::PlaySelectedLines || action == A::RequestRecord) {
        if (!script)
            return;
        const bool record = action == A::RequestRecord;
        if (m_localRecordingMode)
            script->playSelectionForLocalRecording(true, record, false, -1.0);
        else
            script->playSelectedLine(record);
        return;
    }
    // scriptActionOf gives a value just for the actions the script carries out. The return applies
    // even without a script, so such an action never reaches the switch below.
    if (const std::optional<ZNScriptAction> scriptAction = scriptActionOf(action)) {
        if (script)
            script->perform(*scriptAction);
        return;
    }
    const QString stepName = undoStepName(action);
    // Declared outside the if so that the step stays open until the function returns and covers
    // whichever case runs. Moved inside, it would close before the change was made.
    std::optional<ZNUndoStep> step;
    if (!stepName.isEmpty())
        step.emplace(m_document->context(), stepName, ZNUndoStep::Naming::KeepInnerName);
    switch (action) {
    case A::GotoTimecode:
        m_document->focusTimeCodeEntry();
        break;
    case A::LocateToStart:
        if (transport)
            transport->seekToBegin();
        break;
    case A::LocateToEnd:
        if (transport)
            transport->seekToEnd();
        break;
    case A::ToggleLooping:
        // Goes through the setter, which also tells observers, instead of flipping the member.
        setLoopEnabled(!m_loopEnabled);
        break;
    case A::ShowMarkerNavigator:
        if (timeline)
            timeline->setMarkerNavigatorVisible(!timeline->markerNavigatorVisible());
        break;
    case A::SelectPreviousMarker:
    case A::SelectNextMarker:
        // Both are needed: the transport knows the present time, the timeline the markers around
        // it. With no marker in that direction the playhead stays where it is.
        if (transport && timeline) {
            const double now = transport->currentTime();
            const std::optional<double> marker =
                action == A::SelectPreviousMarker ? timeline->previousMarkerTime(now) : timeline->nextMarkerTime(now);
            if (marker)
                transport->seekToTime(*marker, m_document->notificationSender());
        }
        break;
    case A::AddMarker:
        if (transport && timeline) {
            qCInfo(lcDocumentCommands, "Try to add marker at %f", transport->currentTime());
            timeline->addMarkerAt(transport->currentTime());
        }
        break;
    case A::PlaybackRate:
        // The tag is the rate's index: 0 plays at 0.5, 2 at 1.5 and 3 at 2. An index outside 0 to
        // 3 plays at 1.
        updatePlaybackRate(tag);
        break;
    case A::FpsChange:
        convertFrameRate23_976To25();
        break;
    case A::TimelineZoomIn:
        timelineZoomIn();
        break;
    case A::TimelineZoomOut:
        timelineZoomOut();
        break;
    case A::ResetTrackHeights:
        if (timeline)
            timeline->resetTrackHeights();
        break;
    case A::OverlayMenuItem:
        didClickOverlayMenuItem(tag);
        break;
    case A::IncreaseScrollSpeed:
    case A::DecreaseScrollSpeed:
        // A missing project and a project without a current setting both end as null here, and the
        // command then does nothing.
        if (ZNProjectSetting* setting = m_document->project() ? m_document->project()->currentSetting() : nullptr) {
            if (action == A::IncreaseScrollSpeed)
                setting->increaseScrollSpeed();
            else
                setting->decreaseScrollSpeed();
        }
        break;
    case A::SingleLineHighlight:
        // The setting is tested before anything is written, so without one the user defaults stay
        // untouched too. The first two values go to the user defaults, the others to the project's
        // setting. When the progress option changes, the watcher set up in the constructor drops
        // the held copy, and the overlay marks follow.
        if (ZNProjectSetting* setting = m_document->project() ? m_document->project()->currentSetting() : nullptr) {
            qCInfo(lcDocumentCommands, "Configure for single line highlight mode...");
            m_defaults->setBool(QStringLiteral("zn_use_crossing_streamer"), true);
            m_defaults->setInteger(kProgressShowOptionKey, 1);
            setting->setVideoStreamerLineMode(1);
            setting->setVideoStreamerColorMode(1);
            setting->setVideoStreamerColorAsSystemColor(Qt::white);
            setting->setVideoMaskShowLowerPictureMask(false);
            setting->setVideoMaskShowUpperPictureMask(false);
            setting->setVideoMaskLineMode(1);
            setting->setVideoMaskColorMode(1);
            setting->setVideoMaskColorAsSystemColor(Qt::black);
            setting->setVideoMaskTransparency(0.0);
            setting->setVideoMaskPreroll(0.0);
        }
        break;
    case A::SaveSnapshot:
        // Pending changes in the object graph are processed before the snapshot is taken, so that
        // it is made from a settled project. A disabled manager skips both steps.
        if (ZNAutoSaveManager* snapshots = m_document->snapshots(); snapshots && snapshots->isEnabled()) {
            if (ObjectContext* context = m_document->context())
                context->processPendingChanges();
            snapshots->saveSnapshotWithName(QString());
        }
        break;
    case A::OpenSnapshotDir:
        if (ZNAutoSaveManager* snapshots = m_document->snapshots(); snapshots && !snapshots->snapshotPath().isEmpty())
            m_document->revealInFileManager(snapshots->snapshotPath());
        break;
    case A::RemoveSnapshots:
        // Only asks the question: the command returns while the sheet may still be open, and
        // deletion waits for the answer.
        doRemoveSnapshotsWithAlertSheetOn(m_document->window());
        break;
    case A::ToggleHighPerformance:
        toggleHighPerformanceMode();
        break;
    case A::ExportLanguageListForCloud:
        exportLanguageListForCloud();
        break;
    case A::ResetCloudVersion:
        // The last two arguments choose what is reset: here the cloud information alone, for
        // ResetAllUUIDs the identifiers alone, and for ResetAllCloudData both. Each variant names
        // its snapshot differently, so they can be told apart later.
        resetCloudData(QStringLiteral("Before_Reset_Cloud_Sync_Data"),
                       "Resetting cloud related data from local data...", "Reset cloud related data from local data.",
                       true, false);
        break;
    case A::ResetAllUUIDs:
        resetCloudData(QStringLiteral("Before_Reset_UUIDs"), "Reallocating UUIDs...", "Reallocated UUIDs.", false,
                       true);
        break;
    case A::ResetAllCloudData:
        resetCloudData(QStringLiteral("Before_Reset_Cloud_Related_Data"), "Resetting all cloud related data...",
                       "Reset all cloud data.", true, true);
        break;
    case A::ExportJSONFileForCloud:
        exportJSONFileForCloud();
        break;
    case A::CloudPushProject:
        // The snapshot has to come first, because synchronising may change the project and the
        // snapshot keeps the state from before. Without a cloud client or a project none is taken.
        if (ZNCommandCloud* cloud = m_document->cloud(); cloud && m_document->project()) {
            m_document->saveSnapshotWithName(QStringLiteral("Before_Cloud_Sync"));
            cloud->startSync(*m_document->project());
        }
        break;
    case A::ShowRecordingSheet:
        m_document->showRecordingSheet();
        break;
    case A::OpenExternalServiceConfig:
        m_document->showExternalServiceConfigSheet();
        break;
    case A::ImportAssistant:
        m_document->showImportAssistant();
        break;
    case A::DebugMidiPlay:
    case A::DebugStreamer:
        if (ZNExternalApplicationDocument* host = m_document->hostCommands()) {
            if (action == A::DebugMidiPlay)
                host->handleMIDIStartCommand();
            else
                host->handleMIDITriggerStreamerCommand();
        }
        break;
    // Actions without a case end here with no effect. The two playback submenu entries are among
    // them: they are in the action table so that they can be validated.
    default:
        break;
    }
}

SavePanelRequest ZNDocumentCommands::savePanelBesideProject(const QString& title, const QString& name,
                                                            const QString& filter) const
{
    SavePanelRequest request;
    request.title = title;
    request.suggestedName = name;
    // The path is empty for a project that was never saved, so panelFolderOf must cope with that.
    request.directory = panelFolderOf(m_document->filePath());
    request.nameFilters = {filter};
    return request;
}

void ZNDocumentCommands::exportLanguageListForCloud()
{
    const SavePanelRequest request = savePanelBesideProject(
        tr("Export Language List"), QStringLiteral("zn_language_list.csv"), tr("CSV files (*.csv)"));
    // The panel answers through a callback, and the document may be closed by then. The guard
    // turns null in that case and has to be tested before any member is used.
    QPointer<ZNDocumentCommands> guard(this);
    FileDialogService::instance().save(request, m_document->window(), [guard](const QString& path) {
        // An empty path means the user cancelled, which is not reported as an error.
        if (!guard || path.isEmpty())
            return;
        ZNError error;
        const bool written = ZNLanguageTemplate::exportLanguageListForZarnelCloud(
            path, &ZNLanguage::shouldUseDelimiterByDefaultForLanguageCode,
            [guard](const QString& file) {
                // This callback has its own test, since it does not depend on the one made when
                // the panel answered.
                if (guard)
                    guard->m_document->revealInFileManager(file);
            },
            &error);
        if (!written)
            AlertService::instance().ask({tr("The language list could not be exported."),
                                          error.message,
                                          {tr("Close")},
                                          AlertRequest::Style::Critical},
                                         guard->m_document->window(), {});
    });
}

void ZNDocumentCommands::resetCloudData(const QString& snapshot, const char* starting, const char* done,
                                        bool information, bool identifiers)
{
    ZNCommandCloud* cloud = m_document->cloud();
    ZNProject* project = m_document->project();
    // Checked before the snapshot, so a command that cannot reset anything leaves no snapshot
    // behind.
    if (!cloud || !project)
        return;
    // Taken before the reset, so the old identifiers and cloud marks can still be found in it.
    m_document->saveSnapshotWithName(snapshot);
    qCInfo(lcDocumentCommands, "%s", starting);
    cloud->resetCloudData(*project, information, identifiers);
    qCInfo(lcDocumentCommands, "%s", done);
}

void ZNDocumentCommands::exportJSONFileForCloud()
{
    ZNCommandCloud* cloud = m_document->cloud();
    ZNProject* project = m_document->project();
    if (!cloud || !project)
        return;
    // Built before the panel opens and captured by value: the file holds the project as it was
    // when the command was chosen, whatever is edited while the panel is up.
    const QByteArray json =
        QJsonDocument::fromVariant(cloud->uploadDictionary(*project)).toJson(QJsonDocument::Indented);
    qCDebug(lcDocumentCommands).noquote() << QString::fromUtf8(json);
    const SavePanelRequest request = savePanelBesideProject(tr("Export JSON File for Cloud"),
                                                            QStringLiteral("pushed.json"), tr("JSON files (*.json)"));
    QPointer<ZNDocumentCommands> guard(this);
    FileDialogService::instance().save(request, m_document->window(), [guard, json](const QString& path) {
        if (!guard || path.isEmpty())
            return;
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target only on commit. If opening,
        // writing or committing fails, an existing file at the path keeps its old content.
        // Comparing with the full size also catches a short write.
        if (file.open(QIODevice::WriteOnly) && file.write(json) == json.size() && file.commit())
            return;
        AlertService::instance().ask({tr("The JSON file could not be written."),
                                      tr("%1: %2. Choose another folder and try again.").arg(path, file.errorString()),
                                      {tr("Close")},
                                      AlertRequest::Style::Critical},
                                     guard->m_document->window(), {});
    });
}

void ZNDocumentCommands::toggleHighPerformanceMode()
{
    const bool on = !m_document->isHighPerformanceModeEnabled();
    // Set before the notification is posted, so an observer that asks the document already gets
    // the new value.
    m_document->setHighPerformanceModeEnabled(on);
    post(kZNHighPerformanceModeDidChangeNotification, {{QStringLiteral("high_perfomance_mode"), on}});
}

void ZNDocumentCommands::doRemoveSnapshotsWithAlertSheetOn(QWidget* window)
{
    AlertRequest request;
    request.title = tr("Delete snapshots");
    request.message = tr("Do you really want to delete all the snapshots for the current project?");
    // The order fixes the meaning of the answer below: Cancel is 0 and Delete is 1. Swapping the
    // buttons without changing that test would delete on Cancel.
    request.buttons = {tr("Cancel"), tr("Delete")};
    QPointer<ZNDocumentCommands> guard(this);
    AlertService::instance().ask(request, window, [guard](AlertResponse response) {
        if (!guard || response.button != 1)
            return;
        // Fetched when the answer arrives, not when the question is put, so no pointer to the
        // manager is held while the sheet is open.
        if (ZNAutoSaveManager* snapshots = guard->m_document->snapshots())
            snapshots->removeAllSnapshotsOfCurrentProject();
    });
}

// Keeps each line's frame count and gives it the time at which 25 fps reaches that count, so
// everything moves earlier and gets shorter. A line shown at 00:01:00:12 is at frame 60 * 24 + 12
// = 1452, which at 25 fps is 1452 / 25 = 58.08 seconds.
void ZNDocumentCommands::convertFrameRate23_976To25()
{
    ZNProject* project = m_document->project();
    ObjectContext* context = m_document->context();
    if (!project || !context)
        return;
    qCInfo(lcDocumentCommands, "Change framerate from 23.976 to 25...");
    const ZNTimeCodeOption target(25.0f, false);
    // The frame numbers the line's texts show, read as 23.976 fps texts are: 24 frames to each
    // timecode second. A text in feet and frames or before zero (a minus sign) has none to keep.
    const std::shared_ptr<ZNTimeCodeOption> shown = project->timeCodeOption();
    // Read once, as it holds for the whole project: with feet and frames no line has a frame
    // number, so each one with a default spoken line is counted as skipped.
    const bool feet = shown->asFeetAndFrames();
    constexpr std::int64_t kSourceFramesPerSecond = 24;
    auto frameOf = [&](double time) -> std::optional<std::int64_t> {
        if (feet)
            return std::nullopt;
        const ZNTimeCodeComponentsOfTime c = shown->convertTimeToGetTimecode(time);
        if (c.negative)
            return std::nullopt;
        // For example 01:00:02:05 gives (3600 + 2) * 24 + 5 = 86453.
        return ((c.hours * 60 + c.minutes) * 60 + c.seconds) * kSourceFramesPerSecond + c.frames;
    };
    // One group around all the scenes and lines lets a single Undo take the whole conversion back,
    // also when this method is called directly and not through performAction. A context without an
    // undo manager is converted all the same.
    UndoManager* undo = context->undoManager();
    if (undo)
        undo->beginUndoGrouping();
    // Counts only lines whose texts give no frame number. Members that are not filmed lines, and
    // lines without a default spoken line, are passed over uncounted.
    int skipped = 0;
    // Each line's new times follow from its own alone, so the lines are taken as stored: sorting
    // them into script order would read every line once more before moving any.
    for (ZNScene* scene : project->allScenes()) {
        // The scene keeps its frame number as its lines do, so it still starts where they start
        // and its row shows the length they span.
        if (const std::optional<std::int64_t> frame = scene->start() ? frameOf(*scene->start()) : std::nullopt)
            scene->setStart(target.timeFromNumberOfFrames(*frame));
        // A copy, in case a move reorders the scene's own list.
        const std::vector<ManagedObject*> members = scene->members(ZNScriptNode::Child);
        for (ManagedObject* member : members) {
            // The scene's list can hold members of other kinds; the cast gives null for those, and
            // they are left alone.
            auto* line = dynamic_cast<ZNFilmedLine*>(member);
            const ZNSpokenLine* spoken = line ? line->currentlyDefaultSpokenLine() : nullptr;
            if (!spoken)
                continue;
            const double start = spoken->startTime();
            const std::optional<std::int64_t> ns = frameOf(start);
            // The end is converted as a point of its own, not as a duration. Frames 100 to 148
            // become 4.0 and 5.92, so the duration is 1.92 and the end still falls on its own
            // frame.
            const std::optional<std::int64_t> ne = frameOf(start + spoken->durationTime());
            // One missing end is enough to leave the line untouched, since moving only the other
            // would change its length.
            if (!ns || !ne) {
                ++skipped;
                continue;
            }
            // Both ends are worked out from the old times before either setter runs, so setting
            // the start cannot disturb the duration.
            const double s = target.timeFromNumberOfFrames(*ns);
            const double e = target.timeFromNumberOfFrames(*ne);
            line->setStartTime(s);
            line->setDurationTime(e - s);
        }
    }
    if (skipped > 0)
        qCWarning(lcDocumentCommands, "%d lines are not in hours:minutes:seconds:frames; left as they are.", skipped);
    // Done while the group is still open, so that undo records made by processing the changes
    // belong to the conversion. The opposite order could leave them in a separate step.
    context->processPendingChanges();
    if (undo)
        undo->endUndoGrouping();
    // Posted last, when the times are final and the group is closed, so views that redraw read the
    // converted values.
    post(kZNRefreshUserInterfaceNotification);
}

} // namespace zn
