#include "Platform/Media/Player/FFmpegPlayer.h"

#include "Platform/AppPaths.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/PacedAudioOutput.h"
#include "Platform/Media/SerialQueue.h"
#include "Platform/NotificationCenter.h"
#include "Support/FloatWav.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zn {
namespace {

using test::MediaFolder;
using test::readFloatWav;

constexpr int kBits = 12;

// Frames that show their own index: bit k lights block k (10 px wide) of a 120x16 picture.
QStringList countingVideo(const QString& rate, double seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("color=black:s=120x16:r=%1:d=%2,format=yuv420p,"
                           "geq=lum='if(bitand(N\\,pow(2\\,floor(X/10)))\\,235\\,16)':cb=128:cr=128")
                .arg(rate)
                .arg(seconds)};
}

int frameIndexOf(const QImage& image)
{
    if (image.isNull() || image.width() < kBits * 10)
        return -1;
    int index = 0;
    for (int k = 0; k < kBits; ++k)
        if (qGray(image.pixel(k * 10 + 5, 8)) > 128)
            index |= 1 << k;
    return index;
}

// The file as it is: its first video and audio tracks from time 0. The tracks may be taken
// from where the file was when it was described (describedPath).
std::shared_ptr<PlaybackComposition> wholeFile(const QString& path, QString describedPath = {})
{
    Expected<MediaAsset::Description> description =
        MediaAsset::describe(describedPath.isEmpty() ? path : describedPath);
    if (!description)
        return nullptr;
    auto composition = std::make_shared<PlaybackComposition>();
    for (MediaType type : {MediaType::Video, MediaType::Audio}) {
        for (const MediaAssetTrackPtr& track : description->tracks) {
            if (track->mediaType != type)
                continue;
            const std::int32_t scale = type == MediaType::Audio ? std::int32_t(track->sampleRate) : 90000;
            CompositionSource source;
            source.path = path;
            source.trackID = track->trackID;
            source.mediaType = type;
            source.timeRange = {MediaTime::fromSeconds(track->timeRange.start, scale),
                                MediaTime::fromSeconds(track->timeRange.duration, scale)};
            if (!composition->addTrack(type).insertTimeRange(source.timeRange, source, MediaTime::zero(), nullptr))
                return nullptr;
            break;
        }
    }
    return composition;
}

struct Rig {
    explicit Rig(const QString& path, QString wav = {}, std::int64_t latency = 0)
    {
        item = std::make_shared<PlayerItem>(wholeFile(path));
        FFmpegPlayerOptions options;
        options.outputFactory = [this, wav, latency](const QByteArray&) {
            auto made = std::make_unique<PacedAudioOutput>(wav, latency);
            output = made.get();
            return made;
        };
        player = std::make_unique<FFmpegPlayer>(item, std::move(options));
    }
    bool waitReady()
    {
        return test::runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20000) &&
               item->status() == PlayerItemStatus::ReadyToPlay;
    }
    bool seek(double seconds)
    {
        bool done = false;
        bool finished = false;
        player->seekToTime(MediaTime::fromSeconds(seconds, 90000), MediaTime::zero(), MediaTime::zero(), [&](bool f) {
            done = true;
            finished = f;
        });
        return test::runUntil([&] { return done; }, 20000) && finished;
    }
    PlayerItemPtr item;
    PacedAudioOutput* output = nullptr;
    std::unique_ptr<FFmpegPlayer> player;
};

struct SeekCase {
    const char* what;
    const char* rate; // frames per second, as lavfi takes it
    double fps;
    QStringList encoding;
    QString extension;
};

class FFmpegPlayerSeeks : public ::testing::TestWithParam<SeekCase> { };

