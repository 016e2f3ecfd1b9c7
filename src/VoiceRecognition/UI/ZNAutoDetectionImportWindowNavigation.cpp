// The preview's zoom, listening to a block, scrolling the lists, and the keyboard and menu
// commands of the review.

#include "VoiceRecognition/UI/ZNAutoDetectionImportWindow.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Document/Document.h"
#include "Models/ZNProject.h"
#include "Platform/AlertService.h"
#include "VoiceRecognition/UI/ZNAutoDetectionBlockPlayer.h"
#include "VoiceRecognition/UI/ZNAutoDetectionReviewGeometry.h"
#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include <cmath>

namespace zn {

namespace G = ZNAutoDetectionReviewGeometry;

// --- zoom

void ZNAutoDetectionImportWindow::loadWaveFormPreview()
{
    // Passed anew on each call, because merging, deleting and splitting change the list of blocks.
    // Those edits call this method first and updateWaveFormPreview after it.
    m_waveFormView->setAudioBlockDescriptions(m_controller.audioBlocks());
    m_waveFormView->setWaveformData(m_controller.audioData());
    m_waveFormView->mediaStartTime = m_controller.mediaStartTime();
    // The ruler and the times shown over the strip read as the blocks' labels do.
    Document* document = m_controller.znDocument();
    // Without a document or a project the option is null, and the wave form view is told so.
    ZNProject* project = document ? document->project() : nullptr;
    m_waveFormView->timeCodeOption = project ? project->timeCodeOption() : nullptr;
}

void ZNAutoDetectionImportWindow::updateWaveFormPreview()
{
    // The conversion cuts the scale down to whole points per second. layoutWaveFormView rounds
    // down in the same way, so that width and scale agree.
    m_waveFormView->setOneSecondInPoints(qint64(m_controller.oneSecondInPoints()));
    m_waveFormView->setWaveformData(m_controller.audioData());
    m_waveFormView->setOneSecondInPoints(qint64(m_controller.oneSecondInPoints()));
    layoutWaveFormView();
}

void ZNAutoDetectionImportWindow::layoutWaveFormView()
{
    // Without audio the view keeps its present geometry.
    if (m_controller.audioData().isEmpty())
        return;
    // Uses the whole-number scale that was given to the view. 60.5 s at a scale of 33.7 count as
    // 60.5 * 33 = 1996.5, rounded up to 1997 points, so the end of the track is not cut off.
    const double width = trackDuration() * std::floor(m_controller.oneSecondInPoints());
    m_waveFormView->setGeometry(0, 0, int(std::ceil(width)), m_waveFormScrollView->viewport()->height());
    m_waveFormView->layoutAudioItemViews();
}

void ZNAutoDetectionImportWindow::scaleWaveFormPreviewToFit()
{
    // The fitting scale becomes the current one and also the base for the slider's range, so it is
    // stored before syncTimelineScaleSlider reads it.
    const double fit = G::fitScale(m_waveFormScrollView->viewport()->width(), trackDuration());
    m_controller.setOneSecondInPoints(fit);
    m_oneSecondInPointsToFit = fit;
    updateWaveFormPreview();
    syncTimelineScaleSlider();
}

void ZNAutoDetectionImportWindow::syncTimelineScaleSlider()
{
    // A kept zoom level leaves the scale as it was, yet the slider still starts at fit.
    if (!m_controller.audioData().isEmpty())
        m_oneSecondInPointsToFit = G::fitScale(m_waveFormScrollView->viewport()->width(), trackDuration());
    // The limits depend on the fitting scale, which changes with the width of the viewport and the
    // length of the track. That is why it is worked out again above whenever there is audio.
    const auto [minimum, maximum] = G::scaleSliderRange(m_oneSecondInPointsToFit);
    // setRange and setValue can emit valueChanged. The flag marks these changes as made by the
    // window and not by the user, so it has to enclose both calls.
    m_syncingControls = true;
    // The slider knows whole numbers only, and a long track can need less than one point per
    // second: 0.6 would be cut to 0, so 1 is the lowest limit.
    m_scaleSlider->setRange(std::max(1, int(minimum)), std::max(1, int(maximum)));
    m_scaleSlider->setValue(int(m_controller.oneSecondInPoints()));
    m_syncingControls = false;
    // The slider bounds its own value, but the controller's scale has to be limited separately. It
    // is held to the unrounded limits, so it can lie between two slider steps.
    m_controller.setOneSecondInPoints(std::clamp(double(float(m_controller.oneSecondInPoints())), minimum, maximum));
}

void ZNAutoDetectionImportWindow::didChangeScale(bool saveOnRelease)
{
    updateWaveFormPreview();
    // Dragging changes the scale many times, so saving is left to the call that passes true.
    if (saveOnRelease)
        save();
    qCDebug(lcVoiceRecognition, "%f", double(m_scaleSlider->value()));
}

void ZNAutoDetectionImportWindow::changeOneSecondInPointsWithScale(double factor)
{
    m_controller.setOneSecondInPoints(G::zoomedScale(m_controller.oneSecondInPoints(), factor));
    // The slider follows the new scale under the same flag, so that moving it here does not count
    // as input from the user.
    m_syncingControls = true;
    m_scaleSlider->setValue(int(m_controller.oneSecondInPoints()));
    m_syncingControls = false;
    // A zoom by factor redraws the preview but does not save by itself.
    didChangeScale(false);
}

// --- listening to a block

void ZNAutoDetectionImportWindow::loadPlayer()
{
    // The time code has to exist before the connection below is made, because the handler uses it
    // without a check.
    m_timeCode = makeTimeCode();
    // The player counts from the start of the audio, while the label shows media time. With a
    // media start of 3600 s and a position of 12.5 s it shows the time code for 3612.5 s.
    m_timeCode->updateFromTime(m_controller.mediaStartTime() + m_player->position());
    // Removes the connections of an earlier call. Otherwise the handler would run twice for each
    // change of position.
    disconnect(m_player.get(), nullptr, this, nullptr);
    // Each reported position moves the time code, refreshes the label and the wave form, and then
    // checks whether the block has come to its end.
    connect(m_player.get(), &ZNAutoDetectionBlockPlayer::positionChanged, this, [this](double seconds) {
        m_timeCode->updateFromTime(m_controller.mediaStartTime() + seconds);
        updateTimeCodeString();
        processPreviewStop();
    });
    updateTimeCodeString();
}

void ZNAutoDetectionImportWindow::autoDetectionAudioBlockViewDidTapPlay(ZNAutoDetectionAudioBlockView* view)
{
    // The block played before is stopped first, so that two rows do not show as playing at once.
    // The new row is remembered after that, as startPlayerPreview takes the block from it.
    stopPlayerPreview();
    m_previewAudioBlockView = view;
    scrollAudioBlockToVisible(view->audioBlock());
    startPlayerPreview();
}

void ZNAutoDetectionImportWindow::autoDetectionAudioBlockViewDidTapStop(ZNAutoDetectionAudioBlockView*)
{
    // stopPlayerPreview leaves this pointer as it is, so it is cleared here to let go of the row.
    m_previewAudioBlockView.clear();
    stopPlayerPreview();
}

void ZNAutoDetectionImportWindow::startPlayerPreview()
{
    if (!m_previewAudioBlockView)
        return;
    const ZNAudioBlockRef& block = m_previewAudioBlockView->audioBlock();
    // Nothing has been marked as playing at this point, so after a failure it is enough to forget
    // the row and tell the user.
    if (!m_player->playFrom(m_controller.audioData(), block->start, block->end)) {
        m_previewAudioBlockView.clear();
        AlertRequest request;
        request.title = tr("The block cannot be played");
        request.message =
            tr("No sound output could be started. Check the output device in the system's sound settings.");
        AlertService::instance().ask(request, this, [](AlertResponse) {});
        return;
    }
    // Row and wave form are marked only after the player has really started.
    m_previewAudioBlockView->setPlaying(true);
    m_waveFormView->setPlaying(true);
}

void ZNAutoDetectionImportWindow::stopPlayerPreview()
{
    // Also runs when nothing is playing, since starting a block calls it first.
    resetAudioBlockViewPreviewStatus();
    m_player->pause();
    m_waveFormView->setPlaying(false);
}

void ZNAutoDetectionImportWindow::resetAudioBlockViewPreviewStatus()
{
    // Goes through the whole list instead of using m_previewAudioBlockView, so a mark is removed
    // even if that pointer is already empty or names another row.
    for (ZNAutoDetectionAudioBlockView* view : m_audioBlockViews)
        if (view->playing())
            view->setPlaying(false);
}

void ZNAutoDetectionImportWindow::processPreviewStop()
{
    // For a block from 4.0 to 6.5 s, a position of 6.4 returns here and 6.5 goes on to stop. With
    // no row remembered there is no end to wait for, so playback is stopped as well.
    if (m_previewAudioBlockView && m_player->position() < m_previewAudioBlockView->audioBlock()->end)
        return;
    // The block's end is rendered, not yet heard: what the device holds still plays.
    resetAudioBlockViewPreviewStatus();
    m_player->pauseAfterQueued();
    m_waveFormView->setPlaying(false);
}

void ZNAutoDetectionImportWindow::updateTimeCodeString()
{
    // The label cannot be filled until loadPlayer has made the time code.
    if (!m_timeCode)
        return;
    m_timeCodeLabel->setText(m_timeCode->timeCodeString());
    // The wave form gets the bare player position, without the media start that the label
    // includes; it was given that start separately in loadWaveFormPreview.
    m_waveFormView->setTimeInterval(m_player->position());
}

// --- scrolling

void ZNAutoDetectionImportWindow::animateScroll(QScrollArea* area, Qt::Orientation orientation, double to)
{
    QScrollBar* bar = orientation == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
    const int target = int(std::lround(to));
    // A duration of zero or less turns animation off, and the bar jumps to its target at once.
    if (m_services.scrollAnimationMilliseconds <= 0) {
        bar->setValue(target);
        return;
    }
    // No start value is set, so the animation begins at the bar's present value. It belongs to the
    // bar and deletes itself when it stops, so no pointer is kept.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(m_services.scrollAnimationMilliseconds);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZNAutoDetectionImportWindow::scrollAudioBlockToVisible(const ZNAudioBlockRef& block)
{
    const QScrollBar* bar = m_waveFormScrollView->horizontalScrollBar();
    // The scale is rounded down as in layoutWaveFormView; with the exact scale the computed place
    // would drift from the drawn one, more so the later the block starts.
    const std::optional<double> x = G::blockScrollX(std::floor(m_controller.oneSecondInPoints()), bar->value(),
                                                    m_waveFormScrollView->viewport()->width(), block->start,
                                                    block->duration(), m_waveFormView->width());
    // No value means that the wave form can stay where it is.
    if (!x)
        return;
    // This is reported but does not prevent the scroll. At 60 points per second a block of 20 s
    // needs 1200 points, more than a viewport of 800 can show.
    if (block->duration() * std::floor(m_controller.oneSecondInPoints()) >=
        m_waveFormScrollView->viewport()->width() - G::kScrollMargin)
        qCInfo(lcVoiceRecognition) << "Too long to hold the whole audio block...";
    animateScroll(m_waveFormScrollView, Qt::Horizontal, *x);
}

void ZNAutoDetectionImportWindow::scrollAudioBlockListToVisible(const ZNAudioBlockRef& block)
{
    ZNAutoDetectionAudioBlockView* view = blockViewForAudioBlock(block);
    if (!view)
        return;
    const QScrollBar* bar = m_audioBlockScrollView->verticalScrollBar();
    // The position is computed from the row's geometry, so the rows must have been laid out
    // before. Without a result the list does not move.
    if (const std::optional<double> y =
            G::rowScrollY(view->y(), view->height(), bar->value(), m_audioBlockScrollView->viewport()->height()))
        animateScroll(m_audioBlockScrollView, Qt::Vertical, *y);
}

void ZNAutoDetectionImportWindow::scrollScriptNodeToVisible(const ZNScriptNodeRef& node)
{
    ZNAutoDetectionScriptBlockView* view = blockViewForScriptNode(node);
    if (!view)
        return;
    const QScrollBar* bar = m_scriptScrollView->verticalScrollBar();
    // Same as for the audio list: the row's laid-out place is compared with the visible part, and
    // the list stays if no value comes back.
    if (const std::optional<double> y =
            G::rowScrollY(view->y(), view->height(), bar->value(), m_scriptScrollView->viewport()->height()))
        animateScroll(m_scriptScrollView, Qt::Vertical, *y);
}

void ZNAutoDetectionImportWindow::scrollScriptNodeList(const ZNScriptNodeRef& node,
                                                       ZNAutoDetectionAudioBlockView* alignWith)
{
    ZNAutoDetectionScriptBlockView* target = blockViewForScriptNode(node);
    if (!target || !alignWith)
        return;
    // The offset is how far below the top of its viewport the audio row stands. At y 500 with the
    // list scrolled by 300 that is 200; a line at y 900 is then scrolled to 700, so that it also
    // stands 200 below the top. Near the ends of the list the scroll bar limits the target, and
    // the two may not line up.
    const double offset = alignWith->y() - m_audioBlockScrollView->verticalScrollBar()->value();
    animateScroll(m_scriptScrollView, Qt::Vertical, target->y() - offset);
}

void ZNAutoDetectionImportWindow::scrollAudioBlockList(const ZNAudioBlockRef& block,
                                                       ZNAutoDetectionScriptBlockView* alignWith)
{
    ZNAutoDetectionAudioBlockView* target = blockViewForAudioBlock(block);
    if (!target || !alignWith)
        return;
    // The mirror case: the script row stays still and the audio list moves until the connected
    // block is level with it.
    const double offset = alignWith->y() - m_scriptScrollView->verticalScrollBar()->value();
    animateScroll(m_audioBlockScrollView, Qt::Vertical, target->y() - offset);
}

// --- keys

void ZNAutoDetectionImportWindow::keyPressEvent(QKeyEvent* event)
{
    // The review commands change the blocks and lines, so while a pass is running the keys are
    // handed on without acting on them.
    if (m_controller.isPassRunning()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Command is Ctrl here; the keypad flag of arrow keys is not looked at.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // The comparison is exact: Ctrl together with Shift is neither none nor command, so such an
    // arrow key does not move the selection.
    const bool none = modifiers == Qt::NoModifier;
    const bool command = modifiers == Qt::ControlModifier;
    const int key = event->key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    if (arrow && (none || command)) {
        // Up and Down walk through the script lines, Left and Right through the audio blocks. With
        // Ctrl the selection is extended instead of replaced.
        switch (key) {
        case Qt::Key_Up:
            selectPreviousDetectionScriptBlock(command);
            break;
        case Qt::Key_Down:
            selectNextDetectionScriptBlock(command);
            break;
        case Qt::Key_Left:
            selectPreviousDetectionAudioBlock(command);
            break;
        default:
            selectNextDetectionAudioBlock(command);
            break;
        }
        // Arrow keys count as handled even at the end of a list, so they are not passed on to the
        // parent widget.
        event->accept();
        return;
    }
    // Tells whether the command found something to work on. If not, the key goes to the base class
    // as an unused one.
    bool acted = false;
    // Space and Enter work with modifiers too, while the letters below need a bare key, so that
    // combinations such as Ctrl+C or Ctrl+A do not edit the lists.
    if (key == Qt::Key_Space) {
        acted = toggleSelectedAudioBlockPlayback();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        acted = toggleSelectedConnection();
        updateDetectionProgress();
    } else if (none && (key == Qt::Key_M || key == Qt::Key_C || key == Qt::Key_A || key == Qt::Key_S)) {
        acted = key == Qt::Key_M   ? mergeSelectedAudioBlocks()
                : key == Qt::Key_C ? mergeSelectedScriptBlocks()
                : key == Qt::Key_A ? addScriptBlock()
                                   : editOrSplitScriptBlock();
        updateDetectionProgress();
    }
    if (acted)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

ZNAutoDetectionAudioBlockView* ZNAutoDetectionImportWindow::selectedAudioBlockView() const
{
    // This is the focused row, which need not be part of the selection: a Ctrl+click can deselect
    // a row and still focus it. The index is not adjusted when rows go, so the bounds check also
    // covers one left beyond the end.
    return m_selectionIndexOfAudioNode < m_audioBlockViews.size() ? m_audioBlockViews[m_selectionIndexOfAudioNode]
                                                                  : nullptr;
}

ZNAutoDetectionScriptBlockView* ZNAutoDetectionImportWindow::selectedScriptBlockView() const
{
    return m_selectionIndexOfScriptNode < m_scriptNodeViews.size() ? m_scriptNodeViews[m_selectionIndexOfScriptNode]
                                                                   : nullptr;
}

namespace {

quint64 previousIndex(quint64 focused)
{
    // No focus leads to row 0, and row 0 stays where it is, since subtracting from an unsigned 0
    // would wrap around. For an empty list the 0 returned here is turned away by the bounds check
    // of the caller's next step.
    if (focused == ZNAutoDetectionImportWindow::kNoRow)
        return 0;
    return focused == 0 ? 0 : focused - 1;
}

quint64 nextIndex(quint64 focused, size_t count)
{
    // Tested first, because count - 1 would wrap around for an empty list.
    if (count == 0)
        return ZNAutoDetectionImportWindow::kNoRow;
    if (focused == ZNAutoDetectionImportWindow::kNoRow)
        return 0;
    // Stops at the last row: with 5 rows, 3 leads to 4, and 4 gives min(5, 4) = 4.
    return std::min<quint64>(focused + 1, count - 1);
}

} // namespace

void ZNAutoDetectionImportWindow::selectPreviousDetectionAudioBlock(bool extend)
{
    // The old index is passed by value, so it is still known after selectAudioBlockAt has moved
    // the focus.
    selectAudioBlockAt(previousIndex(m_selectionIndexOfAudioNode), m_selectionIndexOfAudioNode, extend);
}

void ZNAutoDetectionImportWindow::selectNextDetectionAudioBlock(bool extend)
{
    selectAudioBlockAt(nextIndex(m_selectionIndexOfAudioNode, m_audioBlockViews.size()), m_selectionIndexOfAudioNode,
                       extend);
}

void ZNAutoDetectionImportWindow::selectPreviousDetectionScriptBlock(bool extend)
{
    selectScriptBlockAt(previousIndex(m_selectionIndexOfScriptNode), m_selectionIndexOfScriptNode, extend);
}

void ZNAutoDetectionImportWindow::selectNextDetectionScriptBlock(bool extend)
{
    selectScriptBlockAt(nextIndex(m_selectionIndexOfScriptNode, m_scriptNodeViews.size()), m_selectionIndexOfScriptNode,
                        extend);
}

void ZNAutoDetectionImportWindow::selectAudioBlockAt(quint64 index, quint64 previous, bool extend)
{
    // Covers an empty list as well as kNoRow from nextIndex; focus and selection then stay as they
    // were.
    if (index >= m_audioBlockViews.size())
        return;
    m_selectionIndexOfAudioNode = index;
    ZNAutoDetectionAudioBlockView* view = m_audioBlockViews[index];
    if (!extend) {
        // Needed because selectAudioBlockView toggles: at the end of the list the same row comes
        // in again and would otherwise lose its selection.
        deselectAllBlockViews();
        selectAudioBlockView(view);
        m_indexOfFirstSelectedAudioNodeView = index;
    } else {
        // Extending without an anchor starts at the row left behind. If there was none either,
        // expandSelectionUptoNodeView takes the new row as the anchor.
        if (m_indexOfFirstSelectedAudioNodeView == kNoRow)
            m_indexOfFirstSelectedAudioNodeView = previous;
        // Lets the range shrink. With the anchor at 2 and a step from 5 back to 4, row 5 is
        // dropped here and rows 2 to 4 are selected again below. When the range grows, the row
        // dropped here lies inside it and comes back.
        if (previous < m_audioBlockViews.size())
            deselectNodeView(m_audioBlockViews[previous]);
        expandSelectionUptoNodeView(view);
    }
    scrollAudioBlockListToVisible(view->audioBlock());
}

void ZNAutoDetectionImportWindow::selectScriptBlockAt(quint64 index, quint64 previous, bool extend)
{
    if (index >= m_scriptNodeViews.size())
        return;
    m_selectionIndexOfScriptNode = index;
    ZNAutoDetectionScriptBlockView* view = m_scriptNodeViews[index];
    if (!extend) {
        // Deselecting first matters here for the same reason as with the audio blocks: selecting
        // is a toggle.
        deselectAllScriptNodeViews();
        selectScriptBlockView(view);
        m_indexOfFirstSelectedScriptNodeView = index;
    } else {
        if (m_indexOfFirstSelectedScriptNodeView == kNoRow)
            m_indexOfFirstSelectedScriptNodeView = previous;
        // Takes out the row just left, so that moving back towards the anchor shortens the range.
        if (previous < m_scriptNodeViews.size())
            deselectNodeView(m_scriptNodeViews[previous]);
        expandSelectionUptoNodeView(view);
    }
    scrollScriptNodeToVisible(view->scriptNode());
}

void ZNAutoDetectionImportWindow::expandSelectionUptoNodeView(ZNAutoDetectionBlockView* view)
{
    const quint64 index = indexOfNodeView(view);
    const bool script = qobject_cast<ZNAutoDetectionScriptBlockView*>(view) != nullptr;
    // A reference, so that setting the anchor below changes the member of the list in question.
    quint64& anchor = script ? m_indexOfFirstSelectedScriptNodeView : m_indexOfFirstSelectedAudioNodeView;
    if (anchor == kNoRow) {
        anchor = index;
        if (script)
            selectScriptBlockView(static_cast<ZNAutoDetectionScriptBlockView*>(view));
        else
            selectAudioBlockView(static_cast<ZNAutoDetectionAudioBlockView*>(view));
        return;
    }
    const size_t count = script ? m_scriptNodeViews.size() : m_audioBlockViews.size();
    // Works in both directions: an anchor at 6 and a row at 3 select rows 3 to 6. The check
    // against count ends the loop if the anchor lies beyond a list that has become shorter.
    for (quint64 i = std::min(anchor, index); i <= std::max(anchor, index) && i < count; ++i) {
        if (script) {
            // Selecting toggles, so rows already in the range are taken out first; otherwise each
            // extension would switch them off.
            deselectNodeView(m_scriptNodeViews[i]);
            selectScriptBlockView(m_scriptNodeViews[i]);
        } else {
            deselectNodeView(m_audioBlockViews[i]);
            selectAudioBlockView(m_audioBlockViews[i]);
        }
    }
}

quint64 ZNAutoDetectionImportWindow::indexOfNodeView(const ZNAutoDetectionBlockView* view) const
{
    // The type of the view decides which list is searched. A row that has been dropped, or a view
    // of another type, gives kNoRow.
    if (auto* script = qobject_cast<const ZNAutoDetectionScriptBlockView*>(view)) {
        const auto found = std::find(m_scriptNodeViews.begin(), m_scriptNodeViews.end(), script);
        return found != m_scriptNodeViews.end() ? quint64(found - m_scriptNodeViews.begin()) : kNoRow;
    }
    if (auto* block = qobject_cast<const ZNAutoDetectionAudioBlockView*>(view)) {
        const auto found = std::find(m_audioBlockViews.begin(), m_audioBlockViews.end(), block);
        return found != m_audioBlockViews.end() ? quint64(found - m_audioBlockViews.begin()) : kNoRow;
    }
    return kNoRow;
}

void ZNAutoDetectionImportWindow::deselectNodeView(ZNAutoDetectionBlockView* view)
{
    // Works on rows that are not selected too. Unlike the select methods it does not call
    // updateConnections; its callers here go on to select rows, which does.
    if (auto* script = qobject_cast<ZNAutoDetectionScriptBlockView*>(view))
        m_selectedScriptNodeViews.erase(
            std::remove(m_selectedScriptNodeViews.begin(), m_selectedScriptNodeViews.end(), script),
            m_selectedScriptNodeViews.end());
    else if (auto* block = qobject_cast<ZNAutoDetectionAudioBlockView*>(view))
        m_selectedAudioBlockViews.erase(
            std::remove(m_selectedAudioBlockViews.begin(), m_selectedAudioBlockViews.end(), block),
            m_selectedAudioBlockViews.end());
    view->setViewState(kZNBlockViewStateNormal);
    view->syncDisplay();
}

bool ZNAutoDetectionImportWindow::toggleSelectedConnection()
{
    ZNAutoDetectionAudioBlockView* view = selectedAudioBlockView();
    // Works on the focused audio row. Without one the result is false, and the key is passed on.
    return view && view->toggleConnection();
}

bool ZNAutoDetectionImportWindow::toggleSelectedAudioBlockPlayback()
{
    ZNAutoDetectionAudioBlockView* view = selectedAudioBlockView();
    if (!view)
        return false;
    // Goes through the row's own button handling, so the key and a click take the same path.
    view->didTapPlayStopButton();
    return true;
}

bool ZNAutoDetectionImportWindow::mergeSelectedAudioBlocks()
{
    ZNAutoDetectionAudioBlockView* view = selectedAudioBlockView();
    // The focused row must exist, but what gets merged is the whole selection, which has to be
    // consecutive.
    if (!view || !autoDetectionAudioBlockViewCanMerge(view))
        return false;
    autoDetectionAudioBlockViewDidTapMerge(view);
    return true;
}

bool ZNAutoDetectionImportWindow::mergeSelectedScriptBlocks()
{
    ZNAutoDetectionScriptBlockView* view = selectedScriptBlockView();
    if (!view || !autoDetectionScriptBlockViewCanMerge(view))
        return false;
    autoDetectionScriptBlockViewDidTapMerge(view);
    return true;
}

bool ZNAutoDetectionImportWindow::addScriptBlock()
{
    ZNAutoDetectionScriptBlockView* view = selectedScriptBlockView();
    if (!view)
        return false;
    // Returning true means that the sheet was asked for. Lines are added later, when it is
    // answered.
    autoDetectionScriptBlockViewDidTapAdd(view);
    return true;
}

bool ZNAutoDetectionImportWindow::editOrSplitScriptBlock()
{
    ZNAutoDetectionScriptBlockView* view = selectedScriptBlockView();
    if (!view)
        return false;
    // As with adding, the line changes when the sheet is answered and not when this returns.
    autoDetectionScriptBlockViewDidTapSplit(view);
    return true;
}

// --- the preview's menu and reports

bool ZNAutoDetectionImportWindow::validateMenuItem(const QAction* item) const
{
    // Splitting depends on the chosen time and deleting on the block under the menu. Other
    // actions, and a null one, are reported as not available.
    if (item == m_splitAction)
        return m_waveFormView->canSplitTime();
    if (item == m_deleteAction)
        return m_waveFormView->audioBlockForContextMenu() != nullptr;
    return false;
}

void ZNAutoDetectionImportWindow::deleteAudioBlock()
{
    const ZNAudioBlockRef block = m_waveFormView->audioBlockForContextMenu();
    // Without a block under the menu, or without a row for it, nothing is deleted and the
    // selection in the wave form stays.
    if (ZNAutoDetectionAudioBlockView* view = block ? blockViewForAudioBlock(block) : nullptr) {
        autoDetectionAudioBlockViewDidTapDelete(view);
        m_waveFormView->clearSelection();
    }
}

void ZNAutoDetectionImportWindow::splitAudioBlockCommand()
{
    const ZNAudioBlockRef block = m_waveFormView->selectedBlock();
    // The condition from the menu is checked again here, because the command needs a block and a
    // time that can be split.
    if (!block || !m_waveFormView->canSplitTime())
        return;
    // Turns the chosen time into an offset from the start of the block: 12.5 s in a block that
    // starts at 10 s gives 2.5.
    splitAudioBlock(block, m_waveFormView->selectedTime() - block->start);
    m_waveFormView->clearSelection();
}

void ZNAutoDetectionImportWindow::autoDetectionWaveFormPreviewViewDidTapAudioBlock(const ZNAudioBlockRef& block)
{
    if (ZNAutoDetectionAudioBlockView* view = blockViewForAudioBlock(block)) {
        scrollAudioBlockListToVisible(block);
        // The tapped block becomes the single selected one. Its row is deselected along with the
        // others first, as selecting would otherwise toggle it.
        deselectAllBlockViews();
        selectAudioBlockView(view);
    }
    // Runs even when the block has no row, and for proposed connections too, which
    // selectAudioBlockView does not follow in the script list.
    if (const ZNConnectionRef connection = block->connection.lock(); connection && connection->scriptNode)
        scrollScriptNodeToVisible(connection->scriptNode);
}

void ZNAutoDetectionImportWindow::autoDetectionWaveFormPreviewViewDidAdjustAudioBlock(const ZNAudioBlockRef& block)
{
    // The row shows the same block object that was adjusted, so refreshing it is enough to bring
    // its display up to date.
    if (ZNAutoDetectionAudioBlockView* view = blockViewForAudioBlock(block))
        view->syncDisplay();
}

} // namespace zn
