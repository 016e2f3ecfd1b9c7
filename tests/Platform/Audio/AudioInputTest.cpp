#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/AudioDeviceWatcher.h"

#include "Platform/AppPaths.h"
#include "Platform/Clock.h"
#include "Support/AudioServer.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace zn;
using namespace std::chrono_literals;

TEST(FakeAudioInput, DeliversTheScriptedSignalOnItsSampleClock)
{
    FakeAudioInput input([](std::int64_t frame, int channel) { return float(frame * 10 + channel); });
    input.setStartHostTime(5'000'000'000);
    std::vector<AudioCaptureBlock> blocks;
    std::vector<float> samples;
    ZNError error;
    ASSERT_TRUE(input.start(
        {1000, 2},
        [&](const AudioCaptureBlock& b) {
            blocks.push_back(b);
            samples.insert(samples.end(), b.samples, b.samples + b.frames * 2);
        },
        {}, &error));
    input.deliver(2);
    input.deliver(3);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].firstFrame, 2);
    EXPECT_EQ(blocks[1].hostTime, 5'002'000'000); // two frames at 1 kHz after the start
    EXPECT_EQ(samples, (std::vector<float>{0, 1, 10, 11, 20, 21, 30, 31, 40, 41}));

    bool failed = false;
    ASSERT_TRUE(input.start(
        {1000, 1}, [](const AudioCaptureBlock&) {}, [&](const ZNError&) { failed = true; }, &error));
    input.fail(ZNError(1, QStringLiteral("gone")));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(input.isRunning());
}

TEST(FakeAudioInput, RefusesAFormatItCannotCapture)
{
    FakeAudioInput input;
    ZNError error;
    EXPECT_FALSE(input.start(
        {0, 1}, [](const AudioCaptureBlock&) {}, {}, &error));
    EXPECT_FALSE(input.start({44100, 1}, nullptr, {}, &error));
    EXPECT_FALSE(error.message.isEmpty());
}

// A burst of device changes (a device plugged in and out, a server reporting one device in
// steps) is announced once, 0.1 s after the last change.
TEST(AudioDeviceWatcher, AnnouncesABurstOnceAfterItSettles)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    AudioDeviceWatcher watcher(false);
    int announced = 0;
    QObject::connect(&watcher, &AudioDeviceWatcher::devicesChanged, [&] { ++announced; });
    watcher.noteChange();
    clock.advance(25ms);
    watcher.noteChange();
    clock.advance(25ms);
    watcher.noteChange(); // 50 ms after the first
    clock.advance(99ms);
    EXPECT_EQ(announced, 0);
    clock.advance(1ms);
    EXPECT_EQ(announced, 1);
    clock.advance(1s);
    EXPECT_EQ(announced, 1);
}

// A device added to the sound server and taken away again is announced once per change, whether
// the system's notice or the periodic look finds it first (Qt 6.4 gives no notice on PulseAudio;
// the call below stands for the notice a later Qt gives).
TEST(AudioDeviceWatcher, AnnouncesEachChangeOfTheServersDevicesOnce)
{
    if (!test::testMicrophone())
        GTEST_SKIP() << test::kNoAudioServer;
    AudioDeviceWatcher watcher;
    int announced = 0;
    QObject::connect(&watcher, &AudioDeviceWatcher::devicesChanged, [&] { ++announced; });
    const auto quietFor = [](int ms) { test::runUntil([] { return false; }, ms); };
    using test::pactl;
    const std::optional<QByteArray> module =
        pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
               QStringLiteral("source_name=zn_test_hotplug"), QStringLiteral("master=zn_test_output.monitor")});
    ASSERT_TRUE(module);
    bool loaded = true;
    const auto unload = qScopeGuard([&] {
        if (loaded)
            pactl({QStringLiteral("unload-module"), QString::fromUtf8(module->trimmed())});
    });
    ASSERT_TRUE(test::runUntil([&] {
        watcher.lookAtDevices();
        return watcher.isSettling() || announced > 0;
    }));
    quietFor(1500);
    EXPECT_EQ(announced, 1);

    ASSERT_TRUE(pactl({QStringLiteral("unload-module"), QString::fromUtf8(module->trimmed())}));
    loaded = false;
    ASSERT_TRUE(test::runUntil([&] { return announced >= 2; }, 10000)) << "the periodic look finds it";
    quietFor(1500);
    EXPECT_EQ(announced, 2);
}