TEST_P(FFmpegPlayerSeeks, ShowTheExactFrameAfterSeeksAndSteps)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const SeekCase& c = GetParam();
    MediaFolder folder;
    const QString path = folder.ffmpeg(QStringLiteral("counting.") + c.extension,
                                       countingVideo(QString::fromLatin1(c.rate), 12.0) + c.encoding);
    ASSERT_FALSE(path.isEmpty());
    Rig rig(path);
    ASSERT_TRUE(rig.waitReady()) << rig.item->error().message.toStdString();
    const int last = int(std::floor(12.0 * c.fps)) - 1;
    // Starts, keyframes, the middle of a long group of pictures, B-frames, the last frame, and
    // steps forward and back from there as the frame keys make them; a jump ahead within the
    // group (decoded on from where the decoder stands) and steps back onto pictures just shown.
    for (int frame :
         {0, 1, 124, 125, 126, 37, 36, 250, 249, 251, 200, last, last - 1, 3, 60, 61, 62, 61, 60, 59, 90, 91}) {
        SCOPED_TRACE(frame);
        const double t = (frame + 0.5) / c.fps; // the middle of the frame
        ASSERT_TRUE(rig.seek(t));
        EXPECT_NEAR(rig.player->currentTime(), t, 1.0 / 48000);
        EXPECT_EQ(frameIndexOf(rig.player->videoFrameForTime(t)), frame);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, FFmpegPlayerSeeks,
    ::testing::Values(
        SeekCase{"h264_long_gop_bframes",
                 "25",
                 25.0,
                 {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("250"),
                  QStringLiteral("-bf"), QStringLiteral("3"), QStringLiteral("-qp"), QStringLiteral("4")},
                 QStringLiteral("mp4")},
        SeekCase{"h264_2997",
                 "30000/1001",
                 30000.0 / 1001.0,
                 {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("120"),
                  QStringLiteral("-bf"), QStringLiteral("2"), QStringLiteral("-qp"), QStringLiteral("4")},
                 QStringLiteral("mov")},
        SeekCase{"mpeg4",
                 "25",
                 25.0,
                 {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-g"), QStringLiteral("100"),
                  QStringLiteral("-bf"), QStringLiteral("2"), QStringLiteral("-q:v"), QStringLiteral("2")},
                 QStringLiteral("avi")},
        SeekCase{"prores",
                 "24",
                 24.0,
                 {QStringLiteral("-c:v"), QStringLiteral("prores_ks"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv422p10le")},
                 QStringLiteral("mov")},
        SeekCase{"start_time_not_zero",
                 "25",
                 25.0,
                 {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("50"),
                  QStringLiteral("-qp"), QStringLiteral("4"), QStringLiteral("-output_ts_offset"), QStringLiteral("10"),
                  QStringLiteral("-f"), QStringLiteral("mpegts")},
                 QStringLiteral("ts")}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

// Scrubbing: each seek comes before the last one has finished (at once, or while its target is
// still decoding), backwards, ahead within the group of pictures, and onto the next picture.
// Every seek completes once, in the order asked, and the last one's picture is shown.
TEST(FFmpegPlayer, ASupersededSeekCompletesInOrderAndTheLastOneIsShown)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString path = folder.ffmpeg(
        QStringLiteral("counting.mp4"),
        countingVideo(QStringLiteral("25"), 12.0) +
            QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("250"),
                        QStringLiteral("-bf"), QStringLiteral("3"), QStringLiteral("-qp"), QStringLiteral("4")});
    ASSERT_FALSE(path.isEmpty());
    Rig rig(path);
    ASSERT_TRUE(rig.waitReady());
    const std::vector<std::vector<int>> runs = {{200, 37, 124}, {240, 241, 242, 10}, {60, 120, 61, 62}, {5, 6}};
    for (const int waitMs : {0, 2, 15}) {
        for (const std::vector<int>& frames : runs) {
            SCOPED_TRACE(testing::Message() << "wait " << waitMs << " ms, last frame " << frames.back());
            std::vector<std::pair<int, bool>> completed;
            for (const int frame : frames) {
                rig.player->seekToTime(MediaTime::fromSeconds((frame + 0.5) / 25.0, 90000), MediaTime::zero(),
                                       MediaTime::zero(),
                                       [&completed, frame](bool finished) { completed.emplace_back(frame, finished); });
                if (waitMs > 0)
                    test::runUntil([] { return false; }, waitMs);
            }
            ASSERT_TRUE(test::runUntil([&] { return completed.size() >= frames.size(); }, 20000));
            test::runUntil([] { return false; }, 20); // nothing completes twice
            ASSERT_EQ(completed.size(), frames.size());
            for (std::size_t i = 0; i < frames.size(); ++i)
                EXPECT_EQ(completed[i].first, frames[i]);
            EXPECT_TRUE(completed.back().second);
            const double t = (frames.back() + 0.5) / 25.0;
            EXPECT_NEAR(rig.player->currentTime(), t, 1.0 / 48000);
            EXPECT_EQ(frameIndexOf(rig.player->videoFrameForTime(t)), frames.back());
        }
    }
}

// The transport's "go to end" seeks to the item's duration or past it: the picture is the last
// frame, never the one shown before the seek.
TEST(FFmpegPlayer, ASeekToTheEndOrPastItShowsTheLastFrame)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString path =
        folder.ffmpeg(QStringLiteral("counting.mp4"),
                      countingVideo(QStringLiteral("25"), 4.0) +
                          QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-bf"),
                                      QStringLiteral("2"), QStringLiteral("-qp"), QStringLiteral("4")});
    ASSERT_FALSE(path.isEmpty());
    Rig rig(path);
    ASSERT_TRUE(rig.waitReady());
    for (const double target : {4.0, 9.5}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(rig.seek(1.02)); // frame 25 on screen
        ASSERT_EQ(frameIndexOf(rig.player->videoFrameForTime(1.02)), 25);
        ASSERT_TRUE(rig.seek(target));
        const double at = rig.player->currentTime();
        EXPECT_NEAR(at, 4.0, 1.0 / 48000);
        EXPECT_TRUE(test::runUntil([&] { return frameIndexOf(rig.player->videoFrameForTime(at)) == 99; }, 30000))
            << "shows frame " << frameIndexOf(rig.player->videoFrameForTime(at));
    }
}

