// The editor's settings, and how it follows the play head: the scene and lines at the current
// time, the transport's seeks, zoom and the cover while playing.
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/Utilities/ColorText.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "TimeLineEditor/NNDefaultTimestampRulerBackgroundView.h"

#include <QLabel>

#include <algorithm>

namespace zn {

namespace {

// The user's multiplier of line heights; above 1 it grows by three quarters only.
double heightMultiplierFrom(double value)
{
    return value > 1 ? value * 0.75 : value;
}

} // namespace

// ---- Settings and follow mode ---------------------------------------------------------------------

void ZNTimelineEditorViewController::syncUserDefaults()
{
    // Can be called again after each change of settings. Colours are applied to the existing
    // views, while a change of detection mode, symbols or line height rebuilds the tracks. The
    // first call only stores the values for the tracks, as m_settingsRead is still false.
    UserDefaults& d = defaults();
    const qint64 interval = d.integerForKey(QStringLiteral("zn_video_scrub_interval"));
    // Zero or a negative interval becomes 4.
    m_scrubInterval = interval <= 0 ? 4u : unsigned(interval);
    // The object is looked up first because a bool alone cannot tell a missing setting, which
    // means on, from a stored false.
    m_scrubEnabled = d.objectForKey(QStringLiteral("zn_video_scrub_enabled")).isValid()
                         ? d.boolForKey(QStringLiteral("zn_video_scrub_enabled"))
                         : true;
    // Returns true on the first read or when the stored text differs from the last one seen. The
    // colour is written only then, so callers must test the result before using a local one. Empty
    // or unreadable text gives the fallback.
    const auto readColour = [&](const char* key, QString& stored, const QColor& fallback, QColor* out) {
        const QString hex = d.stringForKey(QString::fromLatin1(key));
        if (m_settingsRead && hex == stored)
            return false;
        stored = hex;
        const QColor colour = hex.isEmpty() ? fallback : colorFromHexadecimalValue(hex);
        if (out)
            *out = colour.isValid() ? colour : fallback;
        return true;
    };
    QColor background, grid;
    // Both reads are done before the || below; inside it, a changed background would skip the grid
    // read and leave its stored text out of date.
    const bool backgroundChanged = readColour("zn_timeline_bg_color_hex", m_backgroundHex, Qt::white, &background);
    const bool gridChanged = readColour("zn_timeline_grid_color_hex", m_gridHex, Qt::gray, &grid);
    if ((backgroundChanged || gridChanged) && m_view) {
        if (auto* content = dynamic_cast<NNDefaultTimestampRulerBackgroundView*>(m_view->contentBackgroundView())) {
            if (backgroundChanged)
                content->setRulerBackgroundColor(background);
            // With no grid colour in the settings, the labels keep the colour they have.
            if (gridChanged && !m_gridHex.isEmpty())
                content->setLabelForegroundColor(grid);
            content->setNeedsDisplay();
        }
    }
    const bool hGrid =
        readColour("zn_timeline_h_grid_color_hex", m_horizontalGridHex, Qt::lightGray, &m_horizontalGridColour);
    const bool wave = readColour("zn_waveform_track_color_hex", m_waveformHex, Qt::darkGray, &m_waveformColour);
    if ((hGrid || wave) && m_settingsRead)
        refreshTrackViews();

    const bool symbols = d.boolForKey(QStringLiteral("zn_detection_symbols_media_window"));
    // Markdown mode overrides detection mode, whatever the setting says.
    const bool detection = !ZNMarkDownHelper::sharedHelper().markdownEnabled() &&
                           d.boolForKey(QStringLiteral("zn_detection_mode_enabled"));
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    if (ZNProjectSetting* setting = project ? project->setting() : nullptr)
        m_rythmobandFontName = setting->videoScrollTextFontName().value_or(QString());
    const QVariant mult = d.objectForKey(QStringLiteral("zn_script_font_size_mult"));
    const double multiplier = heightMultiplierFrom(mult.isValid() ? double(mult.toFloat()) : 1.0);
    const bool first = !m_settingsRead;
    // Set only after all colours are read, so that each of them counts as changed on the first
    // call.
    m_settingsRead = true;
    if (!first && detection == m_detectionEnabled && symbols == m_symbolEnabled &&
        multiplier == m_trackHeightMultiplier)
        return;
    m_detectionEnabled = detection;
    // The window is hidden only when symbols go from on to off, so the old value must be tested
    // before it is replaced.
    if (m_symbolEnabled && !symbols)
        hideDetectionSymbolWindow();
    m_symbolEnabled = symbols;
    m_trackHeightMultiplier = multiplier;
    if (first)
        return;
    // Tracks and their views are dropped together, so that none made with the old mode or height
    // outlives the reload.
    m_tracks.clear();
    m_view->removeAllTrackViews();
    forceReloadTimelines();
}

void ZNTimelineEditorViewController::refreshTrackViews()
{
    if (!m_view)
        return;
    // Recolours the visible views in place, without a reload: separators take the horizontal grid
    // colour, waveforms their own.
    for (TimelineNode* track : m_view->visibleTrackViews()) {
        if (auto* separator = dynamic_cast<ZNTimelineTrackViewForDragSeparatorTrack*>(track))
            separator->setColour(m_horizontalGridColour);
        if (auto* audio = dynamic_cast<ZNTimelineTrackViewForAudioTrack*>(track))
            for (TimelineNode* item : audio->allVisibleItemViews())
                if (auto* wave = dynamic_cast<ZNTimelineItemViewForWaveform*>(item))
                    wave->setWaveformColour(m_waveformColour);
    }
}

void ZNTimelineEditorViewController::syncTimeLineFollowMode()
{
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    ZNProjectSetting* setting = project ? project->setting() : nullptr;
    // Without a project or a stored mode, mode 2 applies.
    const qint64 mode = setting ? setting->timelineHeadFollowMode().value_or(2) : 2;
    // Each mode adds to the one before: 0 follows nothing, 1 marks the lines at the current time,
    // 2 also scrolls the timeline to the play head, 3 also keeps the play head fixed while
    // scrolling. An unknown number leaves the flags as they were.
    switch (mode) {
    case 0:
        m_followCurrentTime = m_scrollToShowCurrentTime = m_fixedPlayheadWhileScrolling = false;
        break;
    case 1:
        m_followCurrentTime = true;
        m_scrollToShowCurrentTime = m_fixedPlayheadWhileScrolling = false;
        break;
    case 2:
        m_followCurrentTime = m_scrollToShowCurrentTime = true;
        m_fixedPlayheadWhileScrolling = false;
        break;
    case 3:
        m_followCurrentTime = m_scrollToShowCurrentTime = m_fixedPlayheadWhileScrolling = true;
        break;
    default:
        break;
    }
    // When following is switched off, negative infinity is checked in place of the current time,
    // as a time outside all lines.
    if (m_followCurrentTime)
        markLinesContaining(currentTime(), true);
    else if (m_currentScene)
        m_currentScene->checkContainsTime(-std::numeric_limits<double>::infinity());
}

void ZNTimelineEditorViewController::markLinesContaining(double time, bool scroll)
{
    if (!m_currentScene)
        return;
    // Playback has its own check. The lines it returns are also the ones scrolled to; an empty
    // result leaves the outline where it is.
    const std::vector<ZNFilmedLine*> lines = transportPlaying() ? m_currentScene->checkContainsTimeForPlayback(time)
                                                                : m_currentScene->checkContainsTime(time);
    if (scroll && m_services.scriptEditController && !lines.empty())
        m_services.scriptEditController->scrollScriptOutlineViewToShowItems({lines.begin(), lines.end()});
}

ZNScene* ZNTimelineEditorViewController::findSceneAtTime(double time) const
{
    ZNProject* project = m_services.document ? m_services.document->project() : nullptr;
    if (!project)
        return nullptr;
    // Where scenes overlap, the first in sorted order wins. In a gap the result is null, and the
    // follow methods then keep the current scene.
    for (ZNScene* scene : project->allSortedScenes())
        if (!scene->isDeleted() && scene->containsTime(time) && !scene->isEmptyScene())
            return scene;
    return nullptr;
}

bool ZNTimelineEditorViewController::isMainTimelineViewVisible() const
{
    return m_view && m_view->isVisible() && m_view->width() > 0 && m_view->height() > 0;
}

void ZNTimelineEditorViewController::followSceneAndLines()
{
    if (!isMainTimelineViewVisible())
        return;
    const double t = m_view->currentTime();
    ZNScene* scene = findSceneAtTime(t);
    // Lines are marked in the scene that was current on entry; only afterwards may another scene
    // be selected, through the script editor.
    if (m_followCurrentTime)
        markLinesContaining(t, true);
    if (scene && scene != m_currentScene && m_services.scriptEditController && !playingSelectedLines())
        m_services.scriptEditController->selectScriptNode(scene);
}

void ZNTimelineEditorViewController::followSceneAndLinesWithoutScrolling()
{
    if (!m_view)
        return;
    const double t = m_view->currentTime();
    ZNScene* scene = findSceneAtTime(t);
    // The variant used during playback. Unlike followSceneAndLines it does not require the view to
    // be visible, and with the transport stopped it marks lines without scrolling. While playing,
    // it does scroll the outline to the lines found.
    if (m_followCurrentTime && m_currentScene) {
        if (transportPlaying()) {
            const auto lines = m_currentScene->checkContainsTimeForPlayback(t);
            if (!lines.empty() && m_services.scriptEditController)
                m_services.scriptEditController->scrollScriptOutlineViewToShowItems({lines.begin(), lines.end()});
        } else {
            m_currentScene->checkContainsTime(t);
        }
    }
    if (scene && scene != m_currentScene && m_services.scriptEditController && !playingSelectedLines())
        m_services.scriptEditController->selectScriptNode(scene);
}

// ---- Shift after time, play head, zoom ----------------------------------------------------------------

void ZNTimelineEditorViewController::startShiftingMultipleItemsAfterTime(NNTimelineView& view, double time, QPointF,
                                                                         TimelineNode*)
{
    // The undo group opened here stays open until endShiftingToTime, so that the whole gesture is
    // undone in one step. m_shiftingMode records that a group is waiting to be closed.
    m_shiftingMode = true;
    if (view.undoManager())
        view.undoManager()->beginUndoGrouping();
    removeSelectedWordTimeCodeIndicatorView();
    seekTransport(time);
}

void ZNTimelineEditorViewController::shiftingToTime(NNTimelineView&, double time, QPointF, TimelineNode*)
{
    // During the gesture only the transport is moved; lines are rearranged once, at the end.
    seekTransport(time);
}

void ZNTimelineEditorViewController::endShiftingToTime(NNTimelineView& view, double time, QPointF, TimelineNode*)
{
    if (!m_shiftingMode)
        return; // the group opened at the start is closed once, however the gesture ended
    m_shiftingMode = false;
    // Rearranging and updating the time codes come before the group is closed, so that undo steps
    // they register belong to the same gesture.
    if (m_services.scriptEditController && m_currentScene)
        m_services.scriptEditController->rearrangeLinesOfScene(m_currentScene);
    if (m_currentScene)
        m_currentScene->forceUpdateTimeCode();
    if (view.undoManager())
        view.undoManager()->endUndoGrouping();
    seekTransport(time);
    moveCurrentTimeTo(time, true);
}

bool ZNTimelineEditorViewController::transportPlaying() const
{
    return m_services.transport && m_services.transport->isPlaying();
}

bool ZNTimelineEditorViewController::playingSelectedLines() const
{
    // A line's pre-roll often starts in the scene before: selecting that scene would drop the
    // line being recorded or previewed.
    return m_services.transport && m_services.transport->isPlayingSelectedLines();
}

void ZNTimelineEditorViewController::seekTransport(double time)
{
    if (m_services.transport)
        m_services.transport->seekToTimeInterval(time, this);
}

void ZNTimelineEditorViewController::moveCurrentTimeTo(double t, bool autoScroll)
{
    if (!m_view)
        return;
    // While playing, only a later time is accepted unless looping is on. After 10.0, a report of
    // 9.9 is ignored and 10.1 becomes the new mark; with looping, 9.9 is taken and the mark moves
    // back. An unset isLoopingEnabled counts as no looping.
    if (transportPlaying()) {
        const bool looping = m_services.isLoopingEnabled && m_services.isLoopingEnabled();
        if (!(looping || t > m_beforePlaybackTime))
            return;
        m_view->setCurrentTime(t);
        m_beforePlaybackTime = t;
        if (!m_maskFollowScene)
            followSceneAndLinesWithoutScrolling();
    } else {
        // With the transport stopped, any time is accepted. The view's time must be set before
        // following, because the follow methods read it from the view.
        m_view->setCurrentTime(t);
        if (!m_maskFollowScene)
            followSceneAndLines();
    }
    // Scrolling needs both the caller's wish and a follow mode that allows it.
    m_view->updateCurrentIndicatorFrameWithNotification(false, autoScroll && m_scrollToShowCurrentTime,
                                                        m_fixedPlayheadWhileScrolling);
}

void ZNTimelineEditorViewController::timelineZoomIn(double step)
{
    // The zoom stops at the view's maximum, or at 3600 points per second if it has none: 3590 with
    // a step of 20 gives 3600, not 3610.
    const double max = double(float(m_view->maximumOneSecondInPoints().value_or(3600)));
    m_view->setOneSecondInPoints(std::min(m_view->oneSecondInPoints() + step, max));
}

void ZNTimelineEditorViewController::timelineZoomOut(double step)
{
    // The lower limit is 20 when the view sets none: 30 with a step of 15 gives 20, not 15.
    const double min = double(float(m_view->minimumOneSecondInPoints().value_or(20)));
    m_view->setOneSecondInPoints(std::max(m_view->oneSecondInPoints() - step, min));
}

void ZNTimelineEditorViewController::resetTrackHeights()
{
    for (const auto& track : m_tracks)
        track->setTrackHeight(track->defaultTrackHeight());
    // The heights kept per character are forgotten as well, so that the reload does not find them.
    m_characterHeight.clear();
    m_view->reloadTimelines();
}

void ZNTimelineEditorViewController::reloadCharacterColors()
{
    refreshTimeLineItemViews();
    if (m_view)
        m_view->syncCharacterNameView();
}

void ZNTimelineEditorViewController::characterColourDidChange(ZNCharacter*)
{
    // Whichever character changed, all item views and the name view are refreshed.
    reloadCharacterColors();
}

void ZNTimelineEditorViewController::syncHighPerformancePlaybackUI(bool on)
{
    if (on) {
        if (!m_cover) {
            auto* cover = new QLabel(tr("Playing..."), m_view);
            cover->setAlignment(Qt::AlignCenter);
            // A label paints no background by default, and the timeline would show through the
            // cover.
            cover->setAutoFillBackground(true);
            m_cover = cover;
        }
        // The cover is kept between uses, so it is fitted to the view's present size and raised
        // above its siblings each time it is shown.
        m_cover->setGeometry(m_view->rect());
        m_cover->show();
        m_cover->raise();
    } else if (m_cover) {
        m_cover->hide();
    }
    // Passed on in both cases, so that the script editor enters and leaves this state along with
    // the timeline.
    if (m_services.scriptEditController)
        m_services.scriptEditController->syncHighPerformancePlaybackUI(on);
}

} // namespace zn
