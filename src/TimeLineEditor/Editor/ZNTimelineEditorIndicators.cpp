// The editor's indicators over the content, its snapping to speech blocks and its context menu.
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWord.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "TimeLineEditor/TimelineLog.h"

#include <QMenu>

#include <cmath>

namespace zn {

namespace {

// 0.3 s, with room for the rounding of times an hour or more into the project.
constexpr double kSnapDistance = 0.3 + 1e-9;

// Both a null view and a view that is not a TimelineNode give null here, so callers test the
// result before using any geometry.
TimelineNode* nodeOf(NNReusableTimelineItemView* view)
{
    return dynamic_cast<TimelineNode*>(view);
}

} // namespace

// ---- Word indicator -------------------------------------------------------------------------------

void ZNTimelineEditorViewController::addSelectedWordTimeCodeIndicatorViewFor(ZNWord* word,
                                                                             NNReusableTimelineItemView* view)
{
    // Shifting mode shows no word indicator, and without a timeline view there is nothing to
    // attach one to.
    if (m_shiftingMode || !word || !m_view)
        return;
    // The indicator is built for the first selected word and then kept. Removing it only detaches
    // it from its parent, so later selections reuse the same object.
    if (!m_wordIndicator) {
        m_wordIndicator = std::make_shared<ZNTimelineItemForScriptLineTimeIndicatorView>();
        m_wordIndicator->setResizing(TimelineNode::HeightFollowsParent);
    }
    // The line is cached before the test and cleared again if it must not show an editing
    // indicator. After this method the cache therefore holds a line that may show one, or null.
    ZNSpokenLine* line = word->spokenLine();
    m_cachedSelectedSpokenLine = line;
    if (!line || !line->shouldShowEditingIndicator()) {
        m_cachedSelectedSpokenLine = nullptr;
        return;
    }
    // The owning pointer is taken before the parent is touched, so the node stays alive through
    // the call even if the parent drops its own reference while adding it again.
    TimelineNode* node = nodeOf(view);
    if (node && node->parent()) {
        const TimelineNodePtr keep = node->shared_from_this();
        TimelineNode* parent = node->parent();
        parent->addChild(keep);
    }
    // This sets the frame, the edit time and the duration flags. What follows adds only the text
    // positions, the time code option and the cached line times, which a drag does not need to
    // recompute.
    updateSelectedWordTimeCodeIndicatorViewFor(word, view);
    const QRectF r = node ? node->mapRectToRoot(node->bounds()) : QRectF();
    // The time code sits 20 points above the item, or 8 below it when there is no room. A top of
    // 50 gives 30. A top of 12 with a bottom of 60 would give -8, so the text goes to 68. Without
    // a node the rectangle is empty and the result is 8.
    m_wordIndicator->timeCodeTextY = r.top() - 20 < 0 ? r.bottom() + 8 : r.top() - 20;
    m_wordIndicator->endTimeTextY = r.center().y();
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    m_wordIndicator->timeCodeOption = project ? project->timeCodeOption() : nullptr;
    ZNFilmedLine* filmed = line->filmedLine();
    // The filmed line's start is preferred and the spoken line's own start is the fallback. A line
    // with no end is cached as ending where it starts. refreshSelectedWordTimeIndicatorView later
    // uses this cached start for its left edge.
    m_cachedStartTime = filmed ? filmed->startTime() : line->startTime();
    m_cachedEndTime = line->end().value_or(line->startTime());
    if (TimelineNode* content = m_view->contentBackgroundView())
        content->addChild(m_wordIndicator);
    m_wordIndicator->setNeedsDisplay();
}

// Follows the word while its edge is being edited. It changes an existing indicator and never
// creates or attaches one, so it does nothing until addSelectedWordTimeCodeIndicatorViewFor has
// run.
void ZNTimelineEditorViewController::updateSelectedWordTimeCodeIndicatorViewFor(ZNWord* word,
                                                                                NNReusableTimelineItemView* view)
{
    if (m_shiftingMode || !word || !m_wordIndicator || !m_view)
        return;
    ZNSpokenLine* line = word->spokenLine();
    m_cachedEditTime = word->editingTime();
    TimelineNode* node = nodeOf(view);
    // The left edge lies one point outside the item view, or at -1 when there is no node to
    // measure.
    const double x = node ? node->mapRectToRoot(node->bounds()).left() - 1 : -1;
    const double height = m_view->contentBackgroundView() ? m_view->contentBackgroundView()->bounds().height() : 0;
    // The width is counted from x, so the right edge lands on the edit time plus the margin. With
    // x at 100, the edit time at 250 and a margin of 8, the width is 158 and the right edge is
    // 258.
    m_wordIndicator->setFrame(
        QRectF(x, 0, m_view->convertTimeToPoint(m_cachedEditTime) + m_wordIndicator->rightMargin - x, height));
    m_wordIndicator->currentTime = m_cachedEditTime;
    m_wordIndicator->durationTimeCode = line ? line->durationTimeCode() : QString();
    // A word whose duration is being edited shows the line's duration, and any other word shows
    // the time code. The two flags are set as opposites, so exactly one of the texts is on.
    m_cachedSelectedWordWasTheLast = word->isEditingDuration();
    m_wordIndicator->showDuration = m_cachedSelectedWordWasTheLast;
    m_wordIndicator->showTimeCode = !m_cachedSelectedWordWasTheLast;
    m_wordIndicator->setNeedsDisplay();
    // Choosing or dragging a word edge puts the picture on it, but not during playback or a scroll.
    if (!transportPlaying() && !m_view->isScrolling() && m_view->currentTime() != m_cachedEditTime) {
        // The transport is moved first and the editor's own time after it. The mask flag is saved
        // around the move and put back, so whatever the move does to it has no lasting effect.
        seekTransport(m_cachedEditTime);
        const bool mask = m_maskFollowScene;
        moveCurrentTimeTo(m_cachedEditTime, false);
        m_maskFollowScene = mask;
    }
}

// Places the indicator again from the cached times alone, so it needs neither the word nor its
// view. It relies on an earlier add and update having filled those times.
void ZNTimelineEditorViewController::refreshSelectedWordTimeIndicatorView()
{
    if (!m_wordIndicator || !m_view)
        return;
    // Here the left edge comes from the cached line start, converted at the view's present scale,
    // and not from the frame of an item view.
    const double left = m_view->convertTimeToPoint(m_cachedStartTime) - 1;
    const double height = m_view->contentBackgroundView() ? m_view->contentBackgroundView()->bounds().height() : 0;
    m_wordIndicator->setFrame(QRectF(
        left, 0, m_view->convertTimeToPoint(m_cachedEditTime) + m_wordIndicator->rightMargin - left - 1, height));
    m_wordIndicator->currentTime = m_cachedEditTime;
    m_wordIndicator->setNeedsDisplay();
}

// Also works when no indicator was ever made. The cached line is cleared in either case, so no
// line counts as selected afterwards.
void ZNTimelineEditorViewController::removeSelectedWordTimeCodeIndicatorView()
{
    m_cachedSelectedSpokenLine = nullptr;
    if (m_wordIndicator)
        m_wordIndicator->removeFromParent();
}

// ---- Scene indicators -------------------------------------------------------------------------------

void ZNTimelineEditorViewController::addSceneTimeIndicatorFor(ZNScene* scene)
{
    if (!m_view)
        return;
    // A null scene means that none is selected: both indicators come off and the cached scene is
    // forgotten. They may not exist yet, so each is tested.
    if (!scene) {
        if (m_sceneStart)
            m_sceneStart->removeFromParent();
        if (m_sceneEnd)
            m_sceneEnd->removeFromParent();
        m_cachedSelectedScene = nullptr;
        return;
    }
    // Both ends are created together, so testing the start one is enough for the pair. The
    // constructor argument tells the start (true) from the end (false).
    if (!m_sceneStart) {
        m_sceneStart = std::make_shared<ZNSceneTimeRangeIndicatorView>(true);
        m_sceneEnd = std::make_shared<ZNSceneTimeRangeIndicatorView>(false);
        m_sceneStart->setResizing(TimelineNode::HeightFollowsParent);
        m_sceneEnd->setResizing(TimelineNode::HeightFollowsParent);
    }
    TimelineNode* content = m_view->contentBackgroundView();
    const double height = content ? content->bounds().height() : 0;
    for (const auto& indicator : {m_sceneStart, m_sceneEnd}) {
        indicator->setTimelineView(m_view);
        // Each indicator says which end it stands for, so one loop serves both.
        const double t = indicator->forStartTime() ? scene->startTime() : scene->end();
        // The frame is 16 points wide and centred on the time. A scene edge at point 500 gives a
        // frame from 492 to 508.
        indicator->setFrame(QRectF(m_view->convertTimeToPoint(t) - 8, 0, 16, height));
        indicator->setScene(scene);
        if (content)
            content->addChild(indicator);
        indicator->setNeedsDisplay();
    }
    m_cachedSelectedScene = scene;
}

// When the tracks are rebuilt, the indicators on show are added to the content again so that they
// stay over the tracks. Detached ones are left alone, because adding them here would bring back an
// indicator that had been removed.
void ZNTimelineEditorViewController::timelineViewTrackViewStructureDidChange(NNTimelineView&)
{
    TimelineNode* content = m_view ? m_view->contentBackgroundView() : nullptr;
    if (!content)
        return;
    for (const auto& indicator : {m_sceneStart, m_sceneEnd})
        if (indicator && indicator->parent())
            content->addChild(indicator);
    if (m_wordIndicator && m_wordIndicator->parent() == content)
        content->addChild(m_wordIndicator);
}

// ---- Snapping to speech blocks -------------------------------------------------------------------------

std::optional<bool> ZNTimelineEditorViewController::shouldAssistLayoutItem(NNTimelineView&,
                                                                           NNReusableTimelineItemView* view,
                                                                           const NNTimelineMouseEvent&)
{
    // Assistance needs both settings: blocks shown on the timeline and layout assist. An unset
    // value counts as off, and a missing document, project or setting gives a definite false
    // instead of no answer.
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    ZNProjectSetting* setting = project ? project->setting() : nullptr;
    if (!setting || !setting->audioBlockShowOnTimeline().value_or(false) ||
        !setting->audioBlockLayoutAssist().value_or(false))
        return false;
    auto* line = dynamic_cast<ZNTimelineItemViewForScriptLine*>(view);
    return line && line->canProvideLayoutAssist();
}

std::optional<double> ZNTimelineEditorViewController::suggestedOffsetForItem(NNTimelineView&,
                                                                             NNReusableTimelineItemView* view,
                                                                             double offset, const NNTimelineMouseEvent&)
{
    // No suggestion is given for other kinds of item, for a line that cannot be assisted at its
    // offset, or when no waveform is in use.
    auto* line = dynamic_cast<ZNTimelineItemViewForScriptLine*>(view);
    ZNWaveFormData* waveform = inUseWaveFormData();
    if (!line || !line->canProvideLayoutAssistForOffset() || !waveform)
        return std::nullopt;
    // Blocks count from the waveform's own start, which the master offset may move.
    const double origin = waveform->startTime();
    // Blocks are tried in list order and the first one within reach decides. With an origin of 10
    // and a block starting at 2.5, the snap point is 12.5: an offset of 12.7 returns 12.5, while
    // 12.9 is 0.4 away and does not match.
    for (const auto& block : waveform->audioBlockDescriptions())
        if (std::fabs(offset - (origin + block.start)) <= kSnapDistance)
            return origin + block.start;
    return std::nullopt;
}

std::optional<double> ZNTimelineEditorViewController::suggestedDurationForItem(NNTimelineView&,
                                                                               NNReusableTimelineItemView* view,
                                                                               double duration,
                                                                               const NNTimelineMouseEvent&)
{
    auto* line = dynamic_cast<ZNTimelineItemViewForScriptLine*>(view);
    ZNWaveFormData* waveform = inUseWaveFormData();
    if (!line || !line->canProvideLayoutAssistForDuration() || !waveform)
        return std::nullopt;
    // The line's start stays fixed and its end is what snaps, so the block's end is compared with
    // start plus duration.
    const double origin = waveform->startTime();
    const double start = line->startTime();
    for (const auto& block : waveform->audioBlockDescriptions()) {
        const double end = origin + block.start + block.duration();
        // The answer is a duration, not a time. With a block end at 14.0 and a line starting at
        // 12.4, a duration of 1.4 ends at 13.8, which is 0.2 away, so 1.6 is returned.
        if (std::fabs(start + duration - end) <= kSnapDistance)
            return end - start;
    }
    return std::nullopt;
}

// ---- Context menu -----------------------------------------------------------------------------------------

QString ZNTimelineEditorViewController::timeCodeOf(double seconds) const
{
    // The project's own time code format is used when there is one. Without a document, project or
    // option the timeline's plain time text takes its place, so menu titles still get a time.
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    const auto option = project ? project->timeCodeOption() : nullptr;
    return option ? option->timeCodeStringFromTimeInterval(seconds) : NNTimelineTimeText(seconds);
}

// Gathers all that the menu commands need into m_menu and then builds the menu. The commands run
// later and read this state, not the mouse position or the word selected at that moment.
void ZNTimelineEditorViewController::willShowContextualMenuAt(NNTimelineView&, double time, QPointF point,
                                                              TimelineNode* trackView)
{
    // Starting from a fresh state keeps values of the previous click from leaking in, since
    // several fields are set only in some of the branches below.
    m_menu = MenuState{};
    // The point is in content coordinates, while wordAtPoint takes the item view's own, hence the
    // mapping from the root. A click on neither kind of line view leaves the highlighted word as
    // the reset state has it.
    NNReusableTimelineItemView* itemView = m_view->itemViewAtPointInContentView(point);
    if (auto* line = dynamic_cast<ZNTimelineItemViewForScriptLine*>(itemView))
        m_menu.highlightedWord = line->wordAtPoint(line->mapFromRoot(point));
    else if (auto* detection = dynamic_cast<ZNTimelineItemViewForDetectionEnabledScriptLine*>(itemView))
        m_menu.highlightedWord = detection->wordAtPoint(detection->mapFromRoot(point));
    m_menu.popupMenuTime = time;
    auto* lineTrack = dynamic_cast<ZNTimelineTrackViewForScriptLineTrack*>(trackView);
    if (lineTrack) {
        m_menu.lineAddTime = time;
        m_menu.canAddLineHere = true;
        ZNCharacter* character = lineTrack->character();
        // A character with an empty or missing name is treated like no character: the title leaves
        // the name out and lineAddCharacter is not filled in.
        if (character && !character->name().value_or(QString()).isEmpty()) {
            m_menu.lineAddCharacter = character;
            m_menu.menuTitleForAddLine = tr("Add line of '%1' at %2").arg(*character->name(), timeCodeOf(time));
        } else {
            m_menu.menuTitleForAddLine = tr("Add line at %1").arg(timeCodeOf(time));
        }
    } else {
        m_menu.menuTitleForAddLine = tr("Can't add line here");
    }
    ZNSpokenLine* clickedLine = m_menu.highlightedWord ? m_menu.highlightedWord->spokenLine() : nullptr;
    // The spotting and word time commands use this flag too, since they also need a clicked word
    // whose line belongs to a filmed line.
    m_menu.canDeleteLineHere = clickedLine && clickedLine->filmedLine();
    updateSplitLineMenuItemTitleForWord(m_menu.highlightedWord);
    m_menu.menuTitleForAddMarker = tr("Add marker at %1").arg(timeCodeOf(time));
    ZNScriptEditController* controller = m_services.scriptEditController;
    m_menu.canSplitSceneHere = controller && controller->canSplitSceneFromTime(time);
    m_menu.menuTitleForSplitSceneFrom =
        m_menu.canSplitSceneHere ? tr("Split scene from %1").arg(timeCodeOf(time)) : tr("Can't split scene here");
    // This has to come last, because showMenu copies the titles and enabled states out of m_menu.
    showMenu(*m_view);
}

// Fills the split part of the menu state. spokenLineToSplit ends up set only when a split is
// possible, and showMenu enables the command by it.
void ZNTimelineEditorViewController::updateSplitLineMenuItemTitleForWord(ZNWord* word)
{
    m_menu.canSplitLineFrom = false;
    // The largest value marks that there is no split index. Only the successful path below
    // replaces it.
    m_menu.indexOfWordToSplitLineFrom = std::numeric_limits<qint64>::max();
    if (!word) {
        m_menu.menuTitleForSplitLineFrom = tr("Split line - No word selected");
        m_menu.spokenLineToSplit = nullptr;
        m_menu.lastSelectedLine = nullptr;
        return;
    }
    ZNSpokenLine* line = word->spokenLine();
    // Set before the checks that can still refuse the split, so a line too short to split can
    // nevertheless be merged with the next one.
    m_menu.lastSelectedLine = line;
    const std::vector<ZNWord*> words = line ? line->sortedWordList() : std::vector<ZNWord*>{};
    // A split needs a word on each side, so a line with one word or none is refused.
    if (words.size() <= 1) {
        m_menu.menuTitleForSplitLineFrom = tr("Split line - Line is too short");
        m_menu.spokenLineToSplit = nullptr;
        return;
    }
    const auto it = std::find(words.begin(), words.end(), word);
    if (it == words.end()) {
        m_menu.menuTitleForSplitLineFrom = tr("Split line - Out of range");
        m_menu.spokenLineToSplit = nullptr;
        return;
    }
    const qint64 index = it - words.begin();
    const QString text = word->name().value_or(QString()).trimmed();
    m_menu.canSplitLineFrom = true;
    // Index 0 would leave no word before the split, so it becomes 1 and the title says "after". In
    // a line of three words, clicking the first gives 1 with "after", and clicking the third gives
    // index 2 with "from".
    m_menu.indexOfWordToSplitLineFrom = index == 0 ? 1 : index;
    m_menu.menuTitleForSplitLineFrom =
        index == 0 ? tr("Split line after \"%1\"").arg(text) : tr("Split line from \"%1\"").arg(text);
    ZNFilmedLine* filmed = line->filmedLine();
    // The dots announce a further step: with more than one spoken line, splitLineFromTimelineView
    // starts the split mode unless the user default skips it.
    if (filmed && filmed->spokenLines().size() > 1)
        m_menu.menuTitleForSplitLineFrom += QStringLiteral("...");
    m_menu.spokenLineToSplit = line;
}

// Refills the view's own menu on each click. Clearing it first also deletes the actions the menu
// owns, and their connections go with them.
void ZNTimelineEditorViewController::showMenu(ZNTimelineView& view)
{
    QMenu* menu = view.contextMenu();
    if (!menu)
        return;
    menu->clear();
    ZNScriptEditController* controller = m_services.scriptEditController;
    // The helper captures by reference because it is used only inside this method. The handler it
    // connects outlives the call, so that one copies the member pointer. Having the controller as
    // receiver ends the connection when the controller is destroyed.
    const auto add = [&](const QString& title, bool enabled, void (ZNTimelineEditorViewController::*command)()) {
        QAction* action = menu->addAction(title);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
    };
    add(m_menu.menuTitleForAddLine, m_menu.canAddLineHere, &ZNTimelineEditorViewController::addLineFromPopUpMenu);
    add(tr("Delete line"), m_menu.canDeleteLineHere, &ZNTimelineEditorViewController::deleteLineFromPopUpMenu);
    menu->addSeparator();
    add(m_menu.menuTitleForSplitLineFrom, m_menu.spokenLineToSplit != nullptr,
        &ZNTimelineEditorViewController::splitLineFromTimelineView);
    // Merging is offered only if the line's character has a following filmed line.
    // mergeLineInPopupMenu looks that line up again when the command is chosen.
    ZNFilmedLine* last = m_menu.lastSelectedLine ? m_menu.lastSelectedLine->filmedLine() : nullptr;
    add(tr("Merge with next line"), last && controller && controller->nextFilmedLineOfCharacter(last),
        &ZNTimelineEditorViewController::mergeLineInPopupMenu);
    add(m_menu.menuTitleForSplitSceneFrom, m_menu.canSplitSceneHere,
        &ZNTimelineEditorViewController::splitSceneInPopupMenu);
    menu->addSeparator();
    add(tr("Spot line start"), m_menu.canDeleteLineHere, &ZNTimelineEditorViewController::spotLineStartFromPopUpMenu);
    add(tr("Spot line end"), m_menu.canDeleteLineHere, &ZNTimelineEditorViewController::spotLineEndFromPopUpMenu);
    add(tr("Reset word times by word length"), m_menu.canDeleteLineHere,
        &ZNTimelineEditorViewController::resetWordTimesProportionally);
    add(tr("Reset word times evenly"), m_menu.canDeleteLineHere, &ZNTimelineEditorViewController::resetWordTimesEvenly);
    menu->addSeparator();
    add(m_menu.menuTitleForAddMarker, m_services.document != nullptr,
        &ZNTimelineEditorViewController::addMarkerFromPopUpMenu);
}

void ZNTimelineEditorViewController::addLineFromPopUpMenu()
{
    // NaN stands for a missing time. It has to be tested with isnan, since NaN compares unequal
    // even to itself.
    if (std::isnan(m_menu.lineAddTime)) {
        qCWarning(lcTimeline, "Line Add Time is invalid");
        return;
    }
    // The character was noted when the menu opened and may be deleted by now. The line is then
    // added without a character instead of being given up.
    ZNCharacter* character = m_menu.lineAddCharacter;
    if (character && character->isDeleted()) {
        qCWarning(lcTimeline, "Couldn't find character for new line");
        character = nullptr;
    }
    if (!m_services.scriptEditController)
        return;
    // Automatic scrolling is held off while the new line makes the timeline reload. The call
    // scheduled below turns it on again.
    setDisableAutoScrollTemporarilyWhenReloading(true);
    m_services.scriptEditController->addFilmedLineAtTimeOfCharacter(m_menu.lineAddTime, character);
    m_enableAutoScrollCall.schedule(0, [this] { enableAutoScroll(); });
}

void ZNTimelineEditorViewController::deleteLineFromPopUpMenu()
{
    ZNSpokenLine* line = m_menu.highlightedWord ? m_menu.highlightedWord->spokenLine() : nullptr;
    ZNFilmedLine* filmed = line ? line->filmedLine() : nullptr;
    if (!filmed || !m_services.scriptEditController) {
        qCWarning(lcTimeline, "No line selected to delete...");
        return;
    }
    // Deleting a line can move the current time, so it is noted first and put back afterwards.
    const double remembered = m_view->currentTime();
    setDisableAutoScrollTemporarilyWhenReloading(true);
    m_services.scriptEditController->deleteFilmedLine(filmed);
    // Requested again so that scrolling is held off while the time is restored, even if the
    // deletion has already used up the first request.
    setDisableAutoScrollTemporarilyWhenReloading(true);
    m_view->setCurrentTime(remembered);
    m_view->updateCurrentIndicatorFrameWithoutNotification();
    m_enableAutoScrollCall.schedule(0, [this] { enableAutoScroll(); });
}

void ZNTimelineEditorViewController::mergeLineInPopupMenu()
{
    ZNFilmedLine* filmed = m_menu.lastSelectedLine ? m_menu.lastSelectedLine->filmedLine() : nullptr;
    if (!filmed) {
        qCWarning(lcTimeline, "No line selected");
        return;
    }
    ZNFilmedLine* next =
        m_services.scriptEditController ? m_services.scriptEditController->nextFilmedLineOfCharacter(filmed) : nullptr;
    // A missing controller also ends here, because next is null in that case. The call below can
    // therefore use the controller without a test.
    if (!next) {
        qCWarning(lcTimeline, "No next line");
        return;
    }
    m_services.scriptEditController->mergeLines({filmed, next});
}

void ZNTimelineEditorViewController::splitLineFromTimelineView()
{
    ZNSpokenLine* line = m_menu.spokenLineToSplit;
    ZNFilmedLine* filmed = line ? line->filmedLine() : nullptr;
    if (!filmed || !m_services.scriptEditController) {
        qCWarning(lcTimeline, "No line selected?");
        return;
    }
    // One language has nothing to choose in the sheet: the clicked word is the split point.
    if (defaults().boolForKey(QStringLiteral("zn_split_line_without_user_intervention")) ||
        filmed->spokenLines().size() < 2)
        m_services.scriptEditController->splitSelectedLineFromSelectedWordInTimeline();
    else
        m_services.scriptEditController->startSplitSelectedLineModeFor(filmed);
}

// Splits at the time that was clicked when the menu opened, not at the playhead, and does nothing
// when there is no current scene.
void ZNTimelineEditorViewController::splitSceneInPopupMenu()
{
    if (m_services.scriptEditController && m_currentScene)
        m_services.scriptEditController->splitSceneFromTime(m_currentScene, m_menu.popupMenuTime);
}

// Shared frame for commands that change the clicked line. It checks the word, the filmed line and
// the controller, so the edits passed in use them untested. The edit runs before this returns, so
// the reference it gets need not last longer.
void ZNTimelineEditorViewController::editClickedLine(const std::function<void(ZNSpokenLine&)>& edit)
{
    ZNSpokenLine* line = m_menu.highlightedWord ? m_menu.highlightedWord->spokenLine() : nullptr;
    if (!line || !line->filmedLine() || !m_services.scriptEditController)
        return;
    setDisableAutoScrollTemporarilyWhenReloading(true);
    edit(*line);
    // The edit may have changed the word times the indicator was drawn from, so it is taken away
    // instead of being left at the old position.
    removeSelectedWordTimeCodeIndicatorView();
    m_enableAutoScrollCall.schedule(0, [this] { enableAutoScroll(); });
}

void ZNTimelineEditorViewController::spotLineStartFromPopUpMenu()
{
    editClickedLine(
        [this](ZNSpokenLine& line) { m_services.scriptEditController->spotStartFilmedLine(line.filmedLine()); });
}

void ZNTimelineEditorViewController::spotLineEndFromPopUpMenu()
{
    editClickedLine(
        [this](ZNSpokenLine& line) { m_services.scriptEditController->spotEndFilmedLine(line.filmedLine()); });
}

// This edit and the even one change the spoken line directly and not through the script edit
// controller, though editClickedLine still requires one to be present.
void ZNTimelineEditorViewController::resetWordTimesProportionally()
{
    editClickedLine([](ZNSpokenLine& line) { line.resetWordTimesByWordLength(); });
}

void ZNTimelineEditorViewController::resetWordTimesEvenly()
{
    editClickedLine([](ZNSpokenLine& line) { line.resetWordTimesEvenly(); });
}

} // namespace zn