// Another movie put in the player: until its own first picture is decoded there is none, and the
// old movie's is never given for it, neither while the new one opens nor the moment it is ready.
TEST(FFmpegPlayer, AReplacedItemsPicturesAreNeverGivenForTheNewOne)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString first = folder.ffmpeg(QStringLiteral("counting.mp4"), countingVideo(QStringLiteral("25"), 4.0));
    // Of another size than the counting frames: a picture's size tells which movie it is from.
    const QString second =
        folder.ffmpeg(QStringLiteral("grey.mp4"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                   QStringLiteral("color=gray:s=64x48:r=30:d=4")});
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    Rig rig(first);
    ASSERT_TRUE(rig.waitReady());
    ASSERT_TRUE(rig.seek(1.02));
    ASSERT_EQ(frameIndexOf(rig.player->videoFrameForTime(1.02)), 25);

    auto next = std::make_shared<PlayerItem>(wholeFile(second));
    QStringList given; // the pictures of the first movie given for the second
    auto look = [&](const char* when) {
        for (const double t : {0.0, 1.02})
            if (rig.player->videoFrameForTime(t).width() == 120)
                given << QStringLiteral("%1 at %2 s").arg(QLatin1String(when)).arg(t);
    };
    rig.player->setCurrentItemStatusHandler([&] {
        if (next->status() == PlayerItemStatus::ReadyToPlay)
            look("when ready");
    });
    rig.player->replaceCurrentItem(next);
    look("while opening");
    ASSERT_TRUE(test::runUntil([&] { return next->status() != PlayerItemStatus::Unknown; }, 20000));
    ASSERT_EQ(next->status(), PlayerItemStatus::ReadyToPlay);
    QImage shown;
    EXPECT_TRUE(test::runUntil([&] { return !(shown = rig.player->videoFrameForTime(0.0)).isNull(); }, 20000));
    EXPECT_EQ(shown.size(), QSize(64, 48));
    EXPECT_TRUE(given.isEmpty()) << given.join(QStringLiteral(", ")).toStdString();
    rig.player->setCurrentItemStatusHandler(nullptr);
}

