/*
 * Checks two analysers that turn a sample buffer into blocks of start and end seconds: one asks a
 * detector about each 10 ms frame, the other looks for runs of loud and quiet windows. For the
 * first, a scripted detector gives the answers, so a test lays out speech as frame numbers over a
 * buffer of zeros and knows which blocks must come out. A fake entity supplies samples and counts
 * stores, which shows whether an analysis wrote its result or left the earlier one in place. One
 * test runs the real WebRTC detector on frames it takes and frames it refuses.
 */
#include "Common/SpeechBlocks/VoiceActivityDetector.h"
#include "Common/SpeechBlocks/ZNWaveFormSimpleAnalyzer.h"
#include "Common/SpeechBlocks/ZNWaveFormVADAnalyzer.h"
#include "Support/CaseNames.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>

namespace zn {
namespace {

// Answers from a script, one answer per frame in order (silence after the script ends), and
// remembers every frame it was given.
class ScriptedDetector final : public VoiceActivityDetector {
public:
    // One call to the detector as it arrived; the samples are copied, so they stay readable after
    // the analysis.
    struct Frame {
        int rate;
        std::vector<qint16> samples;
    };

    // The recording goes into a vector owned by the test, which must outlive the detector: the
    // detector itself moves into the analyser and is out of the test's reach afterwards.
    explicit ScriptedDetector(std::vector<int> answers, std::vector<Frame>* seen = nullptr, double hangover = 0.0)
        : m_answers(std::move(answers)), m_seen(seen), m_hangover(hangover)
    {
    }

    double hangoverSeconds() const override { return m_hangover; }

    int process(int rate, const qint16* frame, std::size_t length) override
    {
        if (m_seen)
            m_seen->push_back({rate, std::vector<qint16>(frame, frame + length)});
        // The position is not reset between analyses, so a second run on the same detector would
        // carry on where the first stopped. The test that analyses one entity twice therefore sets
        // a new detector in between.
        const size_t index = m_next++;
        return index < m_answers.size() ? m_answers[index] : 0;
    }

private:
    // 1 is speech, 0 is silence, and -1 is a refusal that makes the whole analysis fail.
    std::vector<int> m_answers;
    std::vector<Frame>* m_seen;
    // How long the detector claims to go on answering "speech" after the speech is over; 0.0
    // leaves block ends where the script puts them.
    double m_hangover;
    size_t m_next = 0;
};

// A stretch of speech in frame numbers: {10, 40} covers frames 10 to 39, which is 0.1 to 0.4 s.
struct Span {
    int from; // 10 ms frames
    int to; // exclusive
};

// Turns the spans into one answer per frame, silence wherever no span lies. Spans must stay within
// 0 to frames, because std::fill checks no bounds.
std::vector<int> script(const std::vector<Span>& speech, int frames)
{
    std::vector<int> answers(size_t(frames), 0);
    for (const Span& s : speech)
        std::fill(answers.begin() + s.from, answers.begin() + s.to, 1);
    return answers;
}

// An entity double: holds samples and keeps what the analyser stores.
class FakeWaveForm final : public ZNAnalyzableWaveForm {
public:
    explicit FakeWaveForm(QByteArray samples) : m_samples(std::move(samples)) { }
    QByteArray waveFormData() const override { return m_samples; }
    void storeAudioBlocks(const std::vector<ZNWaveFormAudioBlockDescription>& blocks) override
    {
        // Replaces the earlier set as a whole, so what is left is exactly what the last store
        // delivered; the counter tells one store from two.
        stored = blocks;
        ++stores;
    }

