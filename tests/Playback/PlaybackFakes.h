/*
 * Playback tests hand these doubles to the code under test in place of the real document, windows,
 * timeline, host link, live feed and clock. A test sets public members to choose what the getters
 * answer, runs the code, then reads back the counters and lists that the commands filled. Some
 * setters write the same member that a getter reads, so a change made by the code under test is
 * seen by its own next query. Time moves by hand: the clock double holds a callback until the test
 * fires it. Media is made up as well, as a description in memory with no file behind it.
 */
#pragma once

// Stand-ins for the transport's neighbours that record what they were asked.

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Platform/Media/FakePlayer.h"
#include "Playback/ZNAssetCompositionManager.h"
#include "Playback/ZNPlaybackServices.h"
#include "Playback/ZNVideoOverlayTimeUpdateController.h"

#include <QStringList>

#include <cmath>

namespace zn::test {

class FakeTransportDocument final : public ZNTransportDocument {
public:
    // The fake's own address serves as the sender, so two documents in one test stay apart.
    const void* notificationSender() const override { return this; }
    bool hasProject() const override { return project; }
    double masterStartOffsetTime() const override { return masterOffset; }
    double projectStart() const override { return start; }
    double projectEnd() const override { return end; }
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const override
    {
        // Built anew at each call: a test that changes fps affects the next call, while an option
        // fetched earlier keeps the old rate.
        return std::make_shared<ZNTimeCodeOption>(fps, false);
    }
    QString projectURI() const override { return QStringLiteral("x-zarnel://project/1"); }
    int timelineHeadFollowMode() const override { return 2; }
    bool isUsingLiveFeed() const override { return liveFeed; }
    bool usingRemoteMediaFile() const override { return false; }
    bool localRecordingMode() const override { return localRecording; }
    bool isHighPerformanceModeEnabled() const override { return false; }
    bool isLoopingEnabled() const override { return looping; }
    bool shouldHandleMIDICommand() const override { return chase; }
    void setCanSaveSnapshot(bool can) override { canSaveSnapshot = can; }
    void setCanSyncNow(bool can) override { canSyncNow = can; }
    std::optional<double> currentWaveformOrder() const override { return waveformOrder; }
    // Title and text are joined into one entry, so title "A" with message "b" is recorded as "A:
    // b".
    void showAlertMessage(const QString& title, const QString& message) override { alerts << title + ": " + message; }
    // The state is dropped and storedTimelineScale() stays empty, so this fake cannot show a zoom
    // being saved and restored.
    void storeTimelineState(double, double, QPointF) override { }
    std::optional<double> storedTimelineScale() const override { return std::nullopt; }

