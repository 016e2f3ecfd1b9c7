/*
 * Checks the speech detection sheet: which blocks it finds in a track's peak data, how tolerance
 * and threshold change them, and which block a click in the preview chooses. The sheet works on a
 * track of the fixture project and stores its blocks and options there, so the tests read the
 * track as well as the sheet. Analysis goes on after the sheet is made or a setting is changed,
 * and results count once isAnalyzing() is false. One test produces real speech with external
 * tools; the others store blocks by hand, so their times are known exactly.
 */
#include "Common/Waveform/File/NNWaveFormFile.h"
#include "Common/Waveform/NNWaveFormHelper.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNWaveFormData.h"
#include "Models/ZNWaveFormDetectOption.h"
#include "ProjectFixture.h"
#include "ProjectSettingsWindow/ZNVoiceActivityDetectionOptionWindowController.h"
#include "ProjectSettingsWindow/ZNWaveformHighlightPreviewView.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

ZNWaveFormAudioBlockDescription block(double start, double end)
{
    ZNWaveFormAudioBlockDescription b;
    b.start = start;
    b.end = end;
    return b;
}

// A track of the fixture's media file, with what the test gives it.
class SpeechDetection : public ::testing::Test {
protected:
    // Takes the first track of the first media file. The fixture project must have both, as
    // front() does not check, and the pointer is valid no longer than the project that owns the
    // track.
    void SetUp() override { track = f.project->mediaFile().front()->waveData().front(); }

    // Waits for the analysis that starts with the sheet. A timeout is reported with EXPECT, since
    // ASSERT cannot be used in a function that returns a value, so the caller gets the sheet even
    // then.
    std::unique_ptr<ZNVoiceActivityDetectionOptionWindowController> open()
    {
        auto sheet = std::make_unique<ZNVoiceActivityDetectionOptionWindowController>(track, nullptr);
        EXPECT_TRUE(runUntil([&] { return !sheet->isAnalyzing(); }, 60000));
        return sheet;
    }

    size_t storedBlocks() const { return track->waveFormAudioBlocks().size(); }

    ProjectFixture f;
    ZNWaveFormData* track = nullptr;
};

// Three sentences (espeak-ng, trimmed by sox) with a short gap after the first and a long one
// after the second: at the factory settings (0.3 s merged) the short gap joins two sentences.
TEST_F(SpeechDetection, TheToleranceDecidesWhichGapsAreMerged)
{
    ZN_REQUIRE_TOOL("espeak-ng");
    ZN_REQUIRE_TOOL("sox");
    MediaFolder folder;
    QStringList parts;
    const char* sentences[] = {"The quick brown fox jumps over the lazy dog", "Please call me back tomorrow morning",
                               "We will meet again at the old harbour"};
    const char* gaps[] = {"0.15", "0.8", "1.0"};
    for (int i = 0; i < 3; ++i) {
        const QString spoken = folder.path(QStringLiteral("s%1.wav").arg(i));
        const QString trimmed = folder.path(QStringLiteral("t%1.wav").arg(i));
        const QString gap = folder.path(QStringLiteral("g%1.wav").arg(i));
        ASSERT_TRUE(
            runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, QString::fromLatin1(sentences[i])}));
        // The silence effect trims the front, so the sound is reversed, trimmed and reversed back
        // to trim the end as well. Without this the pauses of the speech files would add to the
        // gaps and the lengths above would not hold.
        ASSERT_TRUE(runTool(QStringLiteral("sox"),
                            QStringList{spoken, trimmed} +
                                QStringLiteral("silence 1 0.01 1% reverse silence 1 0.01 1% reverse").split(u' ')));
        // Makes a silent file of the given length from sox's null input. Rate and channels are set
        // to fit the speech files, because sox joins files only when these agree.
        ASSERT_TRUE(runTool(QStringLiteral("sox"),
                            {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                             QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), gap,
                             QStringLiteral("trim"), QStringLiteral("0"), QString::fromLatin1(gaps[i])}));
        parts << trimmed << gap;
    }
    const QString joined = folder.path(QStringLiteral("joined.wav"));
    // The + binds tighter than the <<, so the joined file comes last, where sox expects its
    // output. The inputs are g2, t0, g0, t1, g1, t2, g2: one second of silence stands both before
    // and after the speech.
    ASSERT_TRUE(runTool(QStringLiteral("sox"), QStringList{folder.path(QStringLiteral("g2.wav"))} + parts << joined));
    const std::optional<QByteArray> peaks = NNWaveformData(joined, 8000);
    ASSERT_TRUE(peaks);
    track->setWaveFormData(*peaks);
    // The peaks were asked for at 8000 a second and take one byte each, so 40000 bytes would make
    // 5 seconds.
    track->setDuration(double(peaks->size()) / 8000.0);

    auto sheet = open();
    // Never tuned: the factory settings were stored with the track.
    ASSERT_NE(track->detectOption(), nullptr);
    EXPECT_EQ(track->detectOption()->peak(), 5.0);
    // Counted in tenths of a second: 3 is 0.3 s, so the gap of 0.15 s is closed and the one of 0.8
    // s stays, which leaves two blocks.
    EXPECT_EQ(track->detectOption()->tolerance(), 3.0);
    EXPECT_EQ(storedBlocks(), 2u);
    EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("2 block(s) found"));

    sheet->setTolerance(10); // 1 s: every gap merged
    ASSERT_TRUE(runUntil([&] { return !sheet->isAnalyzing(); }, 60000));
    EXPECT_EQ(storedBlocks(), 1u);
    EXPECT_EQ(sheet->previewView()->audioBlockDescriptions().size(), 1u);

    // Blocks are kept by length before they are merged: no stretch of speech between word gaps
    // lasts 2 s.
    sheet->setTolerance(3);
    sheet->setThreshold(100);
    // Both settings are changed before this wait, so the count below belongs to the pair of them.
    ASSERT_TRUE(runUntil([&] { return !sheet->isAnalyzing(); }, 60000));
    EXPECT_EQ(storedBlocks(), 0u);
    EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("0 block(s) found"));
    EXPECT_EQ(track->detectOption()->peak(), 100.0);
}

