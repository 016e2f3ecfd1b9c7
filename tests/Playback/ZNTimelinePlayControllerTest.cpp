/*
 * Drives the timeline transport through opening, play, pause and stop, line-wise play, host
 * starts, seeks and loops. The fixture's make builds the controller on fakes for its document,
 * host link, windows, clock and player; openMovie then opens a made-up asset and marks its item
 * ready. Tests move the fake player's time and read back its seeks, boundaries and rate. Much of
 * the work is queued, so results are read after drainEvents or runUntil, while delays and timeouts
 * wait for the manual clock. The lip-sync and scene-end tests use real files and the FFmpeg player
 * instead.
 */
#include "Playback/ZNTimelinePlayController.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNUndoManager.h"
#include "Platform/AppPaths.h"
#include "Platform/Clock.h"
#include "Platform/Media/Player/FFmpegPlayer.h"
#include "Platform/Media/PacedAudioOutput.h"
#include "Platform/Media/SerialQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "PlaybackFakes.h"
#include "Support/FloatWav.h"
#include "Support/LogCapture.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace zn {
namespace {

using namespace test;

const QString kMovie = QStringLiteral("/media/movie.mov");

// Counts a notification while it lives.
struct Counter {
    explicit Counter(const char* name)
        : observer(NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), nullptr,
                                                                   [this](const Notification&) { ++count; }))
    {
    }
    // Declared before the observer, so it is 0 before a notification can arrive and is still there
    // while the observer is being removed.
    int count = 0;
    ScopedObserver observer;
};

// Answers with whatever the test has put in selection: a start time and the lines that go with it.
// The loop tests use it to tell the transport what to loop.
class FakeScriptSelection final : public ZNScriptSelection {
public:
    Selection selectedScriptNodeStartTime() const override { return selection; }
    Selection selection;
};

class Transport : public ::testing::Test {
protected:
    // A standalone pre-roll left switched on would move a loop's first start three seconds earlier
    // and upset the positions the tests expect.
    void SetUp() override { UserDefaults::standard().removeObject(QStringLiteral("zn_standalone_preroll_enabled")); }
    // The transport goes first because it points at the fixture's clock, document and link. The
    // events still queued are then delivered while those members are alive.
    void TearDown() override
    {
        transport.reset();
        for (const char* key : {"video_latency_ext_video_device", "zn_standalone_preroll_enabled",
                                "zn_midi_force_playback_enabled", "showHighPerformancePlaybackAlert"})
            UserDefaults::standard().removeObject(QString::fromLatin1(key));
        drainEvents();
    }

    // Settings such as the external device's latency have to be in the user defaults before this
    // call. A test that calls it in a loop resets the transport first, because the call replaces
    // the clock that the old transport still points to.
    void make(int drawingMethod = 0)
    {
        ZNVideoOverlayTimeUpdateController::Sources sources;
        auto tick = std::make_unique<ManualTickSource>();
        ticks = tick.get();
        sources.tickSource = std::move(tick);
        // Host time stands still at the value of host, so the overlay clock does not run on by
        // itself between two steps of a test.
        sources.hostSeconds = [this] { return host; };
        clock = std::make_unique<ZNVideoOverlayTimeUpdateController>(std::move(sources));

        ZNTimelinePlayController::Environment env;
        env.document = &document;
        env.clock = clock.get();
        env.hostLink = &link;
        env.liveFeed = &feed;
        env.playerFactory = [this](PlayerItemPtr item) -> std::unique_ptr<Player> {
            // With a real player asked for, the fake's pointer and the count of players made are
            // left alone. Such a test must keep its own pointer.
            if (realPlayer)
                return realPlayer(std::move(item));
            auto made = std::make_unique<FakePlayer>(std::move(item));
            player = made.get();
            ++playersMade;
            return made;
        };
        env.assetOpener = [this](const QString& path, bool) -> Expected<ZNSourceAsset> {
            // Failed attempts count too, which lets a test see a second try. The flag for precise
            // opening is ignored here, so both tries end alike.
            ++opens;
            auto it = files.find(path);
            if (it == files.end())
                return unexpected(mediaError(MediaErrorCode::CannotOpen, QStringLiteral("no such file")));
            return it->second;
        };
        // The drawing method is captured by value, since the factory is kept by the transport and
        // may be called after make has returned.
        env.videoWindowManagerFactory = [this, drawingMethod] {
            auto made = std::make_unique<RecordingVideoWindowManager>();
            made->method = drawingMethod;
            video = made.get();
            return made;
        };
        transport = std::make_unique<ZNTimelinePlayController>(std::move(env));
        transport->awakeFromNib();
        transport->setTimelineEditorViewController(&timeline);
        transport->setScriptEditController(&selection);
    }

    // Opens a movie and lets its editing item become ready.
    void openMovie(double seconds = 60.0, int audioTracks = 1)
    {
        // Put in the map before the opening, because the opener looks the path up there and fails
        // for an unknown one.
        files[kMovie] = fakeSourceAsset(kMovie, seconds, audioTracks);
        transport->openAssetWithURLIfRequired(QUrl::fromLocalFile(kMovie));
        ASSERT_TRUE(player);
        // The fake player loads nothing, so the item becomes ready only when told. The queued work
        // that follows from it is run before the test goes on.
        transport->playerItemForEditing()->setStatus(PlayerItemStatus::ReadyToPlay);
        drainEvents();
    }

    void seekTo(double t)
    {
        // The fixture itself is the sender. It is neither the player nor the timeline, so both of
        // them are moved.
        transport->seekToTimeInterval(t, this);
        drainEvents();
    }

    // The clock and the fakes are declared before the transport that uses them, so they outlive it
    // when the fixture is destroyed.
    ManualClock manual;
    ScopedClock scoped{manual};
    FakeTransportDocument document;
    FakeHostLink link;
    FakeLiveFeed feed;
    RecordingTimeline timeline;
    FakeScriptSelection selection;
    RecordingVideoWindowManager* video = nullptr;
    ManualTickSource* ticks = nullptr;
    double host = 100.0;
    std::unique_ptr<ZNVideoOverlayTimeUpdateController> clock;
    std::map<QString, ZNSourceAsset> files;
    int opens = 0;
    // Owned by the transport and so invalid once that is reset; the next make and opening set it
    // again.
    FakePlayer* player = nullptr;
    int playersMade = 0;
    PlayerFactory realPlayer; // makes the players in place of the fake one
    std::unique_ptr<ZNTimelinePlayController> transport;
};

// ---------------------------------------------------------------- opening

TEST_F(Transport, OpeningInstallsTheEditingItemAndAnnouncesThePlayerTwice)
{
    make();
    Counter changed(kZNTimelinePlayerDidChangePlayerNotification);
    Counter opened(kZNDidOpenMediaFileNotification);
    openMovie();
    // Both announcements concern the same player, as the count of 1 below shows. Observers must
    // bear being told twice about it.
    EXPECT_EQ(changed.count, 2);
    EXPECT_EQ(opened.count, 1);
    EXPECT_EQ(playersMade, 1);
    EXPECT_EQ(player->currentItem(), transport->playerItemForEditing());
    EXPECT_TRUE(transport->playerReady());
    EXPECT_TRUE(transport->assetHasVideoTrack());
    EXPECT_EQ(transport->timeScale(), 90000);
    EXPECT_EQ(video->player, player);
}

