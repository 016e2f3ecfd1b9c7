/*
 * Runs real audio files, made by ffmpeg, through the extractor and checks the samples, progress
 * reports and completion it delivers. Each test sets a track, calls run to start the extractor on
 * a pool thread, then finish to pump the main thread until the completion has arrived. The
 * callbacks write into an Outcome that lives on the test's stack, so the worker and its queued
 * events have to be done before the test returns. Success, custom settings, cancelling and four
 * kinds of failure are covered.
 */
#include "MediaImportWindow/ZNAudioTrackExtractor.h"

#include "Platform/MainQueue.h"
#include "Platform/Media/MediaAsset.h"

#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>

namespace zn {
namespace {

// What one extraction reported, in the order it arrived on the main thread.
struct Outcome {
    std::vector<double> progress;
    int completions = 0;
    bool success = false;
    ZNError error;
    // Stays at -1 until a completion arrives, then holds the number of reports seen by that
    // moment. If it equals the final size of progress, no report came after the completion.
    int progressBeforeCompletion = -1;
    bool allOnMainThread = true;
};

class ZNAudioTrackExtractorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::hasTool(QStringLiteral("ffmpeg")))
            GTEST_SKIP() << "ffmpeg is not installed; it makes this test's media";
    }

    static std::shared_ptr<const MediaAssetTrack> firstAudioTrack(const QString& file)
    {
        // Both a file that cannot be described and one without sound give a null track, so a
        // caller that needs to tell a bad fixture from a bad extraction checks the track first.
        auto description = MediaAsset::describe(file);
        if (!description)
            return {};
        for (const auto& track : description->tracks) {
            if (track->isAudio())
                return track;
        }
        return {};
    }

    // Starts the extractor on a worker, as the import sheet does, and collects what it reports.
    static void run(ZNAudioTrackExtractor& extractor, Outcome& outcome,
                    std::optional<AudioOutputSettings> settings = std::nullopt)
    {
        extractor.setProgressReportBlock([&outcome](double value) {
            outcome.allOnMainThread = outcome.allOnMainThread && MainQueue::isMainThread();
            outcome.progress.push_back(value);
        });
        auto handler = [&outcome, &extractor](const std::shared_ptr<const MediaAssetTrack>& track, bool ok,
                                              const ZNError& e) {
            outcome.allOnMainThread = outcome.allOnMainThread && MainQueue::isMainThread();
            // Also holds for the case without a track, where both sides are null.
            EXPECT_EQ(track, extractor.track());
            ++outcome.completions;
            outcome.success = ok;
            outcome.error = e;
            outcome.progressBeforeCompletion = static_cast<int>(outcome.progress.size());
        };
        // The handler and the settings are captured by value because run returns while the worker
        // may not have begun. The extractor is captured by reference, as is the outcome inside the
        // handler, so the caller keeps both alive until the pool is idle.
        QThreadPool::globalInstance()->start([&extractor, handler, settings] {
            if (settings)
                extractor.startWithCompletionHandler(handler, *settings);
            else
                extractor.startWithcompletionHandler(handler);
        });
    }

    static void finish(Outcome& outcome)
    {
        // The completion can arrive while the worker is still returning from the start call.
        // Waiting for the pool afterwards makes it fine to destroy the extractor, and the last
        // drain gives a second completion the chance to be counted.
        ASSERT_TRUE(test::runUntil([&] { return outcome.completions > 0; }, 30000));
        QThreadPool::globalInstance()->waitForDone();
        test::drainEvents(5);
    }

    test::MediaFolder folder;
};