    bool project = true;
    double masterOffset = 0.0;
    double start = 0.0;
    double end = 60.0;
    float fps = 25.0f;
    bool liveFeed = false;
    bool localRecording = false;
    bool looping = false;
    bool chase = false;
    // Both flags start as true, so finding false later proves that the setter was called with
    // false.
    bool canSaveSnapshot = true;
    bool canSyncNow = true;
    // Set to std::nullopt to play a document with no current waveform order.
    std::optional<double> waveformOrder = 1.0;
    QStringList alerts;
};

class RecordingVideoWindowManager final : public ZNVideoWindowManaging {
public:
    int drawingMethod() const override { return method; }
    void seekToTime(double t) override { seeks.push_back(t); }
    // Counts calls and drops the flag, so a request to hide the indicator raises the number just
    // as a request to show it does.
    void showRecordingIndicator(bool) override { ++recordingIndicatorShown; }
    void showVideoLoadingIndicator() override { ++loadingShown; }
    // Keeps the last pointer without owning it; it must not be followed once that player is gone.
    void setPlayer(Player* p) override { player = p; }
    void draw() override { ++draws; }
    int method = 0;
    std::vector<double> seeks;
    int draws = 0;
    int recordingIndicatorShown = 0;
    int loadingShown = 0;
    Player* player = nullptr;
};

class RecordingTimeline final : public ZNTimelineEditing {
public:
    // Keeps the times in the order asked for; the flag is not recorded.
    void moveCurrentTimeTo(double t, bool) override { moves.push_back(t); }
    void setPlaying(bool on) override { playing = on; }
    std::vector<double> moves;
    bool playing = false;
};

class FakeHostLink final : public ZNTransportHostLink {
public:
    bool shouldSendMessageToExternalApplication() const override { return sendToHost; }
    bool shouldStartWithSync() const override { return sync; }
    // Writes the member that shouldStartWithSync() reads: a test can set a pending sync and later
    // check whether it was consumed.
    void setShouldStartWithSync(bool on) override { sync = on; }
    double startTimeForSync() const override { return syncTime; }
    bool isUsingMIDI() const override { return midi; }
    bool isUsingReWire() const override { return rewire; }
    std::int64_t hostTimeWhenSyncInfoArrived() const override { return hostTime; }
    bool stopInvokedByZarnel() const override { return stopInvoked; }
    void setStopInvokedByZarnel(bool on) override { stopInvoked = on; }
    // The three kinds of message share one list, which lets a test check their order as well as
    // their number.
    void sendPlayMessage() override { messages << QStringLiteral("play"); }
    void sendContinueMessage() override { messages << QStringLiteral("continue"); }
    void sendStopMessage() override { messages << QStringLiteral("stop"); }
    bool shouldWaitQuarterFrameCompleteAndPlay() const override { return waitQuarterFrame; }

    bool sendToHost = false;
    bool sync = false;
    double syncTime = 0.0;
    bool midi = false;
    bool rewire = false;
    std::int64_t hostTime = 0;
    bool stopInvoked = false;
    bool waitQuarterFrame = false;
    QStringList messages;
};

class FakeLiveFeed final : public ZNLiveFeedInputs {
public:
    bool hasVideoInput() const override { return video; }
    bool hasAudioInput() const override { return audio; }
    bool video = false;
    bool audio = false;
};

// Ticks only when the test says.
class ManualTickSource final : public ZNClockTickSource {
public:
    void start(double seconds, std::function<void()> tick) override
    {
        // A second start() replaces both interval and callback. The interval is just kept for
        // checking, as nothing waits for it.
        interval = seconds;
        m_tick = std::move(tick);
        running = true;
    }
    // The callback is kept, but tick() does nothing until start() is called again.
    void stop() override { running = false; }
    void tick()
    {
        // The second test matters when start() was given an empty function, since calling one
        // throws.
        if (running && m_tick)
            m_tick();
    }
    double interval = 0.0;
    bool running = false;

private:
    std::function<void()> m_tick;
};

// A media file description: one video track of the given length and the given audio tracks.
inline ZNSourceAsset fakeSourceAsset(const QString& path, double seconds, int audioTracks = 1, bool video = true)
{
    ZNSourceAsset asset;
    asset.path = path;
    // The file's length is in ticks of 1/90000 s, so 10 s becomes 900000, while the tracks' ranges
    // below are in plain seconds.
    asset.duration = MediaTime::fromSeconds(seconds, 90000);
    // One count runs through both kinds: with video and two audio tracks the ids are 0, 1 and 2,
    // and without video the audio starts at 0.
    int id = 0;
    if (video) {
        auto track = std::make_shared<MediaAssetTrack>();
        track->assetPath = path;
        track->trackID = id++;
        track->mediaType = MediaType::Video;
        track->timeRange = {0.0, seconds};
        track->nominalFrameRate = 25.0f;
        asset.tracks.push_back(track);
    }
    // Zero audio tracks describes a silent movie; with video off as well, the asset has a duration
    // but no tracks.
    for (int i = 0; i < audioTracks; ++i) {
        auto track = std::make_shared<MediaAssetTrack>();
        track->assetPath = path;
        track->trackID = id++;
        track->mediaType = MediaType::Audio;
        track->timeRange = {0.0, seconds};
        track->sampleRate = 48000;
        track->channelsPerFrame = 2;
        asset.tracks.push_back(track);
    }
    return asset;
}

} // namespace zn::test
