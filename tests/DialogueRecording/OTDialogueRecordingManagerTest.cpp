#include "DialogueRecording/AudioTranscoder/ZNAAFAudioTranscoder.h"
#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/ZNPartialTakeRecovery.h"

#include "Platform/Clock.h"
#include "Platform/Media/AudioTrackReader.h"
#include "Platform/NotificationCenter.h"
#include "RecordingTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>

#include <sys/resource.h>
#include <unistd.h>

using namespace zn;
using namespace zn::test;
using namespace std::chrono_literals;

namespace {

const QString kFormatKey = QStringLiteral("ot_rec_pref_output_format");

OTTakeCodecSettings wavAt(int rate, int channels = 1)
{
    return {AudioTakeWriter::Container::Wav, rate, channels};
}

// An open-ended WAVE take at 8 kHz, from now on.
void startOpenEndedTake(FakeMicrophoneEngine& fake, TakeResult& result)
{
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 8000);
    fake.engine->startSession();
    fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(8000), 0.0, 0.0,
                                result.completion());
}

class LevelLog final : public OTDialogueRecordingAudioLevelPreview {
public:
    void updatePreviewWithConnection(const OTAudioCaptureConnection* connection, double progress) override
    {
        updates.push_back(connection ? std::optional(*connection) : std::nullopt);
        progresses.push_back(progress);
    }
    std::vector<std::optional<OTAudioCaptureConnection>> updates;
    std::vector<double> progresses;
};

} // namespace

