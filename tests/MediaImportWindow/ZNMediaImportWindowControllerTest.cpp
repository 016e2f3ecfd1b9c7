/*
 * Drives the media import sheet from end to end on small movies that ffmpeg generates for each
 * test, with scripted answers in place of the user's. A test queues its alert answers, calls
 * open() to load a file and wait for the rows, starts the import, then calls finish() to collect
 * the end code. The handler given to beginSheet writes that code into returnCode, and both waits
 * watch it, so it has to be empty whenever a sheet is opened. The checks then read the rows, their
 * waveforms and the sheet's messages.
 */
#include "MediaImportWindow/ZNMediaImportWindowController.h"
#include "MediaImportWindow/ZNMediaTrack.h"
#include "Platform/AlertService.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <QDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

namespace zn::test {
namespace {

// Element 3 still holds a %1 for the length in seconds. Each user copies the list and fills
// pattern[3] in before handing it to ffmpeg.
const QStringList kTestPattern{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=160x120:rate=25:duration=%1")};

// The sheet over one file, with the answers its alerts get.
class MediaImportSheetTest : public ::testing::Test {
protected:
    void SetUp() override { alerts = installScriptedAlerts(); }
    void TearDown() override { installScriptedAlerts(); }

    // Opens the sheet and waits until its rows are ready (or it ended).
    void open(const QString& path)
    {
        // A fatal assertion in this helper returns from open() alone; the calling test carries on
        // with its next line.
        ASSERT_FALSE(path.isEmpty());
        sheet.setMediaURL(path);
        sheet.beginSheet([this](int code) { returnCode = code; });
        sheet.startLoadingMedia();
        // Two outcomes end the wait: the Import button becomes enabled because the rows are ready,
        // or the sheet ends by itself, as it does for a refused file. Waiting for the button alone
        // would run into the 20 second limit for such files.
        ASSERT_TRUE(runUntil([this] { return returnCode || sheet.importButton()->isEnabled(); }, 20000));
    }
    int finish()
    {
        // If the sheet is still open after 60 seconds, the expectation fails and -1 comes back in
        // place of a read from an empty optional.
        EXPECT_TRUE(runUntil([this] { return returnCode.has_value(); }, 60000));
        return returnCode.value_or(-1);
    }
    // A movie with an English and a French AAC track; more args go before the output file.
    QString twoLanguageMovie(const QString& name, double seconds, const QStringList& extra = {})
    {
        // Works on a copy, so the shared constant keeps its %1 for the next caller.
        QStringList pattern = kTestPattern;
        pattern[3] = pattern[3].arg(seconds);
        // Input 0 is the picture, inputs 1 and 2 are the tones. The explicit -map options are
        // needed because ffmpeg by default picks just one audio stream for the output.
        return media.ffmpeg(name, pattern +
                                      QStringList{"-f",
                                                  "lavfi",
                                                  "-i",
                                                  QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  QStringLiteral("sine=frequency=660:duration=%1").arg(seconds),
                                                  "-map",
                                                  "0",
                                                  "-map",
                                                  "1",
                                                  "-map",
                                                  "2",
                                                  "-c:v",
                                                  "libx264",
                                                  "-preset",
                                                  "ultrafast",
                                                  "-c:a",
                                                  "aac",
                                                  "-metadata:s:a:0",
                                                  "language=eng",
                                                  "-metadata:s:a:1",
                                                  "language=fra"} +
                                      extra);
    }

    MediaFolder media;
    ScriptedAlertService* alerts = nullptr;
    ZNMediaImportWindowController sheet;
    // Empty while the sheet is open; holds the code passed to the end handler afterwards.
    std::optional<int> returnCode;
};

TEST_F(MediaImportSheetTest, TwoAudioTracksDecodeIntoWaveformsAndTheSheetCompletes)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    open(twoLanguageMovie(QStringLiteral("two.mp4"), 2.5));
    ASSERT_EQ(sheet.tracks().size(), 3u);
    // The checks by index below rely on this order: row 0 is the video, rows 1 and 2 are the audio
    // tracks.
    EXPECT_FALSE(sheet.tracks()[0]->isAudioTrack()) << "video rows come first";
    EXPECT_EQ(sheet.tracks()[1]->name(), QStringLiteral("Audio #1 (English)"));
    EXPECT_EQ(sheet.tracks()[2]->name(), QStringLiteral("Audio #2 (French)"));
    sheet.startImport();
    EXPECT_EQ(finish(), ZNMediaImportWindowController::Completed);
    EXPECT_TRUE(sheet.warningMessage().isEmpty());
    for (size_t i : {1u, 2u}) {
        EXPECT_TRUE(sheet.tracks()[i]->successfullyImported());
        // The waveform has 8000 one-byte samples a second, so 2.5 s gives 20000. The margin of 400
        // samples is 50 ms, which leaves room for AAC working in whole frames.
        EXPECT_NEAR(sheet.tracks()[i]->waveformData().size(), 20000, 400);
    }
    EXPECT_FALSE(sheet.window()->isVisible());
}

// The waveform of a movie whose sound starts apart from its picture keeps the sound where it is
// heard against the picture: sample n at n / 8000 s after the first frame.
TEST_F(MediaImportSheetTest, TheWaveformPlacesTheSoundOnThePicturesClock)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const QStringList aac{"-c:a", "aac"}, pcm{"-c:a", "pcm_s16le"};
    const struct {
        const char* what;
        const char* file;
        // Seconds from the first picture to the start of the sound; a negative value means that
        // the sound starts first.
        double soundStart;
        QStringList audio;
    } cases[] = {
        {"AAC half a second after the picture", "late.mp4", 0.5, aac}, // ffprobe: the sound starts at 0.478
        {"PCM half a second after the picture", "late.mov", 0.5, pcm},
        {"AAC half a second before the picture, by an edit list", "early.mp4", -0.5, aac},
        {"PCM half a second before the picture, by an edit list", "early.mov", -0.5, pcm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new sheet, which hides the fixture's member of the same name. The end
        // code still goes to the fixture's returnCode, so finish() works for this sheet too.
        ZNMediaImportWindowController sheet;
        // Without the reset, the code left by the previous case would end the wait below at once,
        // before the new rows are ready.
        returnCode.reset();
        const QString movie = media.offsetSoundMovie(QString::fromLatin1(c.file), c.soundStart, c.audio);
        ASSERT_FALSE(movie.isEmpty());
        sheet.setMediaURL(movie);
        sheet.beginSheet([this](int code) { returnCode = code; });
        sheet.startLoadingMedia();
        ASSERT_TRUE(runUntil([&] { return returnCode || sheet.importButton()->isEnabled(); }, 20000));
        ASSERT_EQ(sheet.tracks().size(), 2u);
        sheet.startImport();
        EXPECT_EQ(finish(), ZNMediaImportWindowController::Completed);
        const QByteArray wave = sheet.tracks()[1]->waveformData();
        const qsizetype burst = firstLoudSample(reinterpret_cast<const qint8*>(wave.constData()), wave.size(), 128.0);
        // The burst has to land within 5 ms, or 40 samples, of its place on the picture's clock. A
        // waveform that ignored the half second offset would be out by 4000 samples.
        EXPECT_NEAR(double(burst) / 8000.0, MediaFolder::kOffsetSoundBurst, 0.005);
        // Before the picture there is nothing to hear; after it the sound lasts to its end.
        EXPECT_NEAR(double(wave.size()) / 8000.0, 4.0, 0.1);
    }
}

TEST_F(MediaImportSheetTest, ACorruptedSecondTrackCompletesWithAWarningAndKeepsTheFirst)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    // Random bytes written into every AAC packet of the French track.
    open(twoLanguageMovie(QStringLiteral("noisy.mp4"), 2.0, {"-bsf:a:1", "noise=amount=2"}));
    ASSERT_EQ(sheet.tracks().size(), 3u);
    // Its damaged header claims 31 channels, so the user ticks it by hand.
    EXPECT_FALSE(sheet.tracks()[2]->shouldImport());
    sheet.tracks()[2]->setShouldImport(true);
    sheet.startImport();
    // One bad track does not fail the import: the sheet still ends as Completed, and the damage
    // shows in that row's flag and in the warning message.
    EXPECT_EQ(finish(), ZNMediaImportWindowController::Completed);
    EXPECT_TRUE(sheet.tracks()[1]->successfullyImported());
    // The undamaged track keeps its full length: 2.0 s at 8000 samples a second is 16000.
    EXPECT_NEAR(sheet.tracks()[1]->waveformData().size(), 16000, 400);
    EXPECT_FALSE(sheet.tracks()[2]->successfullyImported());
    EXPECT_FALSE(sheet.warningMessage().isEmpty());
}

TEST_F(MediaImportSheetTest, NoTickedTrackAsksAndForceImportCompletesAtOnce)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    // The movie gets a picture and no sound, so there is no audio row that could be ticked.
    QStringList pattern = kTestPattern;
    pattern[3] = pattern[3].arg(1);
    open(media.ffmpeg(QStringLiteral("silent.mp4"), pattern + QStringList{"-c:v", "libx264", "-preset", "ultrafast"}));
    // The answer is queued before startImport() so that it is there when the alert asks.
    alerts->enqueue(1); // Cancel: the sheet stays open
    sheet.startImport();
    // Pending events run first; an end code delivered late would otherwise be missed by the check
    // that the sheet is still open.
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("No audio track selected"));
    EXPECT_FALSE(returnCode.has_value());
    EXPECT_TRUE(sheet.importButton()->isEnabled());

    // The same sheet is started a second time, which shows that Cancel left it usable.
    alerts->enqueue(0); // Force import
    sheet.startImport();
    EXPECT_EQ(finish(), ZNMediaImportWindowController::Completed);
}