TEST_F(Transport, AudioTrackIsTheWaveformOrderMinusTheVideoTracks)
{
    make();
    document.waveformOrder = 2.0; // one video track: the second audio track
    openMovie(60.0, 3);
    const auto audio = files[kMovie].tracksWithMediaType(MediaType::Audio);
    const CompositionTrack* track = player->currentItem()->asset()->firstTrack(MediaType::Audio);
    ASSERT_TRUE(track);
    const auto& segments = track->segments();
    // A track may begin with an empty segment that holds a delay, so the first one with media is
    // looked for rather than the first one.
    auto media = std::find_if(segments.begin(), segments.end(), [](const auto& s) { return !s.empty; });
    ASSERT_NE(media, segments.end());
    EXPECT_EQ(media->source.trackID, audio[1]->trackID);
}

// A file whose picture turns white and whose sound starts a tone at the same moment of the file,
// one stream starting half a second after the other. Played through the transport's editing
// composition, the tone leaves the output within a frame of the time the white picture is shown,
// and both at the time they have on the picture's clock (from its first frame).
struct LipSyncCase {
    const char* what;
    double videoOffset; // where each stream starts in the file
    double audioOffset;
    // The event must fall on a frame of the picture. At 25 frames a second and a picture starting
    // at 0.5 s, 2.02 s is 1.52 s into it, the start of frame 38; 2.0 s would fall in the middle of
    // frame 37.
    double event; // file time of the white picture and of the tone, on a frame's start
    // The picture is copied in, so that the file keeps its offset as an edit list (encoded anew,
    // ffmpeg fills the time before it with copies of the first frame).
    bool pictureByEditList = false;
};

class TransportLipSync : public Transport, public ::testing::WithParamInterface<LipSyncCase> { };

TEST_P(TransportLipSync, SoundAndPictureKeepTheirPlacesOnTheFilesTimeline)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const LipSyncCase& c = GetParam();
    const double event = c.event;
    test::MediaFolder folder;
    // The filter's time counts from the picture's own start. The switch is set a millisecond
    // before the frame, so rounding cannot push the white to the next frame: for the event at 2.02
    // s and the offset of 0.5 s it comes at 1.519 s.
    const QString whiteAt =
        QStringLiteral(
            "color=black:s=160x120:r=25:d=4,format=yuv420p,geq=lum='if(gte(T\\,%1)\\,235\\,16)':cb=128:cr=128")
            .arg(event - c.videoOffset - 0.001);
    // For the edit list the picture is first encoded to a file of its own without an offset, and
    // that file is then the input that gets copied.
    const QStringList picture =
        c.pictureByEditList
            ? QStringList{QStringLiteral("-i"),
                          folder.ffmpeg(QStringLiteral("picture.mp4"),
                                        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), whiteAt,
                                         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"),
                                         QStringLiteral("25")})}
            : QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), whiteAt};
    // -itsoffset applies to the input that follows it, so each stream has its own in front. The
    // tone's time also counts from its stream's start: for an event at 2.0 s and an offset of 0.5
    // s it begins at 1.5 s.
    const QString movie = folder.ffmpeg(
        QStringLiteral("sync.mp4"),
        QStringList{QStringLiteral("-itsoffset"), QString::number(c.videoOffset)} + picture +
            QStringList{QStringLiteral("-itsoffset"), QString::number(c.audioOffset), QStringLiteral("-f"),
                        QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("aevalsrc='if(gte(t\\,%1)\\,0.9*sin(2*PI*1000*t)\\,0)':s=48000:d=4")
                            .arg(event - c.audioOffset),
                        QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
                        QStringLiteral("-c:v"),
                        c.pictureByEditList ? QStringLiteral("copy") : QStringLiteral("libx264"), QStringLiteral("-g"),
                        QStringLiteral("25"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                        QStringLiteral("192k")});
    ASSERT_FALSE(movie.isEmpty());
    // The real opener is used because the offsets under test have to be read out of the file
    // itself.
    Expected<ZNSourceAsset> asset = defaultSourceAssetOpener()(movie, true);
    ASSERT_TRUE(asset) << asset.error().message.toStdString();
    files[movie] = *asset;
    document.end = 10.0;
    make();
    transport->openAssetWithURLIfRequired(QUrl::fromLocalFile(movie));
    ASSERT_TRUE(player);

    const QString wav = folder.path(QStringLiteral("out.wav"));
    PacedAudioOutput* output = nullptr;
    FFmpegPlayerOptions options;
    options.outputFactory = [&](const QByteArray&) {
        auto made = std::make_unique<PacedAudioOutput>(wav);
        output = made.get();
        return made;
    };
    // The transport only composes here, with the fake as its player. The composition is wrapped in
    // a new item for the real player, so the two players do not share one item's status.
    auto item = std::make_shared<PlayerItem>(transport->playerItemForEditing()->asset());
    auto real = std::make_unique<FFmpegPlayer>(item, std::move(options));
    ASSERT_TRUE(test::runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20000));
    ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay) << item->error().message.toStdString();
    // Both tolerances are zero, so the frame shown is the one for exactly this time. The
    // completion is awaited, since the picture asked for next depends on it.
    auto seek = [&](double t) {
        bool done = false;
        real->seekToTime(MediaTime::fromSeconds(t, 90000), MediaTime::zero(), MediaTime::zero(),
                         [&](bool) { done = true; });
        return test::runUntil([&] { return done; }, 20000);
    };
    // Looks at the middle of the 160 by 120 picture. The grey of 128 lies well between the dark
    // level and the white one, so encoding noise does not matter.
    auto white = [&](double t) {
        const QImage frame = real->videoFrameForTime(t);
        return !frame.isNull() && qGray(frame.pixel(80, 60)) > 128;
    };

    // The picture: the first time at which the white one shows, to the millisecond, paused.
    double dark = 1.0, light = 3.0;
    ASSERT_TRUE(seek(dark));
    ASSERT_FALSE(white(dark));
    ASSERT_TRUE(seek(light));
    ASSERT_TRUE(white(light));
    // Halves the span while dark stays a time before the white and light a time within it. From 2
    // s the span falls below a millisecond after 11 halvings, and light is then the first white
    // time to that precision.
    while (light - dark > 0.001) {
        const double middle = (dark + light) / 2;
        ASSERT_TRUE(seek(middle));
        (white(middle) ? light : dark) = middle;
    }

    // The sound: the host time the tone leaves the output, on the player's clock.
    ASSERT_TRUE(seek(1.0));
    std::vector<double> hostMinusPlayer;
    real->play();
    ASSERT_TRUE(test::runUntil(
        [&] {
            // The host clock is read before and after the player's time and the mean is taken, so
            // the time spent on the reading itself largely cancels out.
            const double before = HostClock::nowSeconds();
            const double t = real->currentTime();
            // Values from before the player moves are left out, since host time runs on while the
            // player's stands still.
            if (real->rate() != 0.0f && t > 1.0)
                hostMinusPlayer.push_back((before + HostClock::nowSeconds()) / 2 - t);
            // Plays half a second past the event, so that the tone is sure to be in the recorded
            // sound.
            return t > event + 0.5;
        },
        20000));
    ASSERT_TRUE(output);
    // Read before the player is destroyed, because the player owns the output this pointer leads
    // to.
    const std::int64_t outputStart = output->startedAtNanoseconds();
    real.reset();
    ASSERT_FALSE(hostMinusPlayer.empty());
    // Takes the median, so a few readings disturbed by a busy thread do not shift the offset as
    // they would a mean.
    std::nth_element(hostMinusPlayer.begin(), hostMinusPlayer.begin() + hostMinusPlayer.size() / 2,
                     hostMinusPlayer.end());
    const double offset = hostMinusPlayer[hostMinusPlayer.size() / 2];
    const std::vector<float> samples = test::readFloatWav(wav);
    // The tone swings to 0.9, so it passes 0.3 within the first tenth of a millisecond, while
    // faint encoder noise ahead of it stays below.
    const auto tone = std::find_if(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 0.3f; });
    ASSERT_NE(tone, samples.end());
    // The samples are interleaved in two channels, so the index is halved to get the frame: sample
    // 192000 is frame 96000, 2 s after the output's start at 48000 a second. Taking off the offset
    // turns that host time into the player's time, which can be compared with the picture.
    const double toneAt = double(outputStart) / 1e9 + double((tone - samples.begin()) / 2) / 48000.0 - offset;
    EXPECT_NEAR(toneAt - light, 0.0, 0.040) << "sound - picture, one frame at 25 a second";
    // With an edit list the composition starts at the picture's first frame, so the white is due
    // at 2.02 - 0.5 = 1.52 s. Encoded anew, the picture is filled from 0 and the white stays at
    // 2.02 s.
    const double pictureStart = c.pictureByEditList ? c.videoOffset : 0.0;
    EXPECT_NEAR(light, event - pictureStart, 0.041) << "the white picture, on the picture's clock";
}

