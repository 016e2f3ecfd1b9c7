// Seeking the player and the timecode, playing from a time, and the loop.

#include "Playback/ZNTimelinePlayController.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Utilities/ZNURLHelper.h"
#include "Models/ZNFilmedLine.h"
#include "Playback/PlaybackLog.h"
#include "Playback/ZNTimelinePlayControllerPrivate.h"

#include <cmath>

namespace zn {

using namespace playcontroller;

// ---------------------------------------------------------------- seek and loop

void ZNTimelinePlayController::playFromTime(double mediaTime)
{
    qCInfo(lcPlayback, "play from %f", mediaTime);
    // A play already running goes on from where it is: the request is dropped, not queued.
    if (isPlaying())
        return;
    showVideoLoadingIndicator();
    if (m_player && m_player->currentItem() && !usingLiveFeed()) {
        // play() waits for the seek to complete, since it reads its start from the player's
        // current time; called earlier it could start from the old position. A seek that did not
        // finish starts nothing but still takes the indicator down.
        m_player->seekToTime(MediaTime::fromSeconds(mediaTime, m_timeScale), zeroTolerance(), zeroTolerance(),
                             [this, alive = m_alive](bool finished) {
                                 if (!*alive)
                                     return;
                                 if (finished && m_player) {
                                     // The player counts from the start of the media, the timeline
                                     // in project time: with an offset of 3600 s, media time 12
                                     // shows as 3612.
                                     m_timeline->setCurrentTime(m_player->currentTime() + m_startTimeOffset);
                                     play();
                                 }
                                 hideVideoLoadingIndicator();
                             });
    } else {
        setCurrentTimeWithoutSeek(mediaTime);
        play();
    }
}

// The sender marks who already stands at the time and need not be moved: the player or the
// timeline passes itself and is skipped. A null sender also leaves the player alone, while the
// timeline, timecode and overlays still follow.
void ZNTimelinePlayController::doSeekToTimeInterval(double asked, const void* sender)
{
    const double time = startOfFrameNamedBy(asked);
    const void* playerSender = m_player.get();
    if (sender && sender != playerSender)
        doSeekToTimeIntervalInPlayer(time);
    if (sender != static_cast<const void*>(m_timeline))
        m_timeline->moveCurrentTimeTo(time, false);
    doSeekTimecodeToTimeInterval(time);
    m_cachedCurrentTimeInterval = time;
    // Null is tested by itself: with no overlay controller, a null sender would compare equal to
    // it and the overlays would stay behind.
    if (!isPlaying() && (sender == nullptr || sender != m_videoWindowManager->overlayController())) {
        // The overlays are laid out for the frame the picture shows, as they are while playing.
        const double frame = startOfFrameShownAt(time);
        if (MainQueue::isMainThread())
            m_videoWindowManager->seekToTime(frame);
        else
            mainQueue().post([this, alive = m_alive, frame] {
                if (*alive)
                    m_videoWindowManager->seekToTime(frame);
            });
    }
    resetSongPosition();
    mainQueue().nextTurn([this, alive = m_alive] {
        if (*alive)
            m_timeline->displayMarkers();
    });
}

// Times are project times. With pictureOwed the seek is made even where the player already stands,
// so that the frame is drawn again.
void ZNTimelinePlayController::doSeekToTimeIntervalInPlayer(double time, bool pictureOwed)
{
    // With no player yet the wish is kept for when one is ready; the timecode can move at once.
    if (!m_player) {
        m_prevCurrentTime = time;
        m_shouldSeekWhenReady = true;
        doSeekTimecodeToTimeInterval(time);
        return;
    }
    const PlayerItemPtr item = m_player->currentItem();
    if (!isReady(item)) {
        m_prevCurrentTime = time;
        m_shouldSeekWhenReady = true;
        return;
    }
    // The player goes to the start of the frame the time lies in, the one the timecodes name: its
    // picture is then that frame's whatever the decoder's rounding.
    const double m = clampedMediaTarget(startOfFrameShownAt(time));
    // Close enough counts as there: at 25 frames a second the margin is 0.0025 s either way. A NaN
    // current time fails both comparisons, so the seek goes ahead.
    const double sixteenth = frameDuration() / 16.0;
    const double now = m_player->currentTime();
    if (!pictureOwed && now > m - sixteenth && now < m + sixteenth)
        return;
    showVideoLoadingIndicator();
    // Rounded up, not down: frame 1 at 24 frames a second starts at 0.04167 s, which on a
    // timescale of 1000 becomes 42; 41 would still lie in frame 0.
    const MediaTime target = notBefore(m, m_timeScale);
    m_player->seekToTime(target, zeroTolerance(), zeroTolerance(), [this, alive = m_alive](bool finished) {
        if (!*alive || !finished)
            return;
        hideVideoLoadingIndicator();
        m_videoWindowManager->draw();
    });
    // The editing and playback items are kept at the same place, so that swapping one for the
    // other does not jump. Where both are one item it is not sought twice.
    const PlayerItemPtr other = item == m_playerItemForEditing ? m_playerItemForPlayback : m_playerItemForEditing;
    if (other && other != item && isReady(other))
        other->seekToTime(target);
}

void ZNTimelinePlayController::doSeekTimecodeToTimeInterval(double time)
{
    m_timeCode->updateFromTime(startOfFrameShownAt(time));
}

void ZNTimelinePlayController::seekToBegin()
{
    const double projectStart = m_env.document && m_env.document->hasProject() ? m_env.document->projectStart() : 0.0;
    seekToTimeInterval(std::min(m_startTimeOffset, projectStart), this);
}

void ZNTimelinePlayController::seekToEnd()
{
    seekToTimeInterval(timelineEndTime(), this);
}

// Returns the loop's start in project time, from which play() works out its first seek. Without
// filmed lines at both ends of the selection it sets no loop and returns the media's start.
double ZNTimelinePlayController::configureLoop()
{
    if (!m_scriptEditController)
        return m_startTimeOffset;
    const ZNScriptSelection::Selection selection = m_scriptEditController->selectedScriptNodeStartTime();
    auto* first = dynamic_cast<ZNFilmedLine*>(selection.first);
    auto* last = dynamic_cast<ZNFilmedLine*>(selection.last);
    if (!first || !last)
        return m_startTimeOffset;
    // The length is measured from the snapped start, so that adding the two gives the snapped end
    // again.
    const double start = startOfFrameNamedBy(selection.start);
    configureLoopFrom(start, startOfFrameNamedBy(last->end()) - start);
    return start;
}

void ZNTimelinePlayController::configureLoopFrom(double start, double duration)
{
    removeLoop();
    if (!canConfigureLoop()) {
        qCWarning(lcPlayback) << "Can't configure loop";
        return;
    }
    const double offset =
        m_env.document && m_env.document->hasProject() ? m_env.document->masterStartOffsetTime() : 0.0;
    // The play goes back to the frame the line's start names and leaves the one its end names.
    const double from = startOfFrameNamedBy(start);
    // Both ends are held inside the media: with an offset of 3600 s and a 12 s item, a line from
    // 3610 to 3615 loops from 10 to 12.
    const double a = std::max(from - offset, 0.0);
    const double b =
        std::min(m_player->currentItem()->durationSeconds(), startOfFrameNamedBy(start + duration) - offset);
    if (a >= b) {
        qCWarning(lcPlayback, "Loop can't setup because start time = %f is later than the end = %f", a, b);
        return;
    }
    const std::int32_t scale = std::max(1, m_player->currentItem()->duration().timescale);
    // The seek back is handed to the main thread, where the player takes its calls.
    m_loopMarkOutTimeObserver = m_player->addBoundaryTimeObserver(
        {notBefore(b, scale)}, m_timeObservingQueue.get(), [this, alive = m_alive, a, scale] {
            mainQueue().post([this, alive, a, scale] {
                if (*alive && m_player)
                    m_player->seekToTime(notBefore(a, scale), zeroTolerance(), zeroTolerance(), nullptr);
            });
        });
}

void ZNTimelinePlayController::removeLoop()
{
    if (m_loopMarkOutTimeObserver != 0 && m_player)
        m_player->removeTimeObserver(m_loopMarkOutTimeObserver);
    // Zero stands for no loop; the stop time of a one-line play is chosen by it.
    m_loopMarkOutTimeObserver = 0;
}

bool ZNTimelinePlayController::canConfigureLoop() const
{
    return m_player && isReady(m_player->currentItem());
}

double ZNTimelinePlayController::standaloneLoopPrerollTime() const
{
    if (m_env.document && m_env.document->shouldHandleMIDICommand())
        return 0.0;
    // The setting is in milliseconds: 3000 starts the play 3 s ahead of the loop. Only the first
    // pass has this lead, as the jump back goes to the loop's start itself.
    if (boolDefault(QStringLiteral("zn_standalone_preroll_enabled"), false))
        return doubleDefault(QStringLiteral("zn_standalone_preroll_time"), 3000.0) / 1000.0;
    return 0.0;
}

void ZNTimelinePlayController::showVideoLoadingIndicator()
{
    if (m_assetURL && ZNURLHelper::isURLRemoteFileURL(*m_assetURL))
        m_videoWindowManager->showVideoLoadingIndicator();
}

} // namespace zn
