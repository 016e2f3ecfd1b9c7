#include "Platform/Audio/AudioOutput.h"

#include "Platform/AppPaths.h"
#include "Support/AudioServer.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace zn;

TEST(NullAudioOutput, RendersOnlyWhilePulledAndRunning)
{
    NullAudioOutput output;
    EXPECT_TRUE(output.pull(16).empty());
    int counter = 0;
    ZNError error;
    ASSERT_TRUE(output.start(
        {48000, 2},
        [&](float* samples, qsizetype frames) {
            for (qsizetype i = 0; i < frames * 2; ++i)
                samples[i] = static_cast<float>(counter++);
        },
        &error));
    EXPECT_TRUE(output.isRunning());
    EXPECT_EQ(output.format().sampleRate, 48000);
    const std::vector<float> samples = output.pull(3);
    EXPECT_EQ(samples, (std::vector<float>{0, 1, 2, 3, 4, 5})); // three stereo frames
    output.stop();
    EXPECT_FALSE(output.isRunning());
    EXPECT_TRUE(output.pull(3).empty());
}

namespace {

// An output of each kind behind the one interface: the sound server's stream, and the output a
// machine where no server exists gets (it renders when pulled, as a device would pull it).
struct OutputKind {
    const char* name;
    bool onTheServer;
    std::function<std::unique_ptr<AudioOutput>()> make;
};

void PrintTo(const OutputKind& kind, std::ostream* os)
{
    *os << kind.name;
}

class EachOutput : public testing::TestWithParam<OutputKind> {
protected:
    void SetUp() override
    {
        if (GetParam().onTheServer && !test::testMicrophone())
            GTEST_SKIP() << test::kNoAudioServer;
    }
};

} // namespace