INSTANTIATE_TEST_SUITE_P(Streams, TransportLipSync,
                         ::testing::Values(LipSyncCase{"sound_starts_later", 0.0, 0.5, 2.0},
                                           LipSyncCase{"picture_starts_later", 0.5, 0.0, 2.02},
                                           LipSyncCase{"picture_starts_later_by_an_edit_list", 0.5, 0.0, 2.02, true}),
                         [](const auto& testCase) { return std::string(testCase.param.what); });

// A scene's end moved while the film plays composes the film again: the play ends through the
// stop that tells everyone (the take, the loop, the holds, the DAW), the player stands with it,
// and the next Play plays on from where it stopped.
TEST_F(Transport, ASceneEndMovedWhilePlayingStopsThePlayForAll)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    test::MediaFolder folder;
    const QString movie = folder.ffmpeg(
        QStringLiteral("film.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=black:s=160x120:r=25:d=20"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000:duration=20"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    ASSERT_FALSE(movie.isEmpty());
    Expected<ZNSourceAsset> asset = defaultSourceAssetOpener()(movie, true);
    ASSERT_TRUE(asset) << asset.error().message.toStdString();
    files[movie] = *asset;
    document.end = 15.0;
    FFmpegPlayer* real = nullptr;
    // Puts a real player under the transport. Its sound goes to a paced output with no file, so it
    // runs at real speed without a sound card.
    realPlayer = [&](PlayerItemPtr item) {
        FFmpegPlayerOptions options;
        options.outputFactory = [](const QByteArray&) { return std::make_unique<PacedAudioOutput>(); };
        auto made = std::make_unique<FFmpegPlayer>(std::move(item), std::move(options));
        real = made.get();
        return made;
    };
    make();
    // Asks for the current editing item at each call, because composing again replaces it. Being
    // ready is not enough: the player must also have taken the new item.
    const auto opened = [&] {
        const PlayerItemPtr editing = transport->playerItemForEditing();
        return real && editing && real->currentItem() == editing && editing->status() == PlayerItemStatus::ReadyToPlay;
    };
    transport->openAssetWithURLIfRequired(QUrl::fromLocalFile(movie));
    ASSERT_TRUE(runUntil(opened, 20000));
    drainEvents();
    transport->play();
    ASSERT_TRUE(transport->isPlaying());
    // Plays well away from 0, so a position lost in the new composition would show.
    ASSERT_TRUE(runUntil([&] { return real->currentTime() > 1.5; }, 20000));

    Counter stops(kZNTimelinePlayerDidStopPlaybackNotification);
    const PlayerItemPtr before = transport->playerItemForEditing();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNSceneEndTimeDidChangeNotification), nullptr);
    // Composing again waits for the manual clock, so nothing would happen until it is moved. The
    // player itself runs in real time.
    manual.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(runUntil([&] { return transport->playerItemForEditing() != before && opened(); }, 20000));
    drainEvents();
    EXPECT_FALSE(transport->isPlaying());
    EXPECT_EQ(stops.count, 1);
    EXPECT_EQ(real->rate(), 0.0f);
    const double stoppedAt = real->currentTime();
    // The play had passed 1.5 s. Going back to the start of a 40 ms frame leaves it above 1.46 s,
    // so 1.4 is a sure lower bound.
    EXPECT_GT(stoppedAt, 1.4) << "where the play was, on the start of its frame";

    transport->play();
    EXPECT_TRUE(transport->isPlaying());
    EXPECT_TRUE(runUntil([&] { return real->currentTime() > stoppedAt + 0.3; }, 20000));
    transport->stop();
    EXPECT_EQ(real->rate(), 0.0f);
}

TEST_F(Transport, SameFileAndTrackOrderOpensNothingAnotherOrderReopens)
{
    make();
    openMovie();
    const int replacements = player->itemReplacements();
    Counter willOpen(kZNWillOpenMediaFileNotification);
    transport->openAssetWithURLIfRequired(QUrl::fromLocalFile(kMovie));
    EXPECT_EQ(willOpen.count, 0);
    EXPECT_EQ(player->itemReplacements(), replacements);
    // The file is the same, but the waveform order now names another audio track, so the
    // composition has to be built again.
    document.waveformOrder = 2.0;
    transport->openAssetWithURLIfRequired(QUrl::fromLocalFile(kMovie));
    EXPECT_EQ(willOpen.count, 1);
    EXPECT_EQ(playersMade, 1); // the one player takes the new item
}

