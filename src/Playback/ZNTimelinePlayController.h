#pragma once

#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "Platform/MainQueue.h"
#include "Platform/Media/Player.h"
#include "Platform/NotificationCenter.h"
#include "Playback/ZNAssetCompositionManager.h"
#include "Playback/ZNPlaybackServices.h"
#include "Playback/ZNVideoOverlayTimeUpdateController.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <limits>
#include <memory>
#include <optional>

namespace zn {

class SerialQueue;
class ZNTimeCode;

// The transport of one project document: it opens the project's media into a player, plays,
// pauses, stops and seeks it, follows the playback clock, and handles line-wise play, recording
// passes and starts requested by an external host. Times are seconds; project time is media
// time plus startTimeOffset(). Main thread.
class ZNTimelinePlayController : public QObject,
                                 public ZNDocumentExtension,
                                 public ZNMainWindowTransport,
                                 public ZNVideoOverlayTimeUpdateControllerObserver {
    Q_OBJECT
public:
    struct Environment {
        ZNTransportDocument* document = nullptr; // none: not connected to a document
        ZNVideoOverlayTimeUpdateController* clock = nullptr; // the shared clock when none
        PlayerFactory playerFactory;
        ZNSourceAssetOpener assetOpener; // MediaAsset's inspection when none
        std::function<std::unique_ptr<ZNVideoWindowManaging>()> videoWindowManagerFactory;
        ZNTransportHostLink* hostLink = nullptr;
        ZNLiveFeedInputs* liveFeed = nullptr;
        // The chosen audio output's id; none for the system's default output.
        std::function<std::optional<QByteArray>()> selectedOutputDeviceUID;
    };

    explicit ZNTimelinePlayController(Environment environment, QObject* parent = nullptr);
    ~ZNTimelinePlayController() override;

    // --- set-up, media, items
    void awakeFromNib();
    void setup();
    void openAsset();
    void openAssetWithComposition(bool compositionAllowed);
    void openAssetWithURLIfRequired(const std::optional<QUrl>& url);
    void unloadAsset();
    void unloadCurrentPlayer();
    void close();
    std::shared_ptr<PlaybackComposition>
    compositedAssetWithAudioTrackIndex(qint64 audioTrackIndex, double videoTimeShift, double audioTimeShift);

    void setTimelineEditorViewController(ZNTimelineEditing* timeline);
    ZNTimelineEditing* timelineEditorViewController() const { return m_timeline; }
    void setScriptEditController(ZNScriptSelection* controller) { m_scriptEditController = controller; }
    ZNVideoWindowManaging* videoWindowManager() const { return m_videoWindowManager.get(); }
    ZNAssetCompositionManager* assetCompositionManager() const { return m_assetCompositionManager.get(); }
    ZNVideoOverlayTimeUpdateController& clock() const { return *m_clock; }

    const std::optional<QUrl>& assetURL() const { return m_assetURL; }
    void setAssetURL(const std::optional<QUrl>& url) { m_assetURL = url; }
    const std::optional<ZNSourceAsset>& asset() const { return m_asset; }
    Player* player() const { return m_player.get(); }
    const PlayerItemPtr& playerItemForEditing() const { return m_playerItemForEditing; }
    const PlayerItemPtr& playerItemForPlayback() const { return m_playerItemForPlayback; }
    ZNTimeCode* timeCodeObject() const { return m_timeCode.get(); }
    std::int32_t timeScale() const { return m_timeScale; }
    bool playerReady() const { return m_playerReady; }
    bool justComposited() const { return m_justComposited; }
    bool retrying() const { return m_retrying; }
    bool emptyAssetGenerate() const { return m_emptyAssetGenerate; }
    double emptyAssetDurationInSeconds() const { return m_emptyAssetDurationInSeconds; }
    bool assetHasVideoTrack() const { return m_assetHasVideoTrack; }
    int timelineHeadFollowMode() const { return m_timelineHeadFollowMode; }
    double projectEndMarginInSeconds() const { return m_projectEndMarginInSeconds; }

    void setVideoLatencyTime(double seconds);
    void setAudioLatencyTime(double seconds);
    double videoLatencyTime() const { return m_videoLatencyTime; }
    double audioLatencyTime() const { return m_audioLatencyTime; }
    void setStartTimeOffset(double seconds);
    double startTimeOffset() const { return m_startTimeOffset; }

    double currentTime() const override;
    // The host time (HostClock ns) at which the player's clock reaches the project time the
    // overlays show (the picture's latency counted): while playing, or once its start at a host
    // time is set; none without a player.
    std::optional<std::int64_t> hostTimeOfTime(double projectTime) const;
    // Sound rendered with the film's, on its clock (see Player::setMixIn); false when the film's
    // sound has no output of its own (no player, a live feed).
    bool mixIntoFilmSound(std::shared_ptr<AudioMixIn> mixIn);
    // How often the film's sound left its play's schedule (see Player::soundBreaks); a player made
    // afresh counts from none, which differs from the count of the one before it.
    std::uint64_t filmSoundBreaks() const;
    // The host time (HostClock ns) at which the film's sound of the project time is heard, the
    // picture's latency left out: while playing, or once its start at a host time is set.
    std::optional<std::int64_t> soundHostTimeOfTime(double projectTime) const;
    // How far ahead of now the application's own start is set at the latest: more than the film's
    // output writes ahead.
    static constexpr std::int64_t kOwnStartLeadNs = 300'000'000;
    MediaTime currentCMTime() const;
    void setCurrentTimeWithoutSeek(double time) { m_cachedCurrentTimeInterval = time; }
    double startTime() const { return m_startTimeOffset; }
    double timelineEndTime() const;
    double actualTimelineEndTime() const;
    double endTime() const;
    double desiredDurationForProject() const;
    bool needsToRegenerateEmptyAsset() const;
    double currentMediaAssetFPS() const;
    double prevFrameTime() const override;
    double nextFrameTime() const override;
    bool canPlay() const { return true; }
    QString timeCode() const override;
    void configureTimeCode();
    void updateTimeCode();
    void syncTimeLineFollowMode();
    void syncPlayerAudioStatus();
    void updateTimelineDefaults();
    void restoreTimelineScale();

    // --- play, pause, stop
    void play() override;
    void pause();
    void stop() override;
    bool isPlaying() const override;
    // A play held back by the high-performance hint, to start when the hint is answered; a stop
    // or pause before then withdraws it.
    bool isPlayPending() const override { return highPerformanceHintUp() && m_playAfterHint; }
    bool isPlayingSelectedLines() const override
    {
        return m_endingSelectedLinesPlay || (isPlaying() && m_oneLinePlayModeOn && m_selectedLineForOneLinePlayeMode);
    }
    void configureTimeObserver();
    void removeTimeObserver();
    void videoOverlayTimeUpdateControllerDidPerformMinorUpdateWithPlayerTime(MediaTime time) override;
    void stopByVideoOverlayTimeUpdateController() override;
    bool shouldSyncWithTimelineView() const { return m_shouldSyncWithTimelineView; }
    bool hasStopTimeObserver() const { return m_stopTimeObserver != 0; }

    // --- line-wise play, recording, host
    bool isOneLinePlayModeOn() const { return m_oneLinePlayModeOn; }
    void setOneLinePlayModeOn(bool on) { m_oneLinePlayModeOn = on; }
    ZNSpokenLine* selectedLineForOneLinePlayeMode() const { return m_selectedLineForOneLinePlayeMode; }
    void setSelectedLineForOneLinePlayeMode(ZNSpokenLine* line) { m_selectedLineForOneLinePlayeMode = line; }
    ZNSpokenLine* lastLineForSelectedLinePlayMode() const { return m_lastLineForSelectedLinePlayMode; }
    void setLastLineForSelectedLinePlayMode(ZNSpokenLine* line) { m_lastLineForSelectedLinePlayMode = line; }
    const std::vector<ZNSpokenLine*>& selectedSpokenLinesForSelectedLinePlaybackMode() const
    {
        return m_selectedSpokenLines;
    }
    void setSelectedSpokenLinesForSelectedLinePlaybackMode(std::vector<ZNSpokenLine*> lines)
    {
        m_selectedSpokenLines = std::move(lines);
    }
    bool recordingSession() const { return m_recordingSession; }
    void setRecordingSession(bool on) { m_recordingSession = on; }
    // The session's take marks the lines it was written for done; its end leaves them as they are.
    bool linesDoneByTake() const { return m_linesDoneByTake; }
    void setLinesDoneByTake(bool on) { m_linesDoneByTake = on; }
    bool recordingDidStart() const { return m_recordingDidStart; }
    double recordingStartTime() const { return m_recordingStartTime; }
    void setRecordingStartTime(double time) { m_recordingStartTime = time; }
    bool muteForRecordingReserved() const { return m_muteForRecordingReserved; }
    bool localRecordFilePreviewing() const { return m_localRecordFilePreviewing; }
    void setLocalRecordFilePreviewing(bool on) { m_localRecordFilePreviewing = on; }
    bool shouldSeekToStartTimeAfterStop() const { return m_shouldSeekToStartTimeAfterStop; }
    void setShouldSeekToStartTimeAfterStop(bool on) { m_shouldSeekToStartTimeAfterStop = on; }
    double timeAfterStop() const { return m_timeAfterStop; }
    void setTimeAfterStop(double time) { m_timeAfterStop = time; }
    // Where a take's preview stops in local recording mode (project time): the take's end.
    double previewStopTime() const { return m_previewStopTime; }
    void setPreviewStopTime(double time) { m_previewStopTime = time; }
    bool playTriggeredByMIDI() const { return m_playTriggeredByMIDI; }
    void setPlayTriggeredByMIDI(bool on) { m_playTriggeredByMIDI = on; }
    double reservedSongPosition() const { return m_reservedSongPosition; }
    void setReservedSongPosition(double time) { m_reservedSongPosition = time; }

    void muteForRecording();
    void seekTimeToTimeIntervalByMIDI(double time);
    void seekTimeToTimeIntervalByMIDIForPlay(double time);
    double desiredPrerollTimeFromMIDI() const { return 0.0; }
    void resetSongPosition() { m_reservedSongPosition = std::numeric_limits<double>::quiet_NaN(); }
    bool shouldSendMIDIMessages() const;
    void internalSendMIDIPlayMessageToTriggerPlayback();
    void showPlayMIDIMessageTimeoutError();
    bool shouldShowHighPerformancePlaybackAlert() const;
    // The hint is up: a hint whose window went (the picture closed) went with it, unanswered.
    bool highPerformanceHintUp() const;
    void showHighPerformancePlaybackAlert();
    void syncHighPerformanceModeUI();
    std::vector<ZNFilmedLine*> currentlySelectedFilmedLines() const;

    void loadVideoWindowIfRequired() { m_videoWindowManager->loadVideoWindowIfRequired(); }
    void unloadVideoWindowIfShould() { m_videoWindowManager->unloadVideoWindowIfShould(); }
    void showVideoWindow() { m_videoWindowManager->showVideoWindow(); }
    void toggleVideoWindow() { m_videoWindowManager->toggleVideoWindow(); }
    void forceToReloadVideoWindow() { m_videoWindowManager->forceToReloadVideoWindow(); }
    bool isVideoWindowShown() const { return m_videoWindowManager->isVideoWindowVisible(); }
    void toggleVideoWindowResizing(bool on) { m_videoWindowManager->toggleVideoWindowResizing(on); }
    void setOverlayDisplayHidden(bool hidden) { m_videoWindowManager->setOverlayDisplayHidden(hidden); }
    bool overlayDisplayHidden() const { return m_videoWindowManager->overlayDisplayHidden(); }
    void showRecordingIndicator(bool on) { m_videoWindowManager->showRecordingIndicator(on); }
    void hideRecordingIndicator() { m_videoWindowManager->hideRecordingIndicator(); }
    void resetAllMIDITriggeredStreamers() { m_videoWindowManager->resetAllMIDITriggeredStreamers(); }
    void handleMIDIStreamerTriggerWithTargetTime(double t)
    {
        m_videoWindowManager->handleMIDIStreamerTriggerWithTargetTime(t);
    }
    void showVideoOutputConfigurationSheet();
    void syncInitialOverlayControllerSelectionStatus();
    void removeOverlayControllerObserver() { m_videoWindowManager->removeOverlayControllerObserver(); }
    void configureOverlayControllerObserver() { m_videoWindowManager->configureOverlayControllerObserver(); }
    void removeVideoWindowControllerPlayer() { m_videoWindowManager->configForReopenWindow(); }
    void configureVideoWindowPlayer() { m_videoWindowManager->configForReopenWindow(); }

    // --- seek and loop
    void playFromTime(double mediaTime);
    void seekToTimeInterval(double time, const void* sender) override { doSeekToTimeInterval(time, sender); }
    void doSeekToTimeInterval(double time, const void* sender);
    // Where the player stands within 1/16 of a frame of the time, nothing is sought, unless the
    // picture is owed (it stopped there by itself and may not have decoded its frame yet).
    void doSeekToTimeIntervalInPlayer(double time, bool pictureOwed = false);
    void doSeekTimecodeToTimeInterval(double time);
    void seekToBegin();
    void seekToEnd();
    double configureLoop();
    void configureLoopFrom(double start, double duration);
    void removeLoop();
    bool canConfigureLoop() const;
    double standaloneLoopPrerollTime() const;
    void showVideoLoadingIndicator();
    void hideVideoLoadingIndicator() { m_videoWindowManager->hideVideoLoadingIndicator(); }
    bool hasLoop() const { return m_loopMarkOutTimeObserver != 0; }

    SerialQueue* timeObservingQueue() const { return m_timeObservingQueue.get(); }

signals:
    void canConfigureLoopChanged();

private:
    void playerItemStatusChanged();
    void reopenAfter(double seconds);
    void internalPreparePlayback();
    void internalStartPlaybackFrom(double time);
    void internalReserveStopTimeOfTimeUpdateController();
    void reserveLocalRecordingStopTime();
    void enterPauseState();
    void endRecordingSession();
    void removeStopTimeObserver();
    void makePlaybackItemCurrent();
    void startSynchronised(float rate);
    double clampedMediaTarget(double projectTime) const;
    double startOfFrameShownAt(double projectTime) const;
    double startOfFrameNamedBy(double projectTime) const;
    double frameDuration() const;
    bool usingLiveFeed() const;
    void setHolds(bool held);
    void installPlayer(PlayerItemPtr editingItem);
    void applyOutputDevice(const std::optional<QByteArray>& uid);
    const void* documentSender() const;
    void post(const char* name, const void* sender, const QVariantMap& userInfo = {});
    QVariantMap playerUserInfo() const;

    Environment m_env;
    ZNVideoOverlayTimeUpdateController* m_clock = nullptr;
    ZNTransportHostLink m_nullLink;
    ZNLiveFeedInputs m_nullLiveFeed;
    ZNTimelineEditing m_nullTimeline;
    ZNTimelineEditing* m_timeline = &m_nullTimeline;
    ZNScriptSelection* m_scriptEditController = nullptr;
    std::unique_ptr<ZNVideoWindowManaging> m_videoWindowManager;
    std::unique_ptr<ZNAssetCompositionManager> m_assetCompositionManager;
    std::optional<QUrl> m_assetURL;
    std::optional<ZNSourceAsset> m_asset;
    std::unique_ptr<Player> m_player;
    PlayerItemPtr m_playerItemForEditing;
    PlayerItemPtr m_playerItemForPlayback;
    std::unique_ptr<ZNTimeCode> m_timeCode;
    std::int32_t m_timeScale = 1000;
    double m_startTimeOffset = 0.0;
    double m_cachedCurrentTimeInterval = 0.0;
    double m_prevCurrentTime = 0.0;
    bool m_shouldSeekWhenReady = false;
    bool m_playerReady = false;
    bool m_justComposited = false;
    bool m_retrying = false;
    qint64 m_previousAudioTrackIndex = -1;
    bool m_emptyAssetGenerate = false;
    double m_emptyAssetDurationInSeconds = 0.0;
    bool m_assetHasVideoTrack = false;
    double m_videoLatencyTime = 0.0;
    double m_audioLatencyTime = 0.0;
    double m_projectEndMarginInSeconds = 3600.0;
    int m_timelineHeadFollowMode = 0;
    std::vector<ScopedObserver> m_notificationObservers;
    std::unique_ptr<SerialQueue> m_timeObservingQueue;
    DelayedCall m_openAssetCall;
    DelayedCall m_midiTimeoutCall;

    PlayerObserverToken m_stopTimeObserver = 0;
    PlayerObserverToken m_loopMarkOutTimeObserver = 0;
    bool m_shouldSyncWithTimelineView = false;
    bool m_forcePlaybackWhenPrerollFailed = false;
    bool m_holdsSet = false;

    bool m_oneLinePlayModeOn = false;
    ZNSpokenLine* m_selectedLineForOneLinePlayeMode = nullptr;
    ZNSpokenLine* m_lastLineForSelectedLinePlayMode = nullptr;
    std::vector<ZNSpokenLine*> m_selectedSpokenLines;
    bool m_recordingSession = false;
    bool m_linesDoneByTake = false;
    bool m_recordingDidStart = false;
    double m_recordingStartTime = 0.0;
    bool m_muteForRecordingReserved = false;
    bool m_localRecordFilePreviewing = false;
    bool m_shouldSeekToStartTimeAfterStop = false;
    double m_timeAfterStop = 0.0;
    double m_previewStopTime = 0.0;
    bool m_endingSelectedLinesPlay = false; // the stop of a selection's play is seeking
    std::optional<double> m_reachedStopTime; // the play stops at the end it was given (project seconds)
    bool m_playTriggeredByMIDI = false;
    double m_reservedSongPosition = std::numeric_limits<double>::quiet_NaN();
    bool m_closed = false;
    bool m_highPerformanceHintAnswered = false; // the play after the hint skips it
    bool m_highPerformanceHintShown = false; // one hint at a time
    // The window the hint is a sheet on; none: it stands on its own.
    std::optional<QPointer<QWidget>> m_highPerformanceHintWindow;
    bool m_playAfterHint = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // completions and queued work check it
};

} // namespace zn
