// Opening the document's media, as it is or composed to the project's length, into a new player,
// and letting go of it.

#include "Playback/ZNTimelinePlayController.h"

#include "Playback/OTAudioOutputSelector.h"
#include "Playback/PlaybackLog.h"
#include "Playback/ZNPlaybackNotifications.h"

namespace zn {

// Opens whatever m_assetURL names, or a blank asset when there is no URL. Nothing is playable on
// return: openAssetWithComposition installs the item, and playerItemStatusChanged finishes the
// open once the player reports it ready.
void ZNTimelinePlayController::openAsset()
{
    if (m_closed)
        return;
    // The player's item is replaced and the clock let go of: a play ends here, through the stop
    // that tells the take, the loop, the holds and the DAW, not by standing still unseen.
    if (isPlaying())
        stop();
    post(kZNWillOpenMediaFileNotification, documentSender());
    if (!m_assetURL)
        m_assetHasVideoTrack = false;
    m_retrying = false;
    // The position is kept for playerItemStatusChanged, which seeks back to it when the editing
    // item is ready; m_shouldSeekWhenReady is what selects that branch there.
    m_prevCurrentTime = currentTime();
    m_shouldSeekWhenReady = true;
    // Without a project there is no length or offset to compose against, so the open ends here
    // with a zero offset and is put off through reopenAfter.
    if (!m_env.document || !m_env.document->hasProject()) {
        setStartTimeOffset(0.0);
        reopenAfter(0.2);
        return;
    }
    if (m_assetURL) {
        const QString path = m_assetURL->toLocalFile();
        // A file already held is not inspected again, so a reopen that only changes the audio
        // track reuses m_asset and its time scale.
        if (!m_asset || m_asset->path != path) {
            Expected<ZNSourceAsset> opened = m_env.assetOpener(path, true);
            if (!opened) {
                qCWarning(lcPlayback) << "Failed to open asset from" << path
                                      << ", try without precise timeing option..." << opened.error().message;
                // The second attempt passes false for the flag that was true before. If it fails
                // too, m_asset is emptied, which leads to the blank asset below and makes the next
                // call try the file again.
                opened = m_env.assetOpener(path, false);
            }
            if (opened) {
                m_asset = std::move(*opened);
                m_timeScale = m_asset->duration.isValid() ? m_asset->duration.timescale : 1000;
            } else {
                qCWarning(lcPlayback) << "Failed to open asset from" << path << "even lesser options"
                                      << opened.error().message;
                m_asset.reset();
            }
        }
    } else {
        m_asset.reset();
        m_timeScale = 1000;
    }
    openAssetWithComposition(true);
}

// Builds one composition of a video and an audio track, each moved by its own shift in seconds.
// The document and m_assetCompositionManager must exist, since both are dereferenced without a
// test here. Returns null when an asset is open but neither a video source nor an audio source,
// blank included, can be had.
std::shared_ptr<PlaybackComposition>
ZNTimelinePlayController::compositedAssetWithAudioTrackIndex(qint64 audioTrackIndex, double videoTimeShift,
                                                             double audioTimeShift)
{
    auto composition = std::make_shared<PlaybackComposition>();
    CompositionTrack* video = &composition->addTrack(MediaType::Video);
    CompositionTrack* audio = &composition->addTrack(MediaType::Audio);
    ZNAssetCompositionManager& builder = *m_assetCompositionManager;
    if (m_asset) {
        std::optional<CompositionSource> videoSource;
        std::optional<CompositionSource> audioSource;
        if (builder.shouldIncludeVideoTrack())
            if (MediaAssetTrackPtr track = ZNAssetCompositionManager::trackOf(*m_asset, MediaType::Video, 0))
                videoSource = ZNSourceAsset::sourceOf(*track);
        m_assetHasVideoTrack = videoSource.has_value();
        if (builder.shouldIncludeAudioTrack())
            if (MediaAssetTrackPtr track =
                    ZNAssetCompositionManager::trackOf(*m_asset, MediaType::Audio, audioTrackIndex))
                audioSource = ZNSourceAsset::sourceOf(*track);
        // A blank source stands in when audio is not wanted or the index finds no track, so a
        // silent film can still be composed.
        if (!audioSource)
            audioSource = builder.blankAudioTrack();
        if (!videoSource && !audioSource)
            return nullptr;
        // Taking the start offset from the project's end turns it into media time, and the margin
        // is added on top. With an end of 3700 s, an offset of 3600 s and a margin of 3600 s, the
        // composition is asked to last at least 3700 s.
        const ZNTransportDocument& document = *m_env.document;
        const double minDuration =
            document.projectEnd() - document.masterStartOffsetTime() + m_projectEndMarginInSeconds;
        // The media's time 0 is its first picture, wherever in the file that lies.
        const double picture = m_asset->pictureStart();
        // Both shifts lose the same picture start, so sound and picture keep their relation. With
        // the first picture at 0.5 s and a video shift of -0.1 s, the video is moved by -0.6 s. A
        // failure is only logged, and the composition is still returned.
        if (!builder.compositeWithSourceVideoTrack(videoSource, audioSource, video, audio, videoTimeShift - picture,
                                                   audioTimeShift - picture, minDuration))
            qCWarning(lcPlayback, "Failed to composit! %d", int(m_asset->isComposable()));
    } else {
        m_assetHasVideoTrack = false;
        const double minDuration = m_env.document->projectEnd() - m_startTimeOffset + m_projectEndMarginInSeconds;
        builder.compositeEmptyTrack(video, minDuration);
        builder.compositeEmptyTrack(audio, minDuration);
    }
    return composition;
}

namespace {

// The whole file as it is: its first video and first audio track, each where it plays against
// the first picture.
std::shared_ptr<PlaybackComposition> uncomposed(const ZNSourceAsset& asset)
{
    auto composition = std::make_shared<PlaybackComposition>();
    for (MediaType type : {MediaType::Video, MediaType::Audio}) {
        // A file lacking one of the two types gets no track for it, so the composition may hold
        // one track or none.
        const auto tracks = asset.tracksWithMediaType(type);
        if (tracks.empty())
            continue;
        const CompositionSource source = ZNSourceAsset::sourceOf(*tracks.front());
        CompositionTrack& track = composition->addTrack(type);
        if (!ZNSourceAsset::insertOnPictureClock(track, source, asset.pictureStart(), nullptr))
            qCWarning(lcPlayback) << "Track" << source.trackID << "of" << asset.path << "has no time range";
    }
    return composition;
}

} // namespace

// Builds an editing and a playback item and installs the editing one. It is called with true by
// openAsset, and with false by playerItemStatusChanged when an item failed and the file is to be
// tried as it is.
void ZNTimelinePlayController::openAssetWithComposition(bool compositionAllowed)
{
    m_playerReady = false;
    // A composition needs an open asset that allows it, a local media file, a document and the
    // composition manager; these tests also meet the preconditions of
    // compositedAssetWithAudioTrackIndex.
    const bool composed = compositionAllowed && m_asset && m_asset->isComposable() && m_env.document &&
                          !m_env.document->usingRemoteMediaFile() && m_assetCompositionManager;
    removeTimeObserver();
    m_videoWindowManager->removePlayerObserver();

    std::shared_ptr<PlaybackComposition> editing;
    std::shared_ptr<PlaybackComposition> playback;
    if (composed) {
        std::optional<double> order = m_env.document->currentWaveformOrder();
        const qint64 videoTracks = qint64(m_asset->tracksWithMediaType(MediaType::Video).size());
        // The waveform order counts the video tracks first, so they are taken off to get the audio
        // track's index: order 2 in a file with one video track gives audio index 1, and a missing
        // order counts as 0 and gives -1.
        const qint64 index = qint64(order.value_or(0.0)) - videoTracks;
        editing = compositedAssetWithAudioTrackIndex(index, 0.0, 0.0);
        // Only the playback version is moved earlier by the latencies: a video latency of 0.08 s
        // gives a shift of -0.08 s. The editing version stays unshifted.
        playback = compositedAssetWithAudioTrackIndex(index, -m_videoLatencyTime, -m_audioLatencyTime);
    } else if (m_asset) {
        editing = playback = uncomposed(*m_asset);
    } else if (m_assetCompositionManager) {
        auto blank = m_assetCompositionManager->compositedEmptyAssetWithDuration(desiredDurationForProject());
        if (blank) {
            // Records that the current media is a generated blank and how long it is; unloadAsset
            // clears both.
            m_emptyAssetGenerate = true;
            m_emptyAssetDurationInSeconds = blank->duration().seconds();
        }
        editing = playback = blank;
    }
    if (!editing) {
        m_videoWindowManager->setPlayer(nullptr);
        return;
    }
    // Two separate items are made even where editing and playback share one composition, because
    // playerItemStatusChanged tells them apart by comparing pointers.
    m_playerItemForEditing = std::make_shared<PlayerItem>(editing);
    if (!playback) {
        qCWarning(lcPlayback) << "No compositied asset for playback!";
        return;
    }
    m_playerItemForPlayback = std::make_shared<PlayerItem>(playback);
    m_justComposited = true;

    // Both items and m_justComposited must be set before this call: a new player whose item is
    // already settled runs playerItemStatusChanged from inside it.
    installPlayer(m_playerItemForEditing);
    if (editing->isPlayable())
        post(kZNTimelinePlayerDidChangePlayerNotification, this, playerUserInfo());
    else
        qCWarning(lcPlayback) << "Can't play!";
    syncTimeLineFollowMode();
    configureTimeCode();
    syncPlayerAudioStatus();
    if (m_player) {
        post(kZNTimelinePlayerDidChangePlayerNotification, this, playerUserInfo());
        m_videoWindowManager->configForReopenWindow();
        m_videoWindowManager->configureOverlayControllerObserver();
        // The clock's updates are stopped before it is handed the player.
        m_clock->stopUpdate();
        m_clock->setPlayer(m_player.get());
    } else {
        post(kZNTimelinePlayerDidChangePlayerNotification, this);
    }
}

// An existing player is kept and only its item is swapped, so its status handler and output device
// stay in place. Without a factory, or when the factory yields none, m_player stays null and the
// caller announces the change without player details.
void ZNTimelinePlayController::installPlayer(PlayerItemPtr editingItem)
{
    if (m_player) {
        if (m_player->currentItem() != editingItem)
            m_player->replaceCurrentItem(std::move(editingItem));
        return;
    }
    if (!m_env.selectedOutputDeviceUID)
        m_env.selectedOutputDeviceUID = [] { return OTAudioOutputSelector::currentlySelectedDeviceUID(); };
    const PlayerFactory factory = m_env.playerFactory ? m_env.playerFactory : part(kZNPlayerFactory);
    if (!factory)
        return;
    m_player = factory(std::move(editingItem));
    if (!m_player)
        return;
    // The handler captures this, so unloadCurrentPlayer clears it before letting go of the player.
    m_player->setCurrentItemStatusHandler([this] { playerItemStatusChanged(); });
    applyOutputDevice(m_env.selectedOutputDeviceUID ? m_env.selectedOutputDeviceUID() : std::nullopt);
    // A player made with an item that is already settled reports it now.
    if (m_player->currentItem() && m_player->currentItem()->status() != PlayerItemStatus::Unknown)
        playerItemStatusChanged();
}

void ZNTimelinePlayController::applyOutputDevice(const std::optional<QByteArray>& uid)
{
    // An empty id is treated like a missing one, which selects the system's default output.
    if (m_player)
        m_player->setAudioOutputDeviceUniqueID(uid && !uid->isEmpty() ? uid : std::nullopt);
}

// Handles three situations in order: an open waiting for its editing item, a fresh playback item
// waiting to start, and an item becoming ready with neither pending. After an open,
// m_justComposited is still set, so the first time the playback item is ready it starts playing
// from m_prevCurrentTime.
void ZNTimelinePlayController::playerItemStatusChanged()
{
    if (!m_player)
        return;
    const PlayerItemPtr item = m_player->currentItem();
    const PlayerItemStatus status = item ? item->status() : PlayerItemStatus::Unknown;
    if (m_shouldSeekWhenReady) {
        if (status == PlayerItemStatus::ReadyToPlay && item == m_playerItemForEditing) {
            m_shouldSeekWhenReady = false;
            m_playerReady = true;
            doSeekToTimeIntervalInPlayer(m_prevCurrentTime);
            m_videoWindowManager->setPlayer(m_player.get());
            post(kZNDidOpenMediaFileNotification, documentSender());
        } else if (status == PlayerItemStatus::Failed) {
            qCWarning(lcPlayback) << item->error().message << (m_assetURL ? m_assetURL->toString() : QString());
            // One retry per open: openAsset clears m_retrying, the first failure sets it and
            // reopens without composition, and a second failure is only logged. The early return
            // leaves further reports to the new item.
            if (m_retrying) {
                qCWarning(lcPlayback) << "Can't play the asset.";
            } else {
                qCWarning(lcPlayback) << "Can't play the asset. Retry without composition...";
                m_retrying = true;
                openAssetWithComposition(false);
                return;
            }
        }
    } else if (m_justComposited) {
        if (item == m_playerItemForPlayback && status == PlayerItemStatus::ReadyToPlay) {
            m_justComposited = false;
            playFromTime(m_prevCurrentTime);
        }
    } else if (status == PlayerItemStatus::ReadyToPlay) {
        m_shouldSeekWhenReady = false;
        m_playerReady = true;
        m_videoWindowManager->setPlayer(m_player.get());
        post(kZNDidOpenMediaFileNotification, documentSender());
    }
    if (status == PlayerItemStatus::Failed)
        qCWarning(lcPlayback) << "==AVPlayerItem Status Error==" << item->error().message;
    emit canConfigureLoopChanged();
}

void ZNTimelinePlayController::openAssetWithURLIfRequired(const std::optional<QUrl>& url)
{
    if (m_env.document && m_env.document->isBrowsingVersions())
        return;
    if (!url) {
        // No media in use any more (removed, or its import undone): the blank asset, not the
        // last file, is what opens.
        unloadAsset();
        setAssetURL(std::nullopt);
        openAsset();
        return;
    }
    // The order decides which audio track is composed, so the same file with another order must be
    // reopened: going from order 1 to 2 with an unchanged URL still passes the test below.
    const qint64 order = m_env.document ? qint64(m_env.document->currentWaveformOrder().value_or(0.0)) : 0;
    if (url != m_assetURL || order != m_previousAudioTrackIndex) {
        m_previousAudioTrackIndex = order;
        unloadAsset();
        setAssetURL(url);
        openAsset();
    }
}

// Detaches the media but keeps the player, m_assetURL and m_asset, so that the next open can reuse
// them. Taking the item away leaves the player without one, which playerItemStatusChanged reads as
// status Unknown.
void ZNTimelinePlayController::unloadAsset()
{
    m_emptyAssetGenerate = false;
    m_emptyAssetDurationInSeconds = 0.0;
    m_videoWindowManager->removeOverlayControllerObserver();
    m_videoWindowManager->configForReopenWindow();
    if (m_player)
        m_player->replaceCurrentItem(nullptr);
    m_playerItemForPlayback.reset();
}

// Drops the player itself; the next installPlayer makes a new one. Observers, loop and status
// handler are removed while the player still exists, and the reset comes last.
void ZNTimelinePlayController::unloadCurrentPlayer()
{
    removeTimeObserver();
    if (m_player && m_player->currentItem()) {
        m_player->pause();
        removeTimeObserver();
    }
    // The clock may be shared and following another player, so it is released only if it holds
    // this one.
    if (m_clock->player() == m_player.get())
        m_clock->setPlayer(nullptr);
    if (m_player) {
        removeStopTimeObserver();
        removeLoop();
        m_player->setCurrentItemStatusHandler(nullptr);
    }
    m_player.reset();
}

} // namespace zn
