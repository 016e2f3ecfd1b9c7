// Playing, pausing and stopping, locally or with the host over MIDI, and the alerts on the way.

#include "Playback/ZNTimelinePlayController.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/AppPaths.h"
#include "Platform/UserDefaults.h"
#include "Playback/PlaybackLog.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "Playback/ZNTimelinePlayControllerPrivate.h"

#include <QScopedValueRollback>
#include <QWidget>

#include <algorithm>

#include <cmath>
#include <utility>

namespace zn {

using namespace playcontroller;

namespace {

constexpr double kMinPositiveDouble = 2.2250738585072014e-308;

} // namespace

// ---------------------------------------------------------------- play, pause, stop

bool ZNTimelinePlayController::isPlaying() const
{
    return m_clock->videoPlaying();
}

void ZNTimelinePlayController::configureTimeObserver()
{
    m_clock->removeObserver(this);
    m_clock->addObserver(this);
}

void ZNTimelinePlayController::removeTimeObserver()
{
    m_clock->removeObserver(this);
}

void ZNTimelinePlayController::setHolds(bool held)
{
    if (m_env.document) {
        m_env.document->setCanSaveSnapshot(!held);
        m_env.document->setCanSyncNow(!held);
    }
    m_holdsSet = held;
}

void ZNTimelinePlayController::makePlaybackItemCurrent()
{
    if (m_player && m_playerItemForPlayback && m_player->currentItem() != m_playerItemForPlayback &&
        (m_videoLatencyTime != 0.0 || m_audioLatencyTime != 0.0)) {
        qCInfo(lcPlayback) << "*** Replacing current item to the one for playback!";
        m_player->replaceCurrentItem(m_playerItemForPlayback);
    }
}

void ZNTimelinePlayController::play()
{
    if (m_closed)
        return;
    ZNTransportHostLink& link = *m_env.hostLink;
    const bool latency = m_videoLatencyTime != 0.0 || m_audioLatencyTime != 0.0;
    if (m_justComposited && latency && m_player && m_playerItemForPlayback) {
        m_prevCurrentTime = m_player->currentTime();
        qCInfo(lcPlayback) << "Replacing current item to the one for playback!";
        m_player->replaceCurrentItem(m_playerItemForPlayback);
        return;
    }
    // A hint gone with its window holds no play.
    if (m_highPerformanceHintShown && !highPerformanceHintUp()) {
        m_highPerformanceHintShown = false;
        m_playAfterHint = false;
    }
    if (!m_highPerformanceHintAnswered && shouldShowHighPerformancePlaybackAlert()) {
        m_playAfterHint = true;
        if (!m_highPerformanceHintShown)
            showHighPerformancePlaybackAlert();
        return;
    }
    if (isPlaying() && !link.shouldStartWithSync())
        return;
    if (link.shouldSendMessageToExternalApplication() && !m_playTriggeredByMIDI) {
        internalSendMIDIPlayMessageToTriggerPlayback();
        return;
    }
    m_midiTimeoutCall.cancel();
    // The snapshot and cloud holds are set once playback really starts (internalStartPlaybackFrom):
    // a start that never comes must not leave them set.
    m_clock->setTriggeredByMIDI(m_playTriggeredByMIDI);
    // An actor speaks on the count-in: a take's beeps sound whether or not the picture is shown.
    if (m_recordingSession || m_localRecordFilePreviewing)
        m_videoWindowManager->loadCountdownIfRequired();
    m_videoWindowManager->play();
    internalPreparePlayback();

    const bool mediaPlay = m_player && m_player->currentItem() && m_playerReady && !usingLiveFeed();
    if (mediaPlay) {
        makePlaybackItemCurrent();
        double t = m_player->currentTime();
        if (std::isnan(t)) {
            if (m_playTriggeredByMIDI) {
                t = m_prevCurrentTime;
                qCInfo(lcPlayback, "***** NaN currentTime, triggered by MIDI, starts from %f instead.", t);
            } else {
                t = currentTime() - m_startTimeOffset;
                qCInfo(lcPlayback, "***** NaN currentTime, starts from %f instead.", t);
            }
        }
        if (m_recordingSession || m_localRecordFilePreviewing)
            m_muteForRecordingReserved = boolDefault(QStringLiteral("mute_sound_when_recording"), false);
        const float rate = m_clock->TimelineRate();
        if (link.shouldStartWithSync()) {
            startSynchronised(rate);
        } else if (m_env.document && m_env.document->isLoopingEnabled()) {
            const double loopStart = configureLoop();
            const double target = std::max(0.0, loopStart - standaloneLoopPrerollTime() - m_startTimeOffset);
            m_player->seekToTime(notBefore(target, m_timeScale), zeroTolerance(), zeroTolerance(),
                                 [this, alive = m_alive](bool) {
                                     // Not after a Stop that came first: the picture would play on.
                                     if (*alive && m_player && isPlaying())
                                         m_player->setRate(m_clock->TimelineRate());
                                 });
        } else {
            m_player->setRate(rate);
        }
        m_timeline->setPlaying(true);
        internalStartPlaybackFrom(t);
    } else if (m_player && m_player->currentItem() && !usingLiveFeed()) {
        // The item is not ready: nothing starts, and nothing was held.
    } else {
        m_clock->setPlayer(nullptr);
        internalStartPlaybackFrom(currentTime() - m_startTimeOffset);
    }
    if (link.shouldSendMessageToExternalApplication())
        link.sendDidPlayResponse();
    resetSongPosition();
}

void ZNTimelinePlayController::startSynchronised(float rate)
{
    ZNTransportHostLink& link = *m_env.hostLink;
    m_player->setAutomaticallyWaitsToMinimizeStalling(false);
    if (m_env.document && m_env.document->isLoopingEnabled())
        configureLoop();
    double s = link.startTimeForSync();
    if (link.isUsingMIDI())
        s -= m_startTimeOffset;
    const std::int32_t scale = m_player->currentItem() ? m_player->currentItem()->duration().timescale : 0;
    const MediaTime start = scale > 0 ? MediaTime::fromSeconds(s, scale) : MediaTime();
    if (m_player->rate() != 0.0f)
        m_player->pause();
    m_player->prerollAtRate(rate, [this, alive = m_alive, rate, start](bool finished) {
        if (!*alive || !m_player)
            return;
        ZNTransportHostLink& host = *m_env.hostLink;
        qCInfo(lcPlayback) << "=====> Playback Start with sync...";
        if (!finished) {
            qCWarning(lcPlayback) << "Preroll media failed with error=" << m_player->error().message;
            if (!m_forcePlaybackWhenPrerollFailed)
                return;
        }
        std::int64_t at = host.hostTimeWhenSyncInfoArrived();
        // The film's output writes ahead: a start nearer than that (a loaded machine prerolled
        // past it) is cut to keep its time. A take's keeps its first sample instead, the count-in's
        // first beep whole, and the take follows where the film is heard (soundHostTimeOfTime).
        if (host.syncStartIsOwn())
            at = std::max(at, HostClock::nowNanoseconds() + kOwnStartLeadNs);
        m_player->setRateAtHostTime(rate, start, at);
        host.setShouldStartWithSync(false);
    });
}

void ZNTimelinePlayController::internalPreparePlayback()
{
    configureTimeObserver();
    m_shouldSyncWithTimelineView = true;
    m_timeline->setBeforePlaybackTime(m_timeline->mainTimelineCurrentTime());
    m_timeline->setCurrentPlaySessionPlayheadPosition();
}

void ZNTimelinePlayController::internalStartPlaybackFrom(double time)
{
    setHolds(true);
    m_timeline->setPlaying(true);
    m_videoWindowManager->configureOverlayControllerObserver();
    if (m_env.document && m_env.document->localRecordingMode())
        reserveLocalRecordingStopTime();
    else
        internalReserveStopTimeOfTimeUpdateController();
    m_clock->startUpdateFromTime(time);
    QVariantMap info = playerUserInfo();
    post(kZNTimelinePlayerDidStartPlaybackNotification, documentSender(), info);
    syncHighPerformanceModeUI();
}

void ZNTimelinePlayController::internalReserveStopTimeOfTimeUpdateController()
{
    double stopTime = timelineEndTime();
    const bool oneLine = m_oneLinePlayModeOn && m_selectedLineForOneLinePlayeMode;
    // A loop's end sends the play back to its start: the play goes on until Stop, not to the end
    // of the lines it loops over.
    if (oneLine && m_loopMarkOutTimeObserver == 0)
        stopTime = m_lastLineForSelectedLinePlayMode ? m_lastLineForSelectedLinePlayMode->end().value_or(0.0) : 0.0;
    m_clock->setOneLinePlayMode(oneLine);
    if (m_player && m_player->currentItem() && m_stopTimeObserver == 0) {
        const std::int32_t scale = std::max(1, m_player->currentItem()->duration().timescale);
        m_stopTimeObserver =
            m_player->addBoundaryTimeObserver({MediaTime::fromSeconds(stopTime - m_startTimeOffset, scale)},
                                              m_timeObservingQueue.get(), [this, alive = m_alive] {
                                                  mainQueue().post([this, alive] {
                                                      if (*alive)
                                                          stopByVideoOverlayTimeUpdateController();
                                                  });
                                              });
    }
    m_clock->setAutoStopTime(stopTime - m_startTimeOffset);
}

void ZNTimelinePlayController::reserveLocalRecordingStopTime()
{
    double stopTime = timelineEndTime();
    if (m_localRecordFilePreviewing) {
        stopTime = m_previewStopTime;
    } else if (m_lastLineForSelectedLinePlayMode) {
        const double postroll = doubleDefault(QStringLiteral("zn_local_rec_postroll"), 3000.0) / 1000.0;
        stopTime = std::min(timelineEndTime(), m_lastLineForSelectedLinePlayMode->end().value_or(0.0) + postroll);
        m_clock->setOneLinePlayMode(true);
    } else {
        m_clock->setOneLinePlayMode(false);
    }
    m_clock->setAutoStopTime(stopTime - m_startTimeOffset);
}

void ZNTimelinePlayController::removeStopTimeObserver()
{
    if (m_stopTimeObserver != 0 && m_player)
        m_player->removeTimeObserver(m_stopTimeObserver);
    m_stopTimeObserver = 0;
}

void ZNTimelinePlayController::stopByVideoOverlayTimeUpdateController()
{
    m_env.hostLink->setStopInvokedByZarnel(true);
    removeStopTimeObserver();
    const QScopedValueRollback<std::optional<double>> reached(m_reachedStopTime,
                                                              m_clock->autoStopTime() + m_startTimeOffset);
    stop();
}

void ZNTimelinePlayController::pause()
{
    m_playAfterHint = false;
    if (!isPlaying())
        return;
    ZNTransportHostLink& link = *m_env.hostLink;
    if (link.isUsingMIDI() && link.shouldWaitQuarterFrameCompleteAndPlay())
        return;
    // The stop's seeks (to where the play stopped, then back to the line) still belong to the play
    // of the selection: the timeline must not select the scene they pass through.
    const QScopedValueRollback<bool> ending(m_endingSelectedLinesPlay, isPlayingSelectedLines());
    removeLoop();
    m_shouldSyncWithTimelineView = false;
    link.setShouldStartWithSync(false);
    removeStopTimeObserver();
    m_videoWindowManager->pause();
    if (usingLiveFeed() && !(m_player && m_player->currentItem())) {
        removeTimeObserver();
        if (m_player)
            m_player->pause();
        const double c = m_clock->stopUpdate();
        doSeekToTimeInterval(startOfFrameShownAt(c + m_startTimeOffset), nullptr);
    } else {
        if (m_player)
            m_player->cancelPendingPrerolls();
        removeTimeObserver();
        if (m_player)
            m_player->pause();
        const double c = m_clock->stopUpdate();
        double p = (m_player ? m_player->currentTime() : std::numeric_limits<double>::quiet_NaN()) + m_startTimeOffset;
        if (std::isnan(p))
            p = c + m_startTimeOffset;
        if (std::isnan(p)) {
            qCWarning(lcPlayback) << "Stop time is NaN. Try to use last valid time instead...";
            p = m_clock->lastValidTime() + m_startTimeOffset;
        }
        if (m_player && m_playerItemForEditing && m_player->currentItem() != m_playerItemForEditing)
            m_player->replaceCurrentItem(m_playerItemForEditing);
        // The transport rests on the frame the player stopped in, not between two: the picture, the
        // timecodes, the play head and the next frame step then all start from that one frame. The
        // player is sought to it even where it stands: the picture drawn at the stop was the one of
        // the clock's last tick, and the decoder may not have reached the frame of the stop yet.
        const double rest = startOfFrameShownAt(p);
        doSeekToTimeIntervalInPlayer(rest, true);
        doSeekToTimeInterval(rest, m_player.get());
    }
    enterPauseState();
    if (link.shouldSendMessageToExternalApplication())
        link.sendDidPauseResponse();
}

void ZNTimelinePlayController::enterPauseState()
{
    m_videoWindowManager->pause();
    m_timeline->setBeforePlaybackTime(kMinPositiveDouble);
    m_timeline->setPlaying(false);
    endRecordingSession();
    m_selectedLineForOneLinePlayeMode = nullptr;
    m_lastLineForSelectedLinePlayMode = nullptr;
    m_selectedSpokenLines.clear();
    doSeekToTimeInterval(currentTime(), this);
    m_timeline->moveCurrentTimeTo(currentTime(), true);
    post(kZNTimelinePlayerDidPauseNotification, this,
         m_player && m_player->currentItem() && !usingLiveFeed() ? playerUserInfo() : QVariantMap());
    // Where the play was meant to end: the player's clock that called the stop may run a little
    // off the schedule the play started on, which a take being recorded keeps to.
    QVariantMap stopped;
    if (m_reachedStopTime)
        stopped.insert(QString::fromLatin1(kZNTimelinePlayerStopTimeKey), *m_reachedStopTime);
    post(kZNTimelinePlayerDidStopPlaybackNotification, documentSender(), stopped);
    m_videoWindowManager->resetAllMIDITriggeredStreamers();
    syncHighPerformanceModeUI();
    if (m_env.hostLink->stopInvokedByZarnel())
        m_env.hostLink->sendStopMessage();
    m_recordingSession = false;
    m_linesDoneByTake = false;
    m_recordingDidStart = false;
    m_localRecordFilePreviewing = false;
    if (m_shouldSeekToStartTimeAfterStop) {
        doSeekToTimeInterval(m_timeAfterStop, this);
        m_shouldSeekToStartTimeAfterStop = false;
    }
    setHolds(false);
}

void ZNTimelinePlayController::endRecordingSession()
{
    if (m_recordingSession) {
        qCInfo(lcPlayback) << "**** Recording session pausing...";
        m_videoWindowManager->hideRecordingIndicator();
    }
    if (m_recordingSession && !m_linesDoneByTake) {
        if (m_selectedLineForOneLinePlayeMode) {
            qCInfo(lcPlayback) << "**** Done" << m_selectedLineForOneLinePlayeMode->scriptText();
            m_selectedLineForOneLinePlayeMode->setIsDone(true);
        }
        for (ZNSpokenLine* line : m_selectedSpokenLines) {
            qCInfo(lcPlayback) << "**** Done" << line->scriptText();
            if (ZNFilmedLine* filmed = line->filmedLine()) {
                filmed->setIsDone(true);
                filmed->donePropertyDidChange();
            }
        }
    }
    // A preview mutes the picture whatever the setting (the minor tick), so its end always gives the
    // sound back: the actor's next take would otherwise run without the guide.
    if (m_localRecordFilePreviewing ||
        (m_recordingSession && boolDefault(QStringLiteral("mute_sound_when_recording"), false)))
        syncPlayerAudioStatus(); // the media audio as the settings have it
}

void ZNTimelinePlayController::stop()
{
    pause();
    m_oneLinePlayModeOn = false;
    m_timeline->setPlaying(false);
    m_playTriggeredByMIDI = false;
    m_env.hostLink->setStopInvokedByZarnel(false);
    removeStopTimeObserver();
}

void ZNTimelinePlayController::videoOverlayTimeUpdateControllerDidPerformMinorUpdateWithPlayerTime(MediaTime time)
{
    m_cachedCurrentTimeInterval = time.seconds() + m_startTimeOffset;
    const double t = m_cachedCurrentTimeInterval;
    doSeekTimecodeToTimeInterval(t);
    const bool highPerformance = m_env.document && m_env.document->isHighPerformanceModeEnabled();
    if (!highPerformance && m_shouldSyncWithTimelineView && isPlaying() && !m_timeline->isSelecting())
        m_timeline->moveCurrentTimeTo(t, true);
    if (m_recordingSession && m_clock->oneLinePlayMode() && !m_recordingDidStart && t >= m_recordingStartTime) {
        m_videoWindowManager->showRecordingIndicator(false);
        m_recordingDidStart = true;
        if (m_muteForRecordingReserved) {
            m_muteForRecordingReserved = false;
            muteForRecording();
        }
    }
    if (m_localRecordFilePreviewing)
        muteForRecording();
}

// ---------------------------------------------------------------- line-wise play and host

void ZNTimelinePlayController::muteForRecording()
{
    if (m_player)
        m_player->setMuted(true);
    m_env.liveFeed->turnOffAudio();
}

void ZNTimelinePlayController::seekTimeToTimeIntervalByMIDI(double time)
{
    if (m_env.document && m_env.document->hasProject())
        m_env.hostLink->setCurrentProjectStartOffsetTime(m_env.document->masterStartOffsetTime());
    doSeekToTimeInterval(time, this);
}

double ZNTimelinePlayController::clampedMediaTarget(double projectTime) const
{
    const double duration = m_player && m_player->currentItem() ? m_player->currentItem()->durationSeconds() : 0.0;
    if (m_startTimeOffset + duration < projectTime)
        return duration;
    return std::max(0.0, projectTime - m_startTimeOffset);
}

void ZNTimelinePlayController::seekTimeToTimeIntervalByMIDIForPlay(double time)
{
    if (!m_player || !m_player->currentItem()) {
        doSeekToTimeInterval(time, this);
        play();
        return;
    }
    makePlaybackItemCurrent();
    if (!isReady(m_player->currentItem())) {
        m_prevCurrentTime = time;
        m_shouldSeekWhenReady = true;
        return;
    }
    const double n = m_player->currentTime();
    if (std::isnan(n))
        return;
    const double m = clampedMediaTarget(time);
    const double quarter = frameDuration() / 4.0;
    if (n > m - quarter && n < m + quarter) {
        play();
        return;
    }
    showVideoLoadingIndicator();
    m_player->seekToTime(MediaTime::fromSeconds(m, m_timeScale), zeroTolerance(), zeroTolerance(),
                         [this, alive = m_alive](bool finished) {
                             if (!*alive || !finished)
                                 return;
                             hideVideoLoadingIndicator();
                             play();
                         });
}

bool ZNTimelinePlayController::shouldSendMIDIMessages() const
{
    return m_env.hostLink->shouldSendMessageToExternalApplication();
}

void ZNTimelinePlayController::internalSendMIDIPlayMessageToTriggerPlayback()
{
    m_midiTimeoutCall.schedule(10.0, [this] { showPlayMIDIMessageTimeoutError(); });
    if (currentTime() > m_startTimeOffset) {
        qCInfo(lcPlayback) << "Send Continue Command";
        m_env.hostLink->sendContinueMessage();
    } else {
        qCInfo(lcPlayback) << "Send Play Command";
        m_env.hostLink->sendPlayMessage();
    }
}

void ZNTimelinePlayController::showPlayMIDIMessageTimeoutError()
{
    if (m_env.hostLink->isUsingReWire()) {
        qCWarning(lcPlayback) << "Play Message hasn't arrived from ReWire Device?";
        return;
    }
    if (m_env.document)
        m_env.document->showAlertMessage(
            tr("MIDI Timeout"),
            tr("MIDI host application doen't seem to respond. Please check if the MIDI beat clock is turned on in the "
               "host application. If you don't have MIDI host application, please turn off the Chase External "
               "Timecode (MIDI connection) button."));
}

bool ZNTimelinePlayController::highPerformanceHintUp() const
{
    return m_highPerformanceHintShown &&
           (!m_highPerformanceHintWindow ||
            (*m_highPerformanceHintWindow && (*m_highPerformanceHintWindow)->isVisible()));
}

bool ZNTimelinePlayController::shouldShowHighPerformancePlaybackAlert() const
{
    // A take being recorded or previewed is never held back by a question: the actor is waiting.
    if (m_recordingSession || m_localRecordFilePreviewing)
        return false;
    if (!m_videoWindowManager->hasCurrentVideoWindowController())
        return false;
    // A window not shown (closed, or loaded for its count-in) has no picture to play faster, and a
    // sheet on it would hold the play where no one sees it.
    if (m_videoWindowManager->currentVideoWindowIsWindowController() && !m_videoWindowManager->isVideoWindowVisible())
        return false;
    if (m_videoWindowManager->currentVideoWindowIsWindowController() &&
        m_videoWindowManager->currentVideoWindowHasAttachedSheet())
        return false;
    return boolDefault(QStringLiteral("showHighPerformancePlaybackAlert"), true);
}

void ZNTimelinePlayController::showHighPerformancePlaybackAlert()
{
    AlertRequest request;
    request.style = AlertRequest::Style::Informational;
    request.title = tr("High performance playback");
    request.message = tr("Press Ctrl+2 to enter high performance mode for better playback performance.");
    request.buttons = {tr("OK")};
    request.showsSuppressionButton = true;
    request.suppressionInitiallyChecked = true;
    QWidget* window = m_videoWindowManager->currentVideoWindowIsWindowController()
                          ? m_videoWindowManager->currentVideoWindow()
                          : (m_env.document ? m_env.document->sheetWindow() : nullptr);
    m_highPerformanceHintShown = true;
    m_highPerformanceHintWindow = window ? std::optional<QPointer<QWidget>>(window) : std::nullopt;
    AlertService::instance().ask(request, window, [this, alive = m_alive](const AlertResponse& response) {
        if (!*alive)
            return;
        // Gone with its window (the picture closed) before an answer: neither a choice nor a go-ahead.
        const bool dismissed = !highPerformanceHintUp();
        m_highPerformanceHintShown = false;
        if (dismissed) {
            m_playAfterHint = false;
            return;
        }
        if (response.suppressed)
            UserDefaults::standard().setBool(QStringLiteral("showHighPerformancePlaybackAlert"), false);
        // The play it held back goes ahead, unless the user stopped it meanwhile: asking again
        // would never let an unticked box play.
        if (!std::exchange(m_playAfterHint, false))
            return;
        m_highPerformanceHintAnswered = true;
        play();
        m_highPerformanceHintAnswered = false;
    });
}

void ZNTimelinePlayController::syncHighPerformanceModeUI()
{
    const bool highPerformance = m_env.document && m_env.document->isHighPerformanceModeEnabled();
    m_timeline->syncHighPerformancePlaybackUI(highPerformance && isPlaying());
}

std::vector<ZNFilmedLine*> ZNTimelinePlayController::currentlySelectedFilmedLines() const
{
    return m_scriptEditController ? m_scriptEditController->currentlySelectedFilmedLines()
                                  : std::vector<ZNFilmedLine*>{};
}

void ZNTimelinePlayController::showVideoOutputConfigurationSheet()
{
    m_videoWindowManager->showVideoOutputConfigurationSheetOn(m_env.document ? m_env.document->sheetWindow() : nullptr);
}

void ZNTimelinePlayController::syncInitialOverlayControllerSelectionStatus()
{
    m_videoWindowManager->selectFilmLines(currentlySelectedFilmedLines());
}

} // namespace zn
