/*
 * Runs the converter of recorded takes on real audio files and checks what it writes. A fixture
 * has sox make a stereo 24-bit tone and a mono 16-bit reference of it; the tests then hand source
 * and target paths to the converter, as a batch or one by one, and read the results back through
 * the WAVE header, the samples or the file size. Lossless takes are held to the reference sample
 * by sample, lossy ones by length and level. Failures, leftover working files, settings that
 * cannot be written and targets already up to date are covered too.
 */
#include "DialogueRecording/AudioTranscoder/ZNAAFAudioTranscoder.h"

#include "RecordingTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

using namespace zn;
using namespace zn::test;

namespace {

// Squares are summed as double so that many small float terms lose little precision. An empty list
// gives 0 instead of dividing by zero. A steady sine with a peak of 0.5 comes out near 0.354.
double rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

// The fmt chunk's format tag, channels, rate and bits of a plain 44-byte-header WAVE file.
QString waveFormat(const QString& path)
{
    QFile file(path);
    // Problems come back as text, so the caller's comparison with the expected format fails and
    // prints the reason.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    const QByteArray h = file.read(44);
    // The fixed offsets below hold only when the fmt chunk directly follows the RIFF header, so
    // bytes 8 to 15 must read "WAVEfmt ". A file with another chunk in front, or one shorter than
    // 44 bytes, is turned away here.
    if (h.size() < 44 || !h.startsWith("RIFF") || h.mid(8, 8) != "WAVEfmt ")
        return QStringLiteral("<not WAVE>");
    return QStringLiteral("tag %1, %2 ch, %3 Hz, %4 bit")
        .arg(qFromLittleEndian<quint16>(h.constData() + 20))
        .arg(qFromLittleEndian<quint16>(h.constData() + 22))
        .arg(qFromLittleEndian<quint32>(h.constData() + 24))
        .arg(qFromLittleEndian<quint16>(h.constData() + 34));
}

class Transcoding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZN_REQUIRE_TOOL("sox");
        ZN_REQUIRE_TOOL("ffmpeg");
        // Two seconds of a tone, both channels alike, 24-bit at 48 kHz; and sox's own 16-bit
        // mono of it (no dither), which the lossless conversions must match.
        ASSERT_TRUE(runTool(QStringLiteral("sox"),
                            {QStringLiteral("-n"), QStringLiteral("-b"), QStringLiteral("24"), QStringLiteral("-r"),
                             QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("2"), source,
                             QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"),
                             QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")}));
        ASSERT_TRUE(
            runTool(QStringLiteral("sox"), {QStringLiteral("-D"), source, QStringLiteral("-b"), QStringLiteral("16"),
                                            QStringLiteral("-c"), QStringLiteral("1"), reference}));
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Members are initialised in the order of declaration, and both paths below are built from
    // this folder, so it has to stay first.
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("tone.wav"));
    QString reference = dir.filePath(QStringLiteral("reference.wav"));
    ZNAAFEncodingSettings settings = ZNAAFAudioTranscoder::encodingSettings();
};

} // namespace

TEST(ZNAAFEncodingSettings, TheBundledSettingsMakeMono16BitWaveAndAMissingKeyReadsAsNothing)
{
    const ZNAAFEncodingSettings bundled = ZNAAFAudioTranscoder::encodingSettings();
    EXPECT_TRUE(bundled.isWritable());
    EXPECT_EQ(bundled.sampleRate, 48000);
    EXPECT_EQ(bundled.bit, 16);
    EXPECT_EQ(bundled.numberOfChannels, 1);
    EXPECT_TRUE(bundled.deleteAfterExport);
    // The fraction of the rate is cut off, not rounded: 44100.7 gives 44100. The keys left out
    // read as 0 and false, and such partial settings count as not writable.
    const ZNAAFEncodingSettings partial = ZNAAFEncodingSettings::fromJson(R"({"bit": 16, "sample_rate": 44100.7})");
    EXPECT_EQ(partial.sampleRate, 44100);
    EXPECT_EQ(partial.numberOfChannels, 0);
    EXPECT_FALSE(partial.deleteAfterExport);
    EXPECT_FALSE(partial.isWritable());
}

TEST_F(Transcoding, EveryTakeFormatBecomesMono16BitWaveLikeSoxMakesIt)
{
    struct Case {
        const char* name;
        QStringList encode; // ffmpeg's output options; none: the source itself
        bool lossless;
    };
    const Case cases[] = {
        {"take-wav.wav", {}, true},
        {"take-aiff.aiff", {QStringLiteral("-c:a"), QStringLiteral("pcm_s16be")}, true},
        {"take-alac.m4a", {QStringLiteral("-c:a"), QStringLiteral("alac")}, true},
        {"take-aac.m4a",
         {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("256k")},
         false},
        {"take-mp3.mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}, false},
    };
    const std::optional<std::vector<float>> expected = wavSamples(reference);
    // Two seconds at 48000 samples a second in one channel make 96000 samples. An empty or cut
    // reference would make the comparisons below meaningless.
    ASSERT_TRUE(expected && expected->size() == 96000u);
    std::vector<ZNAudioTranscodeRequest> requests;
    for (const Case& c : cases) {
        const QString take = path(QString::fromLatin1(c.name));
        if (c.encode.isEmpty())
            ASSERT_TRUE(QFile::copy(source, take));
        else
            ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                                      QStringLiteral("-i"), source} +
                                                              c.encode + QStringList{take}));
        // The last suffix is replaced, so take-alac.m4a goes to take-alac-output.wav. The base
        // names in the table must differ, or two requests would share a target.
        requests.push_back({take, path(QFileInfo(take).completeBaseName() + QStringLiteral("-output.wav"))});
    }
    ZNAAFAudioTranscoder transcoder;
    transcoder.setTranscodeRequests(requests);
    ASSERT_TRUE(transcoder.startTranscode()) << transcoder.lastError().message.toStdString();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(waveFormat(requests[i].targetFileURL), QStringLiteral("tag 1, 1 ch, 48000 Hz, 16 bit"));
        const std::optional<std::vector<float>> got = wavSamples(requests[i].targetFileURL);
        ASSERT_TRUE(got);
        if (cases[i].lossless) {
            ASSERT_EQ(got->size(), expected->size());
            float worst = 0.0f;
            for (std::size_t k = 0; k < got->size(); ++k)
                worst = std::max(worst, std::abs((*got)[k] - (*expected)[k]));
            // Two steps of a 16-bit sample, about 0.00006 of full scale, leave room for rounding
            // that differs from sox's.
            EXPECT_LE(worst, 2.0f / 32768.0f);
        } else {
            // Lossy codecs shift and smear the tone a little; its length and level stay.
            EXPECT_NEAR(double(got->size()), double(expected->size()), 48000 * 0.06);
            // Within 1 dB the level ratio lies between about 0.89 and 1.12. The length checked
            // above may differ by 0.06 s, which is 2880 samples.
            EXPECT_NEAR(20 * std::log10(rms(*got) / rms(*expected)), 0.0, 1.0);
        }
    }
    // Hidden entries are listed as well, so a working file under a dotted name would also be
    // found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("partial")), QStringList());
}

