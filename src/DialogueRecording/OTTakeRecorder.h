#pragma once

#include "Platform/Audio/AudioInput.h"
#include "Platform/Media/AudioTakeWriter.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zn {

// The level of one input channel, in dBFS as a meter shows it.
struct OTAudioChannelLevel {
    float averagePowerLevel = -160.0f; // RMS over the frames since the last report
    float peakHoldLevel = -160.0f; // the highest peak, held 1 s, then falling 20 dB/s
    friend bool operator==(const OTAudioChannelLevel&, const OTAudioChannelLevel&) = default;
};

// What the level previewers read of the capture: one level per channel.
struct OTAudioCaptureConnection {
    std::vector<OTAudioChannelLevel> channels;
};

// How a take ended: success, the take's final path (empty when nothing was kept) and the error.
// A take that ends with neither a path nor an error recorded nothing: it was stopped before it
// began, or before it held OTTakeRecorder::kShortestTakeSeconds of sound.
struct OTTakeEnd {
    std::uint64_t tag = 0; // the arm's
    bool success = false;
    QString path;
    ZNError error;
    // The capture handed nothing over for longer than OTTakeRecorder::kStallLimitNs: the take ends
    // with what arrived before, the sound made up for the stall afterwards left out.
    bool stalled = false;
    double stallLimitSeconds = 0.0; // the limit it went past
    double seconds = 0.0; // of sound kept
    // The capture lost sound while the take was written: what came after sits earlier in the take
    // than it was heard.
    bool captureBroke = false;
};

// The part of the capture engine that runs with the captured sound, on the capture's thread: it
// keeps the last second heard, starts a take's file at the frame heard at the take's start time,
// writes it to its maximum length, ends it, and measures the levels. Its reports leave through
// the given callbacks on that thread; the engine moves them to the main thread. The take calls
// (arm, stop, fail) may come from any thread.
class OTTakeRecorder {
public:
    struct Reports {
        // About 60 times a second of sound: the levels since the last report and the take's progress.
        std::function<void(const OTAudioCaptureConnection& levels, double progress)> levels;
        // The take's start time was heard.
        std::function<void()> takeStarted;
        std::function<void(const OTTakeEnd& end)> takeEnded;
    };

    static constexpr double kLevelReportsPerSecond = 60.0;
    // A take stopped (or stalled) shorter than this holds no word and is not kept: the take list,
    // which shows tenths of a second, never lists one of "0.0 s". One that ran its length is kept.
    static constexpr double kShortestTakeSeconds = 0.1;
    // Enough to place a take again from its start once the capture's clock has settled.
    static constexpr double kHistorySeconds = 6.0;
    // Longer than a loaded machine keeps a capture waiting: a server or a device held still. The
    // server makes up for the time it stood still with silence, which no take may hold.
    static constexpr std::int64_t kStallLimitNs = 1'500'000'000;
    // Until a capture hands over its first block: a source woken from suspend on a loaded server
    // may take longer than a stall to begin, and a stream that never starts is told by its own start.
    static constexpr std::int64_t kFirstSoundLimitNs = 5'000'000'000;

    // clock: when the capture's blocks arrive (HostClock ns); HostClock when empty.
    explicit OTTakeRecorder(Reports reports, std::function<std::int64_t()> clock = {});
    ~OTTakeRecorder();

    // A new capture format: forgets what was heard before. No take may be armed.
    void reset(const AudioStreamFormat& format);
    // The capture's sound; on the capture thread.
    void process(const AudioCaptureBlock& block);