TEST(OTDialogueRecordingManager, NamesTakesAfterTheirLineAndTime)
{
    const QDateTime time(QDate(2021, 3, 4), QTime(15, 5, 6));
    struct Case {
        const char* base;
        const char* suffix;
        const char* name;
    };
    for (const Case& c : {Case{"L_fr.aiff", "", "L_fr_2021-03-04_15-05-06.aiff"},
                          Case{"L_fr.aiff", "Veritone", "L_fr_2021-03-04_15-05-06_Veritone.aiff"},
                          Case{"L_fr.aiff", " \n", "L_fr_2021-03-04_15-05-06.aiff"}, // blank: no suffix
                          Case{"L_en-US.mp3", "Veritone", "L_en-US_2021-03-04_15-05-06_Veritone.mp3"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            OTDialogueRecordingManager::takeFileName(QString::fromUtf8(c.base), time, QString::fromUtf8(c.suffix)),
            QString::fromUtf8(c.name));
    }
}

// The factory format "m4a" is no format name: it reads as AIFF and a session start stores that;
// the bit depth 0 becomes 16 the same way.
TEST(OTDialogueRecordingManager, NormalisesTheStoredChoicesAtTheSessionStart)
{
    FakeMicrophoneEngine fake;
    OTDialogueRecordingManager& engine = *fake.engine;
    EXPECT_EQ(engine.currentRecordingOutputFormat(), QStringLiteral("aiff (Lossless)"));
    EXPECT_EQ(engine.currentRecordingOutputFileExtension(), QStringLiteral("aiff"));
    engine.startSession();
    EXPECT_EQ(fake.defaults.stringForKey(kFormatKey), QStringLiteral("aiff (Lossless)"));
    EXPECT_EQ(fake.defaults.integerForKey(QStringLiteral("ot_rec_pref_bit_depth")), 16);
    EXPECT_EQ(engine.indexOfSelectedSamplingRate(), 6); // 44100

    struct Case {
        const char* format;
        const char* extension;
        AudioTakeWriter::Container container;
    };
    for (const Case& c : {Case{"wav", "wav", AudioTakeWriter::Container::Wav},
                          Case{"m4a (AAC)", "m4a", AudioTakeWriter::Container::M4aAac},
                          Case{"m4a (Lossless)", "m4a", AudioTakeWriter::Container::M4aLossless}}) {
        SCOPED_TRACE(c.format);
        engine.setIndexOfSelectedOutputFormat(
            int(OTDialogueRecordingManager::possibleOutputFormats().indexOf(QString::fromUtf8(c.format))));
        EXPECT_EQ(engine.currentRecordingOutputFileExtension(), QString::fromUtf8(c.extension));
        EXPECT_EQ(engine.currentCodecSettings().container, c.container);
    }

    engine.setAudioCaptureVolume(-0.5f);
    EXPECT_EQ(engine.audioCaptureVolume(), 0.0f);
    engine.setAudioCaptureVolume(1.7f);
    EXPECT_EQ(engine.audioCaptureVolume(), 1.0f);
    engine.setAudioPreviewOutputVolume(-0.5f);
    EXPECT_EQ(engine.audioPreviewOutputVolume(), 0.0f);
}

TEST(OTDialogueRecordingManager, AStopDuringTheDelayLeavesNoFileAndNoCompletion)
{
    FakeMicrophoneEngine fake;
    fake.engine->startSession();
    TakeResult result;
    const QString path = fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav"));
    fake.engine->startRecording(path, wavAt(44100), 3.0, 0.0, result.completion());
    EXPECT_TRUE(fake.engine->isRecording());
    EXPECT_TRUE(fake.engine->prepareRecording());
    fake.hear(1.0);
    fake.engine->stopRecording();
    fake.hear(3.0);
    EXPECT_FALSE(fake.engine->isRecording());
    EXPECT_EQ(result.calls, 0);
    EXPECT_TRUE(QDir(fake.engine->workingDirectoryPath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The take starts at the frame heard at the request's time plus the delay, and its maximum
// duration counts frames: a click at frame N of the microphone lands at N − delay × rate.
TEST(OTDialogueRecordingManager, StartsAtTheFrameHeardAtTheStartTime)
{
    const std::int64_t click = 12345;
    FakeMicrophoneEngine fake([&](std::int64_t frame, int) { return frame == click ? 0.75f : 0.0f; });
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 8000);
    fake.engine->startSession();
    TakeResult result;
    // Requested a quarter second into the capture, with a delay of half a second.
    fake.hear(0.25);
    fake.hostTime = fake.microphone->hostTimeOfFrame(2000);
    fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(8000), 0.5, 2.0,
                                result.completion());
    LevelLog levels;
    fake.engine->addAudioLevelPreviewer(&levels);
    fake.hear(3.0);
    ASSERT_EQ(result.calls, 1);
    EXPECT_TRUE(result.success) << result.error.message.toStdString();
    EXPECT_EQ(fake.engine->progress(), 1.0);
    EXPECT_FALSE(fake.engine->isRecording());
    EXPECT_GT(levels.progresses.size(), 0u);
    const std::optional<std::vector<float>> samples = wavSamples(result.path);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 16000u); // two seconds at 8 kHz
    const auto loudest = std::max_element(samples->begin(), samples->end()) - samples->begin();
    EXPECT_EQ(loudest, click - (2000 + 4000));
    fake.engine->removeAudioLevelPreviewer(&levels);
}

// The same capture taken as WAVE and as AAC: ffmpeg hears a click at the same place in both, also
// in the take a crash cut short, and so does the AAF export's conversion, for the AAC take skips
// its encoder's priming.
TEST(OTDialogueRecordingManager, AnAACTakeLinesUpWithAWAVETakeOfTheSameCapture)
{
    constexpr int kRate = 48000;
    // A click 0.3 s into every second.
    FakeMicrophoneEngine fake([&](std::int64_t frame, int) { return frame % kRate == 14400 ? 0.75f : 0.0f; });
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), kRate);
    fake.engine->startSession();
    fake.hear(0.5);
    const auto clickIn = [](const std::vector<float>& samples) {
        const auto loudest = std::max_element(samples.begin(), samples.end(),
                                              [](float a, float b) { return std::abs(a) < std::abs(b); });
        return std::int64_t(loudest - samples.begin());
    };
    QTemporaryDir converted;
    std::vector<std::int64_t> heard, exported;
    for (const auto& [name, container] : {std::pair{"L_fr.wav", AudioTakeWriter::Container::Wav},
                                          std::pair{"L_fr.m4a", AudioTakeWriter::Container::M4aAac}}) {
        SCOPED_TRACE(name);
        // Each take from the start of a second.
        const std::int64_t start = (fake.microphone->framesDelivered() / kRate + 1) * kRate;
        fake.hostTime = fake.microphone->hostTimeOfFrame(start);
        fake.now = fake.now.addSecs(5);
        TakeResult result;
        fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QString::fromLatin1(name)),
                                    OTTakeCodecSettings{container, kRate, 1}, 0.0, 1.0, result.completion());
        fake.hear(double(start - fake.microphone->framesDelivered()) / kRate + 0.8);
        // A crash now: the take as recovery makes it whole.
        QTemporaryDir crash;
        const QDir takes(fake.engine->workingDirectoryPath());
        const QStringList working = takes.entryList({QStringLiteral(".partial-*")}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(working.size(), 1);
        ASSERT_TRUE(QFile::copy(takes.filePath(working[0]), crash.filePath(working[0])));
        const ZNPartialTakeRecovery::Outcome recovered = ZNPartialTakeRecovery::recoverFolder(crash.path());
        ASSERT_EQ(recovered.recovered.size(), 1);
        const std::optional<std::vector<float>> cutShort = decodedSamples(recovered.recovered[0]);
        ASSERT_TRUE(cutShort && cutShort->size() > 14400u);
        fake.hear(0.7);
        ASSERT_EQ(result.calls, 1);
        ASSERT_TRUE(result.success) << result.error.message.toStdString();
        const std::optional<std::vector<float>> decoded = decodedSamples(result.path);
        ASSERT_TRUE(decoded && decoded->size() >= size_t(kRate / 2));
        heard.push_back(clickIn(*decoded));
        heard.push_back(clickIn(*cutShort));
        const QString wav = converted.filePath(QFileInfo(result.path).completeBaseName() + QStringLiteral(".wav"));
        ZNError error;
        ASSERT_TRUE(
            ZNAAFAudioTranscoder::transcode({result.path, wav}, ZNAAFAudioTranscoder::encodingSettings(), &error))
            << error.message.toStdString();
        const std::optional<std::vector<float>> samples = wavSamples(wav);
        ASSERT_TRUE(samples);
        exported.push_back(clickIn(*samples));
    }
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0], 14400);
    for (std::size_t i = 1; i < heard.size(); ++i)
        EXPECT_NEAR(double(heard[i]), double(heard[0]), 4.0) << i;
    EXPECT_NEAR(double(exported[1]), double(exported[0]), 4.0);
}

