/*
 * Encodes small media files with the ffmpeg tool into a MediaFolder and checks what MediaAsset
 * reads back from them. Two routes are covered: the static describe, which hands back a
 * description or an error directly, and an asset object whose keys are loaded on a worker and then
 * asked for their status one by one. The tests that encode a file first require the tool and stop
 * if the encoding gave an empty path. The two about files that cannot be opened need no ffmpeg.
 */
#include "Platform/Media/MediaAsset.h"

#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"
#include "Support/CaseNames.h"

#include <QAtomicInt>

#include <gtest/gtest.h>

#include <ostream>

namespace zn {
namespace {

using test::MediaFolder;

// A movie with a frame-counter picture and three audio tracks: English stereo, French mono and
// an untagged 5.1 track.
QString makeMovie(const MediaFolder& folder)
{
    // Gives the four arguments of one input, so the order of the calls below fixes the input
    // numbers 0 to 3 that -map refers to.
    const auto lavfi = [](const QString& source) {
        return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
    };
    QStringList args;
    args << lavfi(QStringLiteral("testsrc=size=320x240:rate=25:duration=2"))
         << lavfi(QStringLiteral("sine=frequency=440:sample_rate=48000:duration=2"))
         << lavfi(QStringLiteral("sine=frequency=660:sample_rate=44100:duration=2"))
         << lavfi(QStringLiteral("sine=frequency=880:sample_rate=48000:duration=2"));
    // Left to itself ffmpeg keeps one video and one audio stream, so the maps are what bring all
    // three audio tracks into the file, in this order. The a:N specifiers count the audio outputs
    // from 0: a:1 is the 660 Hz tone of input 2, made mono and tagged fra. a:2 gets six channels
    // and no language.
    args << QStringLiteral("-map") << QStringLiteral("0") << QStringLiteral("-map") << QStringLiteral("1")
         << QStringLiteral("-map") << QStringLiteral("2") << QStringLiteral("-map") << QStringLiteral("3")
         << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
         << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
         << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-ac:a:0") << QStringLiteral("2")
         << QStringLiteral("-ac:a:1") << QStringLiteral("1") << QStringLiteral("-ac:a:2") << QStringLiteral("6")
         << QStringLiteral("-metadata:s:a:0") << QStringLiteral("language=eng") << QStringLiteral("-metadata:s:a:1")
         << QStringLiteral("language=fra");
    return folder.ffmpeg(QStringLiteral("movie.mp4"), args);
}

TEST(MediaAsset, DescribesVideoAndEachAudioTrackWithItsLanguage)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString movie = makeMovie(folder);
    ASSERT_FALSE(movie.isEmpty());

    auto description = MediaAsset::describe(movie);
    ASSERT_TRUE(description) << description.error().message.toStdString();
    // AAC is stored in blocks of 1024 samples, about 23 ms at 44100 Hz, so the length need not
    // come out at exactly 2 s.
    EXPECT_NEAR(description->duration, 2.0, 0.05);
    // An assertion rather than an expectation, as the code below indexes up to tracks[3].
    ASSERT_EQ(description->tracks.size(), 4u);

    const MediaAssetTrack& video = *description->tracks[0];
    EXPECT_EQ(video.mediaType, MediaType::Video);
    EXPECT_EQ(fourCharCodeString(video.mediaSubType), QStringLiteral("avc1"));
    EXPECT_EQ(video.naturalSize, QSizeF(320, 240));
    EXPECT_FLOAT_EQ(video.nominalFrameRate, 25.0f);
    EXPECT_NEAR(video.timeRange.duration, 2.0, 0.05);

