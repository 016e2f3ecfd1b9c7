/*
 * Decodes audio files made on the spot with ffmpeg or sox and compares the samples with what is
 * known about the source: length, pitch, peak or the output of ffmpeg itself. Most tests read a
 * whole track in one call; others open a reader to see what it reserves, what it refuses, or how
 * it takes over a file an asset kept open. Damaged files are made by cutting or patching bytes of
 * good ones, and must give an error, not a short success. Two output settings recur, one with
 * 8-bit and one with 16-bit samples. Where a tool is missing the test is skipped.
 */
#include "Platform/Media/AudioTrackReader.h"

#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"
#include "Support/CaseNames.h"

#include <gtest/gtest.h>

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <ostream>

namespace zn {
namespace {

using test::MediaFolder;

const AudioOutputSettings kWaveform{}; // signed 8-bit mono 8 kHz
// Signed 16-bit mono at 16 kHz, thus 32,000 bytes a second against 8,000 for the waveform.
const AudioOutputSettings kDetection{fourCharCode("lpcm"), 16, false, 1, 16000.0};

// Widens raw output to int so that the checks below work for both sample widths. Two-byte samples
// are copied out in the machine's byte order, and an odd byte at the end is left out.
std::vector<int> samplesOf(const QByteArray& bytes, int bitDepth)
{
    std::vector<int> samples;
    if (bitDepth == 16) {
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            qint16 s;
            std::memcpy(&s, bytes.constData() + i, 2);
            samples.push_back(s);
        }
    } else {
        // Whether a plain char is signed depends on the platform; without the cast the byte 0xF0
        // could read as 240 instead of -16.
        for (char c : bytes)
            samples.push_back(static_cast<qint8>(c));
    }
    return samples;
}

// Sign changes from negative to non-negative: about one per period of a tone.
int upwardCrossings(const std::vector<int>& s)
{
    int count = 0;
    // The samples -3, 0, 5, -1, 2 count as two. Silence counts as none, since a crossing has to
    // start below zero.
    for (size_t i = 1; i < s.size(); ++i)
        count += (s[i - 1] < 0 && s[i] >= 0) ? 1 : 0;
    return count;
}

struct LengthCase {
    const char* file;
    const char* encoding;
    AudioOutputSettings settings;
    qsizetype bytes;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const LengthCase& c)
{
    return out << c.file << " (" << c.encoding << ")";
}

class AudioTrackReaderLength : public ::testing::TestWithParam<LengthCase> { };

TEST_P(AudioTrackReaderLength, DecodesTheWholeTrackAtTheOutputRate)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const LengthCase& c = GetParam();
    MediaFolder folder;
    // The encoding is split at single spaces, so two in a row would pass ffmpeg an empty argument.
    // The source runs at 48 kHz, so each case goes through resampling as well.
    const QString file =
        folder.sine(QLatin1String(c.file), 2.5, 440, 48000, QString::fromLatin1(c.encoding).split(QLatin1Char(' ')));
    ASSERT_FALSE(file.isEmpty());
    auto samples = readAudioTrack(file, -1, c.settings);
    ASSERT_TRUE(samples) << samples.error().message.toStdString();
    EXPECT_EQ(samples->size(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioTrackReaderLength,
    ::testing::Values(LengthCase{"stereo.wav", "-ac 2 -c:a pcm_s16le", kWaveform, 20000},
                      // AAC pads its last frame; the samples past the declared 2.5 s are not part of the track.
                      LengthCase{"stereo.m4a", "-ac 2 -c:a aac", kWaveform, 20000},
                      LengthCase{"mono.wav", "-ac 1 -c:a pcm_s16le", kDetection, 80000}),
    test::PrintedCaseName());

// Silence shows an offset in the zero level, the sine shows wrong scaling or clipping. Both are
// read in both widths, because the conversion to 8 bits can fail where the one to 16 bits does
// not.
TEST(AudioTrackReader, SilenceIsZeroAndASineIsSymmetricInBothSampleWidths)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    // lavfi's sine peaks at 1/8 of full scale: 16 in 8-bit samples, 4096 in 16-bit ones.
    const QString sine =
        folder.sine(QStringLiteral("sine.wav"), 1.0, 250, 48000, {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
    const QString silence =
        folder.ffmpeg(QStringLiteral("silence.wav"),
                      {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("anullsrc=sample_rate=48000:channel_layout=stereo"), QStringLiteral("-t"),
                       QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
    ASSERT_FALSE(sine.isEmpty());
    ASSERT_FALSE(silence.isEmpty());

    for (const AudioOutputSettings& settings : {kWaveform, kDetection}) {
        SCOPED_TRACE(settings.bitDepth);
        const int peak = settings.bitDepth == 16 ? 4096 : 16;

        auto quiet = readAudioTrack(silence, -1, settings);
        ASSERT_TRUE(quiet) << quiet.error().message.toStdString();
        const std::vector<int> q = samplesOf(*quiet, settings.bitDepth);
        // Needed because all_of is true for an empty range, so a track that decoded to nothing
        // would pass as silence.
        ASSERT_FALSE(q.empty());
        EXPECT_TRUE(std::all_of(q.begin(), q.end(), [](int s) { return s == 0; }));

        auto tone = readAudioTrack(sine, -1, settings);
        ASSERT_TRUE(tone) << tone.error().message.toStdString();
        const std::vector<int> s = samplesOf(*tone, settings.bitDepth);
        const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
        // The tolerance follows the scale: 4096 / 16 + 1 = 257 steps in 16 bits, 16 / 16 + 1 = 2
        // steps in 8.
        EXPECT_NEAR(*hi, peak, peak / 16 + 1);
        EXPECT_NEAR(*lo, -peak, peak / 16 + 1);
        const double mean = std::accumulate(s.begin(), s.end(), 0.0) / double(s.size());
        // In 16 bits an offset of 100 steps would slip through the peak checks, but not through
        // the mean.
        EXPECT_NEAR(mean, 0.0, 0.5);
        // One second at 250 Hz has 250 periods; the first and the last may fall on either side of
        // the count.
        EXPECT_NEAR(upwardCrossings(s), 250, 2);
    }
}

// The two tracks differ in pitch and last one second, so the number of crossings is the frequency
// and tells which track was decoded. An index of -1 leaves the choice to the reader, which takes
// the first track here.
TEST(AudioTrackReader, DecodesTheChosenTrackOfSeveral)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString file =
        folder.ffmpeg(QStringLiteral("two.mka"),
                      {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=200:duration=1"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                       QStringLiteral("-i"), QStringLiteral("sine=frequency=700:duration=1"), QStringLiteral("-map"),
                       QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-c:a"),
                       QStringLiteral("pcm_s16le")});
    ASSERT_FALSE(file.isEmpty());
    for (auto [track, frequency] : {std::pair{0, 200}, std::pair{1, 700}, std::pair{-1, 200}}) {
        SCOPED_TRACE(track);
        auto samples = readAudioTrack(file, track, kDetection);
        ASSERT_TRUE(samples) << samples.error().message.toStdString();
        EXPECT_NEAR(upwardCrossings(samplesOf(*samples, 16)), frequency, 2);
    }
}

struct TruncationCase {
    const char* file;
    const char* encoding;
};

std::ostream& operator<<(std::ostream& out, const TruncationCase& c)
{
    return out << c.file;
}

class AudioTrackReaderTruncated : public ::testing::TestWithParam<TruncationCase> { };

// Half of a 6 s file must give an error. A caller that got the first samples as a success could
// not tell them from a short recording.
TEST_P(AudioTrackReaderTruncated, ReportsFailureNotTheSamplesSoFar)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString whole = folder.sine(QLatin1String(GetParam().file), 6.0, 440, 48000,
                                      QString::fromLatin1(GetParam().encoding).split(QLatin1Char(' ')));
    ASSERT_FALSE(whole.isEmpty());
    // The whole file has to decode first, otherwise the failure below could come from the encoding
    // and not from the cut.
    ASSERT_TRUE(readAudioTrack(whole, -1, kWaveform));

    const QString cut = folder.truncatedCopy(whole, QStringLiteral("cut-") + QLatin1String(GetParam().file), 0.5);
    auto samples = readAudioTrack(cut, -1, kWaveform);
    ASSERT_FALSE(samples) << "decoded " << samples->size() << " bytes of a cut file as a success";
    // Where the damage is noticed depends on the container, so three codes will do. Others, such
    // as a file that cannot be opened, would mean that the decoding was never reached.
    EXPECT_TRUE(samples.error().code == int(MediaErrorCode::Truncated) ||
                samples.error().code == int(MediaErrorCode::ReadFailed) ||
                samples.error().code == int(MediaErrorCode::DecodeFailed))
        << samples.error().message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Containers, AudioTrackReaderTruncated,
    ::testing::Values(TruncationCase{"a.wav", "-c:a pcm_s16le"},
                      TruncationCase{"a.m4a",
                                     "-c:a aac -movflags +faststart"}, // index first, so the cut file still opens
                      TruncationCase{"a.mka", "-c:a flac"}),
    test::PrintedCaseName());

// 3 s of a 440 Hz tone in Matroska, whose track length tag is rewritten to claim another length
// (as long a text, so that no element size changes); empty after a test failure.
QString forgedTrackLength(const MediaFolder& folder, const QByteArray& claimed)
{
    // FLAC in Matroska is used because ffmpeg writes the track length there as plain text, which
    // can be exchanged in place.
    const QString honest =
        folder.sine(QStringLiteral("honest.mkv"), 3.0, 440, 48000, {QStringLiteral("-c:a"), QStringLiteral("flac")});
    QFile in(honest);
    if (honest.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    const QByteArray declared = "00:00:03.000000000";
    // The text must occur exactly once, or the replacement would change other bytes too. The
    // claimed length must have the same 18 characters, as 999999:00:00.00000 does.
    if (bytes.count(declared) != 1 || claimed.size() != declared.size()) {
        ADD_FAILURE() << "ffmpeg no longer writes the track length tag this test forges";
        return {};
    }
    bytes.replace(declared, claimed);
    return folder.write(QStringLiteral("forged.mkv"), bytes);
}

TEST(AudioTrackReader, AFileClaimingAnAbsurdTrackLengthReservesLittleAndReadsToItsEnd)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString forged = forgedTrackLength(folder, "999999:00:00.00000");
    ASSERT_FALSE(forged.isEmpty());

    auto reader = AudioTrackReader::open(forged, -1, kWaveform);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    // The claim is taken over as the track's duration: 999,999 hours are 3,599,996,400 s. At 8,000
    // bytes a second that would be about 28.8 TB, so the space reserved may not simply follow it.
    EXPECT_DOUBLE_EQ((*reader)->trackDuration(), 999999.0 * 3600);
    EXPECT_LE((*reader)->expectedByteCount(), 64 * 1024 * 1024);

    auto samples = readAudioTrack(forged, -1, kWaveform);
    ASSERT_TRUE(samples) << samples.error().message.toStdString();
    // The real 3 s at 8,000 bytes a second, whatever the tag says.
    EXPECT_EQ(samples->size(), 24000);

    // The file's own length still tells a cut copy from a whole one.
    const QString cut = folder.truncatedCopy(forged, QStringLiteral("forged-cut.mkv"), 0.5);
    auto partial = readAudioTrack(cut, -1, kWaveform);
    ASSERT_FALSE(partial) << "decoded " << partial->size() << " bytes of a cut file as a success";
    EXPECT_EQ(partial.error().code, int(MediaErrorCode::Truncated)) << partial.error().message.toStdString();
}

// The opposite claim: the tag says 1 s and the file holds 3. The AAC case above loses a fraction
// of a frame past its declared end, but two whole seconds are sound that must not be dropped.
TEST(AudioTrackReader, AudioRunningWellPastATracksDeclaredLengthIsKept)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString forged = forgedTrackLength(folder, "00:00:01.000000000");
    ASSERT_FALSE(forged.isEmpty());
    auto reader = AudioTrackReader::open(forged, -1, kWaveform);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    ASSERT_DOUBLE_EQ((*reader)->trackDuration(), 1.0);

    for (const AudioOutputSettings& settings : {kWaveform, kDetection}) {
        SCOPED_TRACE(settings.bitDepth);
        auto samples = readAudioTrack(forged, -1, settings);
        ASSERT_TRUE(samples) << samples.error().message.toStdString();
        // That is 24,000 bytes for the waveform and 96,000 for the detection.
        EXPECT_EQ(samples->size(), qsizetype(3 * settings.sampleRate * settings.bitDepth / 8));
        // Every sample in its place: the tone goes on to the end.
        const std::vector<int> s = samplesOf(*samples, settings.bitDepth);
        // The size alone would also fit a track filled up with zeros after the first second, which
        // would have about 440 crossings and not 1,320.
        EXPECT_NEAR(upwardCrossings(s), 3 * 440, 3);
    }
}

struct PipedCase {
    const char* tool;
    const char* arguments;
};

std::ostream& operator<<(std::ostream& out, const PipedCase& c)
{
    return out << c.tool;
}

class AudioTrackReaderPiped : public ::testing::TestWithParam<PipedCase> { };

// Written to a pipe, a WAV cannot go back to fill in its length: its header holds a placeholder,
// and its last packet is as long as the samples that were left.
TEST_P(AudioTrackReaderPiped, AWavWithoutALengthDecodesEverySample)
{
    const PipedCase& c = GetParam();
    // A missing tool skips its own case only, so the other writer is still tested.
    if (!test::hasTool(QLatin1String(c.tool)))
        GTEST_SKIP() << c.tool << " is not installed; it makes this test's media";
    MediaFolder folder;
    const auto bytes =
        test::runToolToPipe(QLatin1String(c.tool), QString::fromLatin1(c.arguments).split(QLatin1Char(' ')));
    ASSERT_TRUE(bytes);
    // In a WAV the four bytes after the chunk name "data" hold its size, lowest byte first. Both
    // accepted values stand for over 2 billion bytes, while 2.5 s at 44.1 kHz take about 220,500.
    // The check makes sure that the file really has the missing length this test is about.
    const QByteArray dataSize = bytes->mid(bytes->indexOf("data") + 4, 4);
    ASSERT_TRUE(dataSize == QByteArray(4, '\xff') || dataSize == QByteArray::fromHex("00f0ff7f"))
        << "the tool wrote a length after all: " << dataSize.toHex().toStdString();
    const QString file = folder.write(QStringLiteral("piped.wav"), *bytes);

    auto samples = readAudioTrack(file, -1, kWaveform);
    ASSERT_TRUE(samples) << samples.error().message.toStdString();
    // The same 2.5 s as in the length test, so the size comes from the samples present and not
    // from the header.
    EXPECT_EQ(samples->size(), 20000);
    auto wide = readAudioTrack(file, -1, kDetection);
    ASSERT_TRUE(wide) << wide.error().message.toStdString();
    EXPECT_EQ(wide->size(), 80000);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, AudioTrackReaderPiped,
    ::testing::Values(
        PipedCase{"ffmpeg",
                  "-v error -nostdin -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2.5 -f wav pipe:1"},
        PipedCase{"sox", "-q -n -r 44100 -b 16 -c 1 -t wav - synth 2.5 sine 440"}),
    test::PrintedCaseName());

TEST(AudioTrackReader, AHeaderDeclaringAnImpossibleSamplingRateIsAnError)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString file =
        folder.sine(QStringLiteral("a.wav"), 0.1, 440, 8000, {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
    ASSERT_FALSE(file.isEmpty());
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // With the format chunk at byte 12, the sampling rate sits at byte 24: 8 bytes of chunk name
    // and size, 2 of format and 2 of channel count come before it.
    ASSERT_EQ(bytes.mid(12, 4), "fmt ");
    // 2,063,605,568 samples per second, a damaged byte away from 8000.
    bytes.replace(24, 4, QByteArray::fromHex("401f007b"));
    const QString damaged = folder.write(QStringLiteral("damaged.wav"), bytes);

    // The header can still be parsed, so the error expected is one of decoding and not of opening.
    auto samples = readAudioTrack(damaged, -1, kWaveform);
    ASSERT_FALSE(samples);
    EXPECT_EQ(samples.error().code, int(MediaErrorCode::DecodeFailed)) << samples.error().message.toStdString();
}

TEST(AudioTrackReader, RefusesSettingsItCannotProduce)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString file = folder.sine(QStringLiteral("a.wav"), 0.2);
    ASSERT_FALSE(file.isEmpty());
    // Each row differs in one field from 8-bit integer mono lpcm at 8000 Hz, which can be
    // produced: depth, float, channels, a rate of zero, a fractional rate, and the format code. A
    // row that is accepted thus names the check that failed.
    const AudioOutputSettings refused[] = {
        {fourCharCode("lpcm"), 24, false, 1, 8000.0}, {fourCharCode("lpcm"), 8, true, 1, 8000.0},
        {fourCharCode("lpcm"), 8, false, 2, 8000.0},  {fourCharCode("lpcm"), 8, false, 1, 0.0},
        {fourCharCode("lpcm"), 8, false, 1, 8000.5},  {fourCharCode("aac "), 8, false, 1, 8000.0},
    };
    for (const AudioOutputSettings& s : refused) {
        SCOPED_TRACE(testing::Message() << s.bitDepth << ' ' << s.isFloat << ' ' << s.numberOfChannels << ' '
                                        << s.sampleRate);
        // The refusal has to come from open, before a single sample is read. The file itself is
        // good, so only the settings can be the cause.
        auto reader = AudioTrackReader::open(file, -1, s);
        ASSERT_FALSE(reader);
        EXPECT_EQ(reader.error().code, int(MediaErrorCode::UnsupportedSettings));
    }
}

TEST(AudioTrackReader, NamesTheMissingTrack)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    // The only stream is video, so neither the free choice of -1 nor index 0 may settle on it, and
    // index 5 is out of range.
    const QString video =
        folder.ffmpeg(QStringLiteral("v.mp4"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                QStringLiteral("testsrc=size=64x48:duration=0.2"),
                                                QStringLiteral("-c:v"), QStringLiteral("mpeg4")});
    ASSERT_FALSE(video.isEmpty());
    for (int track : {-1, 0, 5}) {
        SCOPED_TRACE(track);
        auto reader = AudioTrackReader::open(video, track, kWaveform);
        ASSERT_FALSE(reader);
        EXPECT_EQ(reader.error().code, int(MediaErrorCode::NoSuchTrack));
    }
}

// What the command line makes of the same file: ffmpeg -i <file> -ac 1 -ar <rate> -f s16le.
QByteArray commandLineSamples(const MediaFolder& folder, const QString& file, int rate)
{
    const QString raw =
        folder.ffmpeg(QFileInfo(file).completeBaseName() + QStringLiteral(".raw"),
                      {QStringLiteral("-i"), file, QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                       QString::number(rate), QStringLiteral("-f"), QStringLiteral("s16le")});
    QFile in(raw);
    // Empty when the conversion failed or its result cannot be opened; the caller asserts that it
    // is not, so the samples are not compared with nothing.
    return !raw.isEmpty() && in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

struct DetectionCase {
    const char* file;
    const char* source; // lavfi graph
    const char* seconds;
    const char* encoding;
    qsizetype paddingBytes; // what the command line keeps past the declared end (AAC's last frame)
};

std::ostream& operator<<(std::ostream& out, const DetectionCase& c)
{
    return out << c.file << " (" << c.encoding << ")";
}

class AudioTrackReaderDetection : public ::testing::TestWithParam<DetectionCase> { };

// The detection's 16 kHz mono samples, whether they fit the first reservation or come from a
// track longer than 64 MiB of them (reserved whole since its declared length is believable).
TEST_P(AudioTrackReaderDetection, SamplesAreTheCommandLinesAndTheDeclaredLengthIsReservedWhole)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const DetectionCase& c = GetParam();
    MediaFolder folder;
    // Everything up to the duration describes the generated source; the encoding options are added
    // after it because ffmpeg applies them to the output file that follows.
    QStringList args{QStringLiteral("-f"),          QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QString::fromLatin1(c.source), QStringLiteral("-t"),    QString::fromLatin1(c.seconds)};
    args << QString::fromLatin1(c.encoding).split(QLatin1Char(' '));
    const QString file = folder.ffmpeg(QString::fromLatin1(c.file), args);
    ASSERT_FALSE(file.isEmpty());
    const QByteArray expected = commandLineSamples(folder, file, 16000);
    ASSERT_FALSE(expected.isEmpty());

    auto reader = AudioTrackReader::open(file, -1, kDetection);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    // Reserving too little would make the buffer grow while reading. Too much is limited to two
    // seconds: 2 * 16000 * 2 = 64,000 bytes.
    EXPECT_GE((*reader)->expectedByteCount(), expected.size());
    EXPECT_LE((*reader)->expectedByteCount(), expected.size() + 2 * 16000 * 2);

    auto samples = readAudioTrack(file, -1, kDetection);
    ASSERT_TRUE(samples) << samples.error().message.toStdString();
    // The reader may end earlier than the command line by the padding at most, and may not run
    // longer. The samples they share must then match byte for byte.
    ASSERT_GE(expected.size(), samples->size());
    ASSERT_LE(expected.size(), samples->size() + c.paddingBytes);
    EXPECT_TRUE(*samples == expected.left(samples->size())) << "the samples differ from the command line's";
}

// The AAC padding in whole numbers is 1024 / 3 = 341 samples at 16 kHz, or 682 bytes. The long
// file gives 2160 * 32,000 = 69,120,000 bytes, just over the 67,108,864 of 64 MiB. Pink noise does
// not repeat like a tone, so a lost or shifted block would show.
INSTANTIATE_TEST_SUITE_P(
    Sources, AudioTrackReaderDetection,
    ::testing::Values(DetectionCase{"stereo.m4a", "sine=frequency=330:sample_rate=48000", "3", "-ac 2 -c:a aac",
                                    // one frame of 1,024 samples at 48 kHz
                                    1024 / 3 * 2},
                      // 36 minutes: past the 64 MiB a declared length used to be believed up to.
                      DetectionCase{"long.wav", "anoisesrc=color=pink:sample_rate=8000:amplitude=0.3", "2160",
                                    "-ac 1 -c:a pcm_u8", 0}),
    test::PrintedCaseName());

// Collects a track step by step into one array. The end is looked at only after a read, so samples
// that arrive with the last step are kept. An error is recorded as a test failure and gives an
// empty array.
QByteArray readToEnd(AudioTrackReader& reader)
{
    QByteArray samples;
    for (;;) {
        auto step = reader.readNextBuffer(samples);
        if (!step) {
            ADD_FAILURE() << step.error().message.toStdString();
            return {};
        }
        if (step->atEnd)
            return samples;
    }
}

struct KeptFileCase {
    const char* file;
    QStringList args; // the ffmpeg arguments that make it
};

std::ostream& operator<<(std::ostream& out, const KeptFileCase& c)
{
    return out << c.file;
}

class AudioTrackReaderKeptFile : public ::testing::TestWithParam<KeptFileCase> { };

// The file an asset's load kept open is read from its first packet, although the load read some to
// look for encrypted samples: the samples are those of a reader opening the path (an AAC's priming
// skipped again, nothing lost). The path is gone before the read, so the file is opened once; the
// kept file serves one reader, and the next finds nothing to open.
TEST_P(AudioTrackReaderKeptFile, ReadsTheLoadsOpenFileFromItsStart)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString file = folder.ffmpeg(QString::fromLatin1(GetParam().file), GetParam().args);
    ASSERT_FALSE(file.isEmpty());
    // The reference is read while the path still exists; after the removal below there is nothing
    // left to open.
    const Expected<QByteArray> fresh = readAudioTrack(file, -1, kDetection);
    ASSERT_TRUE(fresh) << fresh.error().message.toStdString();
    const QByteArray& expected = *fresh;
    // More than half a second at 32,000 bytes a second, so that two almost empty results do not
    // count as equal.
    ASSERT_GT(expected.size(), 16000);

