#include "Common/SpeechBlocks/ZNWaveFormVADAnalyzer.h"
#include "Common/Waveform/NNWaveFormHelper.h"

#include "Support/MediaTestUtil.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

// Three spoken sentences, each trimmed to its first and last audible sample, joined by a second
// of digital silence: the speech spans are known to the sample.
TEST(SpeechBlocksEndToEnd, FindsGeneratedSpeechWithin50MillisecondsOfItsGaps)
{
    ZN_REQUIRE_TOOL("espeak-ng");
    ZN_REQUIRE_TOOL("sox");
    ZN_REQUIRE_TOOL("ffmpeg");
    test::MediaFolder folder;
    const char* sentences[] = {
        "The quick brown fox jumps over the lazy dog",
        "Please call me back tomorrow morning",
        "We will meet again at the old harbour",
    };
    const QString gap = folder.path(QStringLiteral("gap.wav"));
    ASSERT_TRUE(test::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                                      QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                      QStringLiteral("16"), gap, QStringLiteral("trim"),
                                                      QStringLiteral("0"), QStringLiteral("1.0")}));
    QStringList parts{gap};
    std::vector<std::pair<double, double>> speech;
    double at = 1.0;
    for (int i = 0; i < 3; ++i) {
        const QString spoken = folder.path(QStringLiteral("spoken%1.wav").arg(i));
        const QString trimmed = folder.path(QStringLiteral("trimmed%1.wav").arg(i));
        ASSERT_TRUE(test::runTool(QStringLiteral("espeak-ng"),
                                  {QStringLiteral("-v"), QStringLiteral("en"), QStringLiteral("-w"), spoken,
                                   QString::fromLatin1(sentences[i])}));
        // Cut leading and trailing quiet (below 1% for 10 ms), so the sentence's span is exact.
        ASSERT_TRUE(test::runTool(QStringLiteral("sox"),
                                  QStringList{spoken, trimmed} + QStringLiteral("silence 1 0.01 1% reverse silence 1 0.01 1% reverse").split(QLatin1Char(' '))));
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

} // namespace
} // namespace zn