// A start already heard (a request whose time lies before the last block) is taken from what the
// engine keeps of the last second.
TEST(OTDialogueRecordingManager, TakesAStartAlreadyHeardFromWhatItKept)
{
    FakeMicrophoneEngine fake([](std::int64_t frame, int) { return frame == 700 ? 0.5f : 0.0f; });
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 8000);
    fake.engine->startSession();
    fake.hear(0.25); // 2000 frames
    fake.hostTime = fake.microphone->hostTimeOfFrame(500);
    TakeResult result;
    fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(8000), 0.0, 1.0,
                                result.completion());
    fake.hear(1.5);
    ASSERT_TRUE(result.success);
    const std::optional<std::vector<float>> samples = wavSamples(result.path);
    ASSERT_TRUE(samples);
    EXPECT_EQ(std::max_element(samples->begin(), samples->end()) - samples->begin(), 200);
}

// Early in a capture the host time told for a frame still moves by tens of milliseconds: a take
// that starts then is placed once the clock has settled, at the frame heard at its start time,
// not one told by the early clock (the first takes of a session were 25 to 56 ms off).
TEST(OTDialogueRecordingManager, PlacesATakeOnTheSettledClock)
{
    FakeMicrophoneEngine fake([](std::int64_t frame, int) { return frame == 16000 ? 0.5f : 0.0f; });
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 8000);
    fake.engine->startSession();
    const std::int64_t heardFrom = fake.microphone->startHostTime();
    // Until it settles, the capture tells every frame 30 ms later than it was heard.
    fake.microphone->setClockSettled(false);
    fake.microphone->setStartHostTime(heardFrom + 30'000'000);
    fake.hear(1.0);
    fake.hostTime = heardFrom + 2'000'000'000; // the click's frame was heard then
    TakeResult result;
    fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(8000), 0.0, 1.0,
                                result.completion());
    fake.hear(2.0);
    fake.microphone->setClockSettled(true);
    fake.microphone->setStartHostTime(heardFrom);
    fake.hear(1.5);
    ASSERT_TRUE(result.success) << result.error.message.toStdString();
    const std::optional<std::vector<float>> samples = wavSamples(result.path);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 8000u);
    EXPECT_EQ(std::max_element(samples->begin(), samples->end()) - samples->begin(), 0);
}

TEST(OTDialogueRecordingManager, AnOpenEndedTakeEndsWhenStopped)
{
    FakeMicrophoneEngine fake([](std::int64_t frame, int) { return float(std::sin(double(frame))) * 0.1f; });
    fake.engine->startSession();
    TakeResult result;
    fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(44100), 0.0, 0.0,
                                result.completion());
    fake.hear(0.5);
    EXPECT_FALSE(fake.engine->prepareRecording());
    EXPECT_EQ(fake.engine->progress(), 0.0);
    fake.engine->stopRecording();
    drainEvents();
    ASSERT_EQ(result.calls, 1);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(fake.engine->progress(), 1.0);
    EXPECT_EQ(QFileInfo(result.path).fileName(), QStringLiteral("L_fr_2021-03-04_15-05-06.wav"));
    // Only the take is left: the working name is gone.
    EXPECT_EQ(QDir(fake.engine->workingDirectoryPath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The transport's stop at a take's end comes a moment before the capture has handed over the last
// of what was heard: the take finished then goes on to the frame heard at the stop, written as
// the capture hands it over, and completes with it; not past its maximum, and not before its
// start (a stop in the pre-roll keeps nothing). The frame of every sample is its index, so a
// take missing its first or last samples shows it.
TEST(OTDialogueRecordingManager, AFinishedTakeHoldsEveryFrameHeardUpToItsEnd)
{
    constexpr int kRate = 8000;
    struct Case {
        const char* what;
        double startDelay; // s
        double maxDuration; // s; 0: open-ended
        std::int64_t stopFrame; // the frame heard at the stop
        std::optional<std::int64_t> frames; // the take's; none: no take
    };
    for (const Case& c :
         {Case{"open-ended", 0.0, 0.0, 8400, 8400}, Case{"up to its maximum", 0.0, 1.05, 8600, 8400},
          Case{"begun 0.9 s in", 0.9, 0.0, 8400, 1200}, Case{"stopped before it began", 1.2, 0.0, 8400, {}}}) {
        SCOPED_TRACE(c.what);
        FakeMicrophoneEngine fake([](std::int64_t frame, int) { return float(frame % 30000) / 32768.0f; });
        fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), kRate);
        fake.engine->startSession();
        TakeResult result;
        fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(kRate),
                                    c.startDelay, c.maxDuration, result.completion());
        fake.hear(1.0, 200); // the capture has handed over 8,000 frames when the stop comes
        fake.hostTime = fake.microphone->hostTimeOfFrame(c.stopFrame);
        fake.engine->finishRecording();
        EXPECT_EQ(result.calls, 0) << "completed before the capture handed over its end";
        fake.hear(0.1, 200);
        fake.hear(1.0, 200); // heard after the stop: not the take's
        if (!c.frames) {
            EXPECT_EQ(result.calls, 0);
            EXPECT_FALSE(fake.engine->isRecording());
            EXPECT_TRUE(QDir(fake.engine->workingDirectoryPath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
            continue;
        }
        ASSERT_EQ(result.calls, 1);
        EXPECT_TRUE(result.success) << result.error.message.toStdString();
        EXPECT_FALSE(fake.engine->isRecording());
        const std::optional<std::vector<float>> samples = wavSamples(result.path);
        ASSERT_TRUE(samples);
        ASSERT_EQ(qsizetype(samples->size()), *c.frames);
        const auto first = std::int64_t(std::lround(samples->front() * 32768.0f));
        const auto last = std::int64_t(std::lround(samples->back() * 32768.0f));
        EXPECT_EQ(first, std::llround(c.startDelay * kRate));
        EXPECT_EQ(last, std::llround(c.startDelay * kRate) + *c.frames - 1);
    }
}

// A take that the transport's play ran to its planned end holds its length to the frame, from the
// frame heard at its start, however the capture's clock moved during it (it is corrected by a
// few milliseconds now and then).
TEST(OTDialogueRecordingManager, ATakeFinishedAtItsLengthHoldsItWhateverTheClockDidMeanwhile)
{
    constexpr int kRate = 8000;
    // The capture's clock tells its frames that much later from 1 s on.
    for (const std::int64_t clockMoveNs : {std::int64_t(0), std::int64_t(3'000'000), std::int64_t(-3'000'000)}) {
        SCOPED_TRACE(clockMoveNs);
        FakeMicrophoneEngine fake([](std::int64_t frame, int) { return float(frame % 30000) / 32768.0f; });
        fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), kRate);
        fake.engine->startSession();
        TakeResult result;
        fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(kRate), 0.5,
                                    0.0, result.completion());
        fake.hear(1.0, 200);
        fake.microphone->setStartHostTime(fake.hostTime + clockMoveNs);
        fake.hear(0.5, 200);
        fake.engine->finishRecording(1.25);
        fake.hear(1.0, 200);
        ASSERT_EQ(result.calls, 1);
        EXPECT_TRUE(result.success) << result.error.message.toStdString();
        const std::optional<std::vector<float>> samples = wavSamples(result.path);
        ASSERT_TRUE(samples);
        ASSERT_EQ(samples->size(), 10000u);
        EXPECT_EQ(std::lround(samples->front() * 32768.0f), 4000) << "the frame heard at the take's start";
    }
}