TEST_F(SpeechDetection, ATrackWithoutPeakDataKeepsItsStoredBlocks)
{
    track->setWaveFormData(QByteArray());
    track->storeAudioBlocks({block(1.0, 2.0), block(3.0, 4.5)});
    ASSERT_EQ(storedBlocks(), 2u);
    auto sheet = open();
    sheet->setTolerance(5);
    // Read without waiting: there are no peaks to analyse, and the change of tolerance must not
    // replace the stored blocks with an empty result.
    EXPECT_EQ(storedBlocks(), 2u);
    EXPECT_TRUE(sheet->statusLabel()->text().contains(QStringLiteral("kept")));
    EXPECT_EQ(sheet->previewView()->audioBlockDescriptions().size(), 2u);
}

TEST_F(SpeechDetection, ClicksChooseTheBlockStrictlyAroundThem)
{
    track->setWaveFormData(QByteArray());
    track->setDuration(60.0);
    track->storeAudioBlocks({block(1.0, 2.0), block(3.0, 4.5)});
    auto sheet = open();
    ZNWaveformHighlightPreviewView* preview = sheet->previewView();
    // 60 seconds on 600 points make 10 points a second, the scale behind the click positions
    // below.
    EXPECT_EQ(preview->width(), 600);
    struct Click {
        double x;
        std::optional<double> start;
    };
    // 15 is 1.5 s, inside the first block, and 35 is 3.5 s, inside the second. 10 and 20 fall
    // exactly on the edges of the first block and 25 into the gap, so they choose nothing. As 10
    // and 25 each follow a hit, a miss also has to clear the earlier choice.
    for (const Click& c : {Click{15.0, 1.0}, Click{10.0, {}}, Click{20.0, {}}, Click{35.0, 3.0}, Click{25.0, {}}}) {
        SCOPED_TRACE(c.x);
        preview->selectBlockAt(c.x);
        const auto& chosen = preview->selectedAudioBlockDescription();
        EXPECT_EQ(chosen.has_value(), c.start.has_value());
        if (chosen && c.start) {
            EXPECT_DOUBLE_EQ(chosen->start, *c.start);
        }
    }
    // The width follows the scale: 60 s × 20 points = 1200.
    sheet->setOneSecondInPoints(20);
    EXPECT_EQ(preview->width(), 1200);
}

} // namespace
} // namespace zn::test
