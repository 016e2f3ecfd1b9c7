/*
 * Connects a document's script edit controller to its surroundings. Two adapters let the
 * controller drive the document's play controller and reach a host application, and a callback
 * lets it ask the user for a split point in a sheet. In the other direction, the extension takes
 * calls from the main window and the transport and hands them to the controller, with each menu
 * command mapped to a question (is it possible now) and an action. The constructor does all the
 * wiring; the destructor closes the controller while both adapters still exist.
 */
#include "ScriptEditor/ZNScriptEditingExtension.h"

#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNFilmedLine.h"
#include "Playback/ZNExternalApplicationCommunicationManager.h"
#include "Playback/ZNTimelinePlayController.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/LineSplit/ZNLineSplitPointSelectWindowController.h"
#include "ScriptEditor/ZNFilmedLineSplitter.h"
#include "ScriptEditor/ZNScriptEditController.h"

#include <QPointer>

namespace zn {

namespace {

// The document's transport as the controller drives it.
class TimelinePlayTransport final : public ZNScriptEditTransport {
public:
    // Holds only a reference: the extension owns this adapter but not the play controller, which
    // must outlive it.
    explicit TimelinePlayTransport(ZNTimelinePlayController& transport) : m_transport(transport) { }

    // Nothing is cached here, so each answer is the play controller's state at the moment of the
    // call.
    bool isPlaying() const override { return m_transport.isPlaying(); }
    double currentTime() const override { return m_transport.currentTime(); }
    double nextFrameTime() const override { return m_transport.nextFrameTime(); }
    double prevFrameTime() const override { return m_transport.prevFrameTime(); }
    void seekToTimeInterval(double time, const void* sender) override { m_transport.seekToTimeInterval(time, sender); }
    void play() override { m_transport.play(); }
    void stop() override { m_transport.stop(); }
    QString timeCode() const override { return m_transport.timeCode(); }
    double startTimeOffset() const override { return m_transport.startTimeOffset(); }
    void playFromTime(double time) override { m_transport.playFromTime(time); }
    void setOneLinePlay(const ZNOneLinePlayRequest& r) override
    {
        // A request replaces these settings as a whole; fields the caller left alone go through
        // with their defaults. A default-built request thus turns one-line play off, empties the
        // line list, clears both line pointers and sets the stop times to 0, so none of them
        // lingers from the previous play.
        m_transport.setOneLinePlayModeOn(r.oneLinePlayModeOn);
        m_transport.setSelectedSpokenLinesForSelectedLinePlaybackMode(r.selectedSpokenLines);
        m_transport.setSelectedLineForOneLinePlayeMode(r.selectedLine);
        m_transport.setLastLineForSelectedLinePlayMode(r.lastLine);
        m_transport.setShouldSeekToStartTimeAfterStop(r.shouldSeekToStartTimeAfterStop);
        m_transport.setTimeAfterStop(r.timeAfterStop);
        m_transport.setPreviewStopTime(r.previewStopTime);
        m_transport.setLocalRecordFilePreviewing(r.localRecordFilePreviewing);
        m_transport.setRecordingSession(r.recordingSession);
        m_transport.setLinesDoneByTake(r.linesDoneByTake);
    }
    void setRecordingStartTime(double time) override { m_transport.setRecordingStartTime(time); }
    void showRecordingIndicator(bool show) override { m_transport.showRecordingIndicator(show); }
    std::uint64_t filmSoundBreaks() const override { return m_transport.filmSoundBreaks(); }
    std::optional<std::int64_t> soundHostTimeOfTime(double projectTime) const override
    {
        return m_transport.soundHostTimeOfTime(projectTime);
    }

private:
    ZNTimelinePlayController& m_transport;
};

// The host application as the process's communication manager reaches it, when there is one.
class ExternalApplicationHostLink final : public ZNScriptEditHostLink {
public:
    bool sendSeekMessageToTime(double time, bool withFraction, bool maskingNextSeek) override
    {
        // The shared manager is fetched anew on each call, so one that appears later is picked up.
        // While there is none the answer is false, which the interface defines as the locate not
        // having been sent.
        ZNExternalApplicationCommunicationManager* manager = ZNExternalApplicationCommunicationManager::sharedManager();
        return manager && manager->sendSeekMessageToTime(time, withFraction, maskingNextSeek);
    }
    bool isUsingMIDI() const override
    {
        ZNExternalApplicationCommunicationManager* manager = ZNExternalApplicationCommunicationManager::sharedManager();
        return manager && manager->isUsingMIDI();
    }
    bool isUsingReWire() const override
    {
        ZNExternalApplicationCommunicationManager* manager = ZNExternalApplicationCommunicationManager::sharedManager();
        return manager && manager->isUsingReWire();
    }
};

} // namespace

// The declaration order in the class matters: m_transport, m_hostLink, then m_controller. The link
// exists before the controller, and on destruction the controller goes before the two objects it
// was given bare pointers to.
ZNScriptEditingExtension::ZNScriptEditingExtension(ZNShellDocument& document)
    : m_hostLink(std::make_unique<ExternalApplicationHostLink>()),
      m_controller(std::make_unique<ZNScriptEditController>(document.document(), UserDefaults::standard()))
{
    m_controller->setHostLink(m_hostLink.get());
    // Made first, the transport is closed after the controller.
    if (auto* transport = dynamic_cast<ZNTimelinePlayController*>(document.timelinePlayController())) {
        // If the transport is missing or of another type the cast fails, m_transport stays null
        // and the controller keeps the transport it started with.
        m_transport = std::make_unique<TimelinePlayTransport>(*transport);
        m_controller->setTransport(m_transport.get());
        // The link runs both ways: the play controller gets the extension itself, through which it
        // reads the selection.
        transport->setScriptEditController(this);
    }
    Document& doc = document.document();
    // done gets true only if the sheet ends with code 1. The lambda holds this and a reference to
    // the document, so it must not run once either is gone.
    m_controller->setSplitPointSheet([this, &doc](ZNFilmedLine* line, quint64 index, std::function<void(bool)> done) {
        // One sheet is built at the first split and reused. If its window is destroyed and takes
        // the sheet along, the QPointer reads null and the next split builds a new one.
        if (!m_splitSheet)
            m_splitSheet = new ZNLineSplitPointSelectWindowController(std::make_unique<ZNFilmedLineSplitter>(),
                                                                      doc.windowForSheet());
        // A reused sheet still carries the previous split's connection. Left in place, finishing
        // the second split would also call the first one's done. On the first run the handle is
        // empty and this does nothing.
        QObject::disconnect(m_splitSheetFinished);
        // Code 1 is QDialog::Accepted; rejecting gives 0, which like any other code is reported as
        // false.
        m_splitSheetFinished = QObject::connect(m_splitSheet.data(), &QDialog::finished, m_splitSheet.data(),
                                                [done](int code) { done(code == 1); });
        m_splitSheet->setLineToSplit(line, index);
        // Opening does not wait for the user; the outcome arrives later through done. The line and
        // index are set beforehand so that the sheet does not come up with those of the previous
        // split.
        m_splitSheet->open();
    });
    // The document asks for line numbers after its load and after imports. A load that came
    // before this controller asked nobody: ask once now.
    Document::Hooks hooks = doc.hooks();
    // The set of hooks is copied, changed in this one place and put back, so the others stay as
    // they were. The hook remains with the document, hence the QPointer: once the controller is
    // destroyed, calling the hook does nothing.
    hooks.requestLineNumbering = [controller = QPointer<ZNScriptEditController>(m_controller.get())] {
        if (controller)
            controller->requestLineNumbering();
    };
    doc.setHooks(std::move(hooks));
    m_controller->requestLineNumbering();
}

ZNScriptEditingExtension::~ZNScriptEditingExtension()
{
    // The sheet goes first, while the controller that supplied its callback is still there. The
    // pointer is null if no sheet was made or it is already gone, and deleting null does nothing.
    delete m_splitSheet.data();
    // Transport and host link are still alive here, so the controller can use both while it
    // closes.
    m_controller->close();
}

void ZNScriptEditingExtension::registerMaker()
{
    // Each call builds a new extension, so documents do not share a controller, adapters or sheet.
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNScriptEditingExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNScriptEditingExtension>(document);
    });
}

