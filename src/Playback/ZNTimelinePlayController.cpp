#include "Playback/ZNTimelinePlayController.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/Utilities/ZNURLHelper.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/Media/FFmpegPlayer.h"
#include "Platform/Media/SerialQueue.h"
#include "Platform/UserDefaults.h"
#include "Playback/OTAudioOutputSelector.h"
#include "Playback/PlaybackLog.h"
#include "Playback/ZNPlaybackNotifications.h"

#include <cmath>

namespace zn {

namespace {

constexpr double kMinPositiveDouble = 2.2250738585072014e-308;
const char* const kDocumentDidLoad = "kZNDocumentDidLoadNotification";

bool boolDefault(const QString& key, bool fallback)
{
    const QVariant value = UserDefaults::standard().objectForKey(key);
    return value.isValid() ? value.toBool() : fallback;
}

double doubleDefault(const QString& key, double fallback)
{
    const QVariant value = UserDefaults::standard().objectForKey(key);
    bool ok = false;
    const double number = value.toDouble(&ok);
    return value.isValid() && ok ? number : fallback;
}

bool isReady(const PlayerItemPtr& item)
{
    return item && item->status() == PlayerItemStatus::ReadyToPlay;
}

MediaTime zeroTolerance()
{
    return MediaTime::zero();
}

} // namespace

ZNTimelinePlayController::ZNTimelinePlayController(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_timeCode(std::make_unique<ZNTimeCode>())
{
    m_clock = m_env.clock ? m_env.clock : &ZNVideoOverlayTimeUpdateController::sharedController();
    if (!m_env.hostLink)
        m_env.hostLink = &m_nullLink;
    if (!m_env.liveFeed)
        m_env.liveFeed = &m_nullLiveFeed;
    if (!m_env.assetOpener)
        m_env.assetOpener = defaultSourceAssetOpener();
    if (!m_env.selectedOutputDeviceUID)
        m_env.selectedOutputDeviceUID = [] { return OTAudioOutputSelector::currentlySelectedDeviceUID(); };
    if (!m_env.playerFactory)
        m_env.playerFactory = [](PlayerItemPtr item) { return std::make_unique<FFmpegPlayer>(std::move(item)); };
}

ZNTimelinePlayController::~ZNTimelinePlayController()
{
    *m_alive = false;
    if (m_videoWindowManager)
        m_videoWindowManager->removeOverlayControllerObserver();
    removeTimeObserver();
    if (m_player) {
        removeStopTimeObserver();
        removeLoop();
        m_player->pause();
        m_player->setCurrentItemStatusHandler(nullptr);
    }
    if (m_clock->player() == m_player.get())
        m_clock->setPlayer(nullptr);
    m_notificationObservers.clear();
    m_timeObservingQueue.reset(); // runs what is queued; those hand-overs find the flag cleared
}

const void* ZNTimelinePlayController::documentSender() const
{
    return m_env.document ? m_env.document->notificationSender() : nullptr;
}

void ZNTimelinePlayController::post(const char* name, const void* sender, const QVariantMap& userInfo)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), sender, userInfo);
}

QVariantMap ZNTimelinePlayController::playerUserInfo() const
{
    QVariantMap info;
    if (m_player)
        info.insert(QStringLiteral("player"), QVariant::fromValue(static_cast<void*>(m_player.get())));
    return info;
}

bool ZNTimelinePlayController::usingLiveFeed() const
{
    return m_env.document && m_env.document->isUsingLiveFeed();
}

// ---------------------------------------------------------------- set-up

void ZNTimelinePlayController::awakeFromNib()
{
    UserDefaults::standard().registerDefaults({
        {QStringLiteral("video_latency_coreanimation"), 0},
        {QStringLiteral("video_latency_opengl"), 0},
        {QStringLiteral("video_latency_ext_video_device"), 0},
        {QStringLiteral("buffering_ext_video_device"), 100},
    });
    setup();
}