// An item opened in place of the one playing (the same film composed again) plays on at the rate
// the player reports once it is ready: never a player that says it plays while it stands.
TEST(FFmpegPlayer, AnItemReplacedWhilePlayingPlaysOnOnceReady)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString path = folder.ffmpeg(QStringLiteral("counting.mp4"), countingVideo(QStringLiteral("25"), 8.0));
    ASSERT_FALSE(path.isEmpty());
    Rig rig(path);
    ASSERT_TRUE(rig.waitReady());
    ASSERT_TRUE(rig.seek(1.0));
    rig.player->setRate(1.0f);
    ASSERT_TRUE(test::runUntil([&] { return rig.player->currentTime() > 1.2; }, 20000));

    auto next = std::make_shared<PlayerItem>(wholeFile(path));
    next->seekToTime(MediaTime::fromSeconds(rig.player->currentTime(), 90000));
    rig.player->replaceCurrentItem(next);
    ASSERT_EQ(next->status(), PlayerItemStatus::Unknown) << "opened on a worker";
    ASSERT_TRUE(test::runUntil([&] { return next->status() != PlayerItemStatus::Unknown; }, 20000));
    ASSERT_EQ(next->status(), PlayerItemStatus::ReadyToPlay);
    EXPECT_EQ(rig.player->rate(), 1.0f);
    const double ready = rig.player->currentTime();
    EXPECT_TRUE(test::runUntil([&] { return rig.player->currentTime() > ready + 0.3; }, 20000))
        << "the player stands at " << rig.player->currentTime() << " s";

    rig.player->setRate(0.0f);
    const double stopped = rig.player->currentTime();
    test::runUntil([] { return false; }, 300);
    EXPECT_NEAR(rig.player->currentTime(), stopped, 0.001) << "Stop stops it";
}

// A start at a host time: the seek target leaves the output at that host time. A host time that
// has already passed (a host's time code arrives before we can act on it) puts the player where
// it would be by now, so the click after the target still leaves on the host's schedule.
TEST(FFmpegPlayer, HostTimeStartKeepsTheHostsScheduleWithinOneAudioPeriod)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    // Silence with one click at 2.000 s.
    const QString path = folder.ffmpeg(
        QStringLiteral("click.wav"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("aevalsrc='if(between(t\\,2\\,2.0002)\\,0.9\\,0)':s=48000:d=4")});
    ASSERT_FALSE(path.isEmpty());
    for (const std::int64_t lead : {std::int64_t(200'000'000), std::int64_t(-300'000'000)}) {
        SCOPED_TRACE(lead);
        const QString wav = folder.path(QStringLiteral("out%1.wav").arg(lead));
        Rig rig(path, wav);
        ASSERT_TRUE(rig.waitReady());
        ASSERT_TRUE(rig.seek(1.5));
        const std::int64_t startAt = HostClock::nowNanoseconds() + lead;
        rig.player->setRateAtHostTime(1.0f, MediaTime::fromSeconds(1.5, 48000), startAt);
        ASSERT_TRUE(test::runUntil([&] { return rig.player->currentTime() > 2.2; }, 10000));
        const std::int64_t outputStart = rig.output->startedAtNanoseconds();
        rig.player.reset();
        const std::vector<float> samples = readFloatWav(wav);
        const auto click = std::find_if(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 0.5f; });
        ASSERT_NE(click, samples.end());
        const double clickAt = double(outputStart) / 1e9 + double((click - samples.begin()) / 2) / 48000.0;
        const double expected = double(startAt) / 1e9 + 0.5;
        EXPECT_NEAR(clickAt, expected, 0.010); // one period of the output
    }
}