    struct AudioCase {
        double rate;
        int channels;
        const char* layout;
        const char* language;
    };
    const AudioCase cases[] = {
        {48000, 2, "Stereo (L R)", "eng"},
        {44100, 1, "Mono", "fra"},
        {48000, 6, "5.1 (L R C LFE Ls Rs)", "und"}, // mp4 stores "und" for an untagged track
    };
    // The picture is tracks[0], so audio case i is found at tracks[i + 1].
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const MediaAssetTrack& audio = *description->tracks[i + 1];
        EXPECT_EQ(audio.mediaType, MediaType::Audio);
        // The ID is the track's position counted from 0 with the picture included. The mp4's own
        // track numbers start at 1 and would give 2 for the first audio track.
        EXPECT_EQ(audio.trackID, i + 1);
        EXPECT_EQ(audio.assetPath, movie);
        // The code is four characters long, so the trailing space belongs to it.
        EXPECT_EQ(fourCharCodeString(audio.mediaSubType), QStringLiteral("aac "));
        EXPECT_EQ(audio.sampleRate, cases[i].rate);
        EXPECT_EQ(audio.channelsPerFrame, cases[i].channels);
        EXPECT_EQ(audio.channelLayoutName.value_or(QStringLiteral("<none>")), QLatin1String(cases[i].layout));
        EXPECT_EQ(audio.languageCode, QLatin1String(cases[i].language));
        EXPECT_TRUE(audio.naturalSize.isEmpty());
        EXPECT_NEAR(audio.timeRange.duration, 2.0, 0.05);
    }
}

// One codec to encode and the code expected for it. The file's extension matters, as ffmpeg
// chooses the container by it.
struct CodeCase {
    const char* file;
    const char* args; // encoding arguments after a 0.3 s lavfi input
    bool video;
    const char* code;
};

// googletest prints a parameter through this operator, which it finds by argument lookup, so it
// has to stay in CodeCase's namespace.
std::ostream& operator<<(std::ostream& out, const CodeCase& c)
{
    return out << c.file << " (" << c.args << ")";
}

class MediaSubType : public ::testing::TestWithParam<CodeCase> { };

TEST_P(MediaSubType, MapsTheCodecToItsFourCharacterCode)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const CodeCase& c = GetParam();
    MediaFolder folder;
    // A single input of one kind gives a file with a single track, which the size check below
    // relies on.
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     c.video ? QStringLiteral("testsrc=size=64x48:rate=25:duration=0.3")
                             : QStringLiteral("sine=sample_rate=44100:duration=0.3")};
    // Splits at each space: "-c:v prores_ks -profile:v 3" becomes four arguments. A value
    // containing a space would be torn apart, and a doubled space would add an empty argument.
    args << QString::fromLatin1(c.args).split(QLatin1Char(' '));
    const QString file = folder.ffmpeg(QLatin1String(c.file), args);
    ASSERT_FALSE(file.isEmpty());
    auto description = MediaAsset::describe(file);
    ASSERT_TRUE(description) << description.error().message.toStdString();
    ASSERT_EQ(description->tracks.size(), 1u);
    EXPECT_EQ(fourCharCodeString(description->tracks[0]->mediaSubType), QLatin1String(c.code));
}

// The bool has to agree with the codec, since it picks the test picture or the tone as input.
INSTANTIATE_TEST_SUITE_P(
    Codecs, MediaSubType,
    ::testing::Values(CodeCase{"pcm.wav", "-c:a pcm_s16le", false, "lpcm"},
                      CodeCase{"pcm24.mov", "-c:a pcm_s24be", false, "lpcm"}, // every integer and float PCM is 'lpcm'
                      CodeCase{"a.mp3", "-c:a libmp3lame", false, ".mp3"}, CodeCase{"a.ac3", "-c:a ac3", false, "ac-3"},
                      CodeCase{"a.flac", "-c:a flac", false, "flac"}, CodeCase{"a.m4a", "-c:a alac", false, "alac"},
                      CodeCase{"v.mp4", "-c:v mpeg4", true, "mp4v"}, CodeCase{"v.avi", "-c:v mjpeg", true, "jpeg"},
                      CodeCase{"hq.mov", "-c:v prores_ks -profile:v 3", true,
                               "apch"}, // ProRes keeps its variant's code
                      CodeCase{"std.mov", "-c:v prores_ks -profile:v 2", true, "apcn"}),
    test::PrintedCaseName());

