#include "Platform/Audio/SoundServer.h"

#include "Platform/Audio/AudioDeviceWatcher.h"
#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/AudioOutput.h"
#include "Support/AudioServer.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <mutex>
#include <thread>

using namespace zn;

namespace {

// What a stream told through its failure callback.
struct Told {
    std::mutex mutex;
    std::vector<QString> messages;
    AudioOutput::FailureCallback callback()
    {
        return [this](const ZNError& error) {
            std::lock_guard lock(mutex);
            messages.push_back(error.message);
        };
    }
    std::vector<QString> all()
    {
        std::lock_guard lock(mutex);
        return messages;
    }
};

const char* const kNotAnswering = "The sound server is not answering. Play and Record work again once it answers.";

} // namespace

// A sound server held still (a hung daemon, a suspended interface; here SIGSTOP) is told once by
// every stream on it as not answering, a capture started meanwhile says so too (not "could not be
// opened: OK"), a start is refused at once, and the device lists stay readable: the main thread,
// which does all of that, never stands still. Let go, the server answers and streams run again.
TEST(SoundServer, AHeldServerIsToldOnceAndNeverHoldsTheMainThread)
{
    if (!test::testMicrophone())
        GTEST_SKIP() << test::kNoAudioServer;
    const pid_t process = test::soundServerProcess();
    ASSERT_GT(process, 0) << "the test server's process";
    const auto render = [](float* samples, qsizetype frames) { std::fill(samples, samples + frames, 0.0f); };
    Told outputTold, inputTold, lateTold;
    std::unique_ptr<AudioOutput> output = AudioOutput::create();
    output->setFailureCallback(outputTold.callback());
    ZNError error;
    ASSERT_TRUE(output->start({48000, 1}, render, &error)) << error.message.toStdString();
    std::atomic<int> blocks{0};
    std::unique_ptr<AudioInput> input = AudioInput::create("zn_test_microphone");
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->start(
        {48000, 1}, [&](const AudioCaptureBlock&) { ++blocks; }, inputTold.callback(), &error));
    ASSERT_TRUE(test::runUntil([&] { return output->isRunning() && blocks > 10; }, 10000));
    AudioDeviceWatcher watcher; // looks at the lists at every notice of the server
    int announced = 0;
    QObject::connect(&watcher, &AudioDeviceWatcher::devicesChanged, [&] { ++announced; });

    test::HeldServer server(process);
    test::Heartbeat heartbeat;
    server.hold();
    std::unique_ptr<AudioInput> late = AudioInput::create("zn_test_microphone");
    ASSERT_NE(late, nullptr) << "the lists are kept while the server is held";
    EXPECT_TRUE(late->start(
        {48000, 1}, [](const AudioCaptureBlock&) {}, lateTold.callback(), &error))
        << "the start returns before the server answers";
    ASSERT_TRUE(test::runUntil([] { return SoundServer::state() == SoundServerState::NotAnswering; }, 10000));
    EXPECT_TRUE(test::runUntil([&] { return !lateTold.all().empty(); }, 10000));
    EXPECT_TRUE(test::runUntil([&] { return !outputTold.all().empty() && !inputTold.all().empty(); }, 10000));
    test::runUntil([] { return false; }, 1000);
    EXPECT_EQ(outputTold.all(), std::vector<QString>{kNotAnswering});
    EXPECT_EQ(inputTold.all(), std::vector<QString>{kNotAnswering});
    EXPECT_EQ(lateTold.all(), std::vector<QString>{kNotAnswering});
    EXPECT_FALSE(AudioOutput::availableDevices().empty());
    std::unique_ptr<AudioOutput> refused = AudioOutput::create();
    EXPECT_FALSE(refused->start({48000, 1}, render, &error));
    EXPECT_EQ(error.message.toStdString(), kNotAnswering);
    output->stop();
    input->stop();
    late->stop();
    refused.reset();
    EXPECT_TRUE(test::runUntil([&] { return announced > 0; }, 5000)) << "the hold is a change of the server";
    EXPECT_LT(heartbeat.longest(), 500) << "ms the main thread stood still";

    server.release();
    ASSERT_TRUE(test::runUntil([] { return SoundServer::state() == SoundServerState::Answering; }, 10000));
    Told againTold;
    std::unique_ptr<AudioOutput> again = AudioOutput::create();
    again->setFailureCallback(againTold.callback());
    ASSERT_TRUE(again->start({48000, 1}, render, &error)) << error.message.toStdString();
    EXPECT_TRUE(test::runUntil([&] { return again->isRunning(); }, 10000));
    EXPECT_TRUE(againTold.all().empty());
}

