// Track heights and their resizing, the mouse over the tracks, and the selection shared with the script.
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"

#include "Document/Document.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "TimeLineEditor/TimelineLog.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace zn {

namespace {

// The spoken lines of the keys (as their uuids, in any case), found in one walk of the project's
// lines rather than one walk a key: a selection may hold every line of a long script.
QHash<QString, ZNSpokenLine*> spokenLinesOfKeys(const NNKeySet& keys, ObjectContext* context)
{
    // The result is keyed by the key as it was passed in. A key without a spoken line is simply
    // missing from it, and an empty set or a null context gives an empty hash. QHash has no
    // defined order, so callers sort the lines themselves.
    QHash<QString, ZNSpokenLine*> found;
    if (keys.isEmpty() || !context)
        return found;
    // A single key goes through the direct look-up by uuid, which avoids fetching the project's
    // lines for the common case of one selected line.
    if (keys.size() == 1) {
        if (ZNSpokenLine* spoken = ZNSpokenLine::spokenLineWithUUID(*keys.begin(), context))
            found.insert(*keys.begin(), spoken);
        return found;
    }
    // Both sides are lowered before they are compared, so the key "AB-1" finds the uuid "ab-1" and
    // is still reported as "AB-1". Keys that differ only in case fold into one entry.
    QHash<QString, QString> wanted; // lower case to the key as given
    for (const QString& key : keys)
        wanted.insert(key.toLower(), key);
    for (ZNSpokenLine* spoken : context->fetch<ZNSpokenLine>()) {
        const std::optional<QString> uuid = spoken->uuid();
        if (!uuid)
            continue;
        const auto key = wanted.constFind(uuid->toLower());
        // If two lines carry the same uuid, the first one fetched is kept.
        if (key != wanted.constEnd() && !found.contains(*key))
            found.insert(*key, spoken);
    }
    return found;
}

} // namespace

// ---- Heights, resizing, selection ---------------------------------------------------------------------

std::optional<double> ZNTimelineEditorViewController::heightOfTrackAtIndex(NNTimelineView&, qint64 index)
{
    // An index outside m_tracks gets a fixed height instead of a null dereference further down.
    ZNTimelineTrack* track = trackAt(index);
    if (!track)
        return 32.0;
    const ZNCharacter* character = track->character();
    switch (track->kind()) {
    case ZNTimelineTrack::Kind::DetectionEnabledScriptLine:
        // The stored value is scaled twice: 80 with a multiplier of 1.5 is shown as 80 * 1.5 *
        // 0.75 = 90. mouseDragged divides by the same product, so the two places must change
        // together.
        if (!character)
            return m_advancedNullCharacterHeight * m_trackHeightMultiplier * 0.75;
        // Heights are remembered by character rather than by track, because tracks are replaced at
        // each rebuild. A character that was not resized yet falls back to the track's minimum
        // height.
        return double(m_advancedCharacterHeight.value(character, float(track->minimumTrackHeight()))) *
               m_trackHeightMultiplier;
    case ZNTimelineTrack::Kind::ScriptLine:
        // Unlike the other script rows, this height is used without the multiplier, and
        // mouseDragged stores it undivided to match.
        if (!character)
            return m_nullCharacterHeight;
        return double(m_characterHeight.value(character, float(track->minimumTrackHeight()))) * m_trackHeightMultiplier;
    default:
        return track->preferredTrackHeight();
    }
}

std::optional<bool> ZNTimelineEditorViewController::shouldSelectItemWithUniqueIdentifier(NNTimelineView&,
                                                                                         const QString& key)
{
    // The first track holding the key decides. Waveform items are refused whatever the track says,
    // and a key found in no track is refused too.
    for (const auto& track : m_tracks)
        if (track->containsItemWithUniqueKey(key))
            return track->kind() != ZNTimelineTrack::Kind::Waveform && track->canSelectItemWithUniqueKey(key);
    return false;
}