void ZNTimelinePlayController::setup()
{
    m_videoWindowManager = m_env.videoWindowManagerFactory ? m_env.videoWindowManagerFactory() : nullptr;
    if (!m_videoWindowManager)
        m_videoWindowManager = std::make_unique<ZNVideoWindowManaging>();

    UserDefaults& defaults = UserDefaults::standard();
    double latency = 0.0;
    switch (m_videoWindowManager->drawingMethod()) {
    case 1:
        latency = defaults.doubleForKey(QStringLiteral("video_latency_opengl")) / 1000.0;
        break;
    case 2:
        latency = (defaults.doubleForKey(QStringLiteral("video_latency_ext_video_device")) +
                   defaults.doubleForKey(QStringLiteral("buffering_ext_video_device"))) /
                  1000.0;
        break;
    default:
        latency = defaults.doubleForKey(QStringLiteral("video_latency_coreanimation")) / 1000.0;
        break;
    }
    setVideoLatencyTime(latency);

    ZNTransportDocument* document = m_env.document;
    m_cachedCurrentTimeInterval = document && document->hasProject() ? document->masterStartOffsetTime() : 0.0;

    NotificationCenter& center = NotificationCenter::defaultCenter();
    auto observe = [&](const char* name, const void* sender, NotificationCenter::Handler handler) {
        m_notificationObservers.emplace_back(center.addObserver(QString::fromLatin1(name), sender, std::move(handler)));
    };
    if (document) {
        m_assetCompositionManager = std::make_unique<ZNAssetCompositionManager>(document, m_env.liveFeed);
        const void* doc = document->notificationSender();
        observe(kZNTimeCodeOptionDidChangeNotification, nullptr, [this](const Notification& n) {
            if (m_env.document &&
                n.userInfo.value(QStringLiteral("project")).toString() == m_env.document->projectURI())
                configureTimeCode();
        });
        observe(kZNMediaFileStartTimeOffsetDidChangeNotification, doc, [this](const Notification& n) {
            const double newOffset = n.userInfo.value(QStringLiteral("start_time_offset")).toDouble();
            const double oldOffset = m_startTimeOffset;
            const double time = currentTime();
            setStartTimeOffset(newOffset);
            m_cachedCurrentTimeInterval = newOffset - oldOffset + time;
            m_timeCode->updateFromTime(m_cachedCurrentTimeInterval);
            doSeekToTimeInterval(m_cachedCurrentTimeInterval, this);
        });
        observe(kZNScriptSelectionChangedNotification, doc, [this](const Notification& n) {
            const QVariant selection = n.userInfo.value(QStringLiteral("selection"));
            if (selection.canConvert<ObjectList>() && selection.metaType() == QMetaType::fromType<ObjectList>()) {
                std::vector<ZNFilmedLine*> lines;
                for (ManagedObject* object : selection.value<ObjectList>())
                    if (auto* line = dynamic_cast<ZNFilmedLine*>(object))
                        lines.push_back(line);
                m_videoWindowManager->selectFilmLines(lines);
            } else if (auto* scene = dynamic_cast<ZNScene*>(selection.value<ManagedObject*>())) {
                m_videoWindowManager->selectFilmLines(scene->sortedFilmedLine());
            }
        });
        observe(kZNSceneEndTimeDidChangeNotification, nullptr, [this](const Notification&) { reopenAfter(0.1); });
        observe(kZNVideoShouldPauseNotification, nullptr, [this](const Notification&) {
            if (isPlaying())
                pause();
        });
        observe(kZNDefaultLanguageDidChangeNotification, doc, [this](const Notification&) {
            if (isPlaying())
                pause();
            reopenAfter(0.1);
        });
        observe(kZNReloadMediaNotification, doc, [this](const Notification&) {
            if (isPlaying())
                pause();
            m_timeline->forceReloadTimelines();
        });
        observe(kZNHighPerformanceModeDidChangeNotification, doc,
                [this](const Notification&) { syncHighPerformanceModeUI(); });
    }
    observe(kZNProjectTimelineFollowModeDidChangeNotification, nullptr,
            [this](const Notification&) { syncTimeLineFollowMode(); });
    observe(kDocumentDidLoad, documentSender(), [this](const Notification& n) {
        if (n.sender == documentSender())
            syncTimeLineFollowMode();
    });
    observe(kPlayerItemDidPlayToEndTimeNotification.toLatin1().constData(), nullptr, [this](const Notification& n) {
        if (m_player && m_player->currentItem() && n.sender == m_player->currentItem().get())
            stop();
        else
            qCInfo(lcPlayback) << "Not current item?";
    });
    observe(OTAudidoOutputSelectorSelectedOutputDeviceDidChangeNotification, nullptr, [this](const Notification& n) {
        const QString uid = n.userInfo.value(QStringLiteral("UID")).toString();
        // No device and an empty one both mean the system's default output.
        const std::optional<QByteArray> id = uid.isEmpty() ? std::nullopt : std::optional(uid.toUtf8());
        applyOutputDevice(id);
        qCInfo(lcPlayback) << "Output changed to" << (id ? uid : QStringLiteral("(default)"));
    });
    connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString&) {
        m_forcePlaybackWhenPrerollFailed =
            UserDefaults::standard().boolForKey(QStringLiteral("zn_midi_force_playback_enabled"));
        syncPlayerAudioStatus();
    });

    if (document && document->hasProject())
        openAsset();

    m_timeObservingQueue = std::make_unique<SerialQueue>(QStringLiteral("com.zarnel.timeobserving"));
    m_forcePlaybackWhenPrerollFailed = defaults.boolForKey(QStringLiteral("zn_midi_force_playback_enabled"));
    m_projectEndMarginInSeconds = doubleDefault(QStringLiteral("zn_prj_end_margin_sec"), 3600.0);
}