// A capture that falls silent after the stop does not hold the take for ever: it completes a
// moment later with what was handed over.
TEST(OTDialogueRecordingManager, AFinishedTakeWhoseCaptureFallsSilentCompletesWithWhatItHas)
{
    FakeMicrophoneEngine fake([](std::int64_t, int) { return 0.25f; });
    TakeResult result;
    startOpenEndedTake(fake, result);
    fake.hear(1.0, 200);
    fake.hostTime = fake.microphone->hostTimeOfFrame(8400);
    fake.engine->finishRecording();
    ASSERT_TRUE(runUntil([&] { return result.calls > 0; }, 10 * OTDialogueRecordingManager::kFinishPatienceMs));
    EXPECT_TRUE(result.success) << result.error.message.toStdString();
    const std::optional<std::vector<float>> samples = wavSamples(result.path);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 8000u);
}

// A take whose sound stops arriving for longer than a moment (a held server delivers nothing, then
// makes the time up with silence) ends there with what arrived, and takes nothing of what the
// capture hands over after the stall. The main thread ends it while the stall lasts; a stall it
// did not see (busy meanwhile) ends it at the first block after. A moment's stall is no loss.
TEST(OTDialogueRecordingManager, ATakeWhoseSoundStopsArrivingEndsWithWhatArrived)
{
    constexpr int kRate = 8000;
    struct Case {
        const char* what;
        double stall; // s
        bool mainThreadTurns; // during the stall
        bool ends;
    };
    for (const Case& c : {Case{"held 5 s, seen while held", 5.0, true, true},
                          Case{"held 5 s, seen when the sound comes back", 5.0, false, true},
                          Case{"held a moment", 1.0, true, false}}) {
        SCOPED_TRACE(c.what);
        TakeResult result; // outlives the engine, which ends a take still running
        // What the server makes the stall up with is silence.
        FakeMicrophoneEngine fake([](std::int64_t frame, int) { return frame < kRate ? 0.25f : 0.0f; });
        fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), kRate);
        fake.engine->startSession();
        fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(kRate), 0.0,
                                    10.0, result.completion());
        fake.hear(1.0, 160);
        fake.hostTime += std::llround(c.stall * 1e9);
        if (c.mainThreadTurns && c.ends)
            EXPECT_TRUE(runUntil([&] { return result.calls > 0; })) << "ended while the stall lasts";
        else if (c.mainThreadTurns)
            drainEvents();
        fake.hear(c.stall, 160);
        fake.hear(0.5, 160);
        if (!c.ends) {
            EXPECT_EQ(result.calls, 0);
            EXPECT_TRUE(fake.engine->isRecording());
            continue;
        }
        ASSERT_EQ(result.calls, 1);
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(OTDialogueRecordingManager::isSoundStoppedArriving(result.error))
            << result.error.message.toStdString();
        EXPECT_FALSE(fake.engine->isRecording());
        const std::optional<std::vector<float>> samples = wavSamples(result.path);
        ASSERT_TRUE(samples);
        EXPECT_EQ(samples->size(), size_t(kRate)) << "what arrived before the stall";
        EXPECT_DOUBLE_EQ(fake.engine->recordedDuration(), 1.0);
    }
}

