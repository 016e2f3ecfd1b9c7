/*
 * Sets up, reconfigures and closes the transport that plays a project's media, and answers
 * questions about its time. The current time is kept in project seconds in
 * m_cachedCurrentTimeInterval; media time is that less m_startTimeOffset, and most conversions
 * here rest on this difference. setup() creates the video window manager, subscribes to
 * notifications and opens the asset; afterwards those notifications seek, pause, stop or schedule
 * a reopening through m_openAssetCall. Frame calculations take the document's timecode option, or
 * a stand-by one of 25 frames a second when there is no project.
 */
#include "Playback/ZNTimelinePlayController.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNScene.h"
#include "Platform/Audio/SoundServerDefaults.h"
#include "Platform/Media/SerialQueue.h"
#include "Platform/UserDefaults.h"
#include "Playback/OTAudioOutputSelector.h"
#include "Playback/PlaybackLog.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "Playback/ZNTimelinePlayControllerPrivate.h"

namespace zn {

using namespace playcontroller;

namespace {

const char* const kDocumentDidLoad = "kZNDocumentDidLoadNotification";

} // namespace

ZNTimelinePlayController::ZNTimelinePlayController(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_timeCode(std::make_unique<ZNTimeCode>())
{
    // The host link and live feed fall back to objects whose operations do nothing, so they can be
    // called without a null check. The document has no such substitute and must be checked before
    // each use.
    m_clock = m_env.clock ? m_env.clock : &ZNVideoOverlayTimeUpdateController::sharedController();
    if (!m_env.hostLink)
        m_env.hostLink = &m_nullLink;
    if (!m_env.liveFeed)
        m_env.liveFeed = &m_nullLiveFeed;
    if (!m_env.assetOpener)
        m_env.assetOpener = defaultSourceAssetOpener();
    if (!m_env.selectedOutputDeviceUID)
        m_env.selectedOutputDeviceUID = [] { return OTAudioOutputSelector::currentlySelectedDeviceUID(); };
}

ZNTimelinePlayController::~ZNTimelinePlayController()
{
    *m_alive = false;
    // Null when setup() never ran.
    if (m_videoWindowManager)
        m_videoWindowManager->removeOverlayControllerObserver();
    removeTimeObserver();
    if (m_player) {
        removeStopTimeObserver();
        removeLoop();
        m_player->pause();
        m_player->setCurrentItemStatusHandler(nullptr);
    }
    // The clock may be shared, so it is released only while it still points at this controller's
    // player; another controller's player is left in place.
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
    // The player travels as a raw pointer without ownership, so a receiver must not keep it beyond
    // the player's life. Without a player the map is empty.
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
    // Has to follow the registration above, because setup() reads these latency keys at once and
    // relies on their registered values where the user has stored none.
    setup();
}

void ZNTimelinePlayController::setup()
{
    // Both a missing factory and one that returns null end in the base class, whose operations do
    // nothing and whose drawing method is 0.
    m_videoWindowManager = m_env.videoWindowManagerFactory ? m_env.videoWindowManagerFactory() : nullptr;
    if (!m_videoWindowManager)
        m_videoWindowManager = std::make_unique<ZNVideoWindowManaging>();

    UserDefaults& defaults = UserDefaults::standard();
    double latency = 0.0;
    // The defaults hold milliseconds, the transport seconds. An external device also adds its
    // buffering: with the registered values, (0 + 100) / 1000 gives 0.1 s.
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
    // The time starts at the project's start, the offset with it: an offset announced later
    // moves the time by the difference only, and the opening's seek reaches media time 0.
    const double offset = document && document->hasProject() ? document->masterStartOffsetTime() : 0.0;
    setStartTimeOffset(offset);
    m_cachedCurrentTimeInterval = offset;

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Keeps each observer in m_notificationObservers, which the destructor clears; the handlers
    // capture this. The name is copied into a QString within the call, so a pointer into a
    // temporary byte array, as passed further down, is good enough.
    auto observe = [&](const char* name, const void* sender, NotificationCenter::Handler handler) {
        m_notificationObservers.emplace_back(center.addObserver(QString::fromLatin1(name), sender, std::move(handler)));
    };
    if (document) {
        m_assetCompositionManager = std::make_unique<ZNAssetCompositionManager>(document, m_env.liveFeed);
        const void* doc = document->notificationSender();
        // Observed from any sender, so the project URI in the notification decides whether it
        // concerns this document.
        observe(kZNTimeCodeOptionDidChangeNotification, nullptr, [this](const Notification& n) {
            if (!m_env.document ||
                n.userInfo.value(QStringLiteral("project")).toString() != m_env.document->projectURI())
                return;
            configureTimeCode();
            // Another rate has other frames: at rest the picture and the timecodes go to the one
            // the time now lies in.
            if (!isPlaying())
                doSeekToTimeInterval(currentTime(), this);
        });
        // Shifts the project time along with the offset so that the same media moment stays
        // current. With the offset going from 3600 to 7200 and the time at 3610, the new time is
        // 7210: media time 10 before and after.
        observe(kZNMediaFileStartTimeOffsetDidChangeNotification, doc, [this](const Notification& n) {
            const double newOffset = n.userInfo.value(QStringLiteral("start_time_offset")).toDouble();
            const double oldOffset = m_startTimeOffset;
            const double time = currentTime();
            setStartTimeOffset(newOffset);
            // The old offset and time were read before setStartTimeOffset() ran; taking the old
            // offset afterwards would make the difference zero.
            m_cachedCurrentTimeInterval = newOffset - oldOffset + time;
            doSeekToTimeInterval(m_cachedCurrentTimeInterval, this);
        });
        observe(kZNScriptSelectionChangedNotification, doc, [this](const Notification& n) {
            const QVariant selection = n.userInfo.value(QStringLiteral("selection"));
            // The exact type is checked too, because canConvert also accepts types that are merely
            // convertible to a list. A list passes on just its filmed lines, perhaps none; a
            // single scene passes on its own lines, and another single object leaves the film
            // selection as it was.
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
        // Playback is paused before the reopening is scheduled, so the media is not exchanged
        // under a running play.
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
    // Without a document the observed sender is null, so the handler compares the sender again to
    // leave out other documents' loads.
    observe(kDocumentDidLoad, documentSender(), [this](const Notification& n) {
        if (n.sender == documentSender())
            syncTimeLineFollowMode();
    });
    // Observed from any sender because the player's item changes with each opening. An end
    // reported by another item, such as one already replaced, must not stop the current play.
    observe(kPlayerItemDidPlayToEndTimeNotification.toLatin1().constData(), nullptr, [this](const Notification& n) {
        if (m_player && m_player->currentItem() && n.sender == m_player->currentItem().get())
            stop();
        else
            qCInfo(lcPlayback) << "Not current item?";
    });
    // The film's sound lost its output: a play goes no further (its clock would stand with the
    // sound), and the user hears of it once however many streams the loss ended.
    observe(kPlayerAudioOutputDidFailNotification.toLatin1().constData(), nullptr, [this](const Notification& n) {
        if (!m_player || n.sender != m_player.get())
            return;
        // Stopping comes before the decision whether to tell the user, so playback ends even when
        // the alert is held back.
        if (isPlaying())
            stop();
        const ZNError error(n.userInfo.value(QStringLiteral("domain")).toString(),
                            n.userInfo.value(QStringLiteral("code")).toInt(),
                            n.userInfo.value(QStringLiteral("message")).toString());
        if (!SoundServerOutage::shouldTell(error))
            return;
        // Titled for what happened: the Record window tells the same loss under the same title.
        const QString server = SoundServerOutage::alertTitle(error);
        const QString title = server.isEmpty() ? tr("No sound") : server;
        if (m_env.document)
            m_env.document->showAlertMessage(title, error.message);
    });
    observe(OTAudidoOutputSelectorSelectedOutputDeviceDidChangeNotification, nullptr, [this](const Notification& n) {
        const QString uid = n.userInfo.value(QStringLiteral("UID")).toString();
        // No device and an empty one both mean the system's default output.
        const std::optional<QByteArray> id = uid.isEmpty() ? std::nullopt : std::optional(uid.toUtf8());
        applyOutputDevice(id);
        qCInfo(lcPlayback) << "Output changed to" << (id ? uid : QStringLiteral("(default)"));
    });
    // The signal comes for any key and the handler ignores which, so both settings are read again
    // on each change.
    connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString&) {
        m_forcePlaybackWhenPrerollFailed =
            UserDefaults::standard().boolForKey(QStringLiteral("zn_midi_force_playback_enabled"));
        syncPlayerAudioStatus();
    });

    if (document && document->hasProject())
        openAsset();

    m_timeObservingQueue = std::make_unique<SerialQueue>(QStringLiteral("com.zarnel.timeobserving"));
    m_forcePlaybackWhenPrerollFailed = defaults.boolForKey(QStringLiteral("zn_midi_force_playback_enabled"));
    // One hour when nothing is stored. The margin is handed to a timeline when it is attached, and
    // lengthens desiredDurationForProject().
    m_projectEndMarginInSeconds = doubleDefault(QStringLiteral("zn_prj_end_margin_sec"), 3600.0);
}

// Requests share one delayed call, which close() cancels.
void ZNTimelinePlayController::reopenAfter(double seconds)
{
    m_openAssetCall.schedule(seconds, [this] { openAsset(); });
}

// The value counts at once in the time conversions, while the reopening follows 50 ms later. An
// unchanged value returns early and so causes no needless reopening.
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

// Can be called before setup(), when there is no window manager yet. It does not touch the current
// time: a caller that wants to keep the media position must shift that itself, as the offset
// notification's handler does.
void ZNTimelinePlayController::setStartTimeOffset(double seconds)
{
    m_startTimeOffset = seconds;
    if (m_videoWindowManager)
        m_videoWindowManager->setStartTimeOffset(seconds);
}

// Null detaches the timeline by putting the do-nothing one in its place, so m_timeline can be used
// without a check. The controller does not own the timeline given.
void ZNTimelinePlayController::setTimelineEditorViewController(ZNTimelineEditing* timeline)
{
    m_timeline = timeline ? timeline : &m_nullTimeline;
    m_timeline->setEndMargin(m_projectEndMarginInSeconds);
    m_timeline->reloadTimelines();
}

// Further calls return at once. The video window manager and the timeline stay allocated after
// their own close(), and the player object is only paused and cut off from its status handler.
void ZNTimelinePlayController::close()
{
    if (m_closed)
        return;
    if (m_player)
        m_player->pause();
    removeTimeObserver();
    // The clock may by now serve another controller's player, whose updates must go on.
    if (isPlaying() && m_clock->player() == m_player.get())
        m_clock->stopUpdate();
    removeStopTimeObserver();
    removeLoop();
    m_timeObservingQueue.reset();
    m_videoWindowManager->close();
    if (m_player)
        m_player->setCurrentItemStatusHandler(nullptr);
    m_timeline->close();
    // A reopening or MIDI timeout still pending would otherwise fire on a closed transport.
    m_openAssetCall.cancel();
    m_midiTimeoutCall.cancel();
    m_closed = true;
}

// Gives the cached time as the transport's timescale can express it, so it may differ slightly
// from the value last assigned. Until a positive timescale is known the raw value is returned.
double ZNTimelinePlayController::currentTime() const
{
    if (m_timeScale <= 0)
        return m_cachedCurrentTimeInterval;
    return MediaTime::fromSeconds(m_cachedCurrentTimeInterval, m_timeScale).seconds();
}

// Answers for the picture, hence the video latency: project time 3610 with offset 3600 and latency
// 0.1 asks the player for media time 9.9. There is no answer without an item or with a live feed,
// where film time does not apply.
std::optional<std::int64_t> ZNTimelinePlayController::hostTimeOfTime(double projectTime) const
{
    if (!m_player || !m_player->currentItem() || usingLiveFeed())
        return std::nullopt;
    return m_player->hostTimeOfTime(projectTime - m_startTimeOffset - m_videoLatencyTime);
}

// The same conversion for the sound, without the video latency: the example above asks for media
// time 10.
std::optional<std::int64_t> ZNTimelinePlayController::soundHostTimeOfTime(double projectTime) const
{
    if (!m_player || !m_player->currentItem() || usingLiveFeed())
        return std::nullopt;
    return m_player->hostTimeOfTime(projectTime - m_startTimeOffset);
}

std::uint64_t ZNTimelinePlayController::filmSoundBreaks() const
{
    return m_player ? m_player->soundBreaks() : 0;
}

// A live feed refuses a new mix, but a null one still reaches the player, so an earlier mix can be
// taken out after the switch to live input. The result is false when there is no player.
bool ZNTimelinePlayController::mixIntoFilmSound(std::shared_ptr<AudioMixIn> mixIn)
{
    if (!m_player || (mixIn && usingLiveFeed()))
        return false;
    return m_player->setMixIn(std::move(mixIn));
}

MediaTime ZNTimelinePlayController::currentCMTime() const
{
    return MediaTime::fromSeconds(m_cachedCurrentTimeInterval, m_timeScale);
}

// The later of film end and project end, in project time. A 90 s film at offset 3600 ends at 3690;
// with a project end of 3700 the answer is 3700. A live feed leaves just the project end.
double ZNTimelinePlayController::timelineEndTime() const
{
    const double projectEnd = m_env.document ? m_env.document->projectEnd() : 0.0;
    if (m_player && m_player->currentItem() && !usingLiveFeed())
        return std::max(m_player->currentItem()->durationSeconds() + m_startTimeOffset, projectEnd);
    return projectEnd;
}

// Measures the opened asset itself, where timelineEndTime() measures the player's current item;
// the two can differ in length.
double ZNTimelinePlayController::actualTimelineEndTime() const
{
    const double projectEnd = m_env.document ? m_env.document->projectEnd() : 0.0;
    if (m_asset && !usingLiveFeed())
        return std::max(m_asset->duration.seconds() + m_startTimeOffset, projectEnd);
    return projectEnd;
}

// Goes by the timeline's tracks and the player's item, not by the project end. With neither it
// returns negative infinity, which a caller must be ready for.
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
    // A project without scenes ends at 10 s whatever its start: one starting later has no length.
    const double duration =
        m_env.document ? std::max(0.0, m_env.document->projectEnd() - m_env.document->projectStart()) : 0.0;
    // A project from 3600 to 3720 with a margin of 3600 and latencies of 0.1 and 0 needs 120 +
    // 3600 + 0.1 = 3720.1 s. The larger latency covers both.
    return duration + m_projectEndMarginInSeconds + std::max(m_videoLatencyTime, m_audioLatencyTime);
}

// An empty asset longer than needed is kept, so shortening the project costs nothing; only growth
// beyond the generated length asks for a new one.
bool ZNTimelinePlayController::needsToRegenerateEmptyAsset() const
{
    return !m_emptyAssetGenerate || desiredDurationForProject() > m_emptyAssetDurationInSeconds;
}

// Uses the last video track when there are several. Zero means no asset or no video track.
double ZNTimelinePlayController::currentMediaAssetFPS() const
{
    if (!m_asset)
        return 0.0;
    const auto video = m_asset->tracksWithMediaType(MediaType::Video);
    return video.empty() ? 0.0 : double(video.back()->nominalFrameRate);
}

namespace {
// Never returns null, so callers dereference the result directly. A missing document, project or
// option gives 25 frames a second.
std::shared_ptr<ZNTimeCodeOption> optionOf(const ZNTransportDocument* document)
{
    std::shared_ptr<ZNTimeCodeOption> option =
        document && document->hasProject() ? document->timeCodeOption() : nullptr;
    return option ? option : std::make_shared<ZNTimeCodeOption>(25.0f, false);
}
} // namespace

// A step goes from the frame shown, also from a time late in it.
double ZNTimelinePlayController::prevFrameTime() const
{
    return optionOf(m_env.document)->timeForPreviousFrameOfTime(startOfFrameShownAt(currentTime()));
}

double ZNTimelinePlayController::nextFrameTime() const
{
    return optionOf(m_env.document)->timeForNextFrameOfTime(startOfFrameShownAt(currentTime()));
}

// The start of the frame that holds the time: the one frame the picture, the timecodes and the
// play head name for it, playing or at rest. Its start is taken on the transport's timescale, where
// the current time is kept, and not below it, where the frame before would be named; a time within
// half a tick of a frame's start was rounded from it.
double ZNTimelinePlayController::startOfFrameShownAt(double projectTime) const
{
    const std::shared_ptr<ZNTimeCodeOption> option = optionOf(m_env.document);
    // Written as a negated comparison so that a NaN rate is caught as well. Without usable frames
    // the time comes back unchanged.
    if (!std::isfinite(projectTime) || !(option->frameRate() > 0.0f))
        return projectTime;
    // At timescale 600 half a tick is about 0.00083 s. With 25 frames a second, 0.1195 becomes
    // 0.12033 and belongs to the frame starting at 0.12; without the addition it would fall in the
    // one starting at 0.08.
    const double tick = m_timeScale > 0 ? 0.5 / double(m_timeScale) : 0.0;
    const double start = option->startOfFrameShownAt(projectTime + tick);
    return m_timeScale > 0 ? notBefore(start, m_timeScale).seconds() : start;
}

// A time asked for (a line's start, a marker, a loop's ends) is its label's frame, the nearest:
// a time kept to the millisecond a hair before a frame names that frame in the script, and the
// transport stands there too, not in the frame before.
double ZNTimelinePlayController::startOfFrameNamedBy(double projectTime) const
{
    const std::shared_ptr<ZNTimeCodeOption> option = optionOf(m_env.document);
    if (!std::isfinite(projectTime) || !(option->frameRate() > 0.0f))
        return projectTime;
    // Here 0.119 goes to the frame at 0.12, the nearest start, while startOfFrameShownAt() at
    // timescale 600 would keep it in the frame at 0.08.
    return option->startOfFrameNamedBy(projectTime);
}

double ZNTimelinePlayController::frameDuration() const
{
    return optionOf(m_env.document)->timeFromNumberOfFrames(1);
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
    doSeekTimecodeToTimeInterval(currentCMTime().seconds());
}

// Without a project the mode last read stays in force.
void ZNTimelinePlayController::syncTimeLineFollowMode()
{
    if (m_env.document && m_env.document->hasProject())
        m_timelineHeadFollowMode = m_env.document->timelineHeadFollowMode();
}

// Muting leaves the volume alone, and it is read afresh when sound is turned on again. The live
// feed is switched along with the player whether or not it is in use, so both agree after a change
// of source.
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

// The head is stored relative to the master start offset, so it survives a later change of that
// offset: time 3610 with offset 3600 is stored as 10. A timeline that reports no visible origin is
// stored as (0, 0).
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
    // With no stored scale the timeline keeps the one it has.
    if (const std::optional<double> scale = m_env.document->storedTimelineScale())
        m_timeline->setOneSecondInPoints(float(*scale));
}

} // namespace zn
