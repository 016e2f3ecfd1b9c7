/*
 * Exports short movies whose pictures come from a renderer that draws a grey level per frame, so
 * that a decoded frame tells which source time it shows. The task tests go through run(), which
 * hands the renderer to a ZNVideoExportTask, waits for completion and keeps the picture size and
 * the renderer's unloaded flag for the test. The channel tests leave out the task and the files:
 * they drive a ZNVideoSampleBufferChannel directly, with a lambda in the place of the writer, to
 * check waiting, drawing ahead and order. Times in an option are project times, with the media
 * starting at 3600 s.
 */
#include "ExportTestSupport.h"

#include "VideoExport/ZNSampleBufferChannel.h"
#include "VideoExport/ZNVideoExportTask.h"

#include <QFileInfo>

namespace zn::test {
namespace {

class VideoExportTaskTest : public ::testing::Test {
protected:
    void SetUp() override { ZN_REQUIRE_TOOL("ffmpeg"); }

    // A movie of the given size at 25 fps with a sine beside it (encoded as given).
    // 4:4:4 so that odd sizes can be made too.
    QString movie(const QString& name, QSize size, double seconds, const QStringList& audio = {"-c:a", "aac"})
    {
        // The audio arguments follow both inputs because ffmpeg applies options to the next file
        // named; placed earlier they would be taken as input options.
        return media.ffmpeg(name, QStringList{"-f", "lavfi", "-i",
                                              QStringLiteral("testsrc=size=%1x%2:rate=25:duration=%3")
                                                  .arg(size.width())
                                                  .arg(size.height())
                                                  .arg(seconds),
                                              "-f", "lavfi", "-i", QStringLiteral("sine=duration=%1").arg(seconds),
                                              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"} +
                                      audio + QStringList{"-shortest"});
    }

    // Runs one export to its end. Despite its name, rendererOut is only read: it points to a
    // pointer to a renderer whose settings are copied. whileRunning is called on the test's thread
    // after the start and before the wait, so it can act on a running task.
    TaskOutcome run(const QString& source, ZNVideoExportOption option, const QString& out,
                    GreyLevelRenderer** rendererOut = nullptr,
                    std::function<void(ZNVideoExportTask&)> whileRunning = {})
    {
        auto task = std::make_shared<ZNVideoExportTask>();
        ZNExportSourceInfo info;
        info.mediaPath = source;
        info.actualTimelineEndTime = 3600.0 + 2.0;
        info.startTimeOffset = 3600.0;
        info.minFrameTime = ZNMediaTime{1, 25};
        task->setSource(info);
        task->setExportOption(std::move(option));
        task->setFileExportURL(out);
        auto renderer = std::make_unique<GreyLevelRenderer>();
        // The caller's renderer serves as a template for three settings and never draws itself.
        // Without one, the new renderer keeps its own defaults; a null inner pointer gives a
        // successful prepare, no failure and no delay.
        if (rendererOut) {
            renderer->prepareSucceeds = (*rendererOut) ? (*rendererOut)->prepareSucceeds : true;
            renderer->failAt = (*rendererOut) ? (*rendererOut)->failAt : -1.0;
            renderer->delayMs = (*rendererOut) ? (*rendererOut)->delayMs : 0;
        }
        // Does not own the renderer. It is taken before the move below and lets run() read the
        // unloaded flag once the export has ended, while the task is still in scope.
        GreyLevelRenderer* raw = renderer.get();
        // A std::function must be copyable and a unique_ptr is not, so the renderer sits in a
        // shared holder. The maker can hand it over once; a second call would return null.
        auto holder = std::make_shared<std::unique_ptr<ZNMovieFrameRenderer>>(std::move(renderer));
        task->setFrameRendererMaker([holder] { return std::move(*holder); });
        TaskOutcome outcome;
        task->startExportWithCompletionBlock([&](bool ok, const ZNError& error) { outcome = {true, ok, error}; });
        if (whileRunning)
            whileRunning(*task);
        EXPECT_TRUE(runUntil([&] { return outcome.finished; }, 120000));
        // Read after completion, since the task may have to work the size out from the source.
        lastSize = task->videoSize();
        lastUnloaded = raw->unloaded;
        return outcome;
    }

    MediaFolder media;
    QSize lastSize;
    bool lastUnloaded = false;
};

TEST_F(VideoExportTaskTest, OneSecondAt25fpsWritesEveryFrameOfTheRangeAndNoMoreWithTheSourceAudio)
{
    const QString source = movie("source.mp4", QSize(320, 240), 3.0);
    ASSERT_FALSE(source.isEmpty());
    ZNVideoExportOption option;
    // 3600.4 - 3600 = 0.4 s into the media, which is source frame 10 at 25 fps. One second then
    // covers source frames 10 to 34.
    option.startTime = 3600.4; // project time; the media starts at 3600
    option.durationTime = 1.0;
    option.frameDuration = ZNMediaTime{100, 2500};
    const QString out = media.path("out.mov");
    const TaskOutcome outcome = run(source, option, out);
    ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
    EXPECT_TRUE(lastUnloaded);

    const QJsonObject video = probeStream(out, "v", true);
    EXPECT_EQ(video.value("codec_name").toString(), "h264");
    // The movie ends where the range does, as its sound does.
    EXPECT_EQ(video.value("nb_read_frames").toString(), "25");
    EXPECT_EQ(video.value("width").toInt(), 320);
    EXPECT_DOUBLE_EQ(video.value("start_time").toString().toDouble(), 0.0);
    const QJsonObject audio = probeStream(out, "a");
    EXPECT_EQ(audio.value("codec_name").toString(), "aac");
    // An AAC packet holds 1024 samples, about 23 ms at 44.1 kHz, so the copied sound can miss the
    // range's start by that much.
    EXPECT_NEAR(audio.value("start_time").toString().toDouble(), 0.0, 0.03);
    EXPECT_NEAR(audio.value("duration").toString().toDouble(), 1.0, 0.05);

    // Frame k is the source's frame at 0.4 s + k frames (grey level 4 × source frame).
    const std::vector<int> greys = frameGreyLevels(out, QSize(320, 240));
    // Checked before the loop so that the frame numbers match. Frame 0 should be 40 and frame 24
    // should be 136. Neighbouring frames differ by 4 and the tolerance is 3, so a movie shifted by
    // a single frame fails.
    ASSERT_EQ(greys.size(), 25u);
    for (int k = 0; k < int(greys.size()); ++k)
        EXPECT_NEAR(greys[k], (10 + k) * 4, 3) << "frame " << k;
}

// The movie's sound stays where it was against the picture when the source's sound starts after
// its picture, or before it by an edit list.
TEST_F(VideoExportTaskTest, TheSoundKeepsItsPlaceAgainstThePicture)
{
    for (const double soundStart : {0.5, -0.5}) {
        SCOPED_TRACE(soundStart);
        const QString source = media.offsetSoundMovie(QStringLiteral("offset.mov"), soundStart, {"-c:a", "aac"});
        ASSERT_FALSE(source.isEmpty());
        ZNVideoExportOption option;
        // This range runs from 3602 to 3603, beyond the timeline end of 3602 that run() sets; the
        // test expects the option's own range to be used.
        option.startTime = 3600.0 + 2.0; // the range starts half a second before the burst
        option.durationTime = 1.0;
        option.frameDuration = ZNMediaTime{100, 2500};
        const QString out = media.path("out.mov");
        const TaskOutcome outcome = run(source, option, out);
        ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
        EXPECT_DOUBLE_EQ(probeStream(out, "v").value("start_time").toString().toDouble(), 0.0);
        const std::vector<qint16> sound = soundFromFilesStart(out);
        // The range starts 2 s into the media, so the burst should lie 0.5 s into the movie,
        // around sample 4000 at 8000 per second. Ignoring the sound's offset would move it by
        // another 0.5 s.
        const qsizetype burst = firstLoudSample(sound.data(), qsizetype(sound.size()), 32768.0);
        // Copied packet by packet: the sound may start up to one AAC packet after the range does.
        EXPECT_NEAR(double(burst) / 8000.0, MediaFolder::kOffsetSoundBurst - 2.0, 0.025);
    }
}

TEST_F(VideoExportTaskTest, PictureSizeComesFromTheOptionTheSourceOrTheDefaultRoundedUpToEven)
{
    const QString odd = movie("odd.mkv", QSize(853, 480), 0.5);
    const QString soundOnly = media.sine("sound.m4a", 0.5, 440, 48000, {"-c:a", "aac"});
    ASSERT_FALSE(odd.isEmpty());
    ASSERT_FALSE(soundOnly.isEmpty());
    // A default QSize is invalid and stands for no chosen size. The source's size is used then, or
    // 1280x720 when there is no video track. Odd sides go up to the next even number, whether they
    // come from the source (853 to 854) or from the option (321x241 to 322x242).
    struct Case {
        const char* name;
        QString source;
        QSize optionSize;
        QSize expected;
    } cases[] = {
        {"odd source size", odd, QSize(), QSize(854, 480)},
        {"no video track", soundOnly, QSize(), QSize(1280, 720)},
        {"chosen size wins", odd, QSize(320, 240), QSize(320, 240)},
        {"chosen size with odd sides", soundOnly, QSize(321, 241), QSize(322, 242)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZNVideoExportOption option;
        option.startTime = 3600.0;
        option.durationTime = 0.2;
        option.videoSize = c.optionSize;
        const QString out = media.path(QString::fromLatin1(c.name) + ".mov");
        const TaskOutcome outcome = run(c.source, option, out);
        ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
        // The size is checked twice, as the task reports it and as the written file has it.
        EXPECT_EQ(lastSize, c.expected);
        const QJsonObject video = probeStream(out, "v");
        EXPECT_EQ(QSize(video.value("width").toInt(), video.value("height").toInt()), c.expected);
    }
}

TEST_F(VideoExportTaskTest, FailuresReportTheirErrorAndLeaveNoMovie)
{
    const QString silent = media.ffmpeg("silent.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.5",
                                                       "-c:v", "libx264", "-preset", "ultrafast"});
    const QString opus = movie("opus.mkv", QSize(64, 48), 0.5, {"-c:a", "libopus"});
    const QString good = movie("good.mp4", QSize(64, 48), 1.0);
    ASSERT_FALSE(silent.isEmpty());
    ASSERT_FALSE(opus.isEmpty());
    // A renderFailsAt of -1 means that drawing does not fail. The last case fails at 0.5, which is
    // media time and not project time, and so falls inside the exported 0.8 s. An empty media path
    // is expected to give the same message as a source without sound.
    struct Case {
        const char* name;
        QString source;
        bool prepareFails;
        double renderFailsAt;
        QString message; // empty: any message
    } cases[] = {
        {"no audio", silent, false, -1.0, "No source audio track found"},
        {"no media", QString(), false, -1.0, "No source audio track found"},
        {"opus cannot go into a movie", opus, false, -1.0, QString()},
        {"renderer cannot prepare", good, true, -1.0, QString()},
        {"renderer fails mid-way", good, false, 3600.5 - 3600.0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZNVideoExportOption option;
        option.startTime = 3600.0;
        option.durationTime = 0.8;
        // Holds the settings for this case; run() copies them into the renderer it creates.
        GreyLevelRenderer settings;
        settings.prepareSucceeds = !c.prepareFails;
        settings.failAt = c.renderFailsAt;
        GreyLevelRenderer* settingsPtr = &settings;
        const QString out = media.path(QString::fromLatin1(c.name) + ".mov");
        const TaskOutcome outcome = run(c.source, option, out, &settingsPtr);
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.error.isNull());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(outcome.error.message, c.message);
        }
        // Applies to the cases that fail before any frame is drawn. The case that fails during
        // drawing is held only to the checks above.
        if (c.renderFailsAt < 0.0) {
            // Refused before anything was written.
            EXPECT_FALSE(QFileInfo::exists(out));
            EXPECT_EQ(outcome.error.code, kZNVideoExportErrorCode);
        }
    }
}

TEST_F(VideoExportTaskTest, CancellingEndsWithoutSuccessAndWithoutAnError)
{
    const QString source = movie("source.mp4", QSize(64, 48), 3.0);
    ZNVideoExportOption option;
    GreyLevelRenderer slow;
    // At 20 ms a frame, the 200 ms before the cancel allow for about ten frames, so it arrives
    // while frames are still being drawn.
    slow.delayMs = 20;
    GreyLevelRenderer* slowPtr = &slow;
    const TaskOutcome outcome = run(source, option, media.path("cancelled.mov"), &slowPtr, [](ZNVideoExportTask& task) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        task.cancelExport();
    });
    EXPECT_FALSE(outcome.success);
    // A cancelled export still calls its completion block. No success together with a null error
    // is what tells it apart from a failed one.
    EXPECT_TRUE(outcome.error.isNull());
}

// Cue data that never comes fails the export with a clear error instead of holding it for ever;
// data that comes in time is waited for.
TEST(VideoSampleBufferChannel, WaitsForTheCueDataOnlySoLong)
{
    for (const bool comes : {false, true}) {
        SCOPED_TRACE(comes);
        GreyLevelRenderer renderer;
        // The channel gets a plain pointer to the renderer, so the test prepares it and declares
        // it before the channel, which makes it outlive the channel.
        renderer.prepareWithOutputSize(QSize(16, 16));
        renderer.ready = false;
        int appended = 0;
        ZNVideoSampleBufferChannel channel(QStringLiteral("test.video"), [&](const uchar*, int, std::int64_t) {
            ++appended;
            return true;
        });
        channel.setFrameRenderer(&renderer, QSize(16, 16));
        // At 0.04 s a frame, the starts before 0.1 are 0, 0.04 and 0.08, hence three frames; 0.12
        // lies outside.
        channel.setSourceTimeRange({0.0, 0.1});
        channel.setFrameDuration(0.04);
        // When the data comes, it does so after 150 ms, far inside the 60 s limit. When it does
        // not, 300 ms is all the channel waits, which keeps the failing case short.
        channel.setReadyWaitLimit(std::chrono::milliseconds(comes ? 60000 : 300));
        std::atomic_bool finished{false};
        bool failed = false;
        ZNError error;
        // The first argument means failed, the reverse of the task's completion block, where it
        // means success. The atomic flag is set last so that failed and error are complete once
        // the test sees it.
        channel.startWithCompletionHandler([&](bool f, const ZNError& e) {
            failed = f;
            error = e;
            finished = true;
        });
        if (comes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            renderer.ready = true;
        }
        ASSERT_TRUE(runUntil([&] { return finished.load(); }, 60000));
        EXPECT_EQ(failed, !comes);
        EXPECT_EQ(error.isNull(), comes);
        EXPECT_EQ(appended, comes ? 3 : 0); // the frames starting before 0.1 s
        EXPECT_EQ(error.message.contains(QStringLiteral("not ready")), !comes) << error.message.toStdString();
    }
}

// The next frames are drawn while the writer encodes one, never more than a few ahead, and
// each frame reaches the writer whole, in order, with its own picture.
TEST(VideoSampleBufferChannel, DrawsAheadOfTheEncoderByAFewFramesAtMost)
{
    GreyLevelRenderer renderer;
    renderer.prepareWithOutputSize(QSize(16, 16));
    std::vector<std::int64_t> order;
    std::vector<int> greys;
    int furthestAhead = 0;
    bool drewWhileEncodingTheFirst = false;
    // Takes the writer's place and records what arrives. It stalls on purpose: at frame 0 until a
    // second frame has been drawn, then 20 ms for each of frames 1 to 7, which gives the drawing
    // side time to reach its limit. The 20 s limit turns a channel that cannot draw ahead into a
    // failed check instead of an endless wait.
    ZNVideoSampleBufferChannel channel(QStringLiteral("test.video"), [&](const uchar* bgra, int, std::int64_t k) {
        if (k == 0) { // until the next frame is drawn: it must not wait for this one
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (renderer.rendered.load() < 2 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            drewWhileEncodingTheFirst = renderer.rendered.load() >= 2;
        } else if (k < 8)
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a slow encoder: drawing runs ahead
        // Counts the frames drawn beyond the one being written: with three drawn while frame 0 is
        // here, 3 - 0 - 1 = 2. It is taken after the stall, when the lead has had time to grow.
        furthestAhead = std::max(furthestAhead, renderer.rendered.load() - int(k) - 1);
        order.push_back(k);
        // One byte is enough because the picture is grey, and it is read while the frame is still
        // in the writer's hands.
        greys.push_back(bgra[0]);
        return true;
    });
    channel.setFrameRenderer(&renderer, QSize(16, 16));
    channel.setSourceTimeRange({0.0, 1.0});
    channel.setFrameDuration(0.04);
    std::atomic_bool finished{false};
    bool failed = true;
    channel.startWithCompletionHandler([&](bool f, const ZNError&) {
        failed = f;
        finished = true;
    });
    ASSERT_TRUE(runUntil([&] { return finished.load(); }, 60000));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(drewWhileEncodingTheFirst);
    // The frame held by the writer counts as one of those in flight, so the lead can be one less
    // at most.
    EXPECT_LE(furthestAhead, int(ZNVideoSampleBufferChannel::kFramesInFlight) - 1);
    ASSERT_EQ(order.size(), 25u); // 0 s to 0.96 s: the frames that start before the range ends
    // The pictures come straight from the renderer without a codec, so the greys must match
    // exactly. Frame 24 gives 96. A buffer drawn over by a later frame would show too high a value
    // here.
    for (std::size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(order[k], std::int64_t(k));
        EXPECT_EQ(greys[k], std::min(int(k) * 4, 255)) << "frame " << k;
    }
}

TEST(VideoSampleBufferChannel, PreviewAndProgressIntervalsFollowTheFrameRate)
{
    // The functions take a frame duration, hence 1 / fps below; the preview column belongs to
    // videoProgressReportInterval. Its values equal the whole part of the rate plus one, at most
    // 30: 23.976 gives 24 and 60 gives 30. The progress values equal a quarter of that, rounded
    // down, but at least 4: 26 gives 6, and 11 gives 4 instead of 2.
    const struct {
        double fps;
        int preview;
        int progress;
    } cases[] = {{25.0, 26, 6}, {24.0, 25, 6}, {23.976, 24, 6}, {30.0, 30, 7}, {60.0, 30, 7}, {10.0, 11, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        EXPECT_EQ(ZNVideoSampleBufferChannel::videoProgressReportInterval(1.0 / c.fps), c.preview);
        EXPECT_EQ(ZNVideoSampleBufferChannel::progressInterval(1.0 / c.fps), c.progress);
    }
}

} // namespace
} // namespace zn::test