// The main-thread tick follows a playing player or a pending seek, and stops once it is paused.
TEST(FFmpegPlayer, APausedPlayerHasNoTickRunning)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString path = folder.ffmpeg(QStringLiteral("counting.mp4"), countingVideo(QStringLiteral("25"), 4.0));
    ASSERT_FALSE(path.isEmpty());
    Rig rig(path);
    ASSERT_TRUE(rig.waitReady());
    EXPECT_FALSE(rig.player->isTicking());
    rig.player->setRate(1.0f);
    EXPECT_TRUE(rig.player->isTicking());
    rig.player->setRate(0.0f);
    EXPECT_FALSE(rig.player->isTicking());
    ASSERT_TRUE(rig.seek(2.0)); // the seek's completion still comes
    EXPECT_TRUE(test::runUntil([&] { return !rig.player->isTicking(); }, 30000));
    // Played to the end, it stops by itself.
    ASSERT_TRUE(rig.seek(3.9));
    rig.player->setRate(1.0f);
    ASSERT_TRUE(test::runUntil([&] { return rig.player->rate() == 0.0f; }, 30000));
    EXPECT_TRUE(test::runUntil([&] { return !rig.player->isTicking(); }, 30000));
}

// Paused, the output pulls nothing and sleeps until play starts; the silence slept through
// stays on the output's timeline.
TEST(FFmpegPlayer, APausedPlayersOutputSleepsUntilPlayStarts)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString path = folder.ffmpeg(QStringLiteral("counting.mp4"), countingVideo(QStringLiteral("25"), 4.0));
    ASSERT_FALSE(path.isEmpty());
    const QString wav = folder.path(QStringLiteral("out.wav"));
    Rig rig(path, wav);
    ASSERT_TRUE(rig.waitReady());
    ASSERT_TRUE(test::runUntil([&] { return rig.output->isAsleep(); }, 30000));
    const std::uint64_t asleep = rig.output->periodsRendered();
    test::runUntil([] { return false; }, 100); // ten periods of a running output
    EXPECT_EQ(rig.output->periodsRendered(), asleep);
    EXPECT_TRUE(rig.output->isAsleep());
    rig.player->setRate(1.0f);
    EXPECT_TRUE(test::runUntil([&] { return rig.output->periodsRendered() > asleep + 5; }, 30000));
    rig.player->setRate(0.0f);
    EXPECT_TRUE(test::runUntil([&] { return rig.output->isAsleep(); }, 30000));
    const std::int64_t started = rig.output->startedAtNanoseconds();
    const std::int64_t last = rig.output->renderingHostNanoseconds();
    test::runUntil([] { return false; }, 50);
    rig.player->setRate(1.0f);
    ASSERT_TRUE(test::runUntil([&] { return rig.output->renderingHostNanoseconds() > last; }, 30000));
    const std::int64_t period = std::int64_t(PacedAudioOutput::kPeriodFrames) * 1000000000 / 48000;
    EXPECT_EQ((rig.output->renderingHostNanoseconds() - started) % period, 0) << "on the schedule it started with";
    rig.player.reset();
    // Every period from the start to the last one pulled is in the file, slept or not.
    EXPECT_GE(readFloatWav(wav).size() / 2,
              std::size_t((last - started) / period + 1) * PacedAudioOutput::kPeriodFrames);
}