TEST_F(Transport, FailedComposedItemIsRetriedOnceWithoutComposition)
{
    make();
    LogCapture log;
    // Opened by hand instead of through openMovie, which would mark the item ready and leave
    // nothing to fail.
    files[kMovie] = fakeSourceAsset(kMovie, 60.0);
    transport->openAssetWithURLIfRequired(QUrl::fromLocalFile(kMovie));
    const PlayerItemPtr composed = transport->playerItemForEditing();
    composed->setStatus(PlayerItemStatus::Failed, mediaError(MediaErrorCode::DecodeFailed, QStringLiteral("bad")));
    const PlayerItemPtr retry = transport->playerItemForEditing();
    ASSERT_NE(retry, composed);
    EXPECT_TRUE(transport->retrying());
    EXPECT_EQ(player->currentItem(), retry);
    // Uncomposed: the file's own length, no padding to the project's end.
    EXPECT_DOUBLE_EQ(retry->durationSeconds(), 60.0);
    // The second failure is final. The item stays in place, the error is logged and the player is
    // not reported as ready.
    retry->setStatus(PlayerItemStatus::Failed, mediaError(MediaErrorCode::DecodeFailed, QStringLiteral("bad")));
    EXPECT_EQ(transport->playerItemForEditing(), retry); // no loop
    EXPECT_TRUE(log.contains(QStringLiteral("Can't play the asset.")));
    EXPECT_FALSE(transport->playerReady());
}

TEST_F(Transport, UnopenableFilePlaysTheBlankAsset)
{
    make();
    // The path is not in the fixture's map, so both attempts fail. A player is still made, and the
    // transport reports no asset.
    transport->openAssetWithURLIfRequired(QUrl::fromLocalFile(QStringLiteral("/gone.mov")));
    EXPECT_EQ(opens, 2); // precise, then without options
    ASSERT_TRUE(player);
    EXPECT_FALSE(transport->asset());
    EXPECT_FALSE(transport->assetHasVideoTrack());
}

TEST_F(Transport, ProjectWithoutMediaOpensABlankAssetOfTheProjectPlusMargin)
{
    document.end = 100.0;
    make();
    transport->openAssetWithURLIfRequired(std::nullopt);
    ASSERT_TRUE(player);
    EXPECT_TRUE(transport->emptyAssetGenerate());
    // 100 s of project, 3600 s of margin, no latency, and the one second of blank sound
    EXPECT_DOUBLE_EQ(transport->emptyAssetDurationInSeconds(), 3701.0);
    EXPECT_FALSE(transport->needsToRegenerateEmptyAsset());
    // A project end of 200 s would need 3801 s of blank, more than the 3701 s at hand. The
    // question only compares the lengths and opens nothing.
    document.end = 200.0;
    EXPECT_TRUE(transport->needsToRegenerateEmptyAsset());
}

TEST_F(Transport, StartOffsetChangeKeepsThePosition)
{
    make();
    openMovie();
    seekTo(12.0);
    // The new offset shifts the timeline under a film that stays put: 3600 - 0 + 12 = 3612 on the
    // timeline, which is 3612 - 3600 = 12 in the media.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMediaFileStartTimeOffsetDidChangeNotification),
                                             &document, {{QStringLiteral("start_time_offset"), 3600.0}});
    EXPECT_DOUBLE_EQ(transport->startTimeOffset(), 3600.0);
    EXPECT_DOUBLE_EQ(transport->currentTime(), 3612.0); // n - o + t
    drainEvents();
    EXPECT_NEAR(player->currentTime(), 12.0, 1e-9); // the same media position
}

TEST_F(Transport, LatencyChangesReopenOnceAfterTheirBurst)
{
    make();
    openMovie();
    Counter willOpen(kZNWillOpenMediaFileNotification);
    // The changes come at 0 and 30 ms. At 60 ms nothing has opened yet, because the second change
    // started the wait again; at 90 ms, 60 ms after it, the file is reopened once with the latest
    // value.
    transport->setAudioLatencyTime(0.02);
    manual.advance(std::chrono::milliseconds(30));
    transport->setAudioLatencyTime(0.04);
    manual.advance(std::chrono::milliseconds(30));
    EXPECT_EQ(willOpen.count, 0);
    manual.advance(std::chrono::milliseconds(30));
    EXPECT_EQ(willOpen.count, 1);
    transport->setAudioLatencyTime(0.04); // the same again
    manual.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(willOpen.count, 1);
    // NaN is not equal even to itself, so the check for an unchanged latency lets both calls
    // through: 1 reopening before and 2 now make 3.
    transport->setAudioLatencyTime(std::nan("")); // NaN always counts as new
    manual.advance(std::chrono::milliseconds(100));
    transport->setAudioLatencyTime(std::nan(""));
    manual.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(willOpen.count, 3);
}

TEST_F(Transport, ExternalDeviceLatencyIsLatencyPlusBuffering)
{
    UserDefaults::standard().setInteger(QStringLiteral("video_latency_ext_video_device"), 40);
    // Drawing method 2 stands for the external device. The stored 40 ms and 100 ms of buffering
    // give 0.14 s.
    make(2);
    EXPECT_DOUBLE_EQ(transport->videoLatencyTime(), 0.14);
}