    std::vector<ZNWaveFormAudioBlockDescription> stored;
    int stores = 0;

private:
    QByteArray m_samples;
};

using Seconds = std::vector<std::pair<double, double>>;

// Reduces blocks to their start and end so they can be compared in one step. The pairs are
// compared with ==, without a tolerance, so the analyser's arithmetic has to give the very doubles
// written in the tests.
Seconds spans(const std::vector<ZNWaveFormAudioBlockDescription>& blocks)
{
    Seconds result;
    for (const auto& b : blocks)
        result.emplace_back(b.start, b.end);
    return result;
}

// An analyser over raw data whose scripted detector has no hangover, so blocks end where the
// script says. Rate and sample width stay as the factory sets them, one byte per sample at 8000
// per second.
std::unique_ptr<ZNWaveFormVADAnalyzer> scriptedAnalyzer(QByteArray data, std::vector<int> answers,
                                                        std::vector<ScriptedDetector::Frame>* seen = nullptr)
{
    auto analyzer = ZNWaveFormVADAnalyzer::analyzerWithData(std::move(data));
    analyzer->setDetector(std::make_unique<ScriptedDetector>(std::move(answers), seen));
    return analyzer;
}

// One row of the table: scripted speech, the two settings and the blocks expected. Threshold 5
// gives a minimum length of 0.1 s, or 10 frames; tolerance 3 gives a merge gap of 0.3 s, or 30
// frames.
struct OptimiseCase {
    const char* what;
    std::vector<Span> speech;
    double threshold; // minimum length = threshold x 0.02 s
    double tolerance; // merge gap = tolerance x 0.1 s
    Seconds blocks;
};

// gtest prints a parameter through this operator, so a failing case shows its description instead
// of its raw bytes.
std::ostream& operator<<(std::ostream& out, const OptimiseCase& c)
{
    return out << c.what;
}

class OptimiseBlocks : public ::testing::TestWithParam<OptimiseCase> { };

TEST_P(OptimiseBlocks, FiltersThenMerges)
{
    const OptimiseCase& c = GetParam();
    const int frames = 300; // 3 s at 8000 samples per second
    // 80 one-byte samples make a frame, so the buffer holds 24000 bytes. They are all zero and the
    // script alone decides where speech lies.
    auto analyzer = scriptedAnalyzer(QByteArray(frames * 80, '\0'), script(c.speech, frames));
    analyzer->setThreshold(c.threshold);
    analyzer->setTolerance(c.tolerance);
    auto blocks = analyzer->analyze();
    ASSERT_TRUE(blocks) << blocks.error().message.toStdString();
    EXPECT_EQ(spans(*blocks), c.blocks);
    // The analyser must also keep the same blocks that it returned.
    EXPECT_EQ(spans(analyzer->audioBlocks()), c.blocks);
}

// The two limits differ when a value lies exactly on them: a block must be longer than the minimum
// to stay, while a gap equal to the merge gap is closed. Dropping comes before merging, so two
// blocks of 0.08 s with 0.02 s between them vanish, although merged they would span 0.18 s.
INSTANTIATE_TEST_SUITE_P(
    Table, OptimiseBlocks,
    ::testing::Values(
        OptimiseCase{"a 0.25 s gap merges with a 0.3 s merge gap", {{0, 50}, {75, 125}}, 5, 3, {{0.0, 1.25}}},
        OptimiseCase{"and stays open with 0.2 s", {{0, 50}, {75, 125}}, 5, 2, {{0.0, 0.5}, {0.75, 1.25}}},
        OptimiseCase{"a gap equal to the merge gap merges", {{0, 50}, {75, 125}}, 5, 2.5, {{0.0, 1.25}}},
        OptimiseCase{"a block of exactly the minimum length is dropped", {{0, 10}, {100, 150}}, 5, 3, {{1.0, 1.5}}},
        OptimiseCase{"a block just over it is kept", {{0, 11}, {100, 150}}, 5, 3, {{0.0, 0.11}, {1.0, 1.5}}},
        OptimiseCase{"threshold 10 means 0.2 s", {{0, 20}, {100, 121}}, 10, 3, {{1.0, 1.21}}},
        OptimiseCase{"tolerance 5 means 0.5 s", {{0, 50}, {100, 150}}, 5, 5, {{0.0, 1.5}}},
        // The short block goes first, so the long ones are 0.25 s apart, not 0.1 s from it.
        OptimiseCase{"a short block between two long ones does not bridge them",
                     {{0, 50}, {60, 65}, {75, 125}},
                     5,
                     2,
                     {{0.0, 0.5}, {0.75, 1.25}}},
        OptimiseCase{"short blocks are dropped before they could merge into a long one", {{0, 8}, {10, 18}}, 5, 3, {}},
        OptimiseCase{"speech to the last frame ends at the data's end", {{250, 300}}, 5, 3, {{2.5, 3.0}}},
        OptimiseCase{"no speech", {}, 5, 3, {}}),
    test::PrintedCaseName());

// No setter is called, so the limits that come with the factory decide. The spans sit close to
// both: 10 frames against 11 for the length, and a gap of 29 frames for the merge.
TEST(ZNWaveFormVADAnalyzer, FactoriesKeepBlocksOver0_1SecondsAndMergeGapsUpTo0_3)
{
    auto analyzer =
        scriptedAnalyzer(QByteArray(300 * 80, '\0'), script({{0, 10}, {20, 40}, {69, 100}, {200, 211}}, 300));
    auto blocks = analyzer->analyze();
    ASSERT_TRUE(blocks);
    // 0-0.1 is dropped; 0.2-0.4 and 0.69-1.0 are 0.29 s apart and merge; 2.0-2.11 stays alone.
    EXPECT_EQ(spans(*blocks), (Seconds{{0.2, 1.0}, {2.0, 2.11}}));
}

TEST(ZNWaveFormVADAnalyzer, EndsBlocksWhereTheDetectorsHangoverBeganBeforeFilteringAndMerging)
{
    // The detector answers "speech" 0.06 s past the end of speech. Each end it reported moves back
    // first, so 0.1-0.21 holds 0.05 s of speech and is dropped, and 0.6-0.8 and 0.99-1.2 are
    // 0.25 s apart: they would merge with a 0.2 s gap only as the detector saw them. A block still open at
    // the data's end keeps its end.
    auto analyzer = ZNWaveFormVADAnalyzer::analyzerWithData(QByteArray(150 * 80, '\0'));
    // Lowers the merge gap to 0.2 s, between the 0.19 s gap the detector reports and the 0.25 s
    // gap left after the ends move.
    analyzer->setTolerance(2);
    analyzer->setDetector(
        std::make_unique<ScriptedDetector>(script({{10, 21}, {60, 80}, {99, 120}, {135, 150}}, 150), nullptr, 0.06));
    auto blocks = analyzer->analyze();
    ASSERT_TRUE(blocks);
    // The ends are written as subtractions because the comparison is exact, and 0.8 - 0.06 need
    // not be the same double as 0.74. The last block is still open when the data stops, so nothing
    // is taken off its 1.5.
    EXPECT_EQ(spans(*blocks), (Seconds{{0.6, 0.8 - 0.06}, {0.99, 1.2 - 0.06}, {1.35, 1.5}}));
    // The minimum must hold for the shortened blocks, here 0.14, 0.15 and 0.15 s against 0.1 s.
    for (const auto& block : *blocks)
        EXPECT_GT(block.duration(), analyzer->minimumAudioBlockLength()) << block.start << "-" << block.end;
}

TEST(ZNWaveFormVADAnalyzer, WidensSamplesIntoWholePaddedFrames)
{
    // 8-bit: 200 samples at 8000 per second are two full 80-sample frames and one of 40, padded.
    QByteArray bytes(200, '\0');
    // The marked bytes are the first two samples and the very last one, so both the scaling and
    // the place where padding begins can be checked.
    bytes[0] = char(5);
    bytes[1] = char(-128);
    bytes[199] = char(127);
    std::vector<ScriptedDetector::Frame> seen;
    // The empty script answers silence for each frame; only the recorded frames matter here.
    auto analyzer = scriptedAnalyzer(bytes, {}, &seen);
    ASSERT_TRUE(analyzer->analyze());
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& frame : seen) {
        EXPECT_EQ(frame.rate, 8000);
        EXPECT_EQ(frame.samples.size(), 80u);
    }
    // An 8-bit sample moves into the upper byte: 5 becomes 1280, and -128 becomes -32768, the
    // lowest 16-bit value, with its sign kept.
    EXPECT_EQ(seen[0].samples[0], 5 * 256);
    EXPECT_EQ(seen[0].samples[1], -32768);
    // Byte 199 is sample 39 of the third frame, since 199 - 2 x 80 = 39; from 40 on the frame is
    // padding.
    EXPECT_EQ(seen[2].samples[39], 127 * 256);
    EXPECT_EQ(seen[2].samples[40], 0);
    EXPECT_EQ(seen[2].samples[79], 0);

