/*
 * Plays blocks from the review window and checks what is heard and what the window reports. The
 * first test loads a known tone, taps play on a row and compares the sound captured by the test
 * microphone with the block's length and pitch. The other tests look only at the state of the
 * rows, the window and the alerts. Both fixtures set their output factory in the constructor,
 * because the base SetUp copies that factory into the window's services and a later change would
 * not reach the window.
 */
#include "ReviewWindowSupport.h"

#include "Support/AudioServer.h"
#include "VoiceRecognition/UI/ZNAutoDetectionBlockPlayer.h"

#include <QtEndian>

#include <cmath>

namespace zn::test {
namespace {

class ReviewPlayback : public ReviewWindowFixture {
protected:
    ReviewPlayback()
    {
        makeOutput = [] { return AudioOutput::create(); };
    }
};

// 440 Hz inside the block at 1.0–1.5 s, 880 Hz everywhere else: whatever is heard after the
// block's end came from past it.
QByteArray toneAudio()
{
    // Three seconds of 16-bit samples at 16 kHz. The peak of 16000 is about 0.49 of full scale,
    // well above the 0.1 threshold that later finds the tone.
    QByteArray data(3 * 16000 * 2, Qt::Uninitialized);
    for (int i = 0; i < 3 * 16000; ++i) {
        const double t = i / 16000.0;
        const double frequency = t >= 1.0 && t < 1.5 ? 440.0 : 880.0;
        qToLittleEndian<qint16>(qint16(std::lround(16000 * std::sin(2 * M_PI * frequency * t))), data.data() + 2 * i);
    }
    return data;
}

TEST_F(ReviewPlayback, ABlockPlaysItsSamplesThenSilence)
{
    const std::optional<QAudioDevice> microphone = testMicrophone();
    if (!microphone)
        GTEST_SKIP() << kNoAudioServer;
    load({{1.0, 1.5}, {2.0, 2.5}}, {"One."}, 3);
    const QByteArray audio = toneAudio();
    controller->setAudioData(audio);
    // load() gave the controller and each block silent audio, so the blocks' own data has to be
    // replaced along with the controller's.
    for (const ZNAudioBlockRef& block : controller->audioBlocks())
        block->fullData = audio;

    MicrophoneCapture capture(*microphone);
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.waitFor(0.2));
    const qsizetype before = capture.frames();
    window->autoDetectionAudioBlockViewDidTapPlay(blockRow(0));
    EXPECT_TRUE(blockRow(0)->playing());
    ASSERT_TRUE(runUntil([&] { return !blockRow(0)->playing(); }, 30000)) << "stops at the block's end";
    EXPECT_GE(window->player()->position(), 1.5);
    // What the device queued before the end is still to be heard.
    ASSERT_TRUE(capture.waitFor(double(capture.frames()) / capture.sampleRate() + 2.0));

    const std::vector<float> all = capture.last(double(capture.frames() - before) / capture.sampleRate());
    // The loud stretch is the block: 440 Hz, about half a second.
    qsizetype first = -1, last = -1;
    // A sine keeps passing through zero, so the stretch is measured from its first loud sample to
    // its last, not by counting loud samples.
    for (qsizetype i = 0; i < qsizetype(all.size()); ++i)
        if (std::fabs(all[size_t(i)]) > 0.1f) {
            if (first < 0)
                first = i;
            last = i;
        }
    ASSERT_GE(first, 0) << "nothing was heard";
    const std::vector<float> heard(all.begin() + first, all.begin() + last + 1);
    EXPECT_NEAR(double(heard.size()) / capture.sampleRate(), 0.5, 0.1);
    EXPECT_NEAR(frequencyOf(heard, capture.sampleRate()), 440.0, 15.0);
    EXPECT_LT(peakOf(capture.last(0.2)), 0.02f) << "silence after the block";
}

TEST_F(ReviewPlayback, ASecondPlayStopsTheFirst)
{
    load({{1.0, 1.5}, {2.0, 2.5}}, {"One."}, 3);
    window->autoDetectionAudioBlockViewDidTapPlay(blockRow(0));
    window->autoDetectionAudioBlockViewDidTapPlay(blockRow(1));
    EXPECT_FALSE(blockRow(0)->playing());
    EXPECT_EQ(window->previewAudioBlockView(), blockRow(1));
    window->autoDetectionAudioBlockViewDidTapStop(blockRow(1));
    EXPECT_FALSE(blockRow(1)->playing());
    EXPECT_EQ(window->previewAudioBlockView(), nullptr);
}

class ReviewPlaybackWithoutOutput : public ReviewWindowFixture {
protected:
    ReviewPlaybackWithoutOutput()
    {
        makeOutput = [] { return std::unique_ptr<AudioOutput>(); };
    }
};

// A machine without a sound output: the block does not pretend to play for ever, and says why.
TEST_F(ReviewPlaybackWithoutOutput, ABlockSaysItCannotPlayAndDoesNotPlay)
{
    load({{1.0, 1.5}}, {"One."}, 3);
    // Start from an empty list, so that the count below covers only what the tap on play raises.
    alerts->clear();
    window->autoDetectionAudioBlockViewDidTapPlay(blockRow(0));
    EXPECT_FALSE(blockRow(0)->playing());
    EXPECT_FALSE(window->waveFormView()->playing());
    EXPECT_EQ(window->previewAudioBlockView(), nullptr);
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, "The block cannot be played");
}

} // namespace
} // namespace zn::test