// This and the three methods below return the controller's answer unchanged and add no check of
// their own.
bool ZNScriptEditingExtension::isEditing() const
{
    return m_controller->isEditing();
}

bool ZNScriptEditingExtension::shiftSelectedLineTime(bool earlier)
{
    return m_controller->shiftSelectedLineTime(earlier);
}

bool ZNScriptEditingExtension::playSelectedLine(bool recording)
{
    return m_controller->playSelectedLine(recording);
}

bool ZNScriptEditingExtension::playSelectionForLocalRecording(bool recording, bool shouldAutoStop, bool previewing,
                                                              double desiredPlayDuration)
{
    return m_controller->playSelectionForLocalRecording(recording, shouldAutoStop, previewing, desiredPlayDuration);
}

// Answers for the state at the time of the call. title is passed on only for the two commands that
// move between lines of one character; for the others it stays as the caller set it.
bool ZNScriptEditingExtension::canPerformScriptCommand(ZNScriptCommand command, QString* title)
{
    ZNScriptEditController& c = *m_controller;
    switch (command) {
    case ZNScriptCommand::Cut:
        return c.canCut();
    case ZNScriptCommand::Copy:
        return c.canCopy();
    case ZNScriptCommand::Paste:
        return c.canPaste();
    case ZNScriptCommand::AdvancedPaste:
        return c.canDoAdvancedPaste();
    case ZNScriptCommand::AddLine:
        return c.canAddLine();
    case ZNScriptCommand::AddScene:
        return c.project() != nullptr;
    case ZNScriptCommand::DeleteSelection:
        return c.canDeleteSelectedNodes();
    case ZNScriptCommand::PrevLine:
        return c.canSelectPrevLine();
    case ZNScriptCommand::NextLine:
        return c.canSelectNextLine();
    case ZNScriptCommand::PrevScene:
        return c.canSelectPrevScene();
    case ZNScriptCommand::NextScene:
        return c.canSelectNextScene();
    case ZNScriptCommand::PrevLineOfCharacter:
        return c.canSelectPrevLineOfSelectedCharacter(title);
    case ZNScriptCommand::NextLineOfCharacter:
        return c.canSelectNextLineOfSelectedCharacter(title);
    case ZNScriptCommand::SpotStart:
        return c.canSpotLineStart();
    case ZNScriptCommand::SpotEnd:
        return c.canSpotLineEnd();
    case ZNScriptCommand::ResetWordTimesByLength:
    case ZNScriptCommand::ResetWordTimesEvenly:
        return c.onlyFilmedLinesSelected();
    case ZNScriptCommand::AdjustNotToOverlap:
    case ZNScriptCommand::AdjustToNextStarts:
        // One current filmed line is enough here, whereas the word time resets above require that
        // nothing but filmed lines be selected.
        return c.currentlySelectedFilmedLine() != nullptr;
    case ZNScriptCommand::SplitScene:
        return c.canSplitScene();
    case ZNScriptCommand::SplitSceneAtCurrentTime:
        return c.canSplitSceneFromCurrentTime();
    case ZNScriptCommand::MergeScenes:
        return c.canMergeScenes();
    case ZNScriptCommand::SplitLine:
        return c.onlyOneFilmedLineSelected();
    case ZNScriptCommand::MergeLines:
        return c.canMergeSelectedLine();
    case ZNScriptCommand::ToggleDetailEditor:
        // The null outline accepts commands and ignores them, so without the hasOutline() check
        // the menu would offer an item that does nothing.
        return c.outline().hasOutline() && !c.selectedObjects().empty();
    case ZNScriptCommand::DoneSelectedLines:
    case ZNScriptCommand::UndoneSelectedLines:
        // Stricter than the detail editor above: a selection that is merely not empty is not
        // enough, the count of filmed lines must be at least one.
        return c.outline().hasOutline() && c.numberOfSelectedFilmedLines() > 0;
    case ZNScriptCommand::ExpandAllScenes:
    case ZNScriptCommand::CollapseAllScenes:
        return c.outline().hasOutline();
    }
    // There is no default label, so a command without a case ends here and counts as unavailable.
    // A new command needs a case in this switch and in performScriptCommand.
    return false;
}