    // 16-bit little-endian at 16000 per second: 160-sample frames; an odd last byte is no sample.
    QByteArray wide(2 * 170 + 1, '\0');
    qToLittleEndian<qint16>(-2, wide.data());
    qToLittleEndian<qint16>(12345, wide.data() + 2 * 169);
    // The next detector appends to the same vector, so the 8-bit frames have to go first.
    seen.clear();
    analyzer = scriptedAnalyzer(wide, {}, &seen);
    analyzer->setBitDepth(16);
    analyzer->setSamplingRate(16000);
    ASSERT_TRUE(analyzer->analyze());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rate, 16000);
    EXPECT_EQ(seen[0].samples.size(), 160u);
    // 16-bit samples arrive unscaled.
    EXPECT_EQ(seen[0].samples[0], -2);
    // Sample 169 falls in the second frame at 169 - 160 = 9, and the padding starts right behind
    // it.
    EXPECT_EQ(seen[1].samples[9], 12345);
    EXPECT_EQ(seen[1].samples[10], 0);
}

TEST(ZNWaveFormVADAnalyzer, RawDataBlocksCarryTheDataAndEntityBlocksAreStored)
{
    const QByteArray data(100 * 80, '\0');
    auto analyzer = scriptedAnalyzer(data, script({{10, 40}}, 100));
    auto raw = analyzer->analyze();
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->size(), 1u);
    // A raw block holds the entire buffer, not just the part from 0.1 to 0.4 s.
    EXPECT_EQ((*raw)[0].fullData, data);
    EXPECT_EQ((*raw)[0].samplingRate, 8000u);
    EXPECT_FALSE((*raw)[0].uuid.isEmpty());

    // The analyser works on the entity through a plain pointer, so the entity is declared first
    // and outlives it.
    FakeWaveForm entity(data);
    auto overEntity = ZNWaveFormVADAnalyzer::analyzerWithWaveForm(&entity);
    overEntity->setDetector(std::make_unique<ScriptedDetector>(script({{10, 40}, {80, 95}}, 100)));
    ASSERT_TRUE(overEntity->analyze());
    EXPECT_EQ(entity.stores, 1);
    EXPECT_EQ(spans(entity.stored), (Seconds{{0.1, 0.4}, {0.8, 0.95}}));
    EXPECT_TRUE(entity.stored[0].fullData.isNull()) << "an entity's blocks do not copy its buffer";

    // A second analysis replaces the stored set rather than adding to it.
    overEntity->setDetector(std::make_unique<ScriptedDetector>(script({{50, 70}}, 100)));
    ASSERT_TRUE(overEntity->analyze());
    EXPECT_EQ(entity.stores, 2);
    EXPECT_EQ(spans(entity.stored), (Seconds{{0.5, 0.7}}));
}