// A capture woken from suspend on a loaded server may hand over its first block later than a stall
// would be: the take waits for it. A capture that never hands anything over ends the take later.
TEST(OTDialogueRecordingManager, ATakeWaitsLongerForTheCapturesFirstBlockThanForItsNext)
{
    constexpr int kRate = 8000;
    for (const double firstAfter : {2.0, 6.0}) {
        SCOPED_TRACE(firstAfter);
        FakeMicrophoneEngine fake([](std::int64_t, int) { return 0.25f; });
        fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), kRate);
        fake.engine->startSession();
        TakeResult result;
        fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(kRate), 0.0,
                                    10.0, result.completion());
        fake.hostTime += std::llround(firstAfter * 1e9);
        fake.microphone->setStartHostTime(fake.hostTime);
        drainEvents();
        if (firstAfter > 5.0) {
            ASSERT_TRUE(runUntil([&] { return result.calls > 0; }));
            EXPECT_TRUE(OTDialogueRecordingManager::isSoundStoppedArriving(result.error));
            EXPECT_TRUE(result.error.message.contains(QStringLiteral("more than 5 seconds")))
                << result.error.message.toStdString();
            EXPECT_FALSE(fake.engine->isRecording());
            continue;
        }
        fake.hear(1.0, 160);
        EXPECT_EQ(result.calls, 0) << result.error.message.toStdString();
        EXPECT_TRUE(fake.engine->isRecording());
        fake.engine->stopRecording();
        ASSERT_TRUE(runUntil([&] { return result.calls > 0; }));
        const std::optional<std::vector<float>> samples = wavSamples(result.path);
        ASSERT_TRUE(samples);
        EXPECT_EQ(samples->size(), size_t(kRate));
    }
}

// A take stopped before it holds a tenth of a second holds no word: it is no take, however many
// blocks the capture handed over. Its file goes and no completion comes, as for a stop before its
// start; past a tenth it is a take.
TEST(OTDialogueRecordingManager, ATakeStoppedWithinItsFirstTenthOfASecondRecordsNothing)
{
    constexpr int kRate = 8000;
    struct Case {
        int blocks; // of 20 ms
        std::optional<size_t> kept; // frames
    };
    for (const Case c : {Case{1, std::nullopt}, Case{2, std::nullopt}, Case{5, std::nullopt}, Case{6, 950u}}) {
        SCOPED_TRACE(c.blocks);
        FakeMicrophoneEngine fake([](std::int64_t, int) { return 0.25f; });
        fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), kRate);
        fake.engine->startSession();
        fake.hear(0.5, 160);
        fake.hostTime = fake.microphone->hostTimeOfFrame(fake.microphone->framesDelivered() + 10);
        TakeResult result;
        fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(kRate), 0.0,
                                    0.0, result.completion());
        for (int i = 0; i < c.blocks; ++i)
            fake.hear(0.02, 160);
        EXPECT_FALSE(fake.engine->prepareRecording()) << "its start was heard";
        fake.engine->stopRecording();
        drainEvents();
        EXPECT_FALSE(fake.engine->isRecording());
        const QStringList files = QDir(fake.engine->workingDirectoryPath()).entryList(QDir::Files | QDir::Hidden);
        if (!c.kept) {
            EXPECT_EQ(result.calls, 0);
            EXPECT_TRUE(files.isEmpty()) << files.join(u' ').toStdString();
            continue;
        }
        ASSERT_EQ(result.calls, 1);
        EXPECT_TRUE(result.success);
        const std::optional<std::vector<float>> samples = wavSamples(result.path);
        ASSERT_TRUE(samples);
        EXPECT_EQ(samples->size(), *c.kept);
    }
}

// What the process writes to its standard error, where FFmpeg's warnings go, while fn runs.
QByteArray standardErrorDuring(const std::function<void()>& fn)
{
    QTemporaryFile captured;
    if (!captured.open())
        return "no file to capture into";
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(captured.handle(), STDERR_FILENO);
    fn();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    captured.seek(0);
    return captured.readAll();
}

