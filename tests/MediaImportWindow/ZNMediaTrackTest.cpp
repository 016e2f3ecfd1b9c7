/*
 * Checks the data behind the import sheet's rows without opening a sheet. The first test covers
 * the bookkeeping of property keys that decides when an item is ready, the next the time format.
 * The others build rows through row(), first from hand-made audio tracks and then from a movie
 * that ffmpeg writes and MediaAsset::describe reads. They compare the names, format texts and
 * preset ticks that updateProperties() derives from each track.
 */
#include "MediaImportWindow/ZNMediaAsset.h"
#include "MediaImportWindow/ZNMediaTrack.h"

#include "Platform/Media/MediaAsset.h"

#include "Support/MediaTestUtil.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

TEST(ZNMediaAssetItemBase, IsReadyOnlyOnceEveryGivenKeyHasLoaded)
{
    ZNMediaAsset item;
    EXPECT_FALSE(item.allValuesReady()) << "an item that was never given keys is not ready";
    item.setKeysToLoad({});
    EXPECT_FALSE(item.allValuesReady()) << "an empty key list must not make the item ready";
    EXPECT_TRUE(item.keysToLoad().isEmpty());

    item.setKeysToLoad({QStringLiteral("duration"), QStringLiteral("tracks")});
    // A second call adds to the keys already given, and a repeated key counts once: "duration",
    // "tracks" and again "tracks" make two keys, not three or one.
    item.setKeysToLoad({QStringLiteral("tracks")});
    EXPECT_EQ(item.keysToLoad().size(), 2);
    item.valueWithKeyLoaded(QStringLiteral("duration"));
    // A key that was not asked for must not count. Two reports have now come in for two keys, so
    // code that merely counted reports would call the item ready while "tracks" is still open.
    item.valueWithKeyLoaded(QStringLiteral("never asked"));
    EXPECT_FALSE(item.allValuesReady());
    // A failed key still counts as finished.
    item.valueWithKeyLoadedSuccess(QStringLiteral("tracks"), false, ZNError(1, QStringLiteral("unreadable")));
    EXPECT_TRUE(item.allValuesReady());
}

struct TimeCase {
    double seconds;
    const char* text;
};

TEST(ZNMediaTrack, StringFromTimeReadsAsADurationWithTwoDigitFields)
{
    // The value is rounded to hundredths before it is split into fields, so the carry reaches the
    // minutes and hours: 59.999 becomes 60.00 and reads 00:01:00.00, not 00:00:60.00, and 3599.996
    // reads 01:00:00.00. Negative times read as zero.
    const TimeCase cases[] = {
        {3725.25, "01:02:05.25"},  {65.5, "00:01:05.50"},    {60.0, "00:01:00.00"},
        {0.0, "00:00:00.00"},      {59.25, "00:00:59.25"},   {59.999, "00:01:00.00"},
        {3599.996, "01:00:00.00"}, {36000.0, "10:00:00.00"}, {-1.0, "00:00:00.00"},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ZNMediaTrack::stringFromTime(c.seconds), QLatin1String(c.text));
    }
}

// A row as the import sheet makes it: placeholder texts, then the properties once loaded.
std::shared_ptr<ZNMediaTrack> row(std::shared_ptr<const MediaAssetTrack> track, quint64 index, double assetDuration)
{
    // The setters come first because updateProperties() builds its texts from what they stored:
    // index 2 on a German audio track gives "Audio #2 (German)". It also replaces the placeholder
    // name and format.
    auto item = std::make_shared<ZNMediaTrack>(track);
    item->setAudioTrack(track->isAudio());
    item->setTrackIndex(index);
    item->setName(track->isAudio() ? QStringLiteral("Audio") : QStringLiteral("Media"));
    item->setFormatDescription(QStringLiteral("Loading..."));
    item->setAssetDuration(assetDuration);
    item->updateProperties();
    return item;
}

struct LayoutCase {
    int channels;
    // The layout name reported for the track, if there is one; it is shown as it stands. Without
    // it the name follows from the channel count: 1 gives "Mono", 2 gives "L R", and 3 gives
    // "Unknown".
    std::optional<QString> platformName;
    const char* layout;
    // Depends on the channel count alone. The six channel case has a known layout name and still
    // starts unticked.
    bool shouldImport;
};

TEST(ZNMediaTrack, NamesTheLayoutAndTicksTracksOfAtMostTwoChannels)
{
    const LayoutCase cases[] = {
        {1, std::nullopt, "Mono", true},
        {2, std::nullopt, "L R", true},
        {2, QStringLiteral("Stereo (L R)"), "Stereo (L R)", true},
        {3, std::nullopt, "Unknown", false},
        {6, QStringLiteral("5.1 (L R C LFE Ls Rs)"), "5.1 (L R C LFE Ls Rs)", false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.channels);
        auto track = std::make_shared<MediaAssetTrack>();
        track->mediaType = MediaType::Audio;
        // The code is given in lower case and shown in upper case, as "LPCM" in the format text
        // below.
        track->mediaSubType = fourCharCode("lpcm");
        track->sampleRate = 44100;
        track->channelsPerFrame = c.channels;
        track->channelLayoutName = c.platformName;
        track->languageCode = QStringLiteral("deu");
        track->timeRange = {0.5, 65.5};
        auto item = row(track, 2, 70.0);
        EXPECT_EQ(item->channelLayoutName(), QLatin1String(c.layout));
        EXPECT_EQ(item->shouldImport(), c.shouldImport);
        // The text ends in a blank, which belongs to the expected value. For one channel it reads
        // "LPCM 1ch:Mono (44100.0Hz) ".
        EXPECT_EQ(item->formatDescription(),
                  QStringLiteral("LPCM %1ch:%2 (44100.0Hz) ").arg(c.channels).arg(QLatin1String(c.layout)));
        EXPECT_EQ(item->name(), QStringLiteral("Audio #2 (German)"));
        EXPECT_TRUE(item->isReady());
    }
}

