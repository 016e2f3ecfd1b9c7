// Takes of the launched application cut short on the test audio server: by a server that stops
// delivering sound for a while, and by the user's stop in the middle of a pass.

#include "RecordWindowOnTheServer.h"

#include "Platform/Audio/AudioMixIn.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zn::test {
namespace {

using Booth = RecordWindowInTheApplication;

// The sound server held still for 5 s inside a take, as a stuck daemon or a suspended interface
// holds it, then running again (it makes the held time up with silence): while it is still held
// the transport stops and the user is told once, under a title that says what happened; the take
// keeps the sound that arrived before, and none of the made-up silence, listed as incomplete; the
// line is not done; and once the server runs again the film does not play on.
TEST_F(RecordWindowOnTheServer, ATakeWhoseSoundStopsArrivingStopsThePlayAndIsKeptAsIncomplete)
{
    const pid_t process = soundServerProcess();
    ASSERT_GT(process, 0) << "the test server's process";
    const QString uuid = QStringLiteral("F-4"); // 1 s, and 1.5 s of post-roll
    booth.select(uuid);
    booth.line(uuid)->setIsDone(false);
    OTDialogueRecordingManager& engine = booth.manager()->recordingManager();
    const size_t asked = booth.alerts->requests().size();
    HeldServer server(process);
    booth.window()->recordSelectedLinesButton()->click();
    ASSERT_TRUE(runUntil([&] { return engine.isRecording() && !engine.prepareRecording(); }, 20000));
    runUntil([] { return false; }, 1000);
    QElapsedTimer held;
    held.start();
    server.hold();
    EXPECT_TRUE(runUntil([&] { return !booth.transport()->isPlaying() && !engine.isRecording(); }, 4000))
        << "the take and its play stopped while the server is held";
    runUntil([&] { return held.elapsed() >= 5000; }, 6000);
    server.release();
    runUntil([] { return false; }, 2500);
    EXPECT_FALSE(booth.transport()->isPlaying()) << "the film played on";

    const std::vector<AlertRequest>& alerts = booth.alerts->requests();
    ASSERT_EQ(alerts.size() - asked, 1u) << "told:" << alertsFrom(alerts, asked);
    EXPECT_EQ(alerts[asked].title.toStdString(), "Sound stopped arriving from the microphone");
    ASSERT_TRUE(runUntil([&] { return !booth.window()->recordingFilesOfSelectedLine().empty(); }, 5000));
    const std::vector<ZNRecordingFilePtr>& takes = booth.window()->recordingFilesOfSelectedLine();
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes.front()->takeName.toStdString(), "Take 1 (Incomplete)");
    const std::optional<std::vector<float>> sound = wavSamples(takes.front()->filepath);
    ASSERT_TRUE(sound);
    const double seconds = double(sound->size()) / Booth::kRate;
    EXPECT_GT(seconds, 0.5) << "s: what arrived before the server was held";
    EXPECT_LT(seconds, 2.0) << "s: the held time is no part of the take (its span is 2.5 s)";
    EXPECT_FALSE(booth.line(uuid)->isDone());
}

// Sound mixed into the film's that holds the thread writing the film's stream once, when asked, as
// a loaded machine holds it: the stream runs dry and the server plays silence in the film's place.
class HoldingMixIn final : public AudioMixIn {
public:
    void holdOnce(std::chrono::milliseconds hold) { m_hold = hold.count(); }
    bool held() const { return m_held; }
    void mixInto(float*, qsizetype, const AudioStreamFormat&, std::int64_t) noexcept override
    {
        if (const std::int64_t ms = m_hold.exchange(0); ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            m_held = true;
        }
    }

private:
    std::atomic<std::int64_t> m_hold{0};
    std::atomic<bool> m_held{false};
};