// A movie that turns white with a beep at the same 2.000 s: the picture shown for the player's
// time and the sound leaving the output meet within one frame.
TEST(FFmpegPlayer, FlashAndBeepLeaveTogether)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString path = folder.ffmpeg(
        QStringLiteral("flash.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral(
             "color=black:s=160x120:r=25:d=4,format=yuv420p,geq=lum='if(gte(N\\,50)\\,235\\,16)':cb=128:cr=128"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc='if(between(t\\,2\\,2.04)\\,0.9*sin(2*PI*1000*t)\\,0)':s=48000:d=4"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("25"),
         QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("192k")});
    ASSERT_FALSE(path.isEmpty());
    // An output that takes its periods ahead of playing them (a sound server's buffer) must not
    // bring the picture forward by as much.
    for (const std::int64_t latency : {std::int64_t(0), std::int64_t(250'000'000)}) {
        SCOPED_TRACE(latency);
        // The flash is seen when a look finds the picture white; a look that comes long after
        // the one before (a starved machine) says only that it turned white in between. The
        // beep is placed by the output's schedule, which a period pulled after it was due to be
        // heard breaks: the player's clock waits for it while the file says it played on time.
        // Such rounds are played again.
        constexpr double kLookPrecision = 0.015;
        constexpr std::int64_t kOutputLateness = 20'000'000;
        bool measured = false;
        for (int round = 0; round < 5 && !measured; ++round) {
            const QString wav = folder.path(QStringLiteral("av%1-%2.wav").arg(latency).arg(round));
            double flashSeenAt = 0; // host seconds
            double lookedBefore = 0;
            std::int64_t outputStart = 0;
            std::int64_t outputLate = 0;
            {
                Rig rig(path, wav, latency);
                ASSERT_TRUE(rig.waitReady());
                ASSERT_TRUE(rig.seek(1.0));
                rig.player->play();
                // What a video window does on every tick: the frame for the player's time.
                ASSERT_TRUE(test::runUntil(
                    [&] {
                        const QImage frame = rig.player->videoFrameForTime(rig.player->currentTime());
                        const double now = HostClock::nowSeconds();
                        if (!frame.isNull() && qGray(frame.pixel(80, 60)) > 128)
                            flashSeenAt = now;
                        else
                            lookedBefore = now;
                        return flashSeenAt != 0;
                    },
                    10000));
                outputStart = rig.output->startedAtNanoseconds();
                ASSERT_TRUE(test::runUntil([&] { return rig.player->currentTime() > 2.3; }, 10000));
                outputLate = rig.output->worstLateNanoseconds();
            }
            if (lookedBefore == 0 || flashSeenAt - lookedBefore > kLookPrecision || outputLate > kOutputLateness)
                continue;
            measured = true;
            const std::vector<float> samples = readFloatWav(wav);
            const auto beep = std::find_if(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 0.3f; });
            ASSERT_NE(beep, samples.end());
            const double beepAt = double(outputStart) / 1e9 + double((beep - samples.begin()) / 2) / 48000.0;
            EXPECT_NEAR(flashSeenAt, beepAt, 0.040); // one frame at 25 a second
        }
        EXPECT_TRUE(measured) << "every round's looks at the picture were too far apart or its output late";
    }
}

TEST(FFmpegPlayer, DoubleRateKeepsThePitch)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString path = folder.sine(QStringLiteral("a440.wav"), 6.0, 440, 48000);
    ASSERT_FALSE(path.isEmpty());
    const QString wav = folder.path(QStringLiteral("fast.wav"));
    double mediaPlayed = 0;
    {
        Rig rig(path, wav);
        ASSERT_TRUE(rig.waitReady());
        rig.player->setRate(2.0f);
        ASSERT_TRUE(test::runUntil([&] { return rig.player->currentTime() > 3.0; }, 20000));
        rig.player->setRate(0.0f);
        mediaPlayed = rig.player->currentTime();
    }
    const std::vector<float> samples = readFloatWav(wav);
    // Media time runs twice as fast as the sound played: measured against the tone in the file
    // rather than the wall clock, as a starved machine plays late and with gaps.
    const std::size_t window = PacedAudioOutput::kPeriodFrames;
    std::size_t loudWindows = 0;
    for (std::size_t at = 0; at + window * 2 <= samples.size(); at += window * 2) {
        float peak = 0;
        for (std::size_t i = at; i < at + window * 2; i += 2)
            peak = std::max(peak, std::abs(samples[i]));
        loudWindows += peak >= 0.05f ? 1 : 0;
    }
    ASSERT_GT(loudWindows, 0u);
    EXPECT_NEAR(mediaPlayed / (double(loudWindows * window) / 48000.0), 2.0, 0.3);
    // Count zero crossings of the left channel over the loud part.
    std::size_t first = 0;
    while (first < samples.size() && std::abs(samples[first]) < 0.05f)
        first += 2;
    const std::size_t frames = 48000; // one second of output
    ASSERT_GT(samples.size(), first + frames * 2);
    int crossings = 0;
    for (std::size_t i = first + 2; i < first + frames * 2; i += 2)
        if ((samples[i - 2] < 0) != (samples[i] < 0))
            ++crossings;
    EXPECT_NEAR(crossings / 2.0, 440.0, 8.0);
}

