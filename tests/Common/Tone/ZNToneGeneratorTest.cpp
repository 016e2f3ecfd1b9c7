/*
 * Drives the tone generator through starts, stops, fades and patterns on a hand-moved clock and a
 * null output whose samples can be pulled, and lastly on the system output, heard through a
 * microphone. A start makes an output through the factory; a stop ends the tone and puts the
 * amplitude back to 0.25, but the phase carries on into the next tone. Fades and pattern segments
 * run on timers, so a test advances the clock and then looks at level, frequency and outputs made.
 */
#include "Common/Tone/ZNToneGenerator.h"

#include "Support/AudioServer.h"
#include "ManualToneTimers.h"
#include "Platform/Audio/AudioOutput.h"

#include <gtest/gtest.h>

using namespace zn;

namespace {

class ZNToneGeneratorTest : public ::testing::Test {
protected:
    std::shared_ptr<test::ManualToneTimers> clock = std::make_shared<test::ManualToneTimers>();
    NullAudioOutput* output = nullptr; // the output of the current tone, while there is one
    int outputsMade = 0;
    // The generator is declared after the members its factory and timers use, so they exist before
    // it and are destroyed after it.
    ZNToneGenerator generator{[this] {
                                  auto made = std::make_unique<NullAudioOutput>();
                                  output = made.get();
                                  ++outputsMade;
                                  return made;
                              },
                              clock};

    // isPlaying() is asked first because the raw pointer keeps its old address after a tone has
    // ended.
    bool running() const { return generator.isPlaying() && output && output->isRunning(); }
};

} // namespace

TEST_F(ZNToneGeneratorTest, ANewGeneratorPlaysItsDefaultToneOnAMonoFloatStream)
{
    EXPECT_FALSE(generator.isPlaying());
    EXPECT_EQ(generator.frequency(), 5000.0);
    EXPECT_EQ(generator.amplitude(), 0.25);
    EXPECT_EQ(generator.sampleRate(), 44100.0);
    generator.start();
    ASSERT_TRUE(running());
    EXPECT_EQ(output->format().sampleRate, 44100);
    EXPECT_EQ(output->format().channelCount, 1);
    generator.start(); // a second start changes nothing
    EXPECT_EQ(outputsMade, 1);
    generator.setFrequency(11025.0);
    // Nothing was pulled before, so the phase starts at 0 and the second sample is the peak,
    // sin(π/2) × 0.25. A frequency set while playing thus reaches the open stream.
    const std::vector<float> samples = output->pull(4);
    EXPECT_NEAR(samples[1], 0.25f, 1e-6);
}

TEST_F(ZNToneGeneratorTest, StopRestoresTheAmplitudeAndARestartContinuesThePhase)
{
    generator.setFrequency(11025.0);
    generator.setAmplitude(0.9);
    generator.start();
    output->pull(1); // phase π/2
    generator.stop();
    EXPECT_FALSE(generator.isPlaying());
    EXPECT_EQ(generator.amplitude(), 0.25);
    generator.start();
    EXPECT_EQ(outputsMade, 2);
    EXPECT_NEAR(output->pull(1)[0], 0.25f, 1e-6) << "sin(π/2): the phase survived the stop";
}

TEST_F(ZNToneGeneratorTest, FadeInReachesFullLevelAfterFiftyTicks)
{
    generator.setAmplitude(0.7); // whatever was set before, the fade ends at 0.25
    generator.startWithFadeInDuration(1.0);
    EXPECT_TRUE(running());
    EXPECT_EQ(generator.amplitude(), 0.0);
    // The 50 ticks of a 1.0 s fade are 0.02 s apart and raise the level by 0.25 / 50 = 0.005 each,
    // so 25 of them give 0.125. The middle is compared with a tolerance, but the last tick must
    // land on exactly 0.25.
    clock->advance(0.5);
    EXPECT_NEAR(generator.amplitude(), 0.125, 1e-9);
    EXPECT_EQ(clock->fired(), 25);
    clock->advance(0.5);
    EXPECT_EQ(generator.amplitude(), 0.25);
    EXPECT_EQ(clock->fired(), 50);
    EXPECT_EQ(clock->pending(), 0);
}

TEST_F(ZNToneGeneratorTest, FadeOutStepsDownThenStops)
{
    generator.start();
    generator.stopWithFadeOutDuration(0.5);
    // Over 0.5 s the 50 ticks come every 0.01 s. The last one stops the tone, which restores the
    // amplitude, so the end of a fade-out shows in isPlaying() and not in a level of zero.
    clock->advance(0.25);
    EXPECT_NEAR(generator.amplitude(), 0.125, 1e-9);
    EXPECT_TRUE(running());
    clock->advance(0.25);
    EXPECT_FALSE(generator.isPlaying());
    EXPECT_EQ(generator.amplitude(), 0.25);
    EXPECT_EQ(clock->fired(), 50);
    EXPECT_EQ(clock->pending(), 0);
}

TEST_F(ZNToneGeneratorTest, AZeroDurationFadeIsAPlainStartOrStop)
{
    generator.startWithFadeInDuration(0.0);
    EXPECT_TRUE(running());
    EXPECT_EQ(generator.amplitude(), 0.25);
    generator.stopWithFadeOutDuration(0.0);
    EXPECT_FALSE(generator.isPlaying());
    EXPECT_EQ(clock->pending(), 0);
}