// An M4A take of 5 s at 44.1 kHz holds 220,500 samples as a PCM take does, and says so to every
// reader: the encoder's priming and its last frame's padding are skipped. Its end goes without
// a warning from the muxer.
TEST(OTDialogueRecordingManager, AnM4ATakeIsAsLongAsItsCaptureAndEndsWithoutAWarning)
{
    constexpr int kRate = 44100;
    constexpr std::int64_t kFrames = 5 * kRate;
    for (const AudioTakeWriter::Container container :
         {AudioTakeWriter::Container::M4aAac, AudioTakeWriter::Container::M4aLossless}) {
        SCOPED_TRACE(int(container));
        FakeMicrophoneEngine fake(
            [](std::int64_t frame, int) { return 0.25f * float(std::sin(double(frame) * 0.05)); });
        fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), kRate);
        fake.engine->startSession();
        fake.hear(0.25);
        fake.hostTime = fake.microphone->hostTimeOfFrame(fake.microphone->framesDelivered());
        TakeResult result;
        const QByteArray said = standardErrorDuring([&] {
            fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.m4a")),
                                        OTTakeCodecSettings{container, kRate, 1}, 0.0, 5.0, result.completion());
            fake.hear(5.5);
        });
        ASSERT_EQ(result.calls, 1);
        ASSERT_TRUE(result.success) << result.error.message.toStdString();
        EXPECT_FALSE(said.contains("extension")) << said.toStdString();
        const std::optional<QByteArray> probed = runToolToPipe(
            QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                        QStringLiteral("stream=duration_ts,duration"), QStringLiteral("-of"),
                                        QStringLiteral("compact"), result.path});
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->trimmed().toStdString(), "stream|duration_ts=220500|duration=5.000000");
        const Expected<QByteArray> samples =
            readAudioTrack(result.path, -1, AudioOutputSettings{fourCharCode("lpcm"), 16, false, 1, double(kRate)});
        ASSERT_TRUE(samples) << samples.error().message.toStdString();
        EXPECT_EQ(samples->size() / 2, kFrames);
    }
}

// Two takes of a line within one second share a name; the second never replaces the first.
TEST(OTDialogueRecordingManager, TwoTakesInOneSecondKeepBoth)
{
    FakeMicrophoneEngine fake([](std::int64_t, int) { return 0.25f; });
    fake.engine->startSession();
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        TakeResult result;
        fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(44100), 0.0,
                                    0.1, result.completion());
        fake.hear(0.2);
        ASSERT_TRUE(result.success);
        paths << QFileInfo(result.path).fileName();
    }
    EXPECT_EQ(paths, (QStringList{QStringLiteral("L_fr_2021-03-04_15-05-06.wav"),
                                  QStringLiteral("L_fr_2021-03-04_15-05-07.wav")}));
    // Also when both were named before either ended.
    TakeResult first, second;
    const QString path = fake.engine->nextTakeFullFilepath(QStringLiteral("M_fr.wav"));
    fake.engine->startRecording(path, wavAt(44100), 0.0, 0.1, first.completion());
    fake.hear(0.2);
    fake.engine->startRecording(path, wavAt(44100), 0.0, 0.1, second.completion());
    fake.hear(0.2);
    ASSERT_TRUE(first.success && second.success);
    EXPECT_NE(first.path, second.path);
    EXPECT_TRUE(QFileInfo::exists(first.path) && QFileInfo::exists(second.path));
}

// The microphone lost mid-take: the take is completed and kept, and reported as failed.
TEST(OTDialogueRecordingManager, AMicrophoneLostMidTakeKeepsWhatWasRecorded)
{
    FakeMicrophoneEngine fake([](std::int64_t, int) { return 0.25f; });
    fake.engine->startSession();
    TakeResult result;
    fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(44100), 0.0, 10.0,
                                result.completion());
    fake.hear(0.5);
    fake.microphone->fail(ZNError(2, QStringLiteral("Booth microphone was disconnected")));
    drainEvents();
    ASSERT_EQ(result.calls, 1);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error.message, QStringLiteral("Booth microphone was disconnected"));
    const std::optional<std::vector<float>> samples = wavSamples(result.path);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 22050u);
    EXPECT_FALSE(fake.engine->isRecording());
}