    auto asset = MediaAsset::assetWithPath(file);
    // Set before the load, because the load is what opens the file.
    asset->setKeepsFileOpen(true);
    // The release in the handler and the acquire in the loop make the loaded values visible here
    // whichever thread the handler runs on.
    QAtomicInt done = 0;
    asset->loadValuesAsynchronously({QStringLiteral("duration"), QStringLiteral("tracks")},
                                    [&] { done.storeRelease(1); });
    ASSERT_TRUE(test::runUntil([&] { return done.loadAcquire() == 1; }));
    ASSERT_EQ(asset->tracksWithMediaType(MediaType::Audio).size(), 1u);
    // On Unix a removed file stays readable through a handle that is already open, which is what
    // the reader has to use from here on.
    ASSERT_TRUE(QFile::remove(file));

    auto reader = AudioTrackReader::open(*asset, -1, kDetection);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    const QByteArray samples = readToEnd(**reader);
    EXPECT_EQ(samples.size(), expected.size());
    EXPECT_TRUE(samples == expected) << "the kept file's samples differ from a fresh open's";

    // The first reader took the kept file and the path is gone, so this must fail and not go on
    // from where the other stopped.
    auto again = AudioTrackReader::open(*asset, -1, kDetection);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, int(MediaErrorCode::CannotOpen));
}