TEST_F(ZNToneGeneratorTest, AStaleFadeNeverActsOnTheNextTone)
{
    // A beep faded out, cut short, and the next beep started at once.
    generator.start();
    generator.stopWithFadeOutDuration(0.5);
    clock->advance(0.1);
    generator.stop();
    generator.start();
    // The first 0.1 s used 10 of the fade's 50 ticks; the other 40 would fall within this second
    // and end the new tone if they were still alive.
    clock->advance(1.0);
    EXPECT_TRUE(running());
    EXPECT_EQ(generator.amplitude(), 0.25);

    // A start during a fade-out keeps the tone at the level it was fading from.
    generator.setAmplitude(0.2);
    generator.stopWithFadeOutDuration(0.5);
    clock->advance(0.2);
    // Here start() acts although the tone is already playing: it calls off the fade and puts back
    // 0.2, not the default 0.25.
    generator.start();
    EXPECT_DOUBLE_EQ(generator.amplitude(), 0.2);
    clock->advance(1.0);
    EXPECT_TRUE(running());
    EXPECT_DOUBLE_EQ(generator.amplitude(), 0.2);

    // A fade-in cut short by stop does not raise the next tone's level.
    generator.stop();
    generator.startWithFadeInDuration(1.0);
    clock->advance(0.2);
    generator.stop();
    generator.start();
    generator.setAmplitude(0.1);
    // Forty ticks of the cut fade-in would fall due here and overwrite the 0.1.
    clock->advance(1.0);
    EXPECT_EQ(generator.amplitude(), 0.1);
    EXPECT_EQ(clock->pending(), 0);
}

TEST_F(ZNToneGeneratorTest, APatternPlaysItsSegmentsWithoutAGapThenStops)
{
    generator.playPattern({{1000.0, 0.2}, {1500.0, 0.2}}, false);
    EXPECT_TRUE(running());
    EXPECT_EQ(generator.frequency(), 1000.0);
    clock->advance(0.2);
    EXPECT_EQ(generator.frequency(), 1500.0);
    EXPECT_TRUE(running());
    clock->advance(0.19);
    EXPECT_TRUE(running());
    clock->advance(0.01);
    EXPECT_FALSE(generator.isPlaying());
    EXPECT_EQ(outputsMade, 1) << "one stream for the whole pattern";
}

TEST_F(ZNToneGeneratorTest, ARepeatingPatternStartsOverUntilStopped)
{
    generator.playPattern({{1000.0, 0.2}, {1500.0, 0.2}}, true);
    clock->advance(0.4);
    EXPECT_EQ(generator.frequency(), 1000.0); // second round
    // The clock reaches 0.7 s, which is 0.3 s into the second round and so past its first segment
    // of 0.2 s.
    clock->advance(0.3);
    EXPECT_EQ(generator.frequency(), 1500.0);
    EXPECT_TRUE(running());
    EXPECT_EQ(outputsMade, 1);
    generator.stop();
    clock->advance(2.0);
    EXPECT_FALSE(generator.isPlaying());
    EXPECT_EQ(clock->pending(), 0);
    EXPECT_EQ(outputsMade, 1);
}

TEST_F(ZNToneGeneratorTest, AnEmptyPatternStopsAtOnceEvenWhenRepeating)
{
    generator.start();
    // With no segment to wait for, repeating would never let time pass, so an empty pattern counts
    // as a stop, even of a tone already playing.
    generator.playPattern({}, true);
    EXPECT_FALSE(generator.isPlaying());
    EXPECT_EQ(clock->pending(), 0);
}

TEST(ZNToneGeneratorWithoutOutput, StaysSilentButKeepsItsState)
{
    auto clock = std::make_shared<test::ManualToneTimers>();
    ZNToneGenerator generator([] { return std::unique_ptr<AudioOutput>(); }, clock);
    generator.start();
    // The playing state follows start() and stop(), not whether the factory delivered an output.
    EXPECT_TRUE(generator.isPlaying());
    generator.setAmplitude(0.5);
    generator.stop();
    EXPECT_FALSE(generator.isPlaying());
    EXPECT_EQ(generator.amplitude(), 0.25);
}

// The generator on the system output, as the countdown beeps use it: the tone is heard at its
// frequency and amplitude, and silence follows a stop.
TEST(ZNToneGeneratorOnTheSystemOutput, IsHeardAtItsFrequencyAndAmplitude)
{
    const std::optional<QAudioDevice> microphone = test::testMicrophone();
    if (!microphone)
        GTEST_SKIP() << test::kNoAudioServer;
    ZNToneGenerator generator;
    generator.setFrequency(440.0);
    test::MicrophoneCapture capture(*microphone);
    ASSERT_TRUE(capture.ok());
    generator.start();
    ASSERT_TRUE(generator.isPlaying());
    ASSERT_TRUE(capture.waitForSound(0.3));
    const std::vector<float> heard = capture.last(0.3);
    EXPECT_NEAR(test::peakOf(heard), 0.25, 0.02);
    EXPECT_NEAR(test::frequencyOf(heard, capture.sampleRate()), 440.0, 10.0);

    generator.stop();
    const qsizetype stoppedAt = capture.frames();
    // Sound already buffered may still arrive after the stop. Waiting for 0.6 s of further frames
    // puts the last 0.2 s at least 0.4 s behind it.
    ASSERT_TRUE(test::runUntil([&] { return capture.frames() > stoppedAt + capture.sampleRate() * 0.6; }, 10000));
    EXPECT_LT(test::peakOf(capture.last(0.2)), 0.01);
}