std::optional<bool> ZNTimelineEditorViewController::mouseEntered(NNTimelineView&, const NNTimelineMouseEvent&,
                                                                 QPointF point)
{
    m_view->updateCursorPosition(point);
    TimelineNode* node = m_view->trackViewAtPointInContentView(point);
    auto* track = dynamic_cast<NNReusableTimelineTrackView*>(node);
    const qint64 n = track ? track->trackNumber() : -1;
    // Row 0 has nothing above it, so n must be at least 1. The range check also makes both trackAt
    // calls safe to dereference. A separator directly below another separator gets no resize
    // cursor.
    if (n > 0 && n < qint64(m_tracks.size()) && trackAt(n)->kind() == ZNTimelineTrack::Kind::DragSeparator &&
        trackAt(n - 1)->kind() != ZNTimelineTrack::Kind::DragSeparator) {
        m_view->setCursor(Qt::SizeVerCursor);
        // Remembered so that mouseExited takes back only a cursor that was set here.
        m_resizeCursorSet = true;
        return true;
    }
    return false;
}

std::optional<bool> ZNTimelineEditorViewController::shouldStartResizingTrackAbove(NNTimelineView&, TimelineNode* node)
{
    auto* track = dynamic_cast<NNReusableTimelineTrackView*>(node);
    const qint64 n = track ? track->trackNumber() : -1;
    // The range test comes first because trackAt returns null outside the range.
    if (!(n > 0 && n < qint64(m_tracks.size())) || trackAt(n)->kind() != ZNTimelineTrack::Kind::DragSeparator)
        return false;
    qint64 candidate = n - 1;
    if (trackAt(candidate)->kind() == ZNTimelineTrack::Kind::DetectionSymbol && n - 2 >= 0)
        candidate = n - 2;
    if (trackAt(candidate)->kind() == ZNTimelineTrack::Kind::DragSeparator)
        return false;
    // This is a plain pointer into m_tracks. setTracks clears it when the tracks are replaced, and
    // mouseUp clears it when the drag ends.
    m_trackToResize = trackAt(candidate);
    return true;
}

void ZNTimelineEditorViewController::mouseDragged(NNTimelineView&, const NNTimelineMouseEvent&, QPointF point,
                                                  QSizeF delta)
{
    m_view->updateCursorPosition(point);
    // A resize uses up the drag and returns, so the scrubbing at the end does not run during it.
    if (m_view->resizingTrack() && m_trackToResize) {
        // From the height on screen: a track rebuilt since the last drag starts at its default
        // height, while its row shows the height remembered for its character.
        const auto index = std::find_if(m_tracks.begin(), m_tracks.end(),
                                        [this](const ZNTimelineTrackPtr& t) { return t.get() == m_trackToResize; });
        const double shown = index == m_tracks.end() ? m_trackToResize->preferredTrackHeight()
                                                     : heightOfTrackAtIndex(*m_view, index - m_tracks.begin())
                                                           .value_or(m_trackToResize->preferredTrackHeight());
        // The new height grows from the one shown, by this event's vertical movement.
        const double wanted = shown + delta.height();
        const ZNCharacter* character = m_trackToResize->character();
        const double minimum = m_trackToResize->minimumTrackHeight();
        // What is remembered is scaled as heightOfTrackAtIndex scales it.
        const double scale = m_trackHeightMultiplier;
        if (m_trackToResize->kind() == ZNTimelineTrack::Kind::DetectionEnabledScriptLine) {
            // With a multiplier of 1.5, a wanted height of 90 is stored as 60 and shown as 60 *
            // 1.5 = 90 again. The minimum is applied after the division, so it limits the stored
            // value: a minimum of 40 shows as 60 here.
            if (character)
                m_advancedCharacterHeight.insert(character, float(std::max(wanted / scale, minimum)));
            else
                m_advancedNullCharacterHeight = std::max(wanted / (scale * 0.75), minimum);
        } else if (m_trackToResize->kind() == ZNTimelineTrack::Kind::ScriptLine) {
            if (character)
                m_characterHeight.insert(character, float(std::max(wanted / scale, minimum)));
            else
                m_nullCharacterHeight = std::max(wanted, minimum);
        }
        // The track itself gets the height as well, since heightOfTrackAtIndex asks the track for
        // the kinds that have no remembered height, such as the waveform.
        m_trackToResize->setTrackHeight(std::max(wanted, minimum));
        m_view->reloadTimelines();
        m_view->syncCharacterNameView();
        return;
    }
    // The counter advances only while scrubbing is possible, because it is the last operand of the
    // condition. With an interval of 3, the drags 3, 6 and 9 after a press scrub and the others
    // are dropped. The interval is a divisor and must not be zero.
    if (m_scrubEnabled && m_services.scriptEditController && ++m_scrubDraggingCount % m_scrubInterval == 0)
        m_services.scriptEditController->scrubToTime(m_services.transport ? m_services.transport->currentTime()
                                                                          : currentTime());
}