// Gives only the input arguments; the cases append the encoding, or put another input in front.
// The duration is text because it goes into the filter description as it is.
QStringList lavfiSine(const char* seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=330:sample_rate=48000:duration=%1").arg(QLatin1String(seconds))};
}

// Each container has its own way back to the first packet, and MP3 and AAC also have priming
// samples to skip again. The shortest source, 2 s, gives about 64,000 bytes, well over the minimum
// the test asks for.
INSTANTIATE_TEST_SUITE_P(
    Formats, AudioTrackReaderKeptFile,
    ::testing::Values(
        // an edit list hiding the encoder's priming samples
        KeptFileCase{"stereo.m4a", lavfiSine("3") << QStringLiteral("-ac") << QStringLiteral("2")
                                                  << QStringLiteral("-c:a") << QStringLiteral("aac")},
        KeptFileCase{"pcm.wav", lavfiSine("2") << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le")},
        KeptFileCase{"speech.mp3", lavfiSine("2") << QStringLiteral("-c:a") << QStringLiteral("libmp3lame")},
        KeptFileCase{"speech.mkv", lavfiSine("2") << QStringLiteral("-c:a") << QStringLiteral("flac")},
        // audio as the second stream of a movie
        KeptFileCase{"movie.mp4", QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                              QStringLiteral("testsrc=size=64x48:rate=25:duration=2")}
                                      << lavfiSine("2") << QStringLiteral("-c:v") << QStringLiteral("libx264")
                                      << QStringLiteral("-c:a") << QStringLiteral("aac")}),
    test::PrintedCaseName());

TEST(AudioTrackReader, StopsWhenTheCallerCancels)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString file = folder.sine(QStringLiteral("long.wav"), 5.0);
    ASSERT_FALSE(file.isEmpty());
    double lastSeen = 0;
    // The callback gets the position in seconds and goes on while it returns true. It first
    // returns false at 1.0 s or later, and lastSeen below 1.5 shows that the reader stopped soon
    // after instead of going through all 5 s.
    auto samples = readAudioTrack(file, -1, kWaveform, [&](double seconds) {
        lastSeen = seconds;
        return seconds < 1.0;
    });
    ASSERT_FALSE(samples);
    EXPECT_EQ(samples.error().code, int(MediaErrorCode::Cancelled));
    EXPECT_LT(lastSeen, 1.5);
}

} // namespace
} // namespace zn