void ZNTimelinePlayController::reopenAfter(double seconds)
{
    m_openAssetCall.schedule(seconds, [this] { openAsset(); });
}

void ZNTimelinePlayController::setVideoLatencyTime(double seconds)
{
    if (seconds == m_videoLatencyTime) // NaN never equals, so it always counts as a change
        return;
    m_videoLatencyTime = seconds;
    reopenAfter(0.05);
}

void ZNTimelinePlayController::setAudioLatencyTime(double seconds)
{
    if (seconds == m_audioLatencyTime)
        return;
    m_audioLatencyTime = seconds;
    reopenAfter(0.05);
}

void ZNTimelinePlayController::setStartTimeOffset(double seconds)
{
    m_startTimeOffset = seconds;
    if (m_videoWindowManager)
        m_videoWindowManager->setStartTimeOffset(seconds);
}

void ZNTimelinePlayController::setTimelineEditorViewController(ZNTimelineEditing* timeline)
{
    m_timeline = timeline ? timeline : &m_nullTimeline;
    m_timeline->setEndMargin(m_projectEndMarginInSeconds);
    m_timeline->reloadTimelines();
}

void ZNTimelinePlayController::openAsset()
{
    if (m_closed)
        return;
    post(kZNWillOpenMediaFileNotification, documentSender());
    if (!m_assetURL)
        m_assetHasVideoTrack = false;
    m_retrying = false;
    m_prevCurrentTime = currentTime();
    m_shouldSeekWhenReady = true;
    if (!m_env.document || !m_env.document->hasProject()) {
        setStartTimeOffset(0.0);
        reopenAfter(0.2);
        return;
    }
    if (m_assetURL) {
        const QString path = m_assetURL->toLocalFile();
        if (!m_asset || m_asset->path != path) {
            Expected<ZNSourceAsset> opened = m_env.assetOpener(path, true);
            if (!opened) {
                qCWarning(lcPlayback) << "Failed to open asset from" << path
                                      << ", try without precise timeing option..." << opened.error().message;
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
        if (!audioSource)
            audioSource = builder.blankAudioTrack();
        if (!videoSource && !audioSource)
            return nullptr;
        const ZNTransportDocument& document = *m_env.document;
        const double minDuration =
            document.projectEnd() - document.masterStartOffsetTime() + m_projectEndMarginInSeconds;
        if (!builder.compositeWithSourceVideoTrack(videoSource, audioSource, video, audio, videoTimeShift,
                                                   audioTimeShift, minDuration))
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

// The whole file as it is: its first video and first audio track, each where it starts in the file.
std::shared_ptr<PlaybackComposition> uncomposed(const ZNSourceAsset& asset)
{
    auto composition = std::make_shared<PlaybackComposition>();
    for (MediaType type : {MediaType::Video, MediaType::Audio}) {
        const auto tracks = asset.tracksWithMediaType(type);
        if (tracks.empty())
            continue;
        const CompositionSource source = ZNSourceAsset::sourceOf(*tracks.front());
        CompositionTrack& track = composition->addTrack(type);
        if (!track.insertTimeRange(source.timeRange, source, source.timeRange.start, nullptr))
            qCWarning(lcPlayback) << "Track" << source.trackID << "of" << asset.path << "has no time range";
    }
    return composition;
}

} // namespace

void ZNTimelinePlayController::openAssetWithComposition(bool compositionAllowed)
{
    m_playerReady = false;
    const bool composed = compositionAllowed && m_asset && m_asset->isComposable() && m_env.document &&
                          !m_env.document->usingRemoteMediaFile() && m_assetCompositionManager;
    removeTimeObserver();
    m_videoWindowManager->removePlayerObserver();

    std::shared_ptr<PlaybackComposition> editing;
    std::shared_ptr<PlaybackComposition> playback;
    if (composed) {
        std::optional<double> order = m_env.document->currentWaveformOrder();
        const qint64 videoTracks = qint64(m_asset->tracksWithMediaType(MediaType::Video).size());
        const qint64 index = qint64(order.value_or(0.0)) - videoTracks;
        editing = compositedAssetWithAudioTrackIndex(index, 0.0, 0.0);
        playback = compositedAssetWithAudioTrackIndex(index, -m_videoLatencyTime, -m_audioLatencyTime);
    } else if (m_asset) {
        editing = playback = uncomposed(*m_asset);
    } else if (m_assetCompositionManager) {
        auto blank = m_assetCompositionManager->compositedEmptyAssetWithDuration(desiredDurationForProject());
        if (blank) {
            m_emptyAssetGenerate = true;
            m_emptyAssetDurationInSeconds = blank->duration().seconds();
        }
        editing = playback = blank;
    }
    if (!editing) {
        m_videoWindowManager->setPlayer(nullptr);
        return;
    }
    m_playerItemForEditing = std::make_shared<PlayerItem>(editing);
    if (!playback) {
        qCWarning(lcPlayback) << "No compositied asset for playback!";
        return;
    }
    m_playerItemForPlayback = std::make_shared<PlayerItem>(playback);
    m_justComposited = true;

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
        m_clock->stopUpdate();
        m_clock->setPlayer(m_player.get());
    } else {
        post(kZNTimelinePlayerDidChangePlayerNotification, this);
    }
}

void ZNTimelinePlayController::installPlayer(PlayerItemPtr editingItem)
{
    if (m_player) {
        if (m_player->currentItem() != editingItem)
            m_player->replaceCurrentItem(std::move(editingItem));
        return;
    }
    if (!m_env.selectedOutputDeviceUID)
        m_env.selectedOutputDeviceUID = [] { return OTAudioOutputSelector::currentlySelectedDeviceUID(); };
    if (!m_env.playerFactory)
        return;
    m_player = m_env.playerFactory(std::move(editingItem));
    if (!m_player)
        return;
    m_player->setCurrentItemStatusHandler([this] { playerItemStatusChanged(); });
    applyOutputDevice(m_env.selectedOutputDeviceUID ? m_env.selectedOutputDeviceUID() : std::nullopt);
    // A player made with an item that is already settled reports it now.
    if (m_player->currentItem() && m_player->currentItem()->status() != PlayerItemStatus::Unknown)
        playerItemStatusChanged();
}

void ZNTimelinePlayController::applyOutputDevice(const std::optional<QByteArray>& uid)
{
    if (m_player)
        m_player->setAudioOutputDeviceUniqueID(uid && !uid->isEmpty() ? uid : std::nullopt);
}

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
        unloadAsset();
        openAsset();
        return;
    }
    const qint64 order = m_env.document ? qint64(m_env.document->currentWaveformOrder().value_or(0.0)) : 0;
    if (url != m_assetURL || order != m_previousAudioTrackIndex) {
        m_previousAudioTrackIndex = order;
        unloadAsset();
        setAssetURL(url);
        openAsset();
    }
}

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

