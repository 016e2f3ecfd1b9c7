#include "Common/SpeechBlocks/ZNWaveFormVADAnalyzer.h"
#include "Common/Waveform/File/NNWaveFormFile.h"
#include "Common/Waveform/NNWaveFormHelper.h"

#include "Platform/Media/AudioTrackReader.h"

#include "Support/MediaTestUtil.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace zn {
namespace {

// A sentence spoken by espeak-ng, trimmed to its first and last audible sample (below 1% for
// 10 ms is cut), so its span is exact; answers the file.
QString spokenSentence(const test::MediaFolder& folder, int index, const char* sentence)
{
    const QString spoken = folder.path(QStringLiteral("spoken%1.wav").arg(index));
    const QString trimmed = folder.path(QStringLiteral("trimmed%1.wav").arg(index));
    if (!test::runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en"), QStringLiteral("-w"),
                                                     spoken, QString::fromLatin1(sentence)}) ||
        !test::runTool(
            QStringLiteral("sox"),
            QStringList{spoken, trimmed} +
                QStringLiteral("silence 1 0.01 1% reverse silence 1 0.01 1% reverse").split(QLatin1Char(' '))))
        return {};
    return trimmed;
}

const char* const kSentences[] = {
    "The quick brown fox jumps over the lazy dog",
    "Please call me back tomorrow morning",
    "We will meet again at the old harbour",
};

// Three spoken sentences, each trimmed to its first and last audible sample, joined by a second
// of digital silence: the speech spans are known to the sample.
TEST(SpeechBlocksEndToEnd, FindsGeneratedSpeechWithin50MillisecondsOfItsGaps)
{
    ZN_REQUIRE_TOOL("espeak-ng");
    ZN_REQUIRE_TOOL("sox");
    ZN_REQUIRE_TOOL("ffmpeg");
    test::MediaFolder folder;
    const QString gap = folder.path(QStringLiteral("gap.wav"));
    ASSERT_TRUE(test::runTool(QStringLiteral("sox"),
                              {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                               QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                               gap, QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("1.0")}));
    QStringList parts{gap};
    std::vector<std::pair<double, double>> speech;
    double at = 1.0;
    for (int i = 0; i < 3; ++i) {
        const QString trimmed = spokenSentence(folder, i, kSentences[i]);
        ASSERT_FALSE(trimmed.isEmpty());
        const auto samples = NNWaveformData(trimmed, 22050);
        ASSERT_TRUE(samples.has_value());
        const double seconds = double(samples->size()) / 22050.0;
        speech.emplace_back(at, at + seconds);
        at += seconds + 1.0;
        parts << trimmed << gap;
    }
    const QString joined = folder.path(QStringLiteral("joined.wav"));
    ASSERT_TRUE(test::runTool(QStringLiteral("sox"), parts << joined));

    // The stored form: signed 8-bit at 8000 per second, analysed as the timeline does.
    const auto waveform = NNWaveformData(joined, 8000);
    ASSERT_TRUE(waveform.has_value());
    auto analyzer = ZNWaveFormVADAnalyzer::analyzerWithData(*waveform);
    auto blocks = analyzer->analyze();
    ASSERT_TRUE(blocks) << blocks.error().message.toStdString();

    ASSERT_EQ(blocks->size(), speech.size());
    for (size_t i = 0; i < speech.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR((*blocks)[i].start, speech[i].first, 0.05);
        EXPECT_NEAR((*blocks)[i].end, speech[i].second, 0.05);
    }
}

// Pink noise (Paul Kellet's filter over seeded white noise) at an exact RMS level in dBFS.
std::vector<double> pinkNoise(size_t count, double dBFS, unsigned seed)
{
    std::mt19937 random(seed);
    double b[7] = {};
    std::vector<double> noise(count);
    for (double& n : noise) {
        const double w = double(random()) / double(std::mt19937::max()) * 2.0 - 1.0;
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        n = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
    }
    const double rms = std::sqrt(std::inner_product(noise.begin(), noise.end(), noise.begin(), 0.0) / double(count));
    const double scale = 32768.0 * std::pow(10.0, dBFS / 20.0) / rms;
    for (double& n : noise)
        n *= scale;
    return noise;
}

// 16-bit mono PCM in a WAV file.
QByteArray wavFile(const std::vector<qint16>& samples, quint32 rate)
{
    const quint32 dataBytes = quint32(samples.size() * 2);
    QByteArray bytes;
    auto u32 = [&bytes](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    auto u16 = [&bytes](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    bytes.append("RIFF");
    u32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(dataBytes);
    for (qint16 s : samples)
        u16(quint16(s));
    return bytes;
}

class SpeechBlocksInRoomTone : public ::testing::TestWithParam<double> { };

// Room tone between the sentences, the way a recording's pauses sound. The stored waveform's
// 8 bits turn such faint noise into sparse full steps; neither they nor the steady noise itself
// may pass for speech, at either sample width.
TEST_P(SpeechBlocksInRoomTone, SeparatesTheSentences)
{
    ZN_REQUIRE_TOOL("espeak-ng");
    ZN_REQUIRE_TOOL("sox");
    ZN_REQUIRE_TOOL("ffmpeg");
    test::MediaFolder folder;
    constexpr quint32 kRate = 8000;
    const AudioOutputSettings wide{fourCharCode("lpcm"), 16, false, 1, double(kRate)};
    const size_t pause = size_t(1.5 * kRate);
    const std::vector<double> noise = pinkNoise(4 * pause, GetParam(), 20240);

    std::vector<qint16> mix;
    std::vector<std::pair<double, double>> speech;
    for (size_t i = 0; i <= 3; ++i) {
        for (size_t k = 0; k < pause; ++k)
            mix.push_back(qint16(std::lround(noise[i * pause + k])));
        if (i == 3)
            break;
        const QString sentence = spokenSentence(folder, int(i), kSentences[i]);
        ASSERT_FALSE(sentence.isEmpty());
        const auto samples = readAudioTrack(sentence, -1, wide);
        ASSERT_TRUE(samples) << samples.error().message.toStdString();
        const double start = double(mix.size()) / kRate;
        for (qsizetype k = 0; k + 1 < samples->size(); k += 2)
            mix.push_back(qFromLittleEndian<qint16>(samples->constData() + k));
        speech.emplace_back(start, double(mix.size()) / kRate);
    }
    const QString file = folder.write(QStringLiteral("room-tone.wav"), wavFile(mix, kRate));
    ASSERT_FALSE(file.isEmpty());

    for (const AudioOutputSettings& settings : {AudioOutputSettings{}, wide}) {
        SCOPED_TRACE(testing::Message() << settings.bitDepth << "-bit");
        const auto samples = readAudioTrack(file, -1, settings);
        ASSERT_TRUE(samples) << samples.error().message.toStdString();
        auto analyzer = ZNWaveFormVADAnalyzer::analyzerWithData(*samples);
        analyzer->setBitDepth(quint32(settings.bitDepth));
        const auto blocks = analyzer->analyze();
        ASSERT_TRUE(blocks) << blocks.error().message.toStdString();
        ASSERT_EQ(blocks->size(), speech.size());
        for (size_t i = 0; i < speech.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR((*blocks)[i].start, speech[i].first, 0.08);
            // A swell of the noise right after a sentence may hold its end a little longer.
            EXPECT_NEAR((*blocks)[i].end, speech[i].second + 0.1, 0.2);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SpeechBlocksInRoomTone, ::testing::Values(-50.0, -47.0, -44.0),
                         [](const auto& testCase) { return "minus" + std::to_string(int(-testCase.param)) + "dBFS"; });

} // namespace
} // namespace zn