// The disk full from the take's first byte on: no empty file is left to count as a take, and the
// failure says why.
TEST(OTDialogueRecordingManager, KeepsNoTakeThatGotNothingOntoTheDisk)
{
    FakeMicrophoneEngine fake([](std::int64_t, int) { return 0.25f; });
    TakeResult result;
    startOpenEndedTake(fake, result);
    {
        // No file of this process may grow meanwhile; the signal it would get is ignored.
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit none{0, limit.rlim_max};
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
        const auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, handler);
        });
        fake.hear(3.0); // more than the writer buffers
        fake.engine->stopRecording();
        drainEvents();
    }
    ASSERT_EQ(result.calls, 1);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.error.message.isEmpty());
    EXPECT_EQ(QDir(fake.engine->workingDirectoryPath()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST(OTDialogueRecordingManager, RefusesATakeItCannotWrite)
{
    FakeMicrophoneEngine fake;
    TakeResult noMicrophone;
    fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(44100), 0.0, 1.0,
                                noMicrophone.completion());
    EXPECT_EQ(noMicrophone.calls, 1);
    EXPECT_EQ(noMicrophone.error.code, 99991);
    EXPECT_FALSE(fake.engine->isRecording());

    fake.engine->startSession();
    QFile blocker(fake.dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    fake.engine->setWorkingDirectoryPath(fake.dir.filePath(QStringLiteral("file/Takes")));
    TakeResult noFolder;
    fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(44100), 0.0, 1.0,
                                noFolder.completion());
    EXPECT_EQ(noFolder.calls, 1);
    EXPECT_FALSE(noFolder.success);
    EXPECT_FALSE(fake.engine->isRecording());
}

// Levels: RMS and peak of each report's frames, at most 60 reports per second of sound. A sine
// at half scale reads −9 dB RMS and −6 dB peak.
TEST(OTDialogueRecordingManager, ReportsLevelsAtMostSixtyTimesASecond)
{
    FakeMicrophoneEngine fake([](std::int64_t frame, int channel) {
        return channel == 0 ? float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(frame) / 48000.0)) : 0.0f;
    });
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 48000);
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_num_channels"), 2);
    fake.engine->startSession();
    LevelLog log;
    fake.engine->addAudioLevelPreviewer(&log);
    fake.hear(1.0, 64);
    EXPECT_GE(log.updates.size(), 55u);
    EXPECT_LE(log.updates.size(), 60u);
    ASSERT_TRUE(log.updates.back());
    const OTAudioCaptureConnection& last = *log.updates.back();
    ASSERT_EQ(last.channels.size(), 2u);
    EXPECT_NEAR(last.channels[0].averagePowerLevel, -9.03, 0.5);
    EXPECT_NEAR(last.channels[0].peakHoldLevel, -6.02, 0.5);
    EXPECT_LE(last.channels[1].averagePowerLevel, -150.0f);
    fake.engine->removeAudioLevelPreviewer(&log);
}

// The peak is held a second, then falls.
TEST(OTDialogueRecordingManager, HoldsThePeakASecondThenLetsItFall)
{
    FakeMicrophoneEngine fake([](std::int64_t frame, int) { return frame == 100 ? 1.0f : 0.001f; });
    fake.defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), 8000);
    fake.engine->startSession();
    LevelLog log;
    fake.engine->addAudioLevelPreviewer(&log);
    fake.hear(0.9, 80);
    ASSERT_TRUE(log.updates.back());
    EXPECT_NEAR(log.updates.back()->channels[0].peakHoldLevel, 0.0, 0.01);
    fake.hear(0.5, 80);
    EXPECT_LT(log.updates.back()->channels[0].peakHoldLevel, -3.0f);
    fake.engine->removeAudioLevelPreviewer(&log);
}

// A burst of device changes reloads the devices once, 0.1 s after the last one.
TEST(OTDialogueRecordingManager, ReloadsOnceAfterABurstOfDeviceChanges)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    FakeMicrophoneEngine fake;
    fake.engine->startSession();
    int reloads = 0;
    const ScopedObserver observer(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kOTDialogueRecordingDeviceDidChangeNotification), fake.engine.get(),
        [&](const Notification&) { ++reloads; }));
    fake.engine->connectedDeviceDidChange();
    clock.advance(20ms);
    fake.engine->connectedDeviceDidChange();
    clock.advance(30ms);
    fake.microphones.push_back({"usb", QStringLiteral("USB microphone"), false});
    fake.engine->connectedDeviceDidChange();
    clock.advance(99ms);
    EXPECT_EQ(reloads, 0);
    clock.advance(1ms);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(fake.engine->audioCaptureDevices().size(), 2u);
}

// A device plugged in or out elsewhere reloads the list around the capture: the microphone in
// use keeps running, and so does its take.
TEST(OTDialogueRecordingManager, ADeviceListChangeLeavesTheCaptureInUseRunning)
{
    FakeMicrophoneEngine fake([](std::int64_t, int) { return 0.25f; });
    fake.engine->startSession();
    FakeAudioInput* const microphone = fake.microphone;
    TakeResult result;
    fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(44100), 0.0, 1.0,
                                result.completion());
    fake.hear(0.4);
    for (const char* id : {"usb", ""}) {
        if (*id)
            fake.microphones.insert(fake.microphones.begin(), {id, QStringLiteral("USB microphone"), true});
        else
            fake.microphones.erase(fake.microphones.begin());
        fake.engine->reloadDevices();
        drainEvents();
        EXPECT_EQ(fake.microphone, microphone) << "the capture was not restarted";
        EXPECT_TRUE(fake.engine->isRecording());
        ASSERT_TRUE(fake.engine->currentlySelectedCaptureDevice());
        EXPECT_EQ(fake.engine->currentlySelectedCaptureDevice()->uniqueID, QByteArray("booth"));
    }
    fake.hear(0.7);
    ASSERT_EQ(result.calls, 1);
    EXPECT_TRUE(result.success);
    const std::optional<std::vector<float>> samples = wavSamples(result.path);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 44100u) << "the take has every frame of its second";
}

