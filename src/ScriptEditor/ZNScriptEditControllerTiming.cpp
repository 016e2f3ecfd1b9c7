// Shifting, spotting and re-timing lines; playing and recording the selection.

#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNScriptEditSupport.h"

#include <cmath>

namespace zn {

using namespace scriptedit;

// Moves and re-times the selected lines, and starts playing or recording them. Preferences that
// hold times are read here and scaled by 0.001, so a stored 750 is used as 0.75 s. Spotting takes
// the transport's current time as a line's new start or end, then refreshes numbering and
// timelines and selects the line again. Playing goes through beginSelectionPlay, which clears the
// previous one-line request and finds the first and last line, after which a new request is given
// to the transport before it is started or told to seek.
double ZNScriptEditController::defaultsSeconds(const char* key) const
{
    return m_defaults.doubleForKey(QString::fromLatin1(key)) * 0.001;
}

// --- shifting and spotting

bool ZNScriptEditController::shiftSelectedLineTime(bool backwards)
{
    // The step is about two points on the timeline, so it shrinks as the view is zoomed in: at
    // 99.99 points per second it is 0.02 s. The added 0.01 keeps the divisor above zero if the
    // scale is 0.
    const double step = (backwards ? -2.0 : 2.0) / (timeline().oneSecondInPoints() + 0.01);
    static const char* const keys[] = {"startTimeCode", "endTimeCode", "durationTimeCode", "anchorStartTime"};
    {
        UndoGroup group(context(), m_currentlySelectedNodes.size() == 1 ? tr("Nudge Line") : tr("Nudge Lines"));
        for (ZNFilmedLine* line : m_currentlySelectedNodes) {
            // The shift is made on the spoken line, so the filmed line has to announce its own
            // values as changing. Both loops must run over the same keys to keep each announcement
            // paired.
            for (const char* key : keys)
                line->willChangeValue(QString::fromLatin1(key));
            if (ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine())
                spoken->shiftSelectedWordTime(step, true);
            for (const char* key : keys)
                line->didChangeValue(QString::fromLatin1(key));
        }
    }
    timeline().forceReloadTimelines();
    // Tells the caller whether there was a selection to shift.
    return !m_currentlySelectedNodes.empty();
}

void ZNScriptEditController::rearrangeLinesOfScene(ZNScene* scene)
{
    // Taken before the tree is rearranged and put back afterwards, so the user's selection
    // outlasts the reordering.
    const std::vector<ManagedObject*> selected = selectedObjects();
    if (scene)
        scene->forceUpdateTimeCode();
    m_treeModel.rearrangeObjects();
    selectScriptNodes(selected);
    requestLineNumbering();
}

void ZNScriptEditController::sendMIDILocateMessage(ManagedObject* node)
{
    double time = 0.0;
    if (auto* line = dynamic_cast<ZNFilmedLine*>(node))
        time = line->startTime();
    else if (auto* scene = dynamic_cast<ZNScene*>(node))
        time = scene->startTime();
    // A node that is neither a line nor a scene, or one that starts before zero, is sent as time
    // 0.
    time = std::max(time, 0.0);
    if (ZNProject* p = project())
        m_timeCodeForMIDI->updateFromTime(p->timeCodeOption(), time);
    // The time is remembered only if the message went out.
    if (hostLink().sendSeekMessageToTime(time, true, true))
        m_prevSendMIDILocateTime = time;
    else
        qCDebug(lcScriptEditor, "Failed to send Seek Message to %f", time);
}

bool ZNScriptEditController::canSpotLineStart() const
{
    return selectedFilmedLineIfNotMultipleSelection() != nullptr;
}

bool ZNScriptEditController::canSpotLineEnd() const
{
    return canSpotLineStart();
}

void ZNScriptEditController::spotStart()
{
    spotStartFilmedLine(selectedFilmedLineIfNotMultipleSelection());
}

void ZNScriptEditController::spotEnd()
{
    spotEndFilmedLine(selectedFilmedLineIfNotMultipleSelection());
}

void ZNScriptEditController::spotStartFilmedLine(ZNFilmedLine* line)
{
    if (!line)
        return;
    const double t = transport().currentTime();
    {
        UndoGroup group(context());
        // Without the shift preference, the end is meant to stay where it is. The duration must be
        // set first, while end() still gives the old end: a line from 10 to 14 spotted at 11 gets
        // 3 s and still ends at 14. Close to the end the minimum wins: with a minimum of 0.5,
        // spotting at 13.9 ends the line at 14.4.
        if (!m_defaults.boolForKey(QStringLiteral("zn_shift_line_with_starttime_change")))
            line->setDuration(std::max(line->minimumDuration(), line->end() - t));
        line->setStartTime(t);
    }
    requestLineNumbering();
    timeline().forceReloadTimelines();
    selectScriptNode(line);
}

// The current time must leave room for the shortest allowed duration: a spoken line starting at
// 10.0 with a minimum of 0.5 can end at 10.5 or later. A line without a default spoken line is
// refused.
bool ZNScriptEditController::validateSpotLineEndFor(const ZNFilmedLine* line) const
{
    if (!line)
        return false;
    const ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine();
    if (!spoken)
        return false;
    return transport().currentTime() >= spoken->startTime() + spoken->minimumDuration();
}

void ZNScriptEditController::spotEndFilmedLine(ZNFilmedLine* line)
{
    if (!line)
        return;
    const double t = transport().currentTime();
    if (m_defaults.boolForKey(QStringLiteral("zn_shift_line_with_endtime_change"))) {
        UndoGroup group(context());
        // The whole line moves and keeps its length: a 4 s line spotted at 20 starts at 16. No
        // check for a short duration is needed here.
        line->setStartTime(t - line->durationTime());
    } else if (validateSpotLineEndFor(line)) {
        UndoGroup group(context());
        line->setEnd(t);
        // Read back after setEnd, so that the spoken line does not drop below its own minimum.
        if (ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine())
            spoken->setDurationTime(std::max(spoken->minimumDuration(), spoken->durationTime()));
    } else {
        // Nothing has been changed on this path, so it returns without refreshing numbering or
        // timelines.
        m_document.sheets().showAlertMessageInformativeMessage(
            tr("Cannot spot line"), tr("Spotting end time makes the duration of the line too short or negative."));
        return;
    }
    requestLineNumbering();
    timeline().forceReloadTimelines();
    selectScriptNode(line);
}

void ZNScriptEditController::resetWordTimesOfSelectedFilmedLinesByLengthOfWords()
{
    for (ZNFilmedLine* line : selectedFilmedLines())
        if (ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine())
            spoken->resetWordTimesByWordLength();
}

void ZNScriptEditController::resetWordTimesOfSelectedFilmedLinesEvenly()
{
    for (ZNFilmedLine* line : selectedFilmedLines())
        if (ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine())
            spoken->resetWordTimesEvenly();
}

void ZNScriptEditController::adjustCurrentlySelectedFilmedLineDurationsNotToOverlap()
{
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    if (lines.empty())
        return;
    ZNFilmedLine::adjustEndTimesOfFilmedLines(lines, defaultsSeconds("zn_avoid_overlap_lines_margin"));
    updateChangesToAllUI();
}

void ZNScriptEditController::adjustCurrentlySelectedFilmedLineEndTimesToNextStartTimes()
{
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    if (lines.empty())
        return;
    // The order matters: ends are first set by the next starts, and the overlap pass then applies
    // its margin to those new ends. The other way round, the first step would undo the margin.
    ZNFilmedLine::adjustEndTimesToNextStartTimesOfFilmedLines(
        lines, m_defaults.boolForKey(QStringLiteral("zn_end_time_based_on_next_start_per_char")));
    ZNFilmedLine::adjustEndTimesOfFilmedLines(lines, defaultsSeconds("zn_avoid_overlap_lines_margin"));
    updateChangesToAllUI();
}

qint64 ZNScriptEditController::newLinePlacementMode() const
{
    ZNProject* p = project();
    ZNProjectSetting* setting = p ? p->setting() : nullptr;
    // Without a project or its settings the mode is 0, which turns automatic alignment off.
    return setting ? setting->value(QStringLiteral("editorNewLinePlacementMode")).toLongLong() : 0;
}

bool ZNScriptEditController::shouldAutomaticAlignNewLineWithAudioBlock() const
{
    ZNProject* p = project();
    ZNProjectSetting* setting = p ? p->setting() : nullptr;
    double start = 0.0;
    double duration = 0.0;
    // Alignment needs mode 1, some audio block found from time 0 on, and blocks being shown on the
    // timeline. The start and duration are filled in only because the call asks for them, and are
    // not used.
    return newLinePlacementMode() == 1 && timeline().nextAudioBlockAfter(0.0, &start, &duration) && setting &&
           setting->value(QStringLiteral("audioBlockShowOnTimeline")).toBool();
}

// --- playing and recording

std::vector<ZNSpokenLine*> ZNScriptEditController::selectedSpokenLinesForSelectedLinePlaybackMode() const
{
    std::vector<ZNSpokenLine*> out;
    for (ZNFilmedLine* line : ofKind<ZNFilmedLine>(selectedObjects()))
        if (ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine())
            out.push_back(spoken);
    return out;
}

double ZNScriptEditController::resetOneLinePlay(ManagedObject** first, ManagedObject** last, bool oneLinePlayModeOn)
{
    const double start = selectedScriptNodeStartTime(first, last);
    // A fresh request replaces the whole previous one, so its lines and stop times do not leak
    // into the next play.
    ZNOneLinePlayRequest reset;
    reset.oneLinePlayModeOn = oneLinePlayModeOn;
    transport().setOneLinePlay(reset);
    return start;
}

// The result has three outcomes. Empty means go on, with play filled in, true means the user has
// been told there are no lines, and false means the transport is already playing. The old one-line
// request is cleared in each case, even when the play is refused.
std::optional<bool> ZNScriptEditController::beginSelectionPlay(SelectionPlay& play)
{
    ManagedObject* first = nullptr;
    ManagedObject* last = nullptr;
    play.start = resetOneLinePlay(&first, &last, false);
    play.first = dynamic_cast<ZNFilmedLine*>(first);
    play.last = dynamic_cast<ZNFilmedLine*>(last);
    if (!play.first || !play.last) {
        alertNoLines();
        return true; // handled: the user was told
    }
    // A line at 00:00:00:00 plays like any other: no selection was told apart above.
    if (transport().isPlaying())
        return false;
    return std::nullopt;
}

void ZNScriptEditController::alertNoLines()
{
    qCDebug(lcScriptEditor, "No lines in the scene!");
    m_document.sheets().showAlertMessageInformativeMessage(tr("Cannot play/record"),
                                                           tr("You cannot play or record with no selected lines."));
}

bool ZNScriptEditController::playSelectionForLocalRecording(bool recording, bool shouldAutoStop, bool previewing,
                                                            double desiredPlayDuration)
{
    qCDebug(lcScriptEditor, "Play for record...");
    SelectionPlay play;
    if (const std::optional<bool> refused = beginSelectionPlay(play))
        return *refused;
    const double start = play.start;
    ZNSpokenLine* firstSpoken = play.first->currentlyDefaultSpokenLine();
    ZNSpokenLine* lastSpoken = play.last->currentlyDefaultSpokenLine();
    const double preroll = defaultsSeconds("zn_local_rec_preroll");
    const double postroll = defaultsSeconds("zn_local_rec_postroll");
    // Callers pass 0 or -1 for "up to the last line's end". A desired duration is a take's
    // length, which holds its post-roll already: the play ends with the take.
    const double lastEnd = lastSpoken ? lastSpoken->end().value_or(0.0) : 0.0;
    // With a start of 10, a last end of 14 and a post-roll of 0.5, a desired duration of -1 gives
    // an end of 14.5, and one of 6 gives 16.
    const double end = desiredPlayDuration < 0.00001 ? lastEnd + postroll : start + desiredPlayDuration;
    const double from = prerollPlayStart(start, preroll, transport().startTimeOffset());

    ZNOneLinePlayRequest request;
    request.oneLinePlayModeOn = true;
    request.selectedLine = firstSpoken;
    // Without automatic stop the request names no last line, and the recorder is given a length of
    // 0 further down.
    if (shouldAutoStop)
        request.lastLine = lastSpoken;
    // After the take the transport stands on the line again, ready for the next one.
    request.shouldSeekToStartTimeAfterStop = true;
    request.timeAfterStop = start;
    request.previewStopTime = end;
    request.localRecordFilePreviewing = previewing;
    request.recordingSession = recording;
    // A line is done once a take of it is written: a Record that wrote nothing leaves it as it was.
    request.linesDoneByTake = recording;
    request.selectedSpokenLines = selectedSpokenLinesForSelectedLinePlaybackMode();
    transport().setOneLinePlay(request);
    // Armed before the play: the transport may start at once, or only after a question it asks.
    if (recording && !recorder().startRecordFor(firstSpoken, start - from, shouldAutoStop ? end - start : 0.0))
        return true;
    // Reached if nothing is to be recorded or the recorder has started. The offset is part of the
    // line times but not of the time passed here: 3610 with an offset of 3600 plays from 10.
    transport().playFromTime(from - transport().startTimeOffset());
    return true;
}

bool ZNScriptEditController::playSelectedLine(bool recording)
{
    // In local recording mode the play stops by itself, and -1 asks for it to run up to the last
    // line's end.
    if (m_localRecordingMode)
        return playSelectionForLocalRecording(recording, true, false, -1.0);
    SelectionPlay play;
    if (const std::optional<bool> refused = beginSelectionPlay(play))
        return *refused;
    const double start = play.start;
    ZNSpokenLine* firstSpoken = play.first->currentlyDefaultSpokenLine();
    ZNOneLinePlayRequest request;
    request.recordingSession = recording;
    request.oneLinePlayModeOn = true;
    request.selectedLine = firstSpoken;
    request.lastLine = play.last->currentlyDefaultSpokenLine();
    request.selectedSpokenLines = selectedSpokenLinesForSelectedLinePlaybackMode();
    transport().setOneLinePlay(request);
    ZNProject* p = project();
    if (recording) {
        transport().showRecordingIndicator(true);
        const float fps = p && p->timeCodeOption() ? p->timeCodeOption()->frameRate() : 25.0f;
        // Recording starts ahead of the line by the preference, plus a fifth of a frame: at 25
        // fps, a start of 10 with 2000 stored gives 10 + 0.008 - 2 = 8.008. It is not allowed
        // below zero.
        const double r = std::max(start + 0.2 / double(fps) - defaultsSeconds("record_postroll"), 0.0);
        if (p)
            m_timeCodeForMIDI->updateFromTime(p->timeCodeOption(), r);
        transport().setRecordingStartTime(r);
        const double now = transport().currentTime();
        // If the transport already stands within 8 ms of that time, no seek is sent: with 8.008
        // wanted and 8.010 current, the method returns here.
        if (r > now - 0.008 && now + 0.008 > r)
            return true;
        // The remembered time is the seek time plus the first line's duration, unlike in
        // sendMIDILocateMessage, which keeps the seek time itself.
        if (hostLink().sendSeekMessageToTime(r, true, false))
            m_prevSendMIDILocateTime = r + (firstSpoken ? firstSpoken->durationTime() : 0.0);
        return true;
    }
    // Line times include the project's master start offset, which is taken off for the transport:
    // 3605 with an offset of 3600 gives 5. A MIDI preroll of 2000 then makes it 3, and the clamp
    // below keeps an early line from going under zero.
    double t = start - (p ? p->masterStartOffsetTime() : 0.0);
    if ((hostLink().isUsingMIDI() || hostLink().isUsingReWire()) &&
        m_defaults.boolForKey(QStringLiteral("midi_preroll_in_use"))) {
        qCDebug(lcScriptEditor, "Preroll on");
        t -= defaultsSeconds("midi_preroll");
    }
    transport().playFromTime(std::max(t, 0.0));
    return true;
}

bool ZNScriptEditController::playSelectedLineWithPreroll()
{
    ManagedObject* firstNode = nullptr;
    ManagedObject* lastNode = nullptr;
    const double start = resetOneLinePlay(&firstNode, &lastNode, true);
    // NaN stands for a start that could not be found. It has to be tested here, since the
    // subtraction and clamp below are meant for a real time.
    if (std::isnan(start) || transport().isPlaying())
        return false;
    ZNProject* p = project();
    seekTo(std::max(start - (p ? p->masterStartOffsetTime() : 0.0), 0.0));
    return true;
}

void ZNScriptEditController::scrubToTime(double time)
{
    // The result is ignored and m_prevSendMIDILocateTime is left alone, so scrubbing does not
    // replace the last remembered locate time.
    hostLink().sendSeekMessageToTime(time, false, false);
}

} // namespace zn