TEST_F(Transport, EmptyOutputDeviceIdMeansTheDefaultOutput)
{
    make();
    openMovie();
    struct Case {
        QVariantMap info;
        std::optional<QByteArray> expected;
    } cases[] = {
        {{{QStringLiteral("UID"), QStringLiteral("alsa_output.usb")}}, QByteArray("alsa_output.usb")},
        {{{QStringLiteral("UID"), QString()}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Set before each case, so an ID that was merely left unchanged is not mistaken for the
        // default output.
        player->setAudioOutputDeviceUniqueID(QByteArray("stale"));
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(OTAudidoOutputSelectorSelectedOutputDeviceDidChangeNotification), nullptr, c.info);
        EXPECT_EQ(player->audioOutputDeviceUniqueID(), c.expected);
    }
}

// ---------------------------------------------------------------- play, pause, stop

TEST_F(Transport, FirstPlayWithLatencySwapsThenStartsAtThePreSwapTime)
{
    make();
    openMovie();
    // A latency makes playback use an item of its own, with the shift composed into it, beside the
    // one for editing.
    transport->setAudioLatencyTime(0.04);
    manual.advance(std::chrono::milliseconds(60)); // reopened with the shifted playback item
    // The reopening made new items, so the readiness given in openMovie no longer counts and has
    // to be given again.
    transport->playerItemForEditing()->setStatus(PlayerItemStatus::ReadyToPlay);
    drainEvents();
    player->setTime(5.0);
    player->clearSeeks();

    // The position of 5 s belongs to the editing item that is being swapped out. It is remembered,
    // and sought in the playback item once that is ready, before the player starts.
    transport->play();
    EXPECT_EQ(player->currentItem(), transport->playerItemForPlayback());
    EXPECT_FALSE(transport->isPlaying()); // waits for the playback item
    transport->playerItemForPlayback()->setStatus(PlayerItemStatus::ReadyToPlay);
    ASSERT_FALSE(player->seeks().empty());
    EXPECT_DOUBLE_EQ(player->seeks().back().time.seconds(), 5.0);
    drainEvents();
    EXPECT_TRUE(transport->isPlaying());
    EXPECT_EQ(player->rate(), 1.0f);
    EXPECT_FALSE(transport->justComposited());

    // Pausing puts the editing item back at the position reached.
    player->advance(2.0);
    // Two seconds after the start at 5 s the play stands at 7 s. The editing item comes back with
    // the pause and must be sought there, or the view would jump to its old position.
    transport->pause();
    EXPECT_EQ(player->currentItem(), transport->playerItemForEditing());
    drainEvents();
    EXPECT_NEAR(player->currentTime(), 7.0, 1e-9);
    EXPECT_NEAR(transport->currentTime(), 7.0, 1e-9);
}

TEST_F(Transport, WithoutLatencyTheEditingItemPlays)
{
    make();
    openMovie();
    transport->play();
    EXPECT_TRUE(transport->isPlaying());
    EXPECT_EQ(player->currentItem(), transport->playerItemForEditing());
}

TEST_F(Transport, HoldsAreSetOnlyWhenPlaybackStarts)
{
    make();
    // The item is left not ready on purpose. A play that starts nothing must not take the holds on
    // snapshots and syncing, since no stop would follow to release them.
    files[kMovie] = fakeSourceAsset(kMovie, 60.0);
    transport->openAssetWithURLIfRequired(QUrl::fromLocalFile(kMovie));
    transport->play(); // the item is not ready: nothing starts
    EXPECT_FALSE(transport->isPlaying());
    EXPECT_TRUE(document.canSaveSnapshot);
    EXPECT_TRUE(document.canSyncNow);

    transport->playerItemForEditing()->setStatus(PlayerItemStatus::ReadyToPlay);
    drainEvents();
    transport->play();
    EXPECT_FALSE(document.canSaveSnapshot);
    EXPECT_FALSE(document.canSyncNow);
    transport->stop();
    EXPECT_TRUE(document.canSaveSnapshot);
    EXPECT_TRUE(document.canSyncNow);
}

TEST_F(Transport, PauseIsIgnoredWhileAHostStartAwaitsAFullQuarterFrame)
{
    make();
    openMovie();
    transport->play();
    // Set after the play has begun, so it is the pause alone that meets the waiting host.
    link.midi = true;
    link.waitQuarterFrame = true;
    transport->pause();
    EXPECT_TRUE(transport->isPlaying());
    link.waitQuarterFrame = false;
    transport->pause();
    EXPECT_FALSE(transport->isPlaying());
}

TEST_F(Transport, SynchronisedStartAfterAFailedPrerollOnlyWhenForced)
{
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        UserDefaults::standard().setBool(QStringLiteral("zn_midi_force_playback_enabled"), force);
        make();
        openMovie();
        link.sync = true;
        link.syncTime = 8.0;
        link.hostTime = 123456789;
        // The pre-roll fails, which normally gives up the synchronised start. With the forced
        // setting the player starts all the same, at 8 s on the given host time.
        player->setPrerollSucceeds(false);
        transport->play();
        drainEvents();
        EXPECT_EQ(player->hostStarts().size(), force ? 1u : 0u);
        EXPECT_EQ(link.sync, !force); // a forced start clears the pending sync
        if (force) {
            EXPECT_DOUBLE_EQ(player->hostStarts()[0].time.seconds(), 8.0);
            EXPECT_EQ(player->hostStarts()[0].hostTime, 123456789);
        }
        transport.reset();
        // The unforced pass leaves the sync pending, and both passes share the one link.
        link.sync = false;
    }
}

TEST_F(Transport, StopBoundaryOnTheTimeObservingQueueStopsPlayback)
{
    make();
    openMovie(20.0);
    document.end = 10.0;
    transport->play();
    ASSERT_TRUE(transport->hasStopTimeObserver());
    const auto& boundary = player->boundaries().begin()->second;
    EXPECT_EQ(boundary.queue->label(), QStringLiteral("com.zarnel.timeobserving"));
    // The played item is the project plus the margin, so the end lies beyond the movie.
    EXPECT_DOUBLE_EQ(boundary.times[0].seconds(), transport->timelineEndTime());
    // Places the player half a second before the end and moves it one second, so that the boundary
    // is crossed.
    player->setTime(transport->timelineEndTime() - 0.5);
    player->advance(1.0);
    // The boundary fires on the observing queue and the stop reaches the main thread later, so it
    // is waited for.
    ASSERT_TRUE(runUntil([&] { return !transport->isPlaying(); }));
    EXPECT_TRUE(link.messages.isEmpty() || link.messages.contains(QStringLiteral("stop")));
}

// ---------------------------------------------------------------- line-wise play

struct LineFixture {
    // Builds a project with one filmed line at 10 s and a spoken line inside it. The spoken line
    // starts with its parent and lasts 2.5 s, so it covers 10 to 12.5 s. The undo manager is set
    // before the objects are inserted.
    LineFixture()
    {
        context.setUndoManager(std::make_shared<ZNUndoManager>());
        project = context.insert<ZNProject>();
        filmed = context.insert<ZNFilmedLine>();
        filmed->setProject(project);
        filmed->setStart(10.0);
        spoken = context.insert<ZNSpokenLine>();
        spoken->setParent(filmed);
        spoken->setProject(project);
        spoken->setStartOffset(0.0);
        spoken->setDuration(2.5); // ends at 12.5 s
    }
    // Owns the three objects below, so their pointers hold only while the fixture lives.
    ObjectContext context{ZNProjectModel::sharedModel()};
    ZNProject* project = nullptr;
    ZNFilmedLine* filmed = nullptr;
    ZNSpokenLine* spoken = nullptr;
};

TEST_F(Transport, OneLinePlayStopsAtTheLineEndOrAfterThePostrollWhenRecordingLocally)
{
    // The stop is the line's end at 12.5 s outside local recording. With local recording it is
    // 12.5 + 3 = 15.5 s, or the timeline's end if that comes first, as with the project of 14 s.
    struct Case {
        const char* what;
        bool local;
        double projectEnd;
        double stop;
    } cases[] = {
        {"outside local recording: the line's end, no post-roll", false, 60.0, 12.5},
        {"local recording: 3 s of post-roll", true, 60.0, 15.5},
        {"local recording: the timeline's end when earlier", true, 14.0, 14.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineFixture lines;
        document.localRecording = c.local;
        document.end = c.projectEnd;
        // Without a margin the item ends with the project, which lets the third case run into the
        // end at 14 s.
        UserDefaults::standard().setDouble(QStringLiteral("zn_prj_end_margin_sec"), 0.0);
        make();
        openMovie(c.projectEnd); // no composition margin: the item ends with the project
        files.clear();
        transport->setOneLinePlayModeOn(true);
        transport->setSelectedLineForOneLinePlayeMode(lines.spoken);
        transport->setLastLineForSelectedLinePlayMode(lines.spoken);
        transport->play();
        EXPECT_NEAR(clock->autoStopTime(), c.stop, 0.001); // the item ends one tick after the project
        EXPECT_TRUE(clock->oneLinePlayMode());
        // In local recording the overlay clock's stop time ends the play, with no boundary on the
        // player beside it.
        EXPECT_EQ(transport->hasStopTimeObserver(), !c.local);
        // The stop says where the play was meant to end when it got there, and nothing when
        // the user stopped it: a take being recorded ends there on its own schedule.
        std::vector<QVariant> stopTimes;
        const ScopedObserver stops(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kZNTimelinePlayerDidStopPlaybackNotification), nullptr,
            [&](const Notification& n) { stopTimes.push_back(n.userInfo.value(QStringLiteral("stopTime"))); }));
        // This is the stop the clock makes on reaching the planned end, so its notification
        // carries that time. The plain stop below is the user's and carries none.
        transport->stopByVideoOverlayTimeUpdateController();
        // The mode and its lines are given again, so the second play has the same planned end and
        // the two notifications differ only by the kind of stop.
        transport->setOneLinePlayModeOn(true);
        transport->setSelectedLineForOneLinePlayeMode(lines.spoken);
        transport->setLastLineForSelectedLinePlayMode(lines.spoken);
        transport->play();
        transport->stop();
        ASSERT_EQ(stopTimes.size(), 2u);
        EXPECT_NEAR(stopTimes[0].toDouble(), c.stop, 0.001);
        EXPECT_FALSE(stopTimes[1].isValid());
        transport.reset();
        UserDefaults::standard().removeObject(QStringLiteral("zn_prj_end_margin_sec"));
    }
}

