/*
 * Checks the sine samples the renderer writes, often with frequencies whose phase step is a simple
 * fraction of a turn at 44100 samples per second. The renderer carries its phase from one render()
 * call to the next. A frequency or amplitude set between calls shapes the next buffer without
 * resetting that phase.
 */
#include "Common/Tone/ToneRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace zn;

namespace {

std::vector<float> render(ToneRenderer& renderer, qsizetype frames)
{
    std::vector<float> samples(static_cast<size_t>(frames), -99.0f); // poison: every sample must be written
    renderer.render(samples.data(), frames);
    return samples;
}

} // namespace

TEST(ToneRenderer, AQuarterOfTheSampleRateGivesTheFourPointWave)
{
    ToneRenderer renderer;
    renderer.setFrequency(11025.0); // a quarter period per sample at 44100 Hz
    const std::vector<float> samples = render(renderer, 8);
    // The sine runs through 0, 1, 0, -1 and is scaled by the default amplitude of 0.25.
    const float expected[] = {0.0f, 0.25f, 0.0f, -0.25f, 0.0f, 0.25f, 0.0f, -0.25f};
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(samples[i], expected[i], 1e-6);
    }
}

TEST(ToneRenderer, BuffersOfAnySizeJoinIntoTheSameWave)
{
    ToneRenderer whole;
    const std::vector<float> reference = render(whole, 1000);
    for (const std::vector<qsizetype>& sizes :
         {std::vector<qsizetype>{1, 999}, {37, 100, 63, 800}, {500, 500}, {256, 256, 256, 232}}) {
        ToneRenderer pieces;
        std::vector<float> joined;
        for (qsizetype n : sizes) {
            const std::vector<float> part = render(pieces, n);
            joined.insert(joined.end(), part.begin(), part.end());
        }
        // Equality is exact, with no tolerance: the phase carried over a split must not differ
        // even by rounding from that of the unsplit run.
        EXPECT_EQ(joined, reference) << "split after " << sizes.front() << " frames";
    }
}

TEST(ToneRenderer, AFrequencyChangeContinuesThePhase)
{
    ToneRenderer renderer;
    renderer.setFrequency(11025.0);
    render(renderer, 2); // phase now π
    renderer.setFrequency(5512.5); // an eighth of a period per sample
    const std::vector<float> next = render(renderer, 2);
    EXPECT_NEAR(next[0], 0.0f, 1e-6); // sin π
    EXPECT_NEAR(next[1], -0.25f * std::numbers::sqrt2 / 2.0, 1e-6); // sin 5π/4, not sin π/4
}

TEST(ToneRenderer, AmplitudeScalesFromTheNextBuffer)
{
    ToneRenderer renderer;
    renderer.setFrequency(11025.0);
    render(renderer, 1);
    renderer.setAmplitude(1.0);
    // The one sample rendered before left the phase at π/2, the peak, so this sample equals the
    // new amplitude.
    EXPECT_NEAR(render(renderer, 1)[0], 1.0f, 1e-6);
    renderer.setAmplitude(0.0);
    EXPECT_EQ(render(renderer, 4), std::vector<float>(4, 0.0f));
}

TEST(ToneRenderer, ThePhaseStaysWrappedInLongTonesAndHighFrequencies)
{
    // 100000 Hz steps more than two whole turns per sample (100000 / 44100 ≈ 2.27) and -300 Hz
    // steps backwards, so taking off a single turn past 2π would not keep the phase in range.
    for (double frequency : {5000.0, 440.0, 100000.0, -300.0}) {
        SCOPED_TRACE(frequency);
        ToneRenderer renderer;
        renderer.setFrequency(frequency);
        float peak = 0.0f;
        for (int second = 0; second < 10; ++second) {
            for (float s : render(renderer, 44100))
                peak = std::max(peak, std::fabs(s));
            ASSERT_GE(renderer.theta(), 0.0);
            ASSERT_LE(renderer.theta(), 2.0 * std::numbers::pi);
        }
        EXPECT_LE(peak, 0.25f);
    }
    // After a whole minute at 11025 Hz the phase is back where a fresh tone begins.
    ToneRenderer exact;
    exact.setFrequency(11025.0);
    for (int second = 0; second < 60; ++second)
        render(exact, 44100);
    // 60 s × 11025 Hz is a whole number of periods, so the second sample is the peak again; the
    // wider tolerance leaves room for rounding gathered over 2,646,000 samples.
    EXPECT_NEAR(render(exact, 2)[1], 0.25f, 1e-5);
}