void ZNTimelineEditorViewController::mouseExited(NNTimelineView&, const NNTimelineMouseEvent&, QPointF)
{
    // While a resize is under way the pointer may leave the separator, so the cursor stays until
    // mouseUp resets it.
    if (!m_trackToResize && m_resizeCursorSet) {
        m_view->unsetCursor();
        m_resizeCursorSet = false;
    }
}

bool ZNTimelineEditorViewController::mouseExitedFrom(NNTimelineView&, NNReusableTimelineItemView* view,
                                                     const NNTimelineMouseEvent&)
{
    if (view && view->answersStatus() && view->status() != 0)
        view->setStatus(0);
    return true;
}

void ZNTimelineEditorViewController::findPrevNextStartTimeFor(ZNFilmedLine* line)
{
    // Infinite bounds mean "no neighbour": mouseUp compares the dropped start with them, and
    // neither comparison can then be true. They also stay in place for a null line, a line without
    // a scene and a selection of several lines.
    m_prevItemStartTime = -std::numeric_limits<double>::infinity();
    m_nextItemStartTime = std::numeric_limits<double>::infinity();
    if (!line || m_multipleSelection || !line->scene())
        return;
    const std::vector<ZNFilmedLine*> lines = line->scene()->sortedFilmedLine();
    const auto it = std::find(lines.begin(), lines.end(), line);
    if (it == lines.end())
        return;
    // The neighbours come from the scene's sorted order as it is before the drag. With neighbours
    // starting at 4.0 and 9.0, a drop at 7.0 keeps the order and one at 9.5 makes mouseUp
    // rearrange the scene. A neighbour without a start counts as 0.0.
    if (it != lines.begin())
        m_prevItemStartTime = (*(it - 1))->currentSpokenLineStart().value_or(0.0);
    if (it + 1 != lines.end())
        m_nextItemStartTime = (*(it + 1))->currentSpokenLineStart().value_or(0.0);
}

void ZNTimelineEditorViewController::mouseDown(NNTimelineView&, const NNTimelineMouseEvent&, QPointF)
{
    if (m_topRuler)
        m_topRuler->deselectMarker();
    // The bounds are taken again at each press, because the lines may have moved since the
    // selection last changed.
    findPrevNextStartTimeFor(m_shiftingLine);
    if (m_scrubEnabled && m_services.scriptEditController) {
        // The flag stays raised for the whole gesture and is lowered in mouseUp, after the last
        // scrub.
        if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
            link->setSeekInvokedByZarnel(true);
        m_scrubDraggingCount = 0;
        m_services.scriptEditController->scrubToTime(m_services.transport ? m_services.transport->currentTime()
                                                                          : currentTime());
    }
    // A click elsewhere than on a phonic marker clears their selection.
    if (auto* clicked = dynamic_cast<ZNTimelineItemViewForDetectionSymbol*>(m_view->clickedItemView())) {
        if (ZNDetectionSymbol* symbol = clicked->symbol())
            m_phonicSelection.selected = symbol->uniqueKey();
    } else {
        m_phonicSelection.selected.clear();
        m_phonicSelection.mouseOver.clear();
        m_phonicSelection.highlighted.clear();
        m_focusedSymbolView.reset();
        // The visible marker views keep their own selected state, so clearing the stored keys is
        // not enough: each one has to be reset and redrawn.
        for (NNReusableTimelineItemView* item : m_view->allVisibleItemViews())
            if (auto* symbolView = dynamic_cast<ZNTimelineItemViewForDetectionSymbol*>(item)) {
                symbolView->setSelected(false);
                symbolView->setNeedsDisplay();
            }
    }
}