TEST_F(Transport, RecordIndicatorShowsOnceAtTheRecordingStart)
{
    LineFixture lines;
    make();
    openMovie();
    transport->setOneLinePlayModeOn(true);
    transport->setSelectedLineForOneLinePlayeMode(lines.spoken);
    transport->setLastLineForSelectedLinePlayMode(lines.spoken);
    transport->setRecordingSession(true);
    transport->setRecordingStartTime(10.0);
    transport->play();
    // The update at 9.9 s comes too early and the one at 10.0 s shows the indicator. The later two
    // find the recording already begun and must not show it again.
    for (double t : {9.9, 10.0, 10.1, 11.0})
        transport->videoOverlayTimeUpdateControllerDidPerformMinorUpdateWithPlayerTime(MediaTime::fromSeconds(t, 1000));
    EXPECT_EQ(video->recordingIndicatorShown, 1);
    EXPECT_TRUE(transport->recordingDidStart());
    transport->stop();
    EXPECT_TRUE(lines.spoken->done().value_or(false)); // the line is marked done
    EXPECT_FALSE(transport->recordingSession());
}

// ---------------------------------------------------------------- host starts

TEST_F(Transport, HostStartSeeksUnlessWithinAQuarterFrame)
{
    // A quarter frame at 25 frames a second is 10 ms, so 9 ms off starts at once and 11 ms off
    // seeks first. The target is the host's time less the start offset: 3599.9 - 3600 = -0.1,
    // raised to 0. A target of -1 stands for the item's duration.
    struct Case {
        const char* what;
        double offset, playerAt, hostTime;
        bool seeks;
        double target;
    } cases[] = {
        {"already within a quarter frame (10 ms at 25 fps)", 0.0, 5.0, 5.009, false, 5.0},
        {"a quarter frame off", 0.0, 5.0, 5.011, true, 5.011},
        {"0.1 s before the media's start offset starts at 0", 3600.0, 4.0, 3599.9, true, 0.0},
        {"beyond the item's end clamps to its duration", 0.0, 4.0, 1e6, true, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        openMovie();
        transport->setStartTimeOffset(c.offset);
        player->setTime(c.playerAt);
        player->clearSeeks();
        // Marks the play as the host's before the seek is asked for; the stop further down clears
        // the mark again.
        transport->setPlayTriggeredByMIDI(true);
        transport->seekTimeToTimeIntervalByMIDIForPlay(c.hostTime);
        EXPECT_EQ(!player->seeks().empty(), c.seeks);
        if (c.seeks) {
            const double expected = c.target < 0 ? player->currentItem()->durationSeconds() : c.target;
            EXPECT_NEAR(player->seeks().back().time.seconds(), expected, 1e-4);
            // When a seek is needed the play waits for it to finish, so the player does not start
            // from the old position.
            EXPECT_FALSE(transport->isPlaying());
            drainEvents();
        }
        EXPECT_TRUE(transport->isPlaying());
        transport->stop();
        EXPECT_FALSE(transport->playTriggeredByMIDI());
        transport.reset();
    }
}

TEST_F(Transport, StartSentToTheHostTimesOutAfterTenSeconds)
{
    make();
    openMovie();
    // The play is sent to the host as a message, and the transport waits for the host's answer
    // instead of starting by itself.
    link.sendToHost = true;
    transport->play();
    EXPECT_FALSE(transport->isPlaying());
    EXPECT_EQ(link.messages, QStringList{QStringLiteral("play")});
    // 9.9 s pass without a report; 10.1 s are past the limit of ten seconds.
    manual.advance(std::chrono::milliseconds(9900));
    EXPECT_TRUE(document.alerts.isEmpty());
    manual.advance(std::chrono::milliseconds(200));
    ASSERT_EQ(document.alerts.size(), 1);
    EXPECT_TRUE(document.alerts[0].startsWith(QStringLiteral("MIDI Timeout")));

    // The host's start cancels the report.
    document.alerts.clear();
    // Away from the beginning the host is told to continue instead of to play.
    seekTo(3.0);
    transport->play();
    EXPECT_EQ(link.messages.last(), QStringLiteral("continue"));
    // This play stands for the host's answer. It starts the film and ends the wait, so even 11 s
    // later nothing is reported.
    transport->setPlayTriggeredByMIDI(true);
    transport->play();
    EXPECT_TRUE(transport->isPlaying());
    manual.advance(std::chrono::seconds(11));
    EXPECT_TRUE(document.alerts.isEmpty());
}

TEST_F(Transport, HighPerformanceHintComesFirstAndPlayFollowsItsDismissal)
{
    // Overrides just the question that the hint depends on; the interface's own bodies serve for
    // the rest.
    class WindowedManager final : public ZNVideoWindowManaging {
        bool hasCurrentVideoWindowController() const override { return true; }
    };
    make();
    openMovie();
    // Swap the recording manager for one with a window: the hint needs one.
    ScriptedAlertService* alerts = installScriptedAlerts();
    // The old transport goes before the new one is built, since both use the same overlay clock.
    transport.reset();
    ZNTimelinePlayController::Environment env;
    env.document = &document;
    env.clock = clock.get();
    env.playerFactory = [this](PlayerItemPtr item) {
        auto made = std::make_unique<FakePlayer>(std::move(item));
        player = made.get();
        return made;
    };
    env.assetOpener = [this](const QString& path, bool) -> Expected<ZNSourceAsset> { return files.at(path); };
    env.videoWindowManagerFactory = [] { return std::make_unique<WindowedManager>(); };
    transport = std::make_unique<ZNTimelinePlayController>(std::move(env));
    transport->setup();
    transport->openAssetWithURLIfRequired(QUrl::fromLocalFile(kMovie));
    transport->playerItemForEditing()->setStatus(PlayerItemStatus::ReadyToPlay);

    // A take being recorded or previewed plays at once, unasked.
    for (const bool previewing : {false, true}) {
        SCOPED_TRACE(previewing ? "previewing a take" : "recording a take");
        transport->setRecordingSession(!previewing);
        transport->setLocalRecordFilePreviewing(previewing);
        transport->play();
        EXPECT_TRUE(transport->isPlaying());
        transport->stop();
    }
    EXPECT_TRUE(alerts->requests().empty());

    // The box unticked: the play goes ahead once, and the next play asks again.
    alerts->enqueue(AlertResponse{0, false});
    transport->play();
    ASSERT_TRUE(runUntil([&] { return transport->isPlaying(); }));
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_TRUE(alerts->requests()[0].suppressionInitiallyChecked);
    // Nothing is stored for an unticked box: the key must stay absent, not just read as false.
    EXPECT_FALSE(UserDefaults::standard().objectForKey(QStringLiteral("showHighPerformancePlaybackAlert")).isValid());
    transport->stop();

    // Left ticked: never again.
    alerts->enqueue(AlertResponse{0, true});
    transport->play();
    ASSERT_TRUE(runUntil([&] { return transport->isPlaying(); }));
    EXPECT_EQ(alerts->requests().size(), 2u);
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("showHighPerformancePlaybackAlert")));
    transport->stop();
    transport->play(); // suppressed from now on
    EXPECT_TRUE(transport->isPlaying());
    EXPECT_EQ(alerts->requests().size(), 2u);
}