    // Writes the take from the frame heard at startHostTime (HostClock ns) on, for at most
    // maxFrames (0: until stopped). The writer's file is renamed to finalPath when the take ends;
    // a file already there is never replaced: the time stamp in the name moves on to a free second.
    void arm(std::unique_ptr<AudioTakeWriter> writer, QString finalPath, std::int64_t startHostTime,
             std::int64_t maxFrames, std::uint64_t tag = 0);
    // The take starts from the frame heard at startHostTime instead: before its start, or placed
    // again from what was kept of the last seconds.
    void moveStart(std::int64_t startHostTime);
    // Before the start: the take is dropped with its file, no report. After: the take ends
    // with success. Answers whether a take was armed or being written.
    bool stop();
    // The take ends with the frame heard at endHostTime (HostClock ns): the capture hands its
    // last frames over a little after they were heard, and the take ends with success once they
    // are written. An end before the take's start is a stop. Answers whether the take goes on
    // until then.
    bool finishAt(std::int64_t endHostTime);
    // The same for a take that ends that many frames after its first, whatever the capture's
    // clock tells of the time between: a play that ran to its planned end.
    bool finishAfter(std::int64_t frames);
    // The input failed: a take being written ends with the error, its file kept; an armed one
    // ends with the error and no file. Answers whether a take ended (and was reported).
    bool fail(const ZNError& error);
    bool hasTake() const;
    // Ends a take whose capture has handed nothing over for kStallLimitNs, once its start time has
    // passed, as stalled (see OTTakeEnd); a take being finished waits for its end as it is.
    // Answers whether it did.
    bool endIfStalled();

    // The path a finished take is renamed to: finalPath when free, else the same name with the
    // "yyyy-MM-dd_HH-mm-ss" stamp moved on second by second until no file has the name.
    static QString freePathFor(const QString& finalPath);
    // Where a take placed again on the settled clock is written until it replaces the working
    // file: a file by this name outlives the take only when a crash interrupted it.
    static constexpr const char* kPlacingPrefix = ".placing";
    static QString placingPathFor(const QString& workingPath);

private:
    // The first block may be longer coming than the next (a source woken from suspend).
    std::int64_t stallLimit() const { return m_lastArrival == 0 ? kFirstSoundLimitNs : kStallLimitNs; }
    struct Take;
    // Chooses the take's first frame on the clock of block (the last one heard when none) and
    // writes what was heard from there on; a take already placed on that frame writes the block.
    void place(const AudioCaptureBlock* block);
    void writeBlock(const AudioCaptureBlock& block);
    // The frames from the capture's frame `from` on; none past the take's end.
    void writeFrames(const float* samples, std::int64_t from, std::int64_t frames);
    // Ends the take at endHostTime, or, given its length in frames, that far from its first.
    bool finish(std::int64_t endHostTime, std::optional<std::int64_t> length);
    // Where a take being finished ends, on that clock.
    std::int64_t endFrameOn(const AudioCaptureBlock& clock) const;
    // A take being finished ends once the capture has handed over its end.
    void finishIfHeard();
    void endTake(bool success, const ZNError& error);
    // Whether the take holds less than kShortestTakeSeconds.
    bool holdsNoWord() const;
    bool stalledAt(std::int64_t now) const;
    // Ends the take with what it has, as stalled.
    void endStalled();
    void keep(const AudioCaptureBlock& block);
    void measure(const float* samples, qsizetype frames);

    Reports m_reports;
    std::function<std::int64_t()> m_now;
    mutable std::mutex m_mutex; // guards everything below
    std::int64_t m_lastArrival = 0; // of the capture's last block; 0 before its first
    AudioStreamFormat m_format;
    std::unique_ptr<Take> m_take;
    std::vector<float> m_history; // the last kHistorySeconds heard, a ring of frames
    std::int64_t m_historyEnd = 0; // the frame after the last one kept
    AudioCaptureBlock m_clock; // the last block's frame and host time
    // Levels: per channel the sum of squares and the peak since the last report.
    std::vector<double> m_squares;
    std::vector<float> m_peaks;
    std::vector<float> m_held;
    std::vector<std::int64_t> m_heldAt;
    std::int64_t m_framesSinceReport = 0;
    std::int64_t m_framesHeard = 0;
};

} // namespace zn