TEST(ZNMediaTrack, DescribesTheTracksOfAGeneratedMovie)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    test::MediaFolder folder;
    const QString lavfi = QStringLiteral("lavfi");
    // The sine source is mono, so "-ac 2" is what gives both tracks the two channels expected
    // below. The language tags supply the names in brackets, and the three -map options keep both
    // audio tracks in the output.
    const QString movie =
        folder.ffmpeg(QStringLiteral("movie.mov"), {QStringLiteral("-f"),
                                                    lavfi,
                                                    QStringLiteral("-i"),
                                                    QStringLiteral("testsrc=size=320x240:rate=25:duration=3"),
                                                    QStringLiteral("-f"),
                                                    lavfi,
                                                    QStringLiteral("-i"),
                                                    QStringLiteral("sine=frequency=440:sample_rate=48000:duration=3"),
                                                    QStringLiteral("-f"),
                                                    lavfi,
                                                    QStringLiteral("-i"),
                                                    QStringLiteral("sine=frequency=660:sample_rate=48000:duration=3"),
                                                    QStringLiteral("-map"),
                                                    QStringLiteral("0"),
                                                    QStringLiteral("-map"),
                                                    QStringLiteral("1"),
                                                    QStringLiteral("-map"),
                                                    QStringLiteral("2"),
                                                    QStringLiteral("-c:v"),
                                                    QStringLiteral("libx264"),
                                                    QStringLiteral("-preset"),
                                                    QStringLiteral("ultrafast"),
                                                    QStringLiteral("-pix_fmt"),
                                                    QStringLiteral("yuv420p"),
                                                    QStringLiteral("-c:a"),
                                                    QStringLiteral("aac"),
                                                    QStringLiteral("-ac"),
                                                    QStringLiteral("2"),
                                                    QStringLiteral("-metadata:s:v:0"),
                                                    QStringLiteral("language=eng"),
                                                    QStringLiteral("-metadata:s:a:0"),
                                                    QStringLiteral("language=eng"),
                                                    QStringLiteral("-metadata:s:a:1"),
                                                    QStringLiteral("language=spa")});
    ASSERT_FALSE(movie.isEmpty());
    auto description = MediaAsset::describe(movie);
    // On failure the test stops here and prints the reader's own message; the description must not
    // be used without a value.
    ASSERT_TRUE(description) << description.error().message.toStdString();

    // Indexes count from 1 within each media type, as the sheet numbers its rows.
    std::vector<std::shared_ptr<ZNMediaTrack>> rows;
    // Each counter is raised before use, so the first track of either type gets 1. The movie's
    // three tracks become video 1, audio 1 and audio 2.
    quint64 videos = 0, audios = 0;
    for (const auto& track : description->tracks)
        rows.push_back(row(track, track->isAudio() ? ++audios : ++videos, description->duration));
    ASSERT_EQ(rows.size(), 3u);

    EXPECT_EQ(rows[0]->name(), QStringLiteral("Video #1 (English)"));
    EXPECT_EQ(rows[0]->mediaSubTypeDesc(), QStringLiteral("AVC1"));
    EXPECT_EQ(rows[0]->formatDescription(), QStringLiteral("AVC1 320 x 240 (25.000fps)"));
    // Video rows start unticked; the preset tick is for audio of one or two channels.
    EXPECT_FALSE(rows[0]->shouldImport());

    EXPECT_EQ(rows[1]->name(), QStringLiteral("Audio #1 (English)"));
    EXPECT_EQ(rows[2]->name(), QStringLiteral("Audio #2 (Spanish)"));
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->mediaSubTypeDesc(), QStringLiteral("AAC ")); // the code keeps its blank
        EXPECT_EQ(rows[i]->formatDescription(), QStringLiteral("AAC  2ch:Stereo (L R) (48000.0Hz) "));
        EXPECT_TRUE(rows[i]->shouldImport());
        // The length is compared with a margin of 50 ms because AAC stores whole frames of
        // samples, which need not add up to exactly 3 seconds.
        EXPECT_NEAR(rows[i]->duration(), 3.0, 0.05);
    }
    // The times are formatted from the values just read, not written as fixed text, since the
    // encoded lengths can differ slightly from 3 seconds. What is checked is the arrangement:
    // name, format, total duration, then the track's start and its end, which is start plus
    // duration.
    EXPECT_EQ(rows[1]->detailedFormatDescription(),
              QStringLiteral("Audio #1 (English)\n\nFormat:\nAAC  2ch:Stereo (L R) (48000.0Hz) \n\n"
                             "Total Duration: %1\nTrack Time: %2 ~ %3")
                  .arg(ZNMediaTrack::stringFromTime(description->duration),
                       ZNMediaTrack::stringFromTime(rows[1]->start()),
                       ZNMediaTrack::stringFromTime(rows[1]->start() + rows[1]->duration())));
}

} // namespace
} // namespace zn