// The take's own microphone leaving the list ends the take as failed; what it wrote is kept.
TEST(OTDialogueRecordingManager, TheMicrophoneLeavingTheListFailsItsTake)
{
    FakeMicrophoneEngine fake([](std::int64_t, int) { return 0.25f; });
    fake.microphones.push_back({"usb", QStringLiteral("USB microphone"), false});
    fake.engine->startSession();
    TakeResult result;
    fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.wav")), wavAt(44100), 0.0, 10.0,
                                result.completion());
    fake.hear(0.5);
    fake.microphones.erase(fake.microphones.begin());
    fake.engine->reloadDevices();
    drainEvents();
    ASSERT_EQ(result.calls, 1);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.error.message.contains(QStringLiteral("Booth microphone")))
        << result.error.message.toStdString();
    const std::optional<std::vector<float>> samples = wavSamples(result.path);
    ASSERT_TRUE(samples) << "the take is kept and readable";
    EXPECT_EQ(samples->size(), 22050u);
    EXPECT_FALSE(fake.engine->isRecording());
    ASSERT_TRUE(fake.engine->currentlySelectedCaptureDevice());
    EXPECT_EQ(fake.engine->currentlySelectedCaptureDevice()->uniqueID, QByteArray("usb"));
    ASSERT_TRUE(fake.microphone);
    EXPECT_EQ(fake.microphone->deviceId(), QByteArray("usb")) << "the capture goes on with what is left";
}

namespace {

struct CrashCase {
    const char* extension;
    AudioTakeWriter::Container container;
    bool settledClock; // false: the first take after the microphone opened
};

class TakeThroughACrash : public ::testing::TestWithParam<CrashCase> { };

std::string crashCaseName(const ::testing::TestParamInfo<CrashCase>& info)
{
    static const char* const kCodecs[] = {"pcm", "pcm", "aac", "alac"};
    return std::string(info.param.extension) + "_" + kCodecs[int(info.param.container)] +
           (info.param.settledClock ? "_settled" : "_settling");
}

} // namespace

// A crash mid-take keeps all but the take's last half second, whatever its format, also while
// the capture's clock has not settled: the working file as a crash would leave it (a copy of what
// the system was given) is recovered as a take that long. Placing the take again once the clock
// settles keeps it whole as well.
TEST_P(TakeThroughACrash, KeepsAllButTheLastHalfSecond)
{
    const CrashCase& c = GetParam();
    constexpr int kRate = 44100;
    FakeMicrophoneEngine fake([](std::int64_t frame, int) { return 0.25f * float(std::sin(double(frame) * 0.05)); });
    fake.engine->startSession();
    const std::int64_t heardFrom = fake.microphone->startHostTime();
    if (!c.settledClock) { // the early clock tells every frame 30 ms late
        fake.microphone->setClockSettled(false);
        fake.microphone->setStartHostTime(heardFrom + 30'000'000);
    }
    fake.hear(0.25);
    fake.hostTime = fake.microphone->hostTimeOfFrame(fake.microphone->framesDelivered());
    TakeResult result;
    fake.engine->startRecording(fake.engine->nextTakeFullFilepath(QStringLiteral("L_fr.") + c.extension),
                                OTTakeCodecSettings{c.container, kRate, 1}, 0.0, 0.0, result.completion());
    const QDir takes(fake.engine->workingDirectoryPath());
    double heard = 0.0;
    for (const double at : {1.0, 2.5}) {
        if (at > 1.0 && !c.settledClock) {
            fake.microphone->setClockSettled(true);
            fake.microphone->setStartHostTime(heardFrom);
        }
        fake.hear(at - heard);
        heard = at;
        SCOPED_TRACE(at);
        QTemporaryDir crash;
        const QStringList working = takes.entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(working.size(), 1) << working.join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(QFile::copy(takes.filePath(working.front()), crash.filePath(working.front())));
        const ZNPartialTakeRecovery::Outcome outcome = ZNPartialTakeRecovery::recoverFolder(crash.path());
        ASSERT_EQ(outcome.recovered.size(), 1);
        const std::optional<std::vector<float>> samples = decodedSamples(outcome.recovered.front());
        ASSERT_TRUE(samples);
        EXPECT_GE(double(samples->size()) / kRate, at - 0.5);
        EXPECT_LE(double(samples->size()) / kRate, at + 0.1);
    }
    fake.engine->stopRecording();
    drainEvents();
    ASSERT_EQ(result.calls, 1);
    EXPECT_TRUE(result.success) << result.error.message.toStdString();
    EXPECT_EQ(takes.entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(result.path).fileName()});
    const std::optional<std::vector<float>> samples = decodedSamples(result.path);
    ASSERT_TRUE(samples);
    EXPECT_NEAR(double(samples->size()) / kRate, 2.5, 0.1);
}

INSTANTIATE_TEST_SUITE_P(EachFormat, TakeThroughACrash,
                         ::testing::Values(CrashCase{"wav", AudioTakeWriter::Container::Wav, true},
                                           CrashCase{"wav", AudioTakeWriter::Container::Wav, false},
                                           CrashCase{"aiff", AudioTakeWriter::Container::Aiff, true},
                                           CrashCase{"aiff", AudioTakeWriter::Container::Aiff, false},
                                           CrashCase{"m4a", AudioTakeWriter::Container::M4aAac, true},
                                           CrashCase{"m4a", AudioTakeWriter::Container::M4aAac, false},
                                           CrashCase{"m4a", AudioTakeWriter::Container::M4aLossless, true},
                                           CrashCase{"m4a", AudioTakeWriter::Container::M4aLossless, false}),
                         crashCaseName);