TEST_F(MediaImportSheetTest, AutomaticModeDecodesWithoutTheImportButton)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    // Has to be set before open(), which already starts the loading.
    sheet.setAutostartImport(true);
    open(twoLanguageMovie(QStringLiteral("auto.mp4"), 1.0));
    // With the button disabled, open() can only have returned because the sheet had ended, so the
    // import ran without a call to startImport().
    EXPECT_FALSE(sheet.importButton()->isEnabled());
    EXPECT_EQ(finish(), ZNMediaImportWindowController::Completed);
    EXPECT_TRUE(sheet.tracks()[1]->successfullyImported());
}

TEST_F(MediaImportSheetTest, CancellingWhileTracksDecodeStoresNothing)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    // Three tracks of 600 seconds each give the decoders enough work to be still busy when the
    // cancel follows directly after the start.
    const QString path =
        media.ffmpeg(QStringLiteral("three.mkv"), {"-f",   "lavfi", "-i",   "sine=frequency=300:duration=600",
                                                   "-f",   "lavfi", "-i",   "sine=frequency=400:duration=600",
                                                   "-f",   "lavfi", "-i",   "sine=frequency=500:duration=600",
                                                   "-map", "0",     "-map", "1",
                                                   "-map", "2",     "-c:a", "flac"});
    open(path);
    ASSERT_EQ(sheet.tracks().size(), 3u);
    sheet.startImport();
    sheet.cancelImport();
    EXPECT_EQ(finish(), ZNMediaImportWindowController::Cancelled);
    // Gives late decoder reports a chance to arrive, so that the loop below would see a row
    // changed after the cancel.
    drainEvents(20);
    for (const auto& row : sheet.tracks()) {
        EXPECT_FALSE(row->completed()) << "no decoder reports after the cancel";
        EXPECT_TRUE(row->waveformData().isEmpty());
    }
}