TEST_F(Transcoding, AConversionThatFailsLeavesNothingAndIsNamedWhileTheOthersGoOn)
{
    const QString text = path(QStringLiteral("notes.wav"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("these are no samples at all");
    notes.close();
    // A picture with no sound: a file that decodes, with no audio track.
    const QString silentMovie = path(QStringLiteral("picture.mp4"));
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                         QStringLiteral("-i"), QStringLiteral("color=c=black:s=64x64:d=1"), silentMovie}));
    // The good request stands between bad ones, so its result shows that the batch went on after a
    // failure.
    const std::vector<ZNAudioTranscodeRequest> requests{
        {text, path(QStringLiteral("notes-output.wav"))},
        {source, path(QStringLiteral("tone-output.wav"))},
        {silentMovie, path(QStringLiteral("picture-output.wav"))},
        {path(QStringLiteral("gone.wav")), path(QStringLiteral("gone-output.wav"))},
    };
    ZNAAFAudioTranscoder transcoder;
    transcoder.setTranscodeRequests(requests);
    EXPECT_FALSE(transcoder.startTranscode());
    // The failures come in request order without the good one: notes, picture, gone. The count is
    // asserted first because the lines below index the list.
    ASSERT_EQ(transcoder.failedRequests().size(), 3u);
    EXPECT_EQ(transcoder.failedRequests()[0].sourceFileURL, text);
    EXPECT_EQ(transcoder.failedRequests()[1].sourceFileURL, silentMovie);
    EXPECT_FALSE(transcoder.lastError().message.isEmpty());
    for (const ZNAudioTranscodeRequest& failed : transcoder.failedRequests())
        EXPECT_FALSE(QFileInfo::exists(failed.targetFileURL)) << failed.description().toStdString();
    EXPECT_EQ(waveFormat(requests[1].targetFileURL), QStringLiteral("tag 1, 1 ch, 48000 Hz, 16 bit"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("partial")), QStringList());

    // Settings the converter cannot write fail every request, with the reason.
    ZNAAFEncodingSettings stereo = settings;
    stereo.numberOfChannels = 2;
    ZNError error;
    EXPECT_FALSE(ZNAAFAudioTranscoder::transcode({source, path(QStringLiteral("s.wav"))}, stereo, &error));
    EXPECT_TRUE(error.message.contains(QStringLiteral("2-channel"))) << error.message.toStdString();
}

TEST_F(Transcoding, AConversionNewerThanItsTakeIsKeptAndAnOlderOneIsRedone)
{
    const QString target = path(QStringLiteral("tone-output.wav"));
    for (const bool newer : {true, false}) {
        SCOPED_TRACE(newer);
        QFile stale(target);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        // The bytes must reach the file before its time is set; written out later by close(), they
        // would move the modification time to now.
        ASSERT_TRUE(stale.flush());
        const QDateTime sourceTime = QFileInfo(source).lastModified();
        // A minute to either side is far beyond the resolution of file times, so the two times
        // cannot come out equal.
        ASSERT_TRUE(stale.setFileTime(sourceTime.addSecs(newer ? 60 : -60), QFileDevice::FileModificationTime));
        stale.close();
        ZNError error;
        ASSERT_TRUE(ZNAAFAudioTranscoder::transcode({source, target}, settings, &error)) << error.message.toStdString();
        // The placeholder "stale" is 5 bytes long and a WAVE header alone takes 44, so the size
        // tells whether the target was kept or converted again. transcode() has to report success
        // in both cases.
        EXPECT_EQ(QFileInfo(target).size() == 5, newer);
    }
    // The older target came last in the loop, so what is left is a fresh conversion.
    EXPECT_EQ(waveFormat(target), QStringLiteral("tag 1, 1 ch, 48000 Hz, 16 bit"));
}