TEST(MediaAsset, RefusesWhatIsNotAMediaFile)
{
    MediaFolder folder;
    QFile text(folder.path(QStringLiteral("notes.mp4")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("These are not the frames you are looking for.\n");
    // Closing flushes the text to disk before describe opens the file by its path.
    text.close();
    // A text file under a media extension, a path with no file, and the text file again behind
    // ffmpeg's concat: protocol prefix all have to end in the same error.
    for (const QString& path :
         {text.fileName(), folder.path(QStringLiteral("missing.mov")), QStringLiteral("concat:") + text.fileName()}) {
        SCOPED_TRACE(path.toStdString());
        auto description = MediaAsset::describe(path);
        ASSERT_FALSE(description);
        EXPECT_EQ(description.error().domain, QLatin1String(kMediaErrorDomain));
        EXPECT_EQ(description.error().code, int(MediaErrorCode::CannotOpen));
    }
}

TEST(MediaAsset, LoadsKeysOnAWorkerAndReportsEachKeysStatus)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    MediaFolder folder;
    const QString wav = folder.sine(QStringLiteral("tone.wav"), 1.0);
    ASSERT_FALSE(wav.isEmpty());

    auto asset = MediaAsset::assetWithPath(wav);
    // Atomic because the callback counts on another thread while this one polls.
    QAtomicInt doneCalls = 0;
    // One callback answers for the whole request, and the unknown key "lyrics" must not keep the
    // other two from loading.
    asset->loadValuesAsynchronously({QStringLiteral("duration"), QStringLiteral("tracks"), QStringLiteral("lyrics")},
                                    [&] { doneCalls.fetchAndAddOrdered(1); });
    ASSERT_TRUE(test::runUntil([&] { return doneCalls.loadAcquire() == 1; }));

    ZNError error;
    EXPECT_EQ(asset->statusOfValueForKey(QStringLiteral("duration"), &error), MediaKeyStatus::Loaded);
    EXPECT_EQ(asset->statusOfValueForKey(QStringLiteral("tracks"), &error), MediaKeyStatus::Loaded);
    EXPECT_EQ(asset->statusOfValueForKey(QStringLiteral("lyrics"), &error), MediaKeyStatus::Failed);
    // The calls share one error object, so it is read right after the key that failed.
    EXPECT_EQ(error.code, int(MediaErrorCode::UnknownKey));
    // Never requested, so it is Unknown, unlike "lyrics", which was requested and Failed.
    EXPECT_EQ(asset->statusOfValueForKey(QStringLiteral("playable"), &error), MediaKeyStatus::Unknown);
    EXPECT_NEAR(asset->duration(), 1.0, 0.01);
    EXPECT_EQ(asset->tracksWithMediaType(MediaType::Audio).size(), 1u);
    EXPECT_TRUE(asset->tracksWithMediaType(MediaType::Video).empty());

    // A second request after the load answers at once from what was read, still off this thread.
    asset->loadValuesAsynchronously({QStringLiteral("duration")}, [&] { doneCalls.fetchAndAddOrdered(1); });
    // The count goes on from the first request, so 2 means one more call.
    EXPECT_TRUE(test::runUntil([&] { return doneCalls.loadAcquire() == 2; }));
}

// The asset is made for a path with no file, and the failure is then read from the keys once the
// load has called back.
TEST(MediaAsset, AFileThatCannotBeOpenedFailsEveryKeyWithTheReason)
{
    MediaFolder folder;
    auto asset = MediaAsset::assetWithPath(folder.path(QStringLiteral("gone.mov")));
    QAtomicInt done = 0;
    asset->loadValuesAsynchronously({QStringLiteral("duration"), QStringLiteral("tracks")},
                                    [&] { done.storeRelease(1); });
    ASSERT_TRUE(test::runUntil([&] { return done.loadAcquire() == 1; }));
    for (const char* key : {"duration", "tracks"}) {
        // A fresh error for each key, so the reason found for "duration" cannot pass for that of
        // "tracks".
        ZNError error;
        EXPECT_EQ(asset->statusOfValueForKey(QLatin1String(key), &error), MediaKeyStatus::Failed) << key;
        EXPECT_EQ(error.code, int(MediaErrorCode::CannotOpen)) << key;
        EXPECT_TRUE(error.message.contains(QLatin1String("gone.mov"))) << error.message.toStdString();
    }
    // After a failed load the track list is empty, so callers can loop over it without asking for
    // the status first.
    EXPECT_TRUE(asset->tracks().empty());
}

} // namespace
} // namespace zn