// Does not ask canPerformScriptCommand; that is up to the caller. A command with a case only in
// the other switch would look enabled and do nothing here.
void ZNScriptEditingExtension::performScriptCommand(ZNScriptCommand command)
{
    ZNScriptEditController& c = *m_controller;
    switch (command) {
    case ZNScriptCommand::Cut:
        c.cut();
        break;
    case ZNScriptCommand::Copy:
        c.copySelectedFilmedLines();
        break;
    case ZNScriptCommand::Paste:
        c.paste();
        break;
    case ZNScriptCommand::AdvancedPaste:
        c.advancedPaste();
        break;
    case ZNScriptCommand::AddLine:
        c.addFilmedLine();
        break;
    case ZNScriptCommand::AddScene:
        c.addScene();
        break;
    case ZNScriptCommand::DeleteSelection:
        c.deleteSelectedNodes();
        break;
    case ZNScriptCommand::PrevLine:
        c.selectPrevLine();
        break;
    case ZNScriptCommand::NextLine:
        c.selectNextLine();
        break;
    case ZNScriptCommand::PrevScene:
        c.selectPrevScene();
        break;
    case ZNScriptCommand::NextScene:
        c.selectNextScene();
        break;
    case ZNScriptCommand::PrevLineOfCharacter:
        c.selectPrevLineOfSelectedCharacter();
        break;
    case ZNScriptCommand::NextLineOfCharacter:
        c.selectNextLineOfSelectedCharacter();
        break;
    case ZNScriptCommand::SpotStart:
        c.spotStart();
        break;
    case ZNScriptCommand::SpotEnd:
        c.spotEnd();
        break;
    case ZNScriptCommand::ResetWordTimesByLength:
        c.resetWordTimesOfSelectedFilmedLinesByLengthOfWords();
        break;
    case ZNScriptCommand::ResetWordTimesEvenly:
        c.resetWordTimesOfSelectedFilmedLinesEvenly();
        break;
    case ZNScriptCommand::AdjustNotToOverlap:
        c.adjustCurrentlySelectedFilmedLineDurationsNotToOverlap();
        break;
    case ZNScriptCommand::AdjustToNextStarts:
        c.adjustCurrentlySelectedFilmedLineEndTimesToNextStartTimes();
        break;
    case ZNScriptCommand::SplitScene:
        c.splitScene();
        break;
    case ZNScriptCommand::SplitSceneAtCurrentTime:
        c.splitSceneFromCurrentTime();
        break;
    case ZNScriptCommand::MergeScenes:
        c.mergeSelectedScenes();
        break;
    case ZNScriptCommand::SplitLine:
        c.startSplitSelectedLineModeFor();
        break;
    case ZNScriptCommand::MergeLines:
        c.mergeSelectedLine();
        break;
    case ZNScriptCommand::ToggleDetailEditor:
        // This and the remaining cases go to the outline, not to the controller itself, and have
        // no effect when the outline is the null one.
        c.outline().toggleScriptDetailEditorForSelectedItem();
        break;
    case ZNScriptCommand::DoneSelectedLines:
        c.outline().makeSelectedLinesDone(true);
        break;
    case ZNScriptCommand::UndoneSelectedLines:
        c.outline().makeSelectedLinesDone(false);
        break;
    case ZNScriptCommand::ExpandAllScenes:
        c.outline().expandAllScenes();
        break;
    case ZNScriptCommand::CollapseAllScenes:
        c.outline().collapseAllScenes();
        break;
    }
}

// Packs the controller's start time and out-parameters into one Selection. first or last is null
// when the controller reported no object or one that is not a ZNScriptNode, so a caller checks
// each before use.
ZNScriptSelection::Selection ZNScriptEditingExtension::selectedScriptNodeStartTime() const
{
    // Set to null beforehand, so an out-parameter the controller leaves untouched comes out as
    // null after the cast.
    ManagedObject* first = nullptr;
    ManagedObject* last = nullptr;
    Selection selection;
    selection.start = m_controller->selectedScriptNodeStartTime(&first, &last);
    selection.first = dynamic_cast<ZNScriptNode*>(first);
    selection.last = dynamic_cast<ZNScriptNode*>(last);
    return selection;
}

std::vector<ZNFilmedLine*> ZNScriptEditingExtension::currentlySelectedFilmedLines() const
{
    return m_controller->currentlySelectedFilmedLines();
}

} // namespace zn
