// A take against the picture, end to end on the test server: a click played when the picture
// shows a frame is recorded into a take, and the take played back with the picture is heard when
// that frame shows again.
#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/UI/ZNRecordingFile.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "DialogueRecording/ZNTakePlayback.h"
#include "FakeRecordingDocument.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProjectModel.h"
#include "Platform/Media/AudioTakeWriter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/AppPaths.h"
#include "RecordingTestSupport.h"
#include "ServerRecordingSupport.h"
#include "Support/AudioServer.h"
#include "Support/FixtureProject.h"
#include "Support/PlayerSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

using namespace zn;
using namespace zn::test;

namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kSecond = 1'000'000'000;

} // namespace

// The picture is a transport started at a host time from a pre-roll before the line: the frame
// half a second into the line shows at that host time plus the pre-roll plus half a second. The
// take is recorded as the local recording records it (a start delay of the pre-roll from the same
// host time), then played back as its preview plays it (the take player started at the host time
// the line starts). Both positions are read from sample streams, never from wall-clock times:
// the click's place in the take, and in what the test microphone hears of the playback, the
// take's click against a second click played when the frame 100 ms later shows (what the take's
// place puts off the frame counted out).
TEST(TakeAgainstThePicture, AClickLandsOnItsFrame)
{
    if (!testMicrophone())
        GTEST_SKIP() << kNoAudioServer;
    constexpr double kPreroll = 1.0;
    constexpr double kFrameInLine = 0.5; // where the click's frame stands in the line
    constexpr double kLaterFrame = 0.1; // the playback's marker, after the click's frame
    ClickedBooth booth(*testMicrophone(), kRate);
    ASSERT_TRUE(booth.click.ok());
    OTDialogueRecordingManager& engine = *booth.engine;
    ClickOnTheServer& click = booth.click;
    runUntil([] { return false; }, 6000); // past the capture clock's settling

    // Recorded: the click's place in the take against the frame's place in the line.
    TakeResult result;
    const std::int64_t recordAt = HostClock::nowNanoseconds();
    engine.startRecording(engine.nextTakeFullFilepath(QStringLiteral("L_en.wav")), engine.currentCodecSettings(),
                          kPreroll, 1.5, result.completion());
    click.clickAt(recordAt + std::llround((kPreroll + kFrameInLine) * kSecond));
    ASSERT_TRUE(runUntil([&] { return result.calls > 0; }, 20000));
    ASSERT_TRUE(result.success) << result.error.message.toStdString();
    const std::optional<std::vector<float>> take = decodedSamples(result.path);
    ASSERT_TRUE(take);
    const std::optional<qsizetype> inTake = firstPast(*take, 0.25f);
    ASSERT_TRUE(inTake) << "the click was recorded";
    const double recordedMs = (double(*inTake) / kRate - kFrameInLine) * 1000.0;
    RecordProperty("recorded_offset_ms", std::to_string(recordedMs));

    // Played back: the take's click against a dip played when the later frame shows.
    Expected<PlayerItemPtr> item = takePlayerItem(result.path);
    ASSERT_TRUE(item) << item.error().message.toStdString();
    const ScopedPlayer programsPlayer;
    const std::unique_ptr<Player> player = makeTakePlayer(*item);
    ASSERT_TRUE(player);
    ASSERT_TRUE(runUntil([&] { return (*item)->status() != PlayerItemStatus::Unknown; }, 10000));
    ASSERT_EQ((*item)->status(), PlayerItemStatus::ReadyToPlay);
    runUntil([] { return false; }, 1000); // the player's output runs
    // A loaded machine starves an output now and then, which puts what follows late, or past the
    // round: the best of three playbacks tells where the take is placed.
    std::vector<double> played;
    int unheard = 0;
    for (int round = 0; round < 3; ++round) {
        const qsizetype before = click.framesHeard();
        const std::int64_t lineStarts = HostClock::nowNanoseconds() + std::llround(kPreroll * kSecond);
        player->prerollAtRate(1.0f, [&](bool) { player->setRateAtHostTime(1.0f, MediaTime(0, 1), lineStarts); });
        click.clickAt(lineStarts + std::llround((kFrameInLine + kLaterFrame) * kSecond), -0.8f);
        runUntil([] { return false; }, 2500);
        player->pause();
        runUntil([] { return false; }, 300);
        const std::vector<float> playback = click.heardSince(before);
        const std::optional<qsizetype> frame = firstPast(playback, -0.5f);
        const std::optional<qsizetype> takeClick = firstPast(playback, 0.25f);
        if (!frame || !takeClick) {
            ++unheard;
            continue;
        }
        played.push_back((double(*takeClick - *frame) / kRate + kLaterFrame) * 1000.0 - recordedMs);
    }
    engine.closeSession();
    ASSERT_FALSE(played.empty()) << "the take and the frame's marker were heard together in no playback";
    const double playedMs =
        *std::min_element(played.begin(), played.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    RecordProperty("played_back_offset_ms", std::to_string(playedMs));
    // The take's place is told by the capture's clock, which a loaded machine wakes late now and
    // then (a frame and a half at 25 fps). The playback adds what its output holds unless that is
    // counted (120 ms on the test server), and otherwise a few milliseconds of the server's timing.
    EXPECT_LT(std::fabs(recordedMs), 60.0) << "the click's output ran dry " << click.underruns() << " times";
    EXPECT_LT(std::fabs(playedMs), 10.0) << "played back " << testing::PrintToString(played)
                                         << " ms after the take's place (" << unheard << " playbacks unheard)";
}

// The Record window's Play on a take row, as the manager behind it plays it: the picture from a
// pre-roll before the line (its start reserved at a host time), the take when the line starts.
// The take holds one click half a second into the line; a dip played when the frame 100 ms later
// shows marks the frame in what the test microphone hears. The take is played five times in a
// row through the same manager, as a user replays it; every play is heard.
TEST(TakeAgainstThePicture, EveryPlayFromTheRecordWindowLandsOnItsFrame)
{
    if (!testMicrophone())
        GTEST_SKIP() << kNoAudioServer;
    constexpr double kFrameInLine = 0.5;
    constexpr double kLaterFrame = 0.1;
    constexpr int kRounds = 5;
    ClickedBooth booth(*testMicrophone(), kRate);
    ASSERT_TRUE(booth.click.ok());
    ClickOnTheServer& click = booth.click;

    const QString takePath = booth.dir.filePath(QStringLiteral("F-1_en_2021-03-04_15-05-06.wav"));
    {
        Expected<std::unique_ptr<AudioTakeWriter>> writer =
            AudioTakeWriter::open({takePath, AudioTakeWriter::Container::Wav, kRate, 1});
        ASSERT_TRUE(writer) << writer.error().message.toStdString();
        std::vector<float> sound(size_t(2 * kRate), 0.0f);
        std::fill_n(sound.begin() + std::ptrdiff_t(kFrameInLine * kRate), 8, 0.8f);
        ASSERT_TRUE((*writer)->write(sound.data(), qsizetype(sound.size())));
        ZNError error;
        ASSERT_TRUE((*writer)->finish(&error)) << error.message.toStdString();
    }
    auto take = std::make_shared<ZNRecordingFile>();
    take->filepath = takePath;

    ObjectContext context{ZNProjectModel::sharedModel()};
    buildFixtureProject(context);
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-1"), &context);
    ASSERT_TRUE(line);
    line->setStartTime(10.0);
    auto owned = std::make_unique<FakeRecordingDocument>(line);
    FakeRecordingDocument& document = *owned;
    document.preroll = 1.0;
    const ScopedPlayer programsPlayer;
    ZNLocalRecordingManager manager(std::move(owned), *booth.engine, booth.defaults);
    runUntil([] { return false; }, 1000); // the click's output runs

    std::vector<double> played;
    int unheard = 0;
    for (int round = 0; round < kRounds; ++round) {
        const qsizetype before = click.framesHeard();
        manager.previewPlayRecordingFile(take);
        ASSERT_EQ(document.reservedHostTimes.size(), size_t(round + 1));
        ASSERT_EQ(document.reservedStarts.back(), 9.0);
        const std::int64_t lineStarts = document.reservedHostTimes.back() + std::llround(document.preroll * kSecond);
        click.clickAt(lineStarts + std::llround((kFrameInLine + kLaterFrame) * kSecond), -0.8f);
        runUntil([] { return false; }, 2500);
        manager.stopPreviewPlayback();
        runUntil([] { return false; }, 300);
        const std::vector<float> playback = click.heardSince(before);
        const std::optional<qsizetype> takeClick = firstPast(playback, 0.25f);
        const std::optional<qsizetype> frame = firstPast(playback, -0.5f);
        if (!takeClick) {
            ++unheard;
            continue;
        }
        if (frame) // a starved marker output loses a round's measure, not its take
            played.push_back((double(*takeClick - *frame) / kRate + kLaterFrame) * 1000.0);
    }
    EXPECT_EQ(unheard, 0) << "plays in which the take was not heard, of " << kRounds;
    ASSERT_FALSE(played.empty()) << "the take and the frame's marker were heard together in no play";
    std::vector<double> sorted = played;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double worst =
        *std::max_element(played.begin(), played.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    RecordProperty("median_offset_ms", std::to_string(median));
    RecordProperty("worst_offset_ms", std::to_string(worst));
    std::cout << "take against its frame over " << played.size() << " plays: median " << median << " ms, worst "
              << worst << " ms" << std::endl;
    // As the engine's own playback: a few milliseconds of the server's timing; a loaded machine
    // puts a round off now and then, which the median leaves out.
    EXPECT_LT(std::fabs(median), 10.0) << "offsets " << testing::PrintToString(played)
                                       << " ms; the marker's output ran dry " << click.underruns() << " times";
}