void ZNTimelinePlayController::unloadCurrentPlayer()
{
    removeTimeObserver();
    if (m_player && m_player->currentItem()) {
        m_player->pause();
        removeTimeObserver();
    }
    if (m_clock->player() == m_player.get())
        m_clock->setPlayer(nullptr);
    if (m_player) {
        removeStopTimeObserver();
        removeLoop();
        m_player->setCurrentItemStatusHandler(nullptr);
    }
    m_player.reset();
}

void ZNTimelinePlayController::close()
{
    if (m_closed)
        return;
    if (m_player)
        m_player->pause();
    removeTimeObserver();
    if (isPlaying() && m_clock->player() == m_player.get())
        m_clock->stopUpdate();
    removeStopTimeObserver();
    removeLoop();
    m_timeObservingQueue.reset();
    m_videoWindowManager->close();
    if (m_player)
        m_player->setCurrentItemStatusHandler(nullptr);
    m_timeline->close();
    m_openAssetCall.cancel();
    m_midiTimeoutCall.cancel();
    m_closed = true;
}

double ZNTimelinePlayController::currentTime() const
{
    if (m_timeScale <= 0)
        return m_cachedCurrentTimeInterval;
    return MediaTime::fromSeconds(m_cachedCurrentTimeInterval, m_timeScale).seconds();
}