TEST_F(MediaImportSheetTest, FilesTheSheetRefusesEndWithTheirMessage)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* what;
        QString path;
        // Empty when the file has to be refused without asking; the loop then expects no alert at
        // all.
        std::optional<int> answer; // to "The media may not be playable"
        QString message;
    };
    QStringList pattern = kTestPattern;
    pattern[3] = pattern[3].arg(1);
    const QString srt = media.write(QStringLiteral("subs.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    const Case cases[] = {
        {"not media", media.write(QStringLiteral("notes.mov"), "just some text, no movie at all"), std::nullopt,
         QStringLiteral("Failed to load media from %1").arg(media.path(QStringLiteral("notes.mov")))},
        {"subtitles only", media.ffmpeg(QStringLiteral("subs.mkv"), {"-i", srt, "-c:s", "srt"}), 1,
         QStringLiteral("Your system cannot play %1. You may try different codec.")
             .arg(media.path(QStringLiteral("subs.mkv")))},
        {"encrypted",
         media.ffmpeg(QStringLiteral("cenc.mp4"),
                      pattern + QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-encryption_scheme",
                                            "cenc-aes-ctr", "-encryption_key", "76a6c65c5ea762046bd749a2e632ccbb",
                                            "-encryption_kid", "a7e61c373e219033c21091fa607bf3b8"}),
         std::nullopt,
         QStringLiteral("The media at %1 is a DRM protected media. Zarnel2 cannot load it.")
             .arg(media.path(QStringLiteral("cenc.mp4")))},
    };
    // All cases run on the fixture's one sheet, so each file also has to replace the failure
    // message of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the requests of the previous case, since the count at the end of the loop is for
        // this file alone.
        alerts->clear();
        if (c.answer)
            alerts->enqueue(*c.answer);
        returnCode.reset();
        open(c.path);
        EXPECT_EQ(finish(), ZNMediaImportWindowController::Failed);
        EXPECT_EQ(sheet.failureMessage(), c.message);
        EXPECT_EQ(alerts->requests().size(), c.answer ? 1u : 0u);
    }
}

TEST_F(MediaImportSheetTest, AnUnplayableFileOpensAnywayWhenTheUserSaysSo)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const QString srt = media.write(QStringLiteral("subs.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    alerts->enqueue(0); // Open
    open(media.ffmpeg(QStringLiteral("subs.mkv"), {"-i", srt, "-c:s", "srt"}));
    EXPECT_FALSE(returnCode.has_value());
    // The subtitle stream gets no row, yet the button is enabled: opening anyway leads to an empty
    // but usable sheet.
    EXPECT_TRUE(sheet.tracks().empty());
    EXPECT_TRUE(sheet.importButton()->isEnabled());
}

} // namespace
} // namespace zn::test
