/*
 * Checks that the importer answers for each requested key separately: the start call returns
 * first, then the handler runs on the main thread once per key, in the order the keys were given.
 * A failing key takes its place in that order with its own error and does not hold up the rest.
 * The tests collect the answers in a vector of Call records while runUntil pumps the event loop,
 * then compare keys, results and error codes.
 */
#include "MediaImportWindow/ZNAssetImporter.h"

#include "Platform/MainQueue.h"
#include "Platform/Media/MediaAsset.h"

#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

namespace zn {
namespace {

struct Call {
    QString key;
    bool success = false;
    ZNError error;
    // Sampled inside the handler, because by the time the test reads the record the thread it
    // arrived on can no longer be told.
    bool onMainThread = false;
};

TEST(ZNAssetImporter, CallsBackOncePerFinishedKeyInKeyOrderOnTheMainThread)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    test::MediaFolder folder;
    const QString file = folder.sine(QStringLiteral("a.wav"), 0.5);
    ASSERT_FALSE(file.isEmpty());

    auto asset = MediaAsset::assetWithPath(file);
    std::vector<Call> calls;
    ZNAssetImporter importer;
    importer.startLoadValueForKeys(
        {QStringLiteral("tracks"), QStringLiteral("colourSpace"), QStringLiteral("duration")}, asset,
        [&](const std::shared_ptr<MediaAsset>& a, bool ok, const QString& key, const ZNError& e) {
            EXPECT_EQ(a, asset);
            calls.push_back({key, ok, e, MainQueue::isMainThread()});
        });
    EXPECT_TRUE(calls.empty()) << "the handler must not run inside the start call";
    ASSERT_TRUE(test::runUntil([&] { return calls.size() == 3; }));
    // Reaching three calls ends the wait at once, so the remaining events are run before counting
    // again; a key answered twice would show up here as a fourth call.
    test::drainEvents();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].key, QStringLiteral("tracks"));
    EXPECT_TRUE(calls[0].success);
    EXPECT_EQ(calls[1].key, QStringLiteral("colourSpace"));
    EXPECT_FALSE(calls[1].success);
    EXPECT_EQ(calls[1].error.code, int(MediaErrorCode::UnknownKey));
    EXPECT_EQ(calls[2].key, QStringLiteral("duration"));
    EXPECT_TRUE(calls[2].success);
    for (const Call& c : calls)
        EXPECT_TRUE(c.onMainThread) << c.key.toStdString();
}

TEST(ZNAssetImporter, AKeyThatFailedToLoadStillGetsItsCallWithTheError)
{
    test::MediaFolder folder;
    auto asset = MediaAsset::assetWithPath(folder.path(QStringLiteral("absent.mp4")));
    std::vector<Call> calls;
    // The importer is a temporary that is gone when this statement ends, before the wait below
    // starts. The pending load must therefore not depend on the importer object staying alive.
    ZNAssetImporter().startLoadValueForKeys({QStringLiteral("duration"), QStringLiteral("tracks")}, asset,
                                            [&](const auto&, bool ok, const QString& key, const ZNError& e) {
                                                calls.push_back({key, ok, e, MainQueue::isMainThread()});
                                            });
    ASSERT_TRUE(test::runUntil([&] { return calls.size() == 2; }));
    for (const Call& c : calls) {
        EXPECT_FALSE(c.success) << c.key.toStdString();
        EXPECT_EQ(c.error.code, int(MediaErrorCode::CannotOpen));
    }
}

TEST(ZNAssetImporter, LoadsTrackKeysLater)
{
    // A default-constructed track has no media behind it, yet its four known keys must load; only
    // "mood", the last key, is expected to fail.
    auto track = std::make_shared<MediaAssetTrack>();
    std::vector<Call> calls;
    ZNAssetImporter().startLoadValueForKeysFromAssetTrack(
        {QStringLiteral("formatDescriptions"), QStringLiteral("languageCode"), QStringLiteral("extendedLanguageTag"),
         QStringLiteral("timeRange"), QStringLiteral("mood")},
        track, [&](const std::shared_ptr<const MediaAssetTrack>& t, bool ok, const QString& key, const ZNError& e) {
            EXPECT_EQ(t, track);
            calls.push_back({key, ok, e, MainQueue::isMainThread()});
        });
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(test::runUntil([&] { return calls.size() == 5; }));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(calls[i].success) << calls[i].key.toStdString();
    EXPECT_FALSE(calls[4].success);
    EXPECT_TRUE(calls[4].onMainThread);
}

} // namespace
} // namespace zn