MediaTime ZNTimelinePlayController::currentCMTime() const
{
    return MediaTime::fromSeconds(m_cachedCurrentTimeInterval, m_timeScale);
}

double ZNTimelinePlayController::timelineEndTime() const
{
    const double projectEnd = m_env.document ? m_env.document->projectEnd() : 0.0;
    if (m_player && m_player->currentItem() && !usingLiveFeed())
        return std::max(m_player->currentItem()->durationSeconds() + m_startTimeOffset, projectEnd);
    return projectEnd;
}

double ZNTimelinePlayController::actualTimelineEndTime() const
{
    const double projectEnd = m_env.document ? m_env.document->projectEnd() : 0.0;
    if (m_asset && !usingLiveFeed())
        return std::max(m_asset->duration.seconds() + m_startTimeOffset, projectEnd);
    return projectEnd;
}

double ZNTimelinePlayController::endTime() const
{
    double end = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < m_timeline->numberOfTracks(); ++i)
        end = std::max(end, m_timeline->trackEndTimeAtIndex(i));
    if (m_player && m_player->currentItem() && !usingLiveFeed())
        end = std::max(end, m_player->currentItem()->durationSeconds() + m_startTimeOffset);
    return end;
}

double ZNTimelinePlayController::desiredDurationForProject() const
{
    const double duration = m_env.document ? m_env.document->projectEnd() - m_env.document->projectStart() : 0.0;
    return duration + m_projectEndMarginInSeconds + std::max(m_videoLatencyTime, m_audioLatencyTime);
}

bool ZNTimelinePlayController::needsToRegenerateEmptyAsset() const
{
    return !m_emptyAssetGenerate || desiredDurationForProject() > m_emptyAssetDurationInSeconds;
}

double ZNTimelinePlayController::currentMediaAssetFPS() const
{
    if (!m_asset)
        return 0.0;
    const auto video = m_asset->tracksWithMediaType(MediaType::Video);
    return video.empty() ? 0.0 : double(video.back()->nominalFrameRate);
}

namespace {
std::shared_ptr<ZNTimeCodeOption> optionOf(const ZNTransportDocument* document)
{
    std::shared_ptr<ZNTimeCodeOption> option =
        document && document->hasProject() ? document->timeCodeOption() : nullptr;
    return option ? option : std::make_shared<ZNTimeCodeOption>(25.0f, false);
}
} // namespace

double ZNTimelinePlayController::prevFrameTime() const
{
    return optionOf(m_env.document)->timeForPreviousFrameOfTime(currentTime());
}

double ZNTimelinePlayController::nextFrameTime() const
{
    return optionOf(m_env.document)->timeForNextFrameOfTime(currentTime());
}

double ZNTimelinePlayController::frameDuration() const
{
    return 1.0 / double(optionOf(m_env.document)->frameRate());
}

