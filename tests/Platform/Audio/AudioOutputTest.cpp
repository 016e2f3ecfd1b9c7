#include "Platform/Audio/AudioOutput.h"

#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace zn;

TEST(NullAudioOutput, RendersOnlyWhilePulledAndRunning)
{
    NullAudioOutput output;
    EXPECT_TRUE(output.pull(16).empty());
    int counter = 0;
    ZNError error;
    ASSERT_TRUE(output.start({48000, 2}, [&](float* samples, qsizetype frames) {
        for (qsizetype i = 0; i < frames * 2; ++i)
            samples[i] = static_cast<float>(counter++);
    }, &error));
    EXPECT_TRUE(output.isRunning());
    EXPECT_EQ(output.format().sampleRate, 48000);
    const std::vector<float> samples = output.pull(3);
    EXPECT_EQ(samples, (std::vector<float>{0, 1, 2, 3, 4, 5})); // three stereo frames
    output.stop();
    EXPECT_FALSE(output.isRunning());
    EXPECT_TRUE(output.pull(3).empty());
}

TEST(NullAudioOutput, RefusesAFormatItCannotPlay)
{
    NullAudioOutput output;
    ZNError error;
    EXPECT_FALSE(output.start({0, 1}, [](float*, qsizetype) {}, &error));
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_FALSE(output.start({44100, 1}, nullptr, &error));
    EXPECT_FALSE(output.isRunning());
}

TEST(AudioOutput, AMachineWithoutOutputsGetsTheNullOutput)
{
    if (!AudioOutput::availableDevices().empty())
        GTEST_SKIP() << "this machine has an audio output";
    const std::unique_ptr<AudioOutput> output = AudioOutput::create("no-such-device");
    EXPECT_NE(dynamic_cast<NullAudioOutput*>(output.get()), nullptr);
}

TEST(AudioOutput, TheSystemOutputPullsSamples)
{
    const std::vector<AudioOutputDevice> devices = AudioOutput::availableDevices();
    if (devices.empty())
        GTEST_SKIP() << "no sound card on this machine";
    const std::unique_ptr<AudioOutput> output = AudioOutput::create(devices.front().id);
    std::atomic<qint64> rendered{0};
    ZNError error;
    ASSERT_TRUE(output->start({44100, 1}, [&](float* samples, qsizetype frames) {
        std::fill(samples, samples + frames, 0.0f);
        rendered += frames;
    }, &error)) << error.message.toStdString();
    EXPECT_TRUE(test::runUntil([&] { return rendered.load() > 0; }));
    output->stop();
    EXPECT_FALSE(output->isRunning());
}