// Started, it runs (a start that returns before the server has run the stream is waited for off
// the main thread), renders, tells when what it renders is heard (once running, within a second,
// or a moment ago when the stream ran dry and catches up; 0 for the time of the call), tells
// nothing of a loss, and stopped, renders no more.
TEST_P(EachOutput, StartsRendersTellsWhenItIsHeardAndStops)
{
    const std::unique_ptr<AudioOutput> output = GetParam().make();
    std::atomic<int> failures{0};
    output->setFailureCallback([&](const ZNError&) { ++failures; });
    std::atomic<qint64> rendered{0};
    std::atomic<bool> heardWhenTold{true};
    AudioOutput* raw = output.get();
    ZNError error;
    ASSERT_TRUE(output->start(
        {48000, 1},
        [&, raw](float* samples, qsizetype frames) {
            const std::int64_t now = HostClock::nowNanoseconds();
            const std::int64_t heardAt = raw->renderingHostNanoseconds();
            heardWhenTold = heardAt == 0 || (heardAt > now - 250'000'000 && heardAt < now + 1'000'000'000);
            std::fill(samples, samples + frames, 0.0f);
            rendered += frames;
        },
        &error))
        << error.message.toStdString();
    std::atomic<bool> started{false};
    std::thread waiter([&] { started = output->waitUntilStarted(&error); });
    waiter.join();
    EXPECT_TRUE(started) << error.message.toStdString();
    EXPECT_TRUE(output->isRunning());
    auto* pulled = dynamic_cast<NullAudioOutput*>(output.get());
    EXPECT_TRUE(test::runUntil(
        [&] {
            if (pulled)
                pulled->pull(480);
            return rendered >= 48000 / 2;
        },
        10000));
    EXPECT_TRUE(heardWhenTold) << "the last rendered is heard from a moment ago to a second on";
    output->stop();
    EXPECT_FALSE(output->isRunning());
    const qint64 atStop = rendered;
    test::runUntil([] { return false; }, 200);
    EXPECT_EQ(rendered, atStop);
    EXPECT_EQ(failures, 0);
}

TEST_P(EachOutput, RefusesAFormatItCannotPlay)
{
    const std::unique_ptr<AudioOutput> output = GetParam().make();
    ZNError error;
    EXPECT_FALSE(output->start(
        {0, 1}, [](float*, qsizetype) {}, &error));
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_FALSE(output->start({44100, 1}, nullptr, &error));
    EXPECT_FALSE(output->isRunning());
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachOutput,
                         testing::Values(OutputKind{"server", true, [] { return AudioOutput::createScheduled(); }},
                                         OutputKind{"noServer", false,
                                                    [] { return std::make_unique<NullAudioOutput>(); }}),
                         [](const testing::TestParamInfo<OutputKind>& kind) { return std::string(kind.param.name); });

// A sound-server stream whose render is held longer than its buffer lasts (a loaded machine holds
// the thread that writes it) runs dry, the server playing silence in its place: the stream says so,
// as the film's sound needs to tell a take recorded through it.
TEST(AudioOutput, AStreamHeldLongerThanItsBufferTellsThatItRanDry)
{
    if (!test::testMicrophone())
        GTEST_SKIP() << test::kNoAudioServer;
    std::atomic<qint64> rendered{0};
    std::atomic<int> holdMs{0};
    const std::unique_ptr<AudioOutput> output = AudioOutput::createScheduled();
    ZNError error;
    ASSERT_TRUE(output->start(
        {48000, 1},
        [&](float* samples, qsizetype frames) {
            if (const int ms = holdMs.exchange(0); ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            std::fill(samples, samples + frames, 0.0f);
            rendered += frames;
        },
        &error))
        << error.message.toStdString();
    ASSERT_TRUE(test::runUntil([&] { return rendered >= 48000; }, 10000)) << "the stream runs";
    const std::uint64_t before = output->underruns();
    holdMs = 600;
    EXPECT_TRUE(test::runUntil([&] { return output->underruns() > before; }, 5000))
        << "the stream held 0.6 s told no underrun";
    output->stop();
}

// What the system output plays reaches the listener unchanged: a 440 Hz sine at half scale is
// heard through the test server's microphone at that frequency and level. It renders on a thread
// of its own: the thread that started it (the main thread, drawing or saving) may be held up for
// longer than the output's buffer lasts without the sound running dry.
TEST(AudioOutput, TheSystemOutputPlaysWhatItRendersWhileTheThreadThatStartedItIsHeldUp)
{
    const std::optional<QAudioDevice> microphone = test::testMicrophone();
    if (!microphone)
        GTEST_SKIP() << test::kNoAudioServer;
    const std::vector<AudioOutputDevice> devices = AudioOutput::availableDevices();
    const auto defaultOutput = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.isDefault; });
    ASSERT_NE(defaultOutput, devices.end());
    EXPECT_EQ(defaultOutput->id, QByteArray("zn_test_output"));

    std::atomic<qint64> rendered{0}; // outlive the output that renders into them
    double phase = 0.0;
    const std::unique_ptr<AudioOutput> output = AudioOutput::create();
    ZNError error;
    ASSERT_TRUE(output->start(
        {44100, 1},
        [&](float* samples, qsizetype frames) {
            for (qsizetype i = 0; i < frames; ++i) {
                samples[i] = static_cast<float>(0.5 * std::sin(phase));
                phase = std::fmod(phase + 2.0 * M_PI * 440.0 / 44100.0, 2.0 * M_PI);
            }
            rendered += frames;
        },
        &error))
        << error.message.toStdString();
    test::MicrophoneCapture capture(*microphone);
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.waitForSound(0.3));
    const std::vector<float> heard = capture.last(0.3);
    EXPECT_NEAR(test::peakOf(heard), 0.5, 0.03);
    EXPECT_NEAR(test::frequencyOf(heard, capture.sampleRate()), 440.0, 10.0);
    EXPECT_GT(rendered.load(), 0);

    const qsizetype heldFrom = capture.frames();
    QThread::msleep(1500);
    ASSERT_TRUE(capture.waitFor(double(heldFrom) / capture.sampleRate() + 2.0));
    // The longest stretch without the tone (a sine at half scale stays under 0.05 for a few
    // samples at each crossing). Held up with the output, it fell silent for over a second.
    qsizetype quiet = 0;
    qsizetype longest = 0;
    for (float s : capture.last(double(capture.frames() - heldFrom) / capture.sampleRate())) {
        quiet = std::fabs(s) < 0.05f ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    EXPECT_LT(double(longest) / capture.sampleRate(), 0.5);
    output->stop();
    EXPECT_FALSE(output->isRunning());
}