TEST(ZNWaveFormVADAnalyzer, AFailedAnalysisKeepsTheStoredBlocks)
{
    FakeWaveForm entity(QByteArray(100 * 80, '\0'));
    auto analyzer = ZNWaveFormVADAnalyzer::analyzerWithWaveForm(&entity);
    analyzer->setDetector(std::make_unique<ScriptedDetector>(script({{10, 40}}, 100)));
    ASSERT_TRUE(analyzer->analyze());
    ASSERT_EQ(entity.stores, 1);
    // A copy of the good result, against which the entity is compared after each failure.
    const Seconds before = spans(entity.stored);

    // Each failure starts from an analyser that would succeed; arrange then spoils one thing, and
    // code is the error that must follow.
    struct Failure {
        const char* what;
        std::function<void(ZNWaveFormVADAnalyzer&)> arrange;
        ZNSpeechBlocksError code;
    };
    FakeWaveForm empty{QByteArray()};
    const Failure failures[] = {
        {"the detector could not be created", [](ZNWaveFormVADAnalyzer& a) { a.setDetector(nullptr); },
         ZNSpeechBlocksError::NoDetector},
        {"the detector refuses the frames",
         [](ZNWaveFormVADAnalyzer& a) {
             // Two frames of speech come before the refusal, so blocks already begun must be
             // thrown away too.
             a.setDetector(std::make_unique<ScriptedDetector>(std::vector<int>{1, 1, -1}));
         },
         ZNSpeechBlocksError::DetectorFailed},
        {"raw data without samples", [](ZNWaveFormVADAnalyzer& a) { a.setWaveFormData(QByteArray()); },
         ZNSpeechBlocksError::EmptyInput},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        auto failing = ZNWaveFormVADAnalyzer::analyzerWithWaveForm(&entity);
        // This speech differs from the stored 0.1 to 0.4 s, so a store made by mistake would
        // change the spans as well as the counter.
        failing->setDetector(std::make_unique<ScriptedDetector>(script({{50, 90}}, 100)));
        f.arrange(*failing);
        auto result = failing->analyze();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, int(f.code));
        EXPECT_EQ(result.error().domain, QLatin1String(kZNSpeechBlocksErrorDomain));
        EXPECT_EQ(entity.stores, 1);
        EXPECT_EQ(spans(entity.stored), before);
    }

    // An empty entity: an error, and the analyser's earlier result stays as it was.
    analyzer->setWaveForm(&empty);
    // This analyser succeeded earlier, so it still has blocks of its own to lose.
    auto result = analyzer->analyze();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(ZNSpeechBlocksError::EmptyInput));
    EXPECT_EQ(empty.stores, 0);
    EXPECT_EQ(spans(analyzer->audioBlocks()), before);

    // Built without a factory: it has a detector but neither data nor entity, which is a different
    // error from having an input without samples.
    ZNWaveFormVADAnalyzer nothing(std::make_unique<ScriptedDetector>(std::vector<int>{}));
    auto none = nothing.analyze();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, int(ZNSpeechBlocksError::NoInput));
}