void ZNTimelineEditorViewController::mouseUp(NNTimelineView&, const NNTimelineMouseEvent&, QPointF)
{
    ZNScriptEditController* controller = m_services.scriptEditController;
    if (m_multipleSelection) {
        // Every drag of several lines ends with the scene in time order, inside the gesture's
        // undo step.
        if (controller && m_currentScene)
            controller->rearrangeLinesOfScene(m_currentScene);
        m_shouldRearrangeLines = false;
    } else {
        if (m_shouldRearrangeLines && m_shiftingLine) {
            const double start = m_shiftingLine->currentSpokenLineStart().value_or(0.0);
            // The scene is rearranged only if the line has passed one of the neighbours found at
            // the press. A move between them leaves the order as it is and needs no work.
            if ((start < m_prevItemStartTime || start > m_nextItemStartTime) && controller && m_shiftingLine->scene())
                controller->rearrangeLinesOfScene(m_shiftingLine->scene());
        }
        m_shouldRearrangeLines = false;
        if (m_currentScene)
            m_currentScene->checkEndTimeChange();
    }
    // A resize and a scrub end at every mouse-up, several lines selected or not: otherwise the
    // host's locates would stay ignored.
    if (m_trackToResize) {
        m_trackToResize = nullptr;
        m_view->setResizingTrack(false);
        m_view->unsetCursor();
        m_resizeCursorSet = false;
    }
    if (m_scrubEnabled && controller) {
        // Drags scrub only at intervals, so a last scrub brings the script to the time where the
        // mouse was released. It runs before the link's flag is lowered, so that it still counts
        // as part of the gesture.
        controller->scrubToTime(m_services.transport ? m_services.transport->currentTime() : currentTime());
        if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
            link->setSeekInvokedByZarnel(false);
    }
}

void ZNTimelineEditorViewController::mouseDraggedWithSelectedItems(NNTimelineView&, const NNKeySet& keys,
                                                                   const NNTimelineMouseEvent&)
{
    // The word indicator is not moved in detection mode, which the timeline shows with different
    // item views.
    if (keys.isEmpty() || !m_services.document || m_detectionEnabled)
        return;
    ObjectContext* context = m_services.document->managedObjectContext();
    std::vector<ZNFilmedLine*> lines;
    for (ZNSpokenLine* spoken : spokenLinesOfKeys(keys, context))
        if (ZNFilmedLine* line = spoken->filmedLine())
            lines.push_back(line);
    if (lines.empty())
        return;
    // The lines arrive in hash order, so they are sorted to make the indicator follow the earliest
    // line of the selection.
    std::stable_sort(lines.begin(), lines.end(),
                     [](ZNFilmedLine* a, ZNFilmedLine* b) { return a->startTime() < b->startTime(); });
    ZNSpokenLine* first = lines.front()->currentlyDefaultSpokenLine();
    if (!first)
        return;
    updateSelectedWordTimeCodeIndicatorViewFor(
        first->selectedOrFirstWord(), m_view->visibleItemViewContainingItemWithUniqueItemKey(first->uniqueKey()));
}