// Where no sound server takes a connection, the watch says so at once, the lists are empty, and an
// output renders only when pulled: nothing is waited for.
TEST(SoundServer, WithoutAServerTheListsAreEmptyAndTheOutputIsTheNullOne)
{
    // A process that found a server before knows its devices went with it, not that none is there.
    if (SoundServerDefaults::answeredBefore())
        GTEST_SKIP() << "runs in a process of its own, as ctest runs each case";
    QTemporaryDir nowhere;
    const QByteArray before = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(nowhere.filePath(QStringLiteral("native"))));
    const auto putBack = qScopeGuard([&] { qputenv("PULSE_SERVER", before); });
    ASSERT_TRUE(test::runUntil([] { return SoundServer::state() != SoundServerState::Looking; }, 10000));
    EXPECT_EQ(SoundServer::state(), SoundServerState::Absent);
    EXPECT_TRUE(AudioOutput::availableDevices().empty());
    EXPECT_TRUE(AudioInput::availableDevices().empty());
    const std::unique_ptr<AudioOutput> output = AudioOutput::create("no-such-device");
    EXPECT_NE(dynamic_cast<NullAudioOutput*>(output.get()), nullptr);
}

// A stream the server refuses (here a rate no server plays) is that stream's failure, said as
// such: the server is there, and an outage told now would be told wrongly and keep the next real
// one from being told.
TEST(SoundServer, AStreamTheServerRefusesIsNotAnOutage)
{
    if (!test::testMicrophone())
        GTEST_SKIP() << test::kNoAudioServer;
    for (const bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "capture" : "output");
        Told told;
        ZNError error;
        std::unique_ptr<AudioOutput> output;
        std::unique_ptr<AudioInput> input;
        bool began = false;
        if (capture) {
            input = AudioInput::create("zn_test_microphone");
            ASSERT_NE(input, nullptr);
            began = input->start(
                {10'000'000, 1}, [](const AudioCaptureBlock&) {}, told.callback(), &error);
        } else {
            output = AudioOutput::createScheduled();
            output->setFailureCallback(told.callback());
            began = output->start(
                {10'000'000, 1}, [](float* samples, qsizetype frames) { std::fill(samples, samples + frames, 0.0f); },
                &error);
        }
        ASSERT_TRUE(began) << error.message.toStdString();
        ASSERT_TRUE(test::runUntil([&] { return !told.all().empty(); }, 10000));
        const QString said = told.all().front();
        EXPECT_TRUE(said.contains(QStringLiteral("could not be"))) << said.toStdString();
        for (const ZNError& outage :
             {SoundServerOutage::lost(), SoundServerOutage::unreachable(), SoundServerOutage::notAnswering()})
            EXPECT_NE(said, outage.message);
        EXPECT_EQ(SoundServer::state(), SoundServerState::Answering);
    }
}

// An output's start given up before it began (the player chose another device meanwhile) is not
// waited for: the start that follows gives up at once, even on a server that answers.
TEST(SoundServer, AStartAbandonedBeforeItBeganGivesUp)
{
    if (!test::testMicrophone())
        GTEST_SKIP() << test::kNoAudioServer;
    std::unique_ptr<AudioOutput> output = AudioOutput::createScheduled();
    output->abandonStart();
    ZNError error;
    const bool began = output->start(
        {48000, 1}, [](float* samples, qsizetype frames) { std::fill(samples, samples + frames, 0.0f); }, &error);
    bool started = false;
    std::thread waiter([&] { started = began && output->waitUntilStarted(&error); });
    waiter.join();
    EXPECT_FALSE(started);
    EXPECT_FALSE(error.message.isEmpty());
}

// Asked on the main thread while the first look at a held server is under way, the state is
// what is known now: the main thread does not wait for the server.
TEST(SoundServer, TheSettledStateNeverHoldsTheMainThread)
{
    if (!qEnvironmentVariableIsSet("ZN_TEST_AUDIO_SERVER"))
        GTEST_SKIP() << test::kNoAudioServer;
    if (SoundServerDefaults::answeredBefore())
        GTEST_SKIP() << "runs in a process of its own, as ctest runs each case";
    const pid_t process = test::soundServerProcess();
    ASSERT_GT(process, 0) << "the test server's process";
    test::HeldServer server(process);
    server.hold();
    QElapsedTimer clock;
    clock.start();
    const SoundServerState state = SoundServer::settledState(std::chrono::seconds(5));
    EXPECT_LT(clock.elapsed(), 1000) << "ms the main thread waited";
    EXPECT_EQ(state, SoundServerState::Looking);
}