// The thread that writes the film's sound held for 0.4 s inside a take, longer than the stream
// holds: the film's sound ran dry there and came on late, or skipped to catch up, and the take does
// not stand where it was spoken throughout. It is kept whole, listed "Out of Sync", and its line is
// not ticked done (it was filed whole and done, with no word).
TEST_F(RecordWindowOnTheServer, ATakeThroughWhichTheFilmsSoundRanDryIsListedOutOfSync)
{
    const QString uuid = QStringLiteral("F-4"); // 1 s, and 1.5 s of post-roll
    booth.select(uuid);
    booth.line(uuid)->setIsDone(false);
    OTDialogueRecordingManager& engine = booth.manager()->recordingManager();
    const size_t asked = booth.alerts->requests().size();
    auto hold = std::make_shared<HoldingMixIn>();
    booth.window()->recordSelectedLinesButton()->click();
    ASSERT_TRUE(runUntil([&] { return engine.isRecording() && !engine.prepareRecording(); }, 20000));
    ASSERT_TRUE(booth.transport()->mixIntoFilmSound(hold));
    runUntil([] { return false; }, 300);
    hold->holdOnce(std::chrono::milliseconds(400));
    ASSERT_TRUE(runUntil([&] { return hold->held(); }, 5000)) << "the film's stream was held";
    ASSERT_TRUE(runUntil([&] { return !engine.isRecording(); }, 20000));
    ASSERT_TRUE(runUntil([&] { return !booth.window()->recordingFilesOfSelectedLine().empty(); }, 5000));
    const std::vector<ZNRecordingFilePtr>& takes = booth.window()->recordingFilesOfSelectedLine();
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes.front()->takeName.toStdString(), "Take 1 (Out of Sync)");
    const std::optional<std::vector<float>> sound = wavSamples(takes.front()->filepath);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->size(), size_t(std::llround(2.5 * Booth::kRate))) << "the take is whole";
    EXPECT_FALSE(booth.line(uuid)->isDone());
    EXPECT_EQ(booth.alerts->requests().size(), asked) << "told:" << alertsFrom(booth.alerts->requests(), asked);
    booth.transport()->mixIntoFilmSound(nullptr);
}

// A pass over two lines stopped with the Record window's button in the second line: the first
// line is done, with its whole take; the second has the pass as far as it was recorded in its take
// list, as incomplete, and is not done. Nothing is said: the user stopped.
TEST_F(RecordWindowOnTheServer, APassStoppedInItsSecondLineListsThatLinesPartAsIncomplete)
{
    OTDialogueRecordingManager& engine = booth.manager()->recordingManager();
    for (const char* uuid : {"F-3", "F-4"})
        booth.line(QString::fromLatin1(uuid))->setIsDone(false);
    booth.selectPass({QStringLiteral("F-3"), QStringLiteral("F-4")});
    const size_t asked = booth.alerts->requests().size();
    booth.window()->recordSelectedLinesButton()->click();
    // F-4 runs from 25 s to 26 s of the movie.
    ASSERT_TRUE(runUntil([&] { return booth.transport()->currentTime() - Booth::kProjectStart >= 25.4; }, 40000));
    booth.window()->recordSelectedLinesButton()->click();
    ASSERT_TRUE(runUntil([&] { return !engine.isRecording() && !booth.transport()->isPlaying(); }, 10000));
    EXPECT_TRUE(runUntil([&] { return booth.line(QStringLiteral("F-3"))->isDone(); }, 10000));
    runUntil([] { return false; }, 500);
    EXPECT_FALSE(booth.line(QStringLiteral("F-4"))->isDone());

    booth.select(QStringLiteral("F-4"));
    const std::vector<ZNRecordingFilePtr>& takes = booth.window()->recordingFilesOfSelectedLine();
    ASSERT_EQ(takes.size(), 1u) << "the second line's part of the pass";
    EXPECT_EQ(takes.front()->takeName.toStdString(), "Take 1 (Incomplete)");
    const std::optional<std::vector<float>> sound = wavSamples(takes.front()->filepath);
    ASSERT_TRUE(sound);
    const double seconds = double(sound->size()) / Booth::kRate;
    EXPECT_GT(seconds, 0.2);
    EXPECT_LT(seconds, 1.0) << "s: as far as it was recorded";
    EXPECT_EQ(booth.alerts->requests().size(), asked) << "told:" << alertsFrom(booth.alerts->requests(), asked);
}

} // namespace
} // namespace zn::test