void ZNTimelineEditorViewController::selectionDidChange(NNTimelineView& view, const NNKeySet& keys)
{
    // A view that does not allow deselection may still report an empty set. It is ignored, so the
    // script keeps its selection.
    if (!view.isDeselectionAllowed() && keys.isEmpty())
        return;
    ZNScriptEditController* controller = m_services.scriptEditController;
    ObjectContext* context = m_services.document ? m_services.document->managedObjectContext() : nullptr;
    if (!context)
        return;
    std::vector<ZNFilmedLine*> lines;
    // Several spoken lines can belong to one filmed line, and the set keeps that line from being
    // listed twice. Without it, two such keys would count as a multiple selection.
    QSet<ZNFilmedLine*> listed;
    bool anySpoken = false;
    for (ZNSpokenLine* spoken : spokenLinesOfKeys(keys, context)) {
        anySpoken = true;
        ZNFilmedLine* line = spoken->filmedLine();
        if (!line) {
            qCWarning(lcTimeline, "Filmedline is nil?");
            continue;
        }
        if (!listed.contains(line)) {
            listed.insert(line);
            lines.push_back(line);
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](ZNFilmedLine* a, ZNFilmedLine* b) {
        return a->currentSpokenLineStart().value_or(0) < b->currentSpokenLineStart().value_or(0);
    });
    // Keys that match no spoken line may be phonic markers. These only change the highlight: the
    // script selection and the line being shifted stay as they were.
    if (!anySpoken) {
        std::vector<ZNDetectionSymbol*> symbols;
        for (const QString& key : keys)
            if (ZNDetectionSymbol* symbol = ZNDetectionSymbol::detectionSymbolWithUUID(key, context))
                symbols.push_back(symbol);
        if (!symbols.empty()) {
            m_phonicSelection.highlighted.clear();
            for (ZNDetectionSymbol* symbol : symbols)
                m_phonicSelection.highlighted.insert(symbol->uniqueKey());
            return;
        }
    }
    // If spoken lines were found but none has a filmed line, the outcome depends on the scene:
    // with a scene shown, the code falls through and selects the scene; without one, an empty
    // selection goes to the script.
    if (anySpoken && (!m_currentScene || !lines.empty())) {
        if (controller)
            controller->selectScriptNodes({lines.begin(), lines.end()});
        if (lines.size() < 2) {
            // The flag must be cleared before findPrevNextStartTimeFor is called, since that
            // method leaves the bounds infinite while several lines are selected.
            m_multipleSelection = false;
            m_shiftingLine = lines.empty() ? nullptr : lines.front();
            findPrevNextStartTimeFor(m_shiftingLine);
            m_lastShiftingLine = nullptr;
        } else {
            m_multipleSelection = true;
            // The lines are in time order here, so these two are the earliest and the latest of
            // the selection.
            m_shiftingLine = lines.front();
            m_lastShiftingLine = lines.back();
        }
        return;
    }
    if (m_currentScene && controller) {
        // With nothing left to select, the script falls back to the scene. The flag is raised
        // around this one call to keep the time where it is, and has to be lowered again for later
        // selections.
        controller->setShouldPreventSeekTimeBySelection(true);
        controller->selectScriptNode(m_currentScene);
        controller->setShouldPreventSeekTimeBySelection(false);
    }
    m_multipleSelection = false;
    m_shiftingLine = m_lastShiftingLine = nullptr;
}