namespace {

// The test server's microphone, captured through AudioInput, in mono floats.
struct Capture {
    std::mutex mutex;
    std::vector<float> samples;
    std::vector<AudioCaptureBlock> blocks;
    std::vector<std::int64_t> arrivals; // host time of each block's delivery
    std::atomic<bool> onMainThread{false};
    std::atomic<bool> failed{false};
    ZNError failure;
};

} // namespace

TEST(AudioInput, CapturesTheTestMicrophoneOnAThreadOfItsOwn)
{
    if (!test::testMicrophone())
        GTEST_SKIP() << test::kNoAudioServer;
    const std::vector<AudioInputDevice> devices = AudioInput::availableDevices();
    ASSERT_TRUE(std::any_of(devices.begin(), devices.end(),
                            [](const AudioInputDevice& d) { return d.id == "zn_test_microphone"; }));
    EXPECT_EQ(AudioInput::create("no-such-microphone"), nullptr);

    // A 1 kHz tone at half scale on the default output is what the microphone hears.
    const std::unique_ptr<AudioOutput> output = AudioOutput::create();
    double phase = 0.0;
    ZNError error;
    ASSERT_TRUE(output->start(
        {48000, 1},
        [&](float* s, qsizetype frames) {
            for (qsizetype i = 0; i < frames; ++i) {
                s[i] = float(0.5 * std::sin(phase));
                phase = std::fmod(phase + 2.0 * M_PI * 1000.0 / 48000.0, 2.0 * M_PI);
            }
        },
        &error));

    Capture capture;
    const std::unique_ptr<AudioInput> input = AudioInput::create("zn_test_microphone");
    ASSERT_NE(input, nullptr);
    const std::int64_t before = HostClock::nowNanoseconds();
    ASSERT_TRUE(input->start(
        {48000, 1},
        [&](const AudioCaptureBlock& block) {
            std::lock_guard lock(capture.mutex);
            if (QThread::currentThread() == qApp->thread())
                capture.onMainThread = true;
            capture.samples.insert(capture.samples.end(), block.samples, block.samples + block.frames);
            capture.blocks.push_back({nullptr, block.frames, block.firstFrame, block.hostTime});
            capture.arrivals.push_back(HostClock::nowNanoseconds());
        },
        {}, &error))
        << error.message.toStdString();
    // A second at least, and a quarter of one since the tone came (a loaded server starts its
    // output late).
    ASSERT_TRUE(test::runUntil(
        [&] {
            std::lock_guard lock(capture.mutex);
            const auto heard = std::find_if(capture.samples.begin(), capture.samples.end(),
                                            [](float s) { return std::fabs(s) > 0.25f; });
            return capture.samples.size() >= 48000 && capture.samples.end() - heard >= 12000;
        },
        10000));
    input->stop();
    EXPECT_FALSE(input->isRunning());
    EXPECT_FALSE(capture.onMainThread);

    std::lock_guard lock(capture.mutex);
    const std::vector<float> last(capture.samples.end() - 12000, capture.samples.end());
    EXPECT_NEAR(test::amplitudeOf(last, 48000), 0.5, 0.03);
    EXPECT_NEAR(test::frequencyOf(last, 48000), 1000.0, 10.0);
    // The blocks follow one another. Once the first bursts have told when the capture started (half
    // a second), the host times run at the sample rate, late arrivals or not, but for corrections
    // towards an earlier start, by a quarter of a block at most. Each block was heard before it
    // arrived, or is one such a correction still catches up with.
    const auto lengthOf = [](const AudioCaptureBlock& block) { return block.frames * 1'000'000'000 / 48000; };
    for (size_t i = 1; i < capture.blocks.size(); ++i) {
        const AudioCaptureBlock& a = capture.blocks[i - 1];
        const AudioCaptureBlock& b = capture.blocks[i];
        ASSERT_EQ(b.firstFrame, a.firstFrame + a.frames);
        const std::int64_t step = b.hostTime - a.hostTime;
        const bool catchingUp = b.firstFrame >= 24000 && step <= lengthOf(a) - lengthOf(a) / 4 + 1;
        if (!catchingUp) {
            EXPECT_LE(b.hostTime + lengthOf(b), capture.arrivals[i]) << "block " << i;
        }
        if (b.firstFrame >= 24000) {
            EXPECT_GE(step, lengthOf(a) * 3 / 4) << "block " << i;
            EXPECT_LE(step, lengthOf(a) + 1'000'000) << "block " << i;
        }
    }
    EXPECT_GT(capture.blocks.front().hostTime, before - 1'000'000'000);
}
