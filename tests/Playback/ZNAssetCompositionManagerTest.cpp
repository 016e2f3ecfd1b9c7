#include "Playback/ZNAssetCompositionManager.h"

#include "PlaybackFakes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zn {
namespace {

using test::FakeLiveFeed;
using test::FakeTransportDocument;

// Media time of each segment's start, with the segments themselves, for checks.
struct Laid {
    MediaTime start;
    const CompositionSegment* segment;
};
std::vector<Laid> lay(const CompositionTrack& track)
{
    std::vector<Laid> result;
    MediaTime at = MediaTime::zero();
    for (const CompositionSegment& segment : track.segments()) {
        result.push_back({at, &segment});
        at = at + segment.duration;
    }
    return result;
}

MediaTime emptyTime(const CompositionTrack& track)
{
    MediaTime total = MediaTime::zero();
    for (const CompositionSegment& segment : track.segments())
        if (segment.empty)
            total = total + segment.duration;
    return total;
}

MediaTime mediaTime(const CompositionTrack& track)
{
    return track.duration() - emptyTime(track);
}

struct ShiftCase {
    const char* what;
    double shift;
    double sourceSeconds;
    double minDuration;
    MediaTime firstMediaAt; // where the media starts on the track
    MediaTime firstSourceStart; // where in the source it starts
    MediaTime padding; // empty time in all
    double streamStart = 0.0; // where the stream starts on the file's timeline
};

class CompositionShift : public ::testing::TestWithParam<ShiftCase> { };

TEST_P(CompositionShift, PlacesTheTrackAndPadsItExactly)
{
    const ShiftCase& c = GetParam();
    FakeTransportDocument document;
    ZNAssetCompositionManager builder(&document, nullptr);
    const ZNSourceAsset asset = test::fakeSourceAsset(QStringLiteral("/m.mov"), c.sourceSeconds);
    MediaAssetTrack stream = *asset.tracksWithMediaType(MediaType::Audio).front();
    stream.timeRange.start = c.streamStart;
    const CompositionSource source = ZNSourceAsset::sourceOf(stream);
    PlaybackComposition composition;
    CompositionTrack& track = composition.addTrack(MediaType::Audio);
    ASSERT_TRUE(builder.compositeWithShourceTrack(source, track, c.shift, c.minDuration));

    const std::vector<Laid> laid = lay(track);
    auto firstMedia = std::find_if(laid.begin(), laid.end(), [](const Laid& l) { return !l.segment->empty; });
    ASSERT_NE(firstMedia, laid.end());
    EXPECT_EQ(firstMedia->start, c.firstMediaAt);
    EXPECT_EQ(firstMedia->segment->sourceStart, c.firstSourceStart);
    EXPECT_EQ(emptyTime(track), c.padding);
    // The media itself is never cut short by the padding.
    EXPECT_EQ(mediaTime(track), source.timeRange.end() - c.firstSourceStart);
    // ... nor split: it plays as one run, with no piece of it after the fill.
    EXPECT_EQ(std::count_if(laid.begin(), laid.end(), [](const Laid& l) { return !l.segment->empty; }), 1);
    EXPECT_GE(track.duration().seconds(), c.minDuration);
}

INSTANTIATE_TEST_SUITE_P(
    Shifts, CompositionShift,
    ::testing::Values(
        // an earlier track loses its first 0.12 s (720 ticks at 6000) and starts at 0
        ShiftCase{"-0.12", -0.12, 10.0, 0.0, MediaTime(0, 1), MediaTime(720, 6000), MediaTime(0, 1)},
        // a later one waits 0.5 s; the empty time is one tick longer (3001) and overlaps it
        ShiftCase{"+0.5", 0.5, 10.0, 0.0, MediaTime(3000, 6000), MediaTime(0, 1), MediaTime(3001, 6000)},
        // no shift still lays one tick of empty time
        ShiftCase{"0", 0.0, 10.0, 0.0, MediaTime(0, 1), MediaTime(0, 1), MediaTime(1, 6000)},
        // a short file is padded to the minimum: 10 s of it, one tick, and 50 s of fill
        ShiftCase{"padded", 0.0, 10.0, 60.0, MediaTime(0, 1), MediaTime(0, 1), MediaTime(1, 6000) + MediaTime(50, 1)},
        // a long one is never cut to the minimum
        ShiftCase{"long", 0.0, 90.0, 60.0, MediaTime(0, 1), MediaTime(0, 1), MediaTime(1, 6000)},
        // a stream starting 0.5 s into the file keeps its place: 0.5 s (and a tick) of empty time first
        ShiftCase{"late stream", 0.0, 10.0, 0.0, MediaTime(1, 2), MediaTime(1, 2), MediaTime(3001, 6000), 0.5},
        ShiftCase{"late stream +0.5", 0.5, 10.0, 0.0, MediaTime(1, 1), MediaTime(1, 2), MediaTime(6001, 6000), 0.5},
        // a latency shorter than its start moves it earlier, whole
        ShiftCase{"late stream -0.12", -0.12, 10.0, 0.0, MediaTime(2280, 6000), MediaTime(1, 2), MediaTime(2280, 6000),
                  0.5},
        // a longer one cuts into it: file time 0.8 plays at 0
        ShiftCase{"late stream -0.8", -0.8, 10.0, 0.0, MediaTime(0, 1), MediaTime(4800, 6000), MediaTime(0, 1), 0.5}),
    [](const auto& testCase) {
        std::string name = testCase.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(CompositionShift, CutLongerThanTheTrackFailsAndLeavesTheTrackEmpty)
{
    FakeTransportDocument document;
    ZNAssetCompositionManager builder(&document, nullptr);
    const ZNSourceAsset asset = test::fakeSourceAsset(QStringLiteral("/m.mov"), 0.1);
    const CompositionSource source = ZNSourceAsset::sourceOf(*asset.tracksWithMediaType(MediaType::Audio).front());
    PlaybackComposition composition;
    CompositionTrack& track = composition.addTrack(MediaType::Audio);
    EXPECT_FALSE(builder.compositeWithShourceTrack(source, track, -0.5, 0.0));
    EXPECT_TRUE(track.segments().empty());
}

TEST(CompositionTracks, IndexOutOfRangeTakesTheFirstTrack)
{
    const ZNSourceAsset asset = test::fakeSourceAsset(QStringLiteral("/m.mov"), 10.0, 3);
    const auto audio = asset.tracksWithMediaType(MediaType::Audio);
    struct Case {
        qint64 index;
        MediaAssetTrackPtr expected;
    } cases[] = {{-1, audio[0]}, {3, audio[0]}, {99, audio[0]}, {1, audio[1]}, {2, audio[2]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(ZNAssetCompositionManager::trackOf(asset, MediaType::Audio, c.index), c.expected);
    }
    const ZNSourceAsset silent = test::fakeSourceAsset(QStringLiteral("/v.mov"), 10.0, 0);
    EXPECT_EQ(ZNAssetCompositionManager::trackOf(silent, MediaType::Audio, 0), nullptr);
}

TEST(CompositionTracks, EmptyTrackLastsAtLeastThirtySeconds)
{
    FakeTransportDocument document;
    ZNAssetCompositionManager builder(&document, nullptr);
    for (auto [minimum, expected] : {std::pair{0.0, 30.0}, {12.0, 30.0}, {45.5, 45.5}}) {
        SCOPED_TRACE(minimum);
        PlaybackComposition composition;
        CompositionTrack& track = composition.addTrack(MediaType::Video);
        ASSERT_TRUE(builder.compositeEmptyTrack(&track, minimum));
        EXPECT_DOUBLE_EQ(track.duration().seconds(), expected);
    }
    EXPECT_FALSE(builder.compositeEmptyTrack(nullptr, 10.0));
}

TEST(CompositionTracks, BlankAssetIsTheDurationThenTheBlankSound)
{
    FakeTransportDocument document;
    ZNAssetCompositionManager builder(&document, nullptr);
    const auto blank = builder.compositedEmptyAssetWithDuration(100.0);
    ASSERT_TRUE(blank);
    ASSERT_EQ(blank->tracks().size(), 1u);
    const auto laid = lay(blank->tracks().front());
    ASSERT_EQ(laid.size(), 2u);
    EXPECT_TRUE(laid[0].segment->empty);
    EXPECT_EQ(laid[1].start, MediaTime(100, 1));
    EXPECT_EQ(laid[1].segment->source.kind, CompositionSource::Kind::Silence);
    EXPECT_EQ(blank->duration(), MediaTime(101, 1));
}

TEST(CompositionTracks, LiveFeedInputsReplaceTheirMediaTracksOnlyWhileTheFeedIsUsed)
{
    FakeTransportDocument document;
    FakeLiveFeed feed;
    feed.video = true;
    ZNAssetCompositionManager builder(&document, &feed);
    EXPECT_TRUE(builder.shouldIncludeVideoTrack()); // the feed is not in use
    document.liveFeed = true;
    EXPECT_FALSE(builder.shouldIncludeVideoTrack());
    EXPECT_TRUE(builder.shouldIncludeAudioTrack()); // no microphone chosen
}

TEST(MediaTimeArithmetic, MixedTimescalesStayExact)
{
    EXPECT_EQ(MediaTime(1, 6000) + MediaTime(1, 48000), MediaTime(9, 48000));
    EXPECT_EQ(MediaTime(3001, 6000) - MediaTime(1, 6000), MediaTime(1, 2));
    EXPECT_LT(MediaTime(1001, 30000), MediaTime(1, 25));
    EXPECT_FALSE((MediaTime() + MediaTime(1, 1)).isValid());
    EXPECT_EQ(MediaTime::fromSeconds(-0.12, 6000).value, -720);
}

} // namespace
} // namespace zn