void ZNTimelineEditorViewController::scriptSelectionChanged(const Notification& notification)
{
    const auto found = notification.userInfo.constFind(QStringLiteral("selection"));
    // A missing entry clears the timeline's selection. An entry of another type, or a list without
    // filmed lines, leaves the selection untouched.
    if (found == notification.userInfo.constEnd()) {
        selectFilmedLines({});
        return;
    }
    if (!found->canConvert<ObjectList>())
        return;
    std::vector<ZNFilmedLine*> lines;
    for (ManagedObject* object : found->value<ObjectList>())
        if (auto* line = dynamic_cast<ZNFilmedLine*>(object))
            lines.push_back(line);
    if (lines.empty())
        return;
    selectFilmedLines(lines);
    addSceneTimeIndicatorFor(lines.front()->scene());
    ZNFilmedLine* first = lines.front();
    const double t = first->startTime();
    const double d = first->durationTime();
    const double now = m_view->currentTime();
    // The time moves only if it lies outside the first line, with 0.001 of tolerance at both ends.
    // For a line from 10 to 12, a current time of 12.0005 stays and 12.5 goes back to 10.
    if (now < t - 0.001 || now > t + d + 0.001) {
        m_view->setCurrentTime(t);
        m_view->updateCurrentIndicatorFrameWithoutNotification();
        seekTransport(t);
    }
}

void ZNTimelineEditorViewController::selectFilmedLines(const std::vector<ZNFilmedLine*>& given)
{
    if (given.empty()) {
        m_view->unselectAll();
        return;
    }
    // The scene's tracks have to be in place before the keys are selected, because the item and
    // view look-ups below work on the tracks now shown. The first line given decides which scene
    // that is.
    if (given.front()->scene() != m_currentScene)
        reloadTimelinesOfSceneIfRequired(given.front()->scene());
    std::vector<ZNFilmedLine*> lines = given;
    std::stable_sort(lines.begin(), lines.end(), [](ZNFilmedLine* a, ZNFilmedLine* b) {
        return a->currentSpokenLineStart().value_or(0) < b->currentSpokenLineStart().value_or(0);
    });
    NNKeySet keys;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ZNSpokenLine* spoken = lines[i]->currentlyDefaultSpokenLine();
        if (!spoken || spoken->uniqueKey().isEmpty()) {
            qCWarning(lcTimeline, "No current spoken line???");
            continue;
        }
        keys.insert(spoken->uniqueKey());
        // Only the earliest line shows the indicator. The others are set to false explicitly, to
        // take it away from a line that had it before.
        spoken->setShouldShowEditingIndicator(i == 0);
        if (i > 0)
            continue;
        // Only the first line's view is looked for: the look-up walks every visible view.
        NNReusableTimelineItemView* itemView =
            m_view->visibleItemViewContainingItemWithUniqueItemKey(spoken->uniqueKey());
        if (lines.size() == 1) {
            // A single line keeps the word already chosen in it, while the first line of a larger
            // selection starts again at its first word.
            if (!spoken->selectedWord())
                spoken->selectFirstWord();
            // The word indicator needs an item view to sit on. Without one, or in detection mode,
            // the line and its time are remembered and the current time moves to the line's start.
            if (!itemView || m_detectionEnabled) {
                m_cachedEditTime = spoken->startTime();
                m_cachedSelectedSpokenLine = spoken;
                seekTransport(spoken->startTime());
                moveCurrentTimeTo(spoken->startTime(), false);
            } else {
                addSelectedWordTimeCodeIndicatorViewFor(spoken->selectedOrFirstWord(), itemView);
            }
            // No scrolling while the user is still selecting in the view, as the items would move
            // under the mouse.
            if (!m_view->isSelecting())
                if (auto item = m_items.itemForLine(spoken))
                    m_view->scrollToShowItem(*item, 100, 32);
        } else {
            spoken->selectFirstWord();
            if (itemView && !m_detectionEnabled)
                addSelectedWordTimeCodeIndicatorViewFor(spoken->selectedOrFirstWord(), itemView);
        }
    }
    // The old selection is dropped first, so that the new keys replace it instead of adding to it.
    m_view->unselectAllWithoutCheckChange();
    m_view->selectItemViewsWithUniqueIdentifierSet(keys);
    m_view->reselectItemsWithUniqueKeys(keys);
}

} // namespace zn