QString ZNTimelinePlayController::timeCode() const
{
    return m_timeCode->timeCodeString();
}

void ZNTimelinePlayController::configureTimeCode()
{
    m_timeCode->setTimeCodeOption(optionOf(m_env.document));
}

void ZNTimelinePlayController::updateTimeCode()
{
    m_timeCode->updateFromTime(currentCMTime().seconds());
}

void ZNTimelinePlayController::syncTimeLineFollowMode()
{
    if (m_env.document && m_env.document->hasProject())
        m_timelineHeadFollowMode = m_env.document->timelineHeadFollowMode();
}

void ZNTimelinePlayController::syncPlayerAudioStatus()
{
    const bool audio = boolDefault(QStringLiteral("movie_play_audio"), true);
    if (audio) {
        if (m_player) {
            m_player->setMuted(false);
            m_player->setVolume(float(doubleDefault(QStringLiteral("movie_play_audio_volume"), 1.0)));
        }
        m_env.liveFeed->turnOnAudio();
    } else {
        if (m_player)
            m_player->setMuted(true);
        m_env.liveFeed->turnOffAudio();
    }
}

void ZNTimelinePlayController::updateTimelineDefaults()
{
    if (!m_env.document || !m_env.document->hasProject())
        return;
    m_env.document->storeTimelineState(currentTime() - m_env.document->masterStartOffsetTime(),
                                       m_timeline->oneSecondInPoints(),
                                       m_timeline->visibleContentOrigin().value_or(QPointF()));
}