// ---------------------------------------------------------------- seek and loop

TEST_F(Transport, SeeksClampToTheItemAndSkipWithinASixteenthOfAFrame)
{
    // The media time is the asked time less the offset of 10: 15 becomes 5, and 2 becomes -8,
    // which is raised to 0. The order of the cases matters. The third starts where the second left
    // the player, at 5.0 s, and 5.002 s is 2 ms away, inside the sixteenth of a frame, so no seek
    // is made.
    make();
    openMovie();
    document.end = 0.0;
    transport->setStartTimeOffset(10.0);
    player->setTime(3.0);
    struct Case {
        const char* what;
        double time;
        double expected; // media time; NaN: no seek
    } cases[] = {
        {"before the start offset clamps to 0", 2.0, 0.0},
        {"inside", 15.0, 5.0},
        {"within 1/16 frame (2.5 ms) of where it is", 15.002, std::nan("")},
        {"beyond the end clamps to the duration", 1e6, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->clearSeeks();
        video->loadingShown = 0;
        transport->seekToTimeInterval(c.time, this);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(player->seeks().empty());
        } else {
            ASSERT_EQ(player->seeks().size(), 1u);
            const double expected = c.expected < 0 ? player->currentItem()->durationSeconds() : c.expected;
            EXPECT_NEAR(player->seeks()[0].time.seconds(), expected, 1e-4);
            // The seek is exact, so the picture shown is that of the frame asked for.
            EXPECT_EQ(player->seeks()[0].toleranceBefore, MediaTime::zero());
        }
        drainEvents();
    }
}

TEST_F(Transport, SeekMovesEveryViewButItsSender)
{
    make();
    openMovie();
    // A view that sent the seek already stands at the new time and is not moved again. A missing
    // sender is treated like the player, so the player stays where it is. The video windows are
    // told in each case.
    struct Case {
        const char* what;
        const void* sender;
        bool player, timeline;
    } cases[] = {
        {"from the player", nullptr, false, true}, // filled in below
        {"from the timeline", &timeline, true, false},
        {"no sender", nullptr, false, true},
        {"another view", this, true, true},
    };
    cases[0].sender = player;
    double t = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->clearSeeks();
        timeline.moves.clear();
        video->seeks.clear();
        // Moves on by a full second for each case, so no seek is left out for being too close to
        // the last.
        t += 1.0;
        transport->seekToTimeInterval(t, c.sender);
        EXPECT_EQ(!player->seeks().empty(), c.player);
        EXPECT_EQ(!timeline.moves.empty(), c.timeline);
        EXPECT_EQ(video->seeks, std::vector<double>{t});
        EXPECT_DOUBLE_EQ(transport->currentTime(), t);
        drainEvents();
    }
}