TEST(FFmpegPlayer, AudioOnlyFilePlaysOnTheDeviceClock)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString path =
        folder.sine(QStringLiteral("tone.m4a"), 3.0, 440, 44100, {QStringLiteral("-c:a"), QStringLiteral("aac")});
    ASSERT_FALSE(path.isEmpty());
    Rig rig(path);
    ASSERT_TRUE(rig.waitReady());
    EXPECT_TRUE(rig.player->videoFrameForTime(0.5).isNull());
    ASSERT_TRUE(rig.seek(1.0));
    bool ended = false;
    ScopedObserver end(NotificationCenter::defaultCenter().addObserver(
        kPlayerItemDidPlayToEndTimeNotification, rig.item.get(), [&](const Notification&) { ended = true; }));
    SerialQueue queue(QStringLiteral("test.boundaries"));
    std::atomic_int crossed{0};
    rig.player->addBoundaryTimeObserver({MediaTime(3, 2)}, &queue, [&] { ++crossed; });
    rig.player->play();
    ASSERT_TRUE(test::runUntil([&] { return ended; }, 10000));
    queue.drain();
    EXPECT_EQ(crossed.load(), 1);
    EXPECT_EQ(rig.player->rate(), 0.0f);
    EXPECT_GE(rig.player->currentTime(), 2.9);
}

TEST(FFmpegPlayer, TruncatedOrMissingFilesFailTheItemWithoutACrash)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString whole = folder.ffmpeg(QStringLiteral("whole.mp4"),
                                        countingVideo(QStringLiteral("25"), 8.0) +
                                            QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                                        QStringLiteral("-movflags"), QStringLiteral("+faststart")});
    ASSERT_FALSE(whole.isEmpty());
    const QString cut = folder.truncatedCopy(whole, QStringLiteral("cut.mp4"), 0.5);
    for (const QString& path : {cut, folder.path(QStringLiteral("gone.mp4"))}) {
        SCOPED_TRACE(path.toStdString());
        // The composition describes the file as it was when the project took it.
        auto composition = wholeFile(path, whole);
        ASSERT_TRUE(composition);
        auto item = std::make_shared<PlayerItem>(composition);
        FFmpegPlayerOptions options;
        options.outputFactory = [](const QByteArray&) { return std::make_unique<PacedAudioOutput>(); };
        FFmpegPlayer player(item, options);
        ASSERT_TRUE(test::runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20000));
        EXPECT_EQ(item->status(), PlayerItemStatus::Failed);
        EXPECT_FALSE(item->error().message.isEmpty());
        EXPECT_TRUE(std::isnan(player.currentTime()));
    }
}