TEST(ZNWaveFormVADAnalyzer, WebRtcDetectorAnswersForValidFramesAndRefusesOthers)
{
    auto detector = VoiceActivityDetector::createWebRtc(3);
    ASSERT_TRUE(detector);
    // 480 samples are 10 ms at 48000 per second, the longest frame used below; the shorter frames
    // read only the beginning.
    std::vector<qint16> silence(480, 0);
    for (auto [rate, length] : {std::pair{8000, 80}, std::pair{16000, 160}, std::pair{48000, 480}}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(detector->process(rate, silence.data(), size_t(length)), 0);
    }
    // 100 samples at 8000 per second last 12.5 ms, and the detector takes frames of 10, 20 or 30
    // ms only.
    EXPECT_EQ(detector->process(8000, silence.data(), 100), -1);
    // Here the length is about 10 ms, but the rate itself is not one the detector supports.
    EXPECT_EQ(detector->process(11025, silence.data(), 110), -1);
    EXPECT_FALSE(VoiceActivityDetector::createWebRtc(7)) << "an aggressiveness the detector has not";

    // Analysing at a rate the detector does not take is a failure, not an answer of "no speech".
    auto analyzer = ZNWaveFormVADAnalyzer::analyzerWithData(QByteArray(11025, '\0'));
    analyzer->setSamplingRate(11025);
    // No detector was set, so this runs the one the factory supplied; the error is therefore
    // DetectorFailed and not NoDetector.
    auto result = analyzer->analyze();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(ZNSpeechBlocksError::DetectorFailed));
}

// 400-sample windows: 'L' holds one sample of 100, '.' is silent.
QByteArray windows(const char* pattern)
{
    const qsizetype count = qsizetype(std::strlen(pattern));
    QByteArray bytes(count * ZNWaveFormSimpleAnalyzer::kWindowLength, '\0');
    for (qsizetype w = 0; w < count; ++w) {
        // One sample in 400 has to be enough for a window to count as loud; the cases below depend
        // on it.
        if (pattern[w] == 'L')
            bytes[w * ZNWaveFormSimpleAnalyzer::kWindowLength + 7] = char(100);
    }
    return bytes;
}

TEST(ZNWaveFormSimpleAnalyzer, OpensAndClosesOnRunsOfTolerance)
{
    // Tolerance counts windows here: that many loud ones in a row open a block at the first of
    // them, and that many quiet ones close it at the first quiet one. In "LLL..LL..." the closing
    // run begins at window 7, so the block ends at 7 x 0.05 = 0.35 s.
    struct Case {
        const char* pattern;
        double tolerance;
        Seconds blocks;
    };
    // Window w starts at w x 0.05 s.
    const Case cases[] = {
        {"LLL..LL...", 3, {{0.0, 0.35}}}, // two quiet windows do not close, three do
        {"..LL.LLL....", 3, {{0.25, 0.4}}}, // the run of three loud starts at window 5
        {"LLLLL", 3, {{0.0, 0.25}}}, // still open at the end: closes at the buffer's end
        {"L.L.L.", 1, {{0.0, 0.05}, {0.1, 0.15}, {0.2, 0.25}}},
        {"......", 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        FakeWaveForm entity(windows(c.pattern));
        auto analyzer = ZNWaveFormSimpleAnalyzer::analyzerWithWaveForm(&entity);
        analyzer->setTolerance(c.tolerance);
        auto blocks = analyzer->analyze();
        ASSERT_TRUE(blocks) << blocks.error().message.toStdString();
        EXPECT_EQ(spans(*blocks), c.blocks);
        // The entity must receive the same blocks that the caller gets.
        EXPECT_EQ(spans(entity.stored), c.blocks);
    }
}

TEST(ZNWaveFormSimpleAnalyzer, NeedsAnEntityWithSamples)
{
    // This analyser works on entities only: raw data counts as no input, even though every window
    // in it is loud.
    auto raw = ZNWaveFormSimpleAnalyzer::analyzerWithData(windows("LLLL"));
    auto result = raw->analyze();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(ZNSpeechBlocksError::NoInput));

    FakeWaveForm empty{QByteArray()};
    auto overEmpty = ZNWaveFormSimpleAnalyzer::analyzerWithWaveForm(&empty);
    // An entity without samples fails before anything is stored, so blocks it already had would
    // not be overwritten by an empty set.
    ASSERT_FALSE(overEmpty->analyze());
    EXPECT_EQ(empty.stores, 0);
}

} // namespace
} // namespace zn