TEST_F(ZNAudioTrackExtractorTest, TwoAndAHalfSecondsBecome20000SignedSamples)
{
    const QString file =
        folder.sine(QStringLiteral("tone.m4a"), 2.5, 440, 48000,
                    {QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    ZNAudioTrackExtractor extractor;
    extractor.setTrack(firstAudioTrack(file));
    ASSERT_TRUE(extractor.track());
    Outcome outcome;
    run(extractor, outcome);
    finish(outcome);

    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.success) << outcome.error.message.toStdString();
    EXPECT_TRUE(outcome.allOnMainThread);
    EXPECT_TRUE(extractor.isCompleted());
    EXPECT_EQ(extractor.audioTrack(), extractor.track());
    const QByteArray samples = extractor.waveformData();
    // The default output is one byte per sample, mono, at 8,000 samples a second: 2.5 s × 8,000 =
    // 20,000 bytes, although the source is 48 kHz stereo.
    ASSERT_EQ(samples.size(), 20000);
    // Signed: the tone swings around 0, where unsigned bytes would read near -128 and 127. ffmpeg
    // spread the tone (peak 16 of 128) over both channels at -3 dB, so the mono mix peaks near 11.
    const auto [lo, hi] =
        std::minmax_element(samples.begin(), samples.end(), [](char a, char b) { return qint8(a) < qint8(b); });
    // Whether plain char is signed depends on the platform, so both the comparison and the reading
    // go through qint8; as an unsigned value, -11 would read as 245.
    EXPECT_NEAR(qint8(*hi), 11, 1);
    EXPECT_NEAR(qint8(*lo), -11, 1);
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_EQ(outcome.progress.back(), 1.0);
    EXPECT_EQ(outcome.progressBeforeCompletion, int(outcome.progress.size()))
        << "progress 1.0 comes before the completion";
}

TEST_F(ZNAudioTrackExtractorTest, ReportsProgressEvery201BuffersAndRisesTo1)
{
    // 20 s of AAC is about 940 frames of 1024 samples: four reports along the way, then 1.0.
    const QString file =
        folder.sine(QStringLiteral("long.m4a"), 20.0, 440, 48000, {QStringLiteral("-c:a"), QStringLiteral("aac")});
    ZNAudioTrackExtractor extractor;
    extractor.setTrack(firstAudioTrack(file));
    Outcome outcome;
    run(extractor, outcome);
    finish(outcome);

    ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
    // About 940 buffers hold four full groups of 201, which is 804. The remaining 136 or so do not
    // fill a fifth group and are covered by the closing 1.0.
    EXPECT_EQ(outcome.progress.size(), 5u);
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    // A report along the way reads the fraction when the main thread runs it: on a busy machine
    // that may already be the whole track, so only the count says they came along the way.
    EXPECT_GT(outcome.progress.front(), 0.0);
    EXPECT_EQ(outcome.progress.back(), 1.0);
    EXPECT_EQ(extractor.waveformData().size(), 160000);
}

TEST_F(ZNAudioTrackExtractorTest, UsesTheCallersOutputSettings)
{
    const QString file = folder.sine(QStringLiteral("tone.wav"), 2.5);
    ZNAudioTrackExtractor extractor;
    extractor.setTrack(firstAudioTrack(file));
    Outcome outcome;
    // 16-bit integer samples, one channel, 16,000 a second: 2.5 s gives 40,000 samples of two
    // bytes each, hence the 80,000 bytes expected below.
    run(extractor, outcome, AudioOutputSettings{fourCharCode("lpcm"), 16, false, 1, 16000.0});
    finish(outcome);
    ASSERT_TRUE(outcome.success) << outcome.error.message.toStdString();
    EXPECT_EQ(extractor.waveformData().size(), 2 * 40000);
}

TEST_F(ZNAudioTrackExtractorTest, CancellingMeansNoCompletionAndNoSamples)
{
    const QString file =
        folder.sine(QStringLiteral("tone.m4a"), 10.0, 440, 48000, {QStringLiteral("-c:a"), QStringLiteral("aac")});
    ZNAudioTrackExtractor extractor;
    extractor.setTrack(firstAudioTrack(file));
    // Cancelled before the start, so the result does not depend on how far the worker gets before
    // it notices.
    extractor.setCancelled(true);
    Outcome outcome;
    run(extractor, outcome);
    // finish cannot be used here, since it waits for a completion that must not come. An idle pool
    // followed by a drain shows that nothing was left on its way.
    QThreadPool::globalInstance()->waitForDone();
    test::drainEvents(5);
    EXPECT_EQ(outcome.completions, 0);
    EXPECT_TRUE(outcome.progress.empty());
    EXPECT_FALSE(extractor.isCompleted());
    EXPECT_TRUE(extractor.waveformData().isEmpty());
}

TEST_F(ZNAudioTrackExtractorTest, FailuresCompleteOnceWithoutSamples)
{
    // The faststart flag makes ffmpeg move the index to the front of the file, ahead of the sound
    // data, so cutting off the second half leaves the index whole.
    const QString whole = folder.sine(
        QStringLiteral("whole.m4a"), 6.0, 440, 48000,
        {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-movflags"), QStringLiteral("+faststart")});
    auto wholeTrack = firstAudioTrack(whole);
    ASSERT_TRUE(wholeTrack);
    // The cut file keeps its index, so it opens and describes the full 6 s, but its data stops halfway.
    auto cutTrack = std::make_shared<MediaAssetTrack>(*wholeTrack);
    cutTrack->assetPath = folder.truncatedCopy(whole, QStringLiteral("cut.m4a"), 0.5);
    // Copied from a track that was readable, so everything but the path is valid and opening the
    // file is the only step that can fail.
    auto missingTrack = std::make_shared<MediaAssetTrack>(*wholeTrack);
    missingTrack->assetPath = folder.path(QStringLiteral("moved-away.m4a"));

    struct FailureCase {
        const char* what;
        std::shared_ptr<const MediaAssetTrack> track;
        AudioOutputSettings settings;
        MediaErrorCode code;
    };
    // Empty braces give default-constructed settings, so in this test run takes the path with
    // explicit settings in each case.
    const FailureCase cases[] = {
        {"truncated in the middle", cutTrack, {}, MediaErrorCode::Truncated},
        {"file gone", missingTrack, {}, MediaErrorCode::CannotOpen},
        {"no track", nullptr, {}, MediaErrorCode::NoSuchTrack},
        {"float output", wholeTrack, {fourCharCode("lpcm"), 32, true, 1, 8000.0}, MediaErrorCode::UnsupportedSettings},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        ZNAudioTrackExtractor extractor;
        extractor.setTrack(c.track);
        Outcome outcome;
        run(extractor, outcome, c.settings);
        finish(outcome);
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.error.code, int(c.code)) << outcome.error.message.toStdString();
        EXPECT_TRUE(extractor.waveformData().isEmpty());
    }
}

} // namespace
} // namespace zn