// A device's output the test refuses to start, or loses while it plays, as a sound server going
// away loses it. The one that started last is in `started` while it lives.
class ScriptedOutput final : public AudioOutput {
public:
    ScriptedOutput(const std::atomic<bool>& refuse, std::atomic<ScriptedOutput*>& started)
        : m_refuse(refuse), m_started(started)
    {
    }
    ~ScriptedOutput() override
    {
        ScriptedOutput* self = this;
        m_started.compare_exchange_strong(self, nullptr);
    }
    bool start(const AudioStreamFormat& format, RenderCallback render, ZNError* error) override
    {
        if (m_refuse.load())
            return fail(error, ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), 1,
                                       QStringLiteral("The test's output could not be started")));
        if (!m_device.start(format, std::move(render), error))
            return false;
        m_started = this;
        return true;
    }
    void stop() override { m_device.stop(); }
    bool isRunning() const override { return m_device.isRunning(); }
    std::int64_t renderingHostNanoseconds() const override { return m_device.renderingHostNanoseconds(); }
    void setIdle(bool idle) override { m_device.setIdle(idle); }
    void setFailureCallback(FailureCallback failure) override { m_failure = std::move(failure); }
    void lose()
    {
        m_device.stop();
        if (m_failure)
            m_failure(ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), 3, QStringLiteral("The server went")));
    }
    std::uint64_t periodsRendered() const { return m_device.periodsRendered(); }

private:
    const std::atomic<bool>& m_refuse;
    std::atomic<ScriptedOutput*>& m_started;
    PacedAudioOutput m_device;
    FailureCallback m_failure;
};

// An output that cannot start is told once and the film plays on, silent, on its clock; it is
// looked for again until it starts (a sound server that was not there at launch and came later),
// which plays the sound, with no other output chosen. One lost while it plays is told, and looked
// for again until it is back, which plays the sound again.
TEST(FFmpegPlayer, AnOutputThatFailsIsToldAndLookedForAgainWhileTheFilmPlaysOn)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString path = folder.ffmpeg(QStringLiteral("counting.mp4"), countingVideo(QStringLiteral("25"), 6.0));
    ASSERT_FALSE(path.isEmpty());
    std::atomic<bool> refuse = true;
    std::atomic<int> made = 0;
    std::atomic<ScriptedOutput*> last = nullptr;
    FFmpegPlayerOptions options;
    options.outputFactory = [&](const QByteArray&) {
        ++made;
        return std::make_unique<ScriptedOutput>(refuse, last);
    };
    std::vector<int> told;
    ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        kPlayerAudioOutputDidFailNotification, nullptr,
        [&](const Notification& n) { told.push_back(n.userInfo.value(QStringLiteral("code")).toInt()); }));
    auto item = std::make_shared<PlayerItem>(wholeFile(path));
    FFmpegPlayer player(item, std::move(options));
    ASSERT_TRUE(test::runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20000));
    ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay) << "the film plays without its sound";
    EXPECT_EQ(told, std::vector<int>{1}) << "told once that the sound cannot be played";
    player.setRate(1.0f);
    EXPECT_TRUE(test::runUntil([&] { return player.currentTime() > 0.5; }, 10000)) << "the clock runs";
    EXPECT_TRUE(test::runUntil([&] { return made >= 3; }, 10000)) << "looked for again";
    EXPECT_EQ(told, std::vector<int>{1}) << "and told once";
    player.setRate(0.0f);

    refuse = false;
    ASSERT_TRUE(test::runUntil([&] { return last.load() != nullptr; }, 10000)) << "found once it starts";
    ScriptedOutput* first = last;
    player.setRate(1.0f);
    ASSERT_TRUE(test::runUntil([&] { return first->periodsRendered() > 10; }, 10000));
    const int madeBeforeLoss = made;
    first->lose();
    ASSERT_TRUE(test::runUntil([&] { return told.size() == 2; }, 10000));
    EXPECT_EQ(told.back(), 3) << "the loss is told as the server's";
    const double lostAt = player.currentTime();
    EXPECT_TRUE(test::runUntil([&] { return made > madeBeforeLoss && last.load() != nullptr; }, 10000))
        << "looked for again";
    ScriptedOutput* back = last;
    EXPECT_TRUE(test::runUntil([&] { return back->periodsRendered() > 10; }, 10000)) << "the sound plays again";
    EXPECT_GT(player.currentTime(), lostAt) << "the film played on";
    EXPECT_EQ(told.size(), 2u);
}

} // namespace
} // namespace zn