// A line timed in milliseconds (a SubRip cue: its label's frame start cut to the millisecond)
// lies up to a sixteenth of a frame before the frame its label names. Selected, the transport, the
// picture and the timecode stand in that frame, not the one before; looped, the play goes back
// to it and leaves at the frame its end names. A time half a frame in (a line after 50 -> 25)
// names the frame its label does.
TEST_F(Transport, ATimeAHairBeforeAFrameIsSoughtAndLoopedAtTheFrameItsLabelNames)
{
    // At 60 frames a second frame 359 starts at 5.98333 s, while the line has 5.983 s, a third of
    // a millisecond before it. At 25 frames a second 5.98 s is 149.5 frames, which the label
    // rounds up to frame 150, at 6.0 s.
    struct Case {
        const char* what;
        float fps;
        double start, end; // as stored
        const char* label; // the line's label in the script
        double frameStart, endFrame; // exact frame starts of the start and end labels
    } cases[] = {
        {"59.94, 00:00:05:59 cut to 5.988 s", 59.94f, 5.988, 7.006, "00:00:05:59", 359 * 1001 / 60000.0,
         420 * 1001 / 60000.0},
        {"29.97, 00:00:05:29 cut to 5.972 s", 29.97f, 5.972, 7.007, "00:00:05:29", 179 * 1001 / 30000.0,
         210 * 1001 / 30000.0},
        {"23.976, 00:00:05:23 cut to 5.964 s", 23.976f, 5.964, 7.007, "00:00:05:23", 143 * 1001 / 24000.0,
         168 * 1001 / 24000.0},
        {"60, 00:00:05:59 cut to 5.983 s", 60.0f, 5.983, 7.0, "00:00:05:59", 359 / 60.0, 7.0},
        {"25, 5.98 s half into 00:00:05:24", 25.0f, 5.98, 7.0, "00:00:06:00", 6.0, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        document.fps = c.fps;
        LineFixture lines;
        lines.filmed->setStart(c.start);
        lines.filmed->setEnd(c.end);
        make();
        openMovie();
        player->clearSeeks();
        video->seeks.clear();
        seekTo(c.start);
        EXPECT_EQ(transport->timeCode(), QString::fromLatin1(c.label));
        ASSERT_FALSE(player->seeks().empty());
        // The seek may lie at the frame's start or less than a millisecond after it. Anything
        // earlier would show the frame before.
        EXPECT_GE(player->seeks().back().time.seconds(), c.frameStart - 1e-9);
        EXPECT_LT(player->seeks().back().time.seconds(), c.frameStart + 0.001);
        ASSERT_FALSE(video->seeks.empty());
        EXPECT_GE(video->seeks.back(), c.frameStart - 1e-9) << "the overlays' frame";
        EXPECT_LT(video->seeks.back(), c.frameStart + 0.001) << "the overlays' frame";

        document.looping = true;
        // The loop gets the start as it is stored, not the frame's start, so the transport has to
        // find the frame by itself.
        selection.selection = {c.start, lines.filmed, lines.filmed};
        transport->play();
        ASSERT_TRUE(transport->hasLoop());
        drainEvents();
        // The player may also hold a boundary for the film's end, so only those at the line's end
        // are counted.
        int boundaries = 0;
        for (const auto& [token, boundary] : player->boundaries())
            if (std::abs(boundary.times[0].seconds() - c.endFrame) < 0.001) {
                EXPECT_GE(boundary.times[0].seconds(), c.endFrame - 1e-9);
                ++boundaries;
            }
        EXPECT_EQ(boundaries, 1) << "the loop leaves at the frame the line's end names";
        player->clearSeeks();
        // Starts 50 ms before the loop's end and moves 100 ms, which crosses the boundary and
        // sends the play back.
        player->setTime(c.endFrame - 0.05);
        player->advance(0.1);
        ASSERT_TRUE(runUntil([&] { return !player->seeks().empty(); }));
        EXPECT_GE(player->seeks().back().time.seconds(), c.frameStart - 1e-9) << "the loop's wrap";
        EXPECT_LT(player->seeks().back().time.seconds(), c.frameStart + 0.001) << "the loop's wrap";
        transport->stop();
        document.looping = false;
        transport.reset();
        drainEvents();
    }
}

TEST_F(Transport, LoopWithStandalonePrerollStartsThreeSecondsEarlyAndJumpsBack)
{
    UserDefaults::standard().setBool(QStringLiteral("zn_standalone_preroll_enabled"), true);
    LineFixture lines;
    lines.filmed->setEnd(14.0);
    make();
    openMovie();
    document.looping = true;
    selection.selection = {10.0, lines.filmed, lines.filmed};
    transport->play();
    ASSERT_TRUE(transport->hasLoop());
    ASSERT_FALSE(player->seeks().empty());
    // The first start lies three seconds before the line, at 10 - 3 = 7 s. The jump back further
    // down goes to 10 s, so the pre-roll is heard once and not on each pass.
    EXPECT_DOUBLE_EQ(player->seeks().back().time.seconds(), 7.0);
    drainEvents();
    EXPECT_EQ(player->rate(), 1.0f);

    player->clearSeeks();
    player->setTime(13.9);
    player->advance(0.2); // crosses 14.0
    ASSERT_TRUE(runUntil([&] { return !player->seeks().empty(); }));
    EXPECT_DOUBLE_EQ(player->seeks().back().time.seconds(), 10.0);
    transport->pause();
    EXPECT_FALSE(transport->hasLoop());
}

// The selected line played with the loop on: its end sends the play back to its start, and
// nothing stops the play there; only Stop does.
TEST_F(Transport, ALoopedLinePlayGoesOnPastTheLinesEndUntilStop)
{
    LineFixture lines;
    make();
    openMovie(60.0);
    document.looping = true;
    selection.selection = {10.0, lines.filmed, lines.filmed};
    transport->setOneLinePlayModeOn(true);
    transport->setSelectedLineForOneLinePlayeMode(lines.spoken);
    transport->setLastLineForSelectedLinePlayMode(lines.spoken);
    transport->play();
    ASSERT_TRUE(transport->hasLoop());
    drainEvents(); // the seek to the loop's start, then the player plays
    // Outside a loop the clock would stop this play at 12.5 s. Its stop time has to lie clearly
    // later, or it would end the play just as the loop jumps back.
    EXPECT_GT(clock->autoStopTime(), 12.5 + 1.0) << "the clock stops the play at the line's end";
    int atTheLinesEnd = 0;
    // Counts the boundaries up to a second past the line's end. The loop's own is the one allowed
    // there.
    for (const auto& [token, boundary] : player->boundaries())
        atTheLinesEnd += boundary.times[0].seconds() < 12.5 + 1.0 ? 1 : 0;
    EXPECT_EQ(atTheLinesEnd, 1) << "a stop boundary at the line's end beside the loop's";
    // Several passes show that the boundary still works after it has fired and that no stop builds
    // up between them.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        player->clearSeeks();
        player->setTime(12.4);
        player->advance(0.2); // crosses the line's end
        ASSERT_TRUE(runUntil([&] { return !player->seeks().empty(); }));
        EXPECT_DOUBLE_EQ(player->seeks().back().time.seconds(), 10.0);
        // A tick lets the overlay clock check its stop time after the jump, when a wrongly set one
        // would end the play.
        ticks->tick();
        drainEvents();
        EXPECT_TRUE(transport->isPlaying());
    }
    transport->stop();
    EXPECT_FALSE(transport->isPlaying());
    EXPECT_FALSE(transport->hasLoop());
}

// A stop rests on the start of the frame the player stopped in, and the player is sought there
// even where it stands within the frame's first sixteenth: only that seek's end draws the
// picture of the frame the timecodes name.
TEST_F(Transport, AStopSeeksThePlayerToTheStartOfTheFrameItStoppedIn)
{
    // Frame 250 starts at 10 s. At 0.02 of a frame the player is 0.8 ms past it, near enough for
    // an ordinary seek to be left out; at 0.98 it is almost in frame 251 and must still go back,
    // not forward.
    for (const double within : {0.02, 0.5, 0.98}) {
        SCOPED_TRACE(within);
        make();
        openMovie();
        transport->play();
        player->setTime((250.0 + within) / 25.0);
        player->clearSeeks();
        video->draws = 0;
        transport->stop();
        ASSERT_FALSE(player->seeks().empty());
        // The first seek after the stop is the one looked at, since it is the stop that has to
        // make it.
        EXPECT_NEAR(player->seeks().front().time.seconds(), 10.0, 1e-3);
        EXPECT_NEAR(transport->currentTime(), 10.0, 1e-3);
        EXPECT_EQ(transport->timeCode(), QStringLiteral("00:00:10:00"));
        drainEvents();
        EXPECT_GE(video->draws, 1) << "the picture is drawn once the player has the frame";
        transport.reset();
        drainEvents();
    }
}

TEST_F(Transport, LoopWhoseStartIsNotBeforeItsEndIsNotInstalled)
{
    make();
    openMovie(20.0);
    LogCapture log;
    // The start is held to the item's end, which still lies after 4 s. Such a loop would jump
    // forward at its end, so it is refused with a log line.
    transport->configureLoopFrom(1e6, 4.0); // beyond the item's end
    EXPECT_FALSE(transport->hasLoop());
    EXPECT_TRUE(log.contains(QStringLiteral("Loop can't setup")));
}

TEST_F(Transport, PlayFromTimeWhilePlayingDoesNothingAndWithoutItemOnlySetsTheTime)
{
    document.project = false; // nothing opens: no player at all
    make();
    // Without a player the time comes from the overlay clock, which stands still here with the
    // fixture's host time. That is why the time is still exactly 4 after the second call was
    // ignored.
    transport->playFromTime(4.0); // the clock runs alone
    EXPECT_TRUE(transport->isPlaying());
    EXPECT_FALSE(clock->player());
    transport->playFromTime(9.0);
    EXPECT_DOUBLE_EQ(transport->currentTime(), 4.0);
    transport->stop();
}

TEST_F(Transport, CloseWhilePlayingLeavesNothingRunning)
{
    make();
    openMovie();
    transport->play();
    transport->close();
    EXPECT_FALSE(clock->videoPlaying());
    // Read before the reset, because the transport owns the player. The events drained at the end
    // must find nothing that still leads to the destroyed transport.
    EXPECT_EQ(player->rate(), 0.0f);
    transport.reset();
    drainEvents();
}

} // namespace
} // namespace zn