void ZNTimelinePlayController::restoreTimelineScale()
{
    if (!m_env.document)
        return;
    if (const std::optional<double> scale = m_env.document->storedTimelineScale())
        m_timeline->setOneSecondInPoints(float(*scale));
}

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
    if (!m_highPerformanceHintAnswered && shouldShowHighPerformancePlaybackAlert()) {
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
            m_player->seekToTime(MediaTime::fromSeconds(target, m_timeScale), zeroTolerance(), zeroTolerance(),
                                 [this, alive = m_alive](bool) {
                                     if (*alive && m_player)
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
        m_player->setRateAtHostTime(rate, start, host.hostTimeWhenSyncInfoArrived());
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
    if (oneLine)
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
        stopTime = m_timeAfterStop;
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
    stop();
}

void ZNTimelinePlayController::pause()
{
    if (!isPlaying())
        return;
    ZNTransportHostLink& link = *m_env.hostLink;
    if (link.isUsingMIDI() && link.shouldWaitQuarterFrameCompleteAndPlay())
        return;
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
        doSeekToTimeInterval(c + m_startTimeOffset, nullptr);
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
        doSeekToTimeInterval(p, m_player.get());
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
    post(kZNTimelinePlayerDidStopPlaybackNotification, documentSender());
    m_videoWindowManager->resetAllMIDITriggeredStreamers();
    syncHighPerformanceModeUI();
    if (m_env.hostLink->stopInvokedByZarnel())
        m_env.hostLink->sendStopMessage();
    m_recordingSession = false;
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
    if ((m_recordingSession || m_localRecordFilePreviewing) &&
        boolDefault(QStringLiteral("mute_sound_when_recording"), false))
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
    m_timeCode->updateFromTime(t);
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

bool ZNTimelinePlayController::shouldShowHighPerformancePlaybackAlert() const
{
    if (!m_videoWindowManager->hasCurrentVideoWindowController())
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
    AlertService::instance().ask(request, window, [this, alive = m_alive](const AlertResponse& response) {
        if (!*alive)
            return;
        if (response.suppressed)
            UserDefaults::standard().setBool(QStringLiteral("showHighPerformancePlaybackAlert"), false);
        // The play it held back goes ahead: asking again would never let an unticked box play.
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

// ---------------------------------------------------------------- seek and loop

void ZNTimelinePlayController::playFromTime(double mediaTime)
{
    qCInfo(lcPlayback, "play from %f", mediaTime);
    if (isPlaying())
        return;
    showVideoLoadingIndicator();
    if (m_player && m_player->currentItem() && !usingLiveFeed()) {
        m_player->seekToTime(MediaTime::fromSeconds(mediaTime, m_timeScale), zeroTolerance(), zeroTolerance(),
                             [this, alive = m_alive](bool finished) {
                                 if (!*alive)
                                     return;
                                 if (finished && m_player) {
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

void ZNTimelinePlayController::doSeekToTimeInterval(double time, const void* sender)
{
    const void* playerSender = m_player.get();
    if (sender && sender != playerSender)
        doSeekToTimeIntervalInPlayer(time);
    if (sender != static_cast<const void*>(m_timeline))
        m_timeline->moveCurrentTimeTo(time, false);
    doSeekTimecodeToTimeInterval(time);
    m_cachedCurrentTimeInterval = time;
    if (!isPlaying() && (sender == nullptr || sender != m_videoWindowManager->overlayController())) {
        if (MainQueue::isMainThread())
            m_videoWindowManager->seekToTime(time);
        else
            mainQueue().post([this, alive = m_alive, time] {
                if (*alive)
                    m_videoWindowManager->seekToTime(time);
            });
    }
    resetSongPosition();
    mainQueue().nextTurn([this, alive = m_alive] {
        if (*alive)
            m_timeline->displayMarkers();
    });
}

void ZNTimelinePlayController::doSeekToTimeIntervalInPlayer(double time)
{
    if (!m_player) {
        m_prevCurrentTime = time;
        m_shouldSeekWhenReady = true;
        m_timeCode->updateFromTime(time);
        return;
    }
    const PlayerItemPtr item = m_player->currentItem();
    if (!isReady(item)) {
        m_prevCurrentTime = time;
        m_shouldSeekWhenReady = true;
        return;
    }
    const double m = clampedMediaTarget(time);
    const double sixteenth = frameDuration() / 16.0;
    const double now = m_player->currentTime();
    if (now > m - sixteenth && now < m + sixteenth)
        return;
    showVideoLoadingIndicator();
    const MediaTime target = MediaTime::fromSeconds(m, m_timeScale);
    m_player->seekToTime(target, zeroTolerance(), zeroTolerance(), [this, alive = m_alive](bool finished) {
        if (!*alive || !finished)
            return;
        hideVideoLoadingIndicator();
        m_videoWindowManager->draw();
    });
    const PlayerItemPtr other = item == m_playerItemForEditing ? m_playerItemForPlayback : m_playerItemForEditing;
    if (other && other != item && isReady(other))
        other->seekToTime(target);
}

void ZNTimelinePlayController::doSeekTimecodeToTimeInterval(double time)
{
    m_timeCode->updateFromTime(time);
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

double ZNTimelinePlayController::configureLoop()
{
    if (!m_scriptEditController)
        return m_startTimeOffset;
    const ZNScriptSelection::Selection selection = m_scriptEditController->selectedScriptNodeStartTime();
    auto* first = dynamic_cast<ZNFilmedLine*>(selection.first);
    auto* last = dynamic_cast<ZNFilmedLine*>(selection.last);
    if (!first || !last)
        return m_startTimeOffset;
    configureLoopFrom(selection.start, last->end() - selection.start);
    return selection.start;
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
    const double a = std::max(start - offset, 0.0);
    const double b = std::min(m_player->currentItem()->durationSeconds(), start + duration - offset);
    if (a >= b) {
        qCWarning(lcPlayback, "Loop can't setup because start time = %f is later than the end = %f", a, b);
        return;
    }
    const std::int32_t scale = std::max(1, m_player->currentItem()->duration().timescale);
    // The seek back is handed to the main thread, where the player takes its calls.
    m_loopMarkOutTimeObserver = m_player->addBoundaryTimeObserver(
        {MediaTime::fromSeconds(b, scale)}, m_timeObservingQueue.get(), [this, alive = m_alive, a, scale] {
            mainQueue().post([this, alive, a, scale] {
                if (*alive && m_player)
                    m_player->seekToTime(MediaTime::fromSeconds(a, scale), zeroTolerance(), zeroTolerance(), nullptr);
            });
        });
}

void ZNTimelinePlayController::removeLoop()
{
    if (m_loopMarkOutTimeObserver != 0 && m_player)
        m_player->removeTimeObserver(m_loopMarkOutTimeObserver);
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
