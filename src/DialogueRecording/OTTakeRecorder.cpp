/*
 * Cuts one take at a time out of a running stream of captured blocks and measures the stream's
 * levels. process writes the part of a block that belongs to the take, then copies the block into
 * a ring of the last seconds; from that ring place can begin a file at a start already past, or
 * write it anew when the clock or the start moves. A take's end is first only recorded in the take
 * by endTake; the public methods take it out and report it. One mutex guards the take, ring and
 * meters: the private helpers count on their caller holding it, and the reports go out after it is
 * let go.
 */
#include "DialogueRecording/OTTakeRecorder.h"

#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "Platform/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace zn {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr float kSilence = -160.0f;
constexpr double kPeakHoldSeconds = 1.0;
constexpr double kPeakFallPerSecond = 20.0;

// The first frame at or after a host time, on a block's clock.
std::int64_t frameAtOrAfter(const AudioCaptureBlock& block, std::int64_t hostTime, int rate)
{
    // The product fits 64 bits while the two times lie within about 53 hours of each other at
    // 48000 Hz.
    const std::int64_t numerator = (hostTime - block.hostTime) * rate;
    const std::int64_t quotient = numerator / kNanosecondsPerSecond;
    // Division truncates toward zero, which for a time before the block is rounding up already, so
    // only a positive remainder adds one. With a block at frame 1000 and 48000 Hz, 10000 ns later
    // is 0.48 of a frame and gives 1001; 30000 ns earlier is -1.44 frames and gives 999.
    const bool roundUp = numerator % kNanosecondsPerSecond > 0;
    return block.firstFrame + quotient + (roundUp ? 1 : 0);
}

// From a mean square, hence 10 and not 20 times the logarithm: 0.25 gives about -6 dB. Zero has no
// logarithm and reads as silence.
float decibels(double power)
{
    return power > 0.0 ? std::max(kSilence, float(10.0 * std::log10(power))) : kSilence;
}

} // namespace

// Moves from armed to started (its start time heard), placed (the file begun at firstFrame),
// settled and ended. Once end is set nothing more may be written, as the writer is gone by then.
struct OTTakeRecorder::Take {
    std::unique_ptr<AudioTakeWriter> writer;
    QString temporaryPath;
    QString finalPath;
    std::int64_t startHostTime = 0;
    std::int64_t armedAt = 0; // on the recorder's clock: a stall is counted from here at the earliest
    std::int64_t maxFrames = 0;
    std::int64_t written = 0;
    std::uint64_t tag = 0;
    bool started = false; // its start time was heard
    bool placed = false; // its first frame chosen and the file being written from there
    bool settled = false; // placed on a settled clock: the first frame moves no more
    std::int64_t firstFrame = 0; // the capture's frame that begins the file
    bool stalled = false;
    std::uint64_t lossesAtStart = 0; // the capture's, in the block its start was heard in
    bool captureBroke = false;
    // Being finished: the host time of its end, and the capture's frame after its last one on the
    // latest clock.
    std::optional<std::int64_t> endHostTime;
    // Exclusive: the last frame written is endFrame - 1. Worked out again from each new block's
    // clock while the take is being finished.
    std::int64_t endFrame = 0;
    std::optional<std::int64_t> length; // ended by its length rather than by a host time
    // False only between the start being heard and process telling of it, within one call.
    bool startReported = true;
    std::optional<OTTakeEnd> end;
};

OTTakeRecorder::OTTakeRecorder(Reports reports, std::function<std::int64_t()> clock)
    : m_reports(std::move(reports)), m_now(std::move(clock))
{
    if (!m_now)
        m_now = [] { return HostClock::nowNanoseconds(); };
}

OTTakeRecorder::~OTTakeRecorder()
{
    // A take still being written is ended, kept and reported here too, so what the reports call
    // must outlive the recorder.
    stop();
}

void OTTakeRecorder::reset(const AudioStreamFormat& format)
{
    std::lock_guard lock(m_mutex);
    m_format = format;
    const auto channels = size_t(std::max(0, format.channelCount));
    // The ring holds whole frames of interleaved samples; keep and place both find frame f at f
    // modulo its length in frames.
    m_history.assign(size_t(std::llround(kHistorySeconds * format.sampleRate)) * channels, 0.0f);
    m_historyEnd = 0;
    m_squares.assign(channels, 0.0);
    m_peaks.assign(channels, 0.0f);
    m_held.assign(channels, kSilence);
    m_heldAt.assign(channels, 0);
    m_framesSinceReport = 0;
    m_framesHeard = 0;
    // Zero stands for no arrival yet; stalledAt then counts from the time the take was armed.
    m_lastArrival = 0;
}

void OTTakeRecorder::arm(std::unique_ptr<AudioTakeWriter> writer, QString finalPath, std::int64_t startHostTime,
                         std::int64_t maxFrames, std::uint64_t tag)
{
    // An earlier take is ended and reported first. This comes before the lock is taken, as stop
    // takes the same mutex.
    stop();
    auto take = std::make_unique<Take>();
    take->temporaryPath = writer->settings().path;
    take->writer = std::move(writer);
    take->finalPath = std::move(finalPath);
    take->startHostTime = startHostTime;
    // Zero means no limit, and a negative count is taken as that.
    take->maxFrames = std::max<std::int64_t>(0, maxFrames);
    take->tag = tag;
    take->armedAt = m_now();
    std::lock_guard lock(m_mutex);
    m_take = std::move(take);
}

// A take not yet placed just waits for the new start. One already placed is written anew from the
// ring, or from blocks still to come if the new start lies ahead. Should that end the take,
// process reports it with the next block.
void OTTakeRecorder::moveStart(std::int64_t startHostTime)
{
    std::lock_guard lock(m_mutex);
    if (!m_take || m_take->end || m_take->startHostTime == startHostTime)
        return;
    m_take->startHostTime = startHostTime;
    if (m_take->placed)
        place(nullptr);
}

bool OTTakeRecorder::hasTake() const
{
    std::lock_guard lock(m_mutex);
    return m_take != nullptr;
}

void OTTakeRecorder::process(const AudioCaptureBlock& block)
{
    std::optional<OTTakeEnd> ended;
    bool started = false;
    std::optional<std::pair<OTAudioCaptureConnection, double>> levels;
    {
        std::lock_guard lock(m_mutex);
        const int channels = m_format.channelCount;
        const int rate = m_format.sampleRate;
        if (channels <= 0 || rate <= 0 || block.frames <= 0)
            return;
        // Stalling is judged before m_lastArrival moves on, or this block would hide the gap
        // before it.
        const std::int64_t now = m_now();
        // What arrives after a stall is the server making up for it: the take ends before it.
        if (m_take && stalledAt(now))
            endStalled();
        m_lastArrival = now;
        // True for a start inside this block or already past. With 480 frames from 9600 at 48000
        // Hz, a start 5 ms after the block's time is frame 9840 and begins the take; 12 ms is
        // frame 10176, beyond the block, and waits.
        if (m_take && !m_take->started && !m_take->end &&
            frameAtOrAfter(block, m_take->startHostTime, rate) < block.firstFrame + block.frames) {
            m_take->started = true;
            m_take->startReported = false;
            m_take->lossesAtStart = block.losses;
        }
        // Comes before anything is written, since writeFrames cuts at endFrame.
        if (m_take && m_take->endHostTime)
            m_take->endFrame = endFrameOn(block);
        if (m_take && m_take->started && !m_take->end) {
            if (block.losses != m_take->lossesAtStart)
                m_take->captureBroke = true;
            // Written at once on whatever clock there is, so that a crash keeps it; placed again
            // when the clock settles.
            if (!m_take->placed || (!m_take->settled && block.clockSettled))
                place(&block);
            else
                writeBlock(block);
        }
        // Only after the block was written: place takes the ring to end where the block begins,
        // and would otherwise miss that join.
        keep(block);
        // Keeps the block's timing without its samples, for the calls to place and endFrameOn made
        // between blocks.
        m_clock = {nullptr, 0, block.firstFrame, block.hostTime, block.clockSettled};
        // After keep, because the check compares the end with what the ring holds, and a last
        // placing reads this block from there.
        if (m_take && m_take->started && !m_take->end && m_take->endHostTime)
            finishIfHeard();
        if (m_take) {
            started = !m_take->startReported;
            m_take->startReported = true;
            if (m_take->end) {
                ended = m_take->end;
                m_take.reset();
            }
        }

        measure(block.samples, block.frames);
        // Looked at once a block, so a report covers at least this many frames and more when
        // blocks are long.
        if (m_framesSinceReport >= std::int64_t(rate / kLevelReportsPerSecond)) {
            OTAudioCaptureConnection connection;
            const double seconds = double(m_framesSinceReport) / rate;
            for (size_t c = 0; c < size_t(channels); ++c) {
                const float peak =
                    m_peaks[c] > 0.0f ? std::max(kSilence, float(20.0 * std::log10(m_peaks[c]))) : kSilence;
                if (peak >= m_held[c]) {
                    m_held[c] = peak;
                    m_heldAt[c] = m_framesHeard;
                } else if (double(m_framesHeard - m_heldAt[c]) / rate > kPeakHoldSeconds) {
                    // After a second without a higher peak the held one sinks 20 dB a second, but
                    // not below the current peak: over a report of 0.02 s, -6 dB becomes -6.4 dB.
                    // m_heldAt stays as it is, so the fall goes on with each report.
                    m_held[c] = std::max(peak, float(m_held[c] - kPeakFallPerSecond * seconds));
                }
                connection.channels.push_back({decibels(m_squares[c] / double(m_framesSinceReport)), m_held[c]});
                m_squares[c] = 0.0;
                m_peaks[c] = 0.0f;
            }
            m_framesSinceReport = 0;
            double progress = 0.0;
            // Stays at 0 for a take without a limit, and for one that ended in this block, as it
            // was let go above.
            if (m_take && m_take->started && m_take->maxFrames > 0)
                progress = std::min(1.0, double(m_take->written) / double(m_take->maxFrames));
            levels.emplace(std::move(connection), progress);
        }
    }
    // Start before end, so that a take which does both within one block is still told in order.
    // The lock is free by now, so a handler may call back into the recorder.
    if (started && m_reports.takeStarted)
        m_reports.takeStarted();
    if (levels && m_reports.levels)
        m_reports.levels(levels->first, levels->second);
    if (ended && m_reports.takeEnded)
        m_reports.takeEnded(*ended);
}

// Chooses the frame the file begins with and writes all that was heard from there on. With a
// block, that block is not in the ring yet and is written after it; without one, the latest kept
// clock counts and the ring holds everything.
void OTTakeRecorder::place(const AudioCaptureBlock* block)
{
    Take& take = *m_take;
    const int channels = m_format.channelCount;
    // The frame heard at the start time as the latest clock tells it.
    const AudioCaptureBlock& clock = block ? *block : m_clock;
    const std::int64_t start = frameAtOrAfter(clock, take.startHostTime, m_format.sampleRate);
    const std::int64_t end = block ? block->firstFrame + block->frames : m_historyEnd;
    const bool again = take.placed;
    if (!again && start >= end)
        return; // the clock puts the start later still
    take.settled = clock.clockSettled;
    // The new clock agrees with the old, so the file so far is right and simply goes on.
    if (again && start == take.firstFrame) {
        if (block)
            writeBlock(*block);
        return;
    }
    // Placed again: the file is written anew beside the one so far, which stays whole until the
    // new one replaces it.
    std::unique_ptr<AudioTakeWriter> provisional;
    QString provisionalPath;
    if (again) {
        AudioTakeWriter::Settings settings = take.writer->settings();
        settings.path = placingPathFor(take.temporaryPath);
        Expected<std::unique_ptr<AudioTakeWriter>> fresh = AudioTakeWriter::open(settings);
        if (!fresh) {
            // The take goes on in its present file with its earlier start. On a settled clock it
            // is not tried again with the next block, as settled is set already.
            QFile::remove(settings.path);
            qCWarning(lcRecording) << "The take cannot be placed on the settled clock:" << fresh.error().message;
            if (block)
                writeBlock(*block);
            return;
        }
        // The new writer and path become the take's before anything is written, so that an endTake
        // reached from writeFrames finishes the new file and not the old one.
        provisional = std::exchange(take.writer, std::move(*fresh));
        provisionalPath = std::exchange(take.temporaryPath, settings.path);
        take.written = 0;
    }
    take.placed = true;
    take.firstFrame = start;
    if (take.endHostTime)
        take.endFrame = endFrameOn(clock);
    // What was heard before this block comes from the history, as far back as it reaches.
    const auto historyFrames = std::int64_t(m_history.size()) / channels;
    // Frames the ring has overwritten are gone: with a ring of 1000 frames ending at 5000, a start
    // of 3500 is written from 4000.
    std::int64_t frame = std::max({start, m_historyEnd - historyFrames, std::int64_t(0)});
    // The ring is used only when the block carries straight on from it; across a gap the two would
    // be joined as if nothing lay between.
    if ((!block || m_historyEnd == block->firstFrame) && frame < m_historyEnd) {
        std::vector<float> heard;
        heard.reserve(size_t((m_historyEnd - frame) * channels));
        for (std::int64_t f = frame; f < m_historyEnd; ++f) {
            // Unrolls the ring into one run, as writeFrames takes its samples in a row.
            const float* at = &m_history[size_t((f % historyFrames) * channels)];
            heard.insert(heard.end(), at, at + channels);
        }
        writeFrames(heard.data(), frame, m_historyEnd - frame);
    }
    // The frames from the ring may have filled the take or met a full disk; its writer is then
    // gone.
    if (block && !take.end)
        writeBlock(*block);
    if (!provisional)
        return;
    // The old file's writer goes before that file is removed or replaced.
    provisional.reset();
    if (take.end) { // the new file ended the take and was named
        QFile::remove(provisionalPath);
        return;
    }
    // rename(2) replaces the file in one step: a crash finds the one or the other.
    if (std::rename(QFile::encodeName(take.temporaryPath).constData(),
                    QFile::encodeName(provisionalPath).constData()) == 0)
        take.temporaryPath = provisionalPath;
    else
        qCWarning(lcRecording) << "The take placed again could not replace" << provisionalPath;
}

void OTTakeRecorder::writeBlock(const AudioCaptureBlock& block)
{
    const std::int64_t end = block.firstFrame + block.frames;
    // Skips what lies before the first frame: a take from 9840 in a block of 480 frames from 9600
    // gets the last 240. A block wholly before it comes to zero frames.
    const std::int64_t from = std::min(std::max(m_take->firstFrame, block.firstFrame), end);
    writeFrames(block.samples + (from - block.firstFrame) * m_format.channelCount, from, end - from);
}

QString OTTakeRecorder::placingPathFor(const QString& workingPath)
{
    const QFileInfo info(workingPath);
    // In the same folder as the working file, since a rename in one step works only within one
    // file system.
    return info.dir().filePath(QString::fromLatin1(kPlacingPrefix) + info.fileName());
}

void OTTakeRecorder::writeFrames(const float* samples, std::int64_t from, std::int64_t frames)
{
    Take& take = *m_take;
    if (take.endHostTime)
        frames = std::min(frames, take.endFrame - from);
    if (take.maxFrames > 0)
        frames = std::min(frames, take.maxFrames - take.written);
    if (frames > 0) {
        const bool ok = take.writer->write(samples, frames);
        take.written += frames;
        if (!ok) {
            endTake(false, {}); // the disk is full or gone: what was written is kept, finish says why
            return;
        }
    }
    // A take placed on an unsettled clock may yet move: it ends once placed for good.
    if (take.settled && take.maxFrames > 0 && take.written >= take.maxFrames)
        endTake(true, {});
}

bool OTTakeRecorder::holdsNoWord() const
{
    const Take& take = *m_take;
    return !take.placed || double(take.written) < kShortestTakeSeconds * m_format.sampleRate;
}

// Settles what becomes of the file: removed, named, or left under its working name. Every path
// sets take.end, but neither reports it nor lets the take go; that is the caller's part.
void OTTakeRecorder::endTake(bool success, const ZNError& error)
{
    Take& take = *m_take;
    OTTakeEnd end{take.tag, success, {}, error, take.stalled};
    end.captureBroke = take.captureBroke;
    // A take that reached its limit is kept however short the limit. One cut off by an error other
    // than a stall is kept too, if it holds any frame.
    const bool whole = take.maxFrames > 0 && take.written >= take.maxFrames;
    // Stopped within its first tenth of a second, a take holds no word of its line, however the
    // capture's blocks fell: nothing the take list, an export or the line's Done box should count.
    if (!take.started || take.written == 0 || ((success || take.stalled) && !whole && holdsNoWord())) {
        take.writer.reset();
        QFile::remove(take.temporaryPath);
        end.success = false;
        take.end = end;
        return;
    }
    ZNError finishError;
    // finish runs in any case, but its error counts only when no earlier one explains the end. A
    // failed write passes none, so it gets its reason here.
    if (!take.writer->finish(&finishError) && (end.success || end.error.isNull())) {
        end.success = false;
        end.error = finishError;
    }
    // Asked while the writer still exists; frames can be counted as written and yet not have
    // reached the disk.
    const bool soundLost = take.written > 0 && take.writer->framesOnDisk() == 0;
    take.writer.reset();
    // A file that holds nothing is no take: the take list, the zip and the AAF would count it.
    if (soundLost || QFileInfo(take.temporaryPath).size() == 0) {
        QFile::remove(take.temporaryPath);
        end.success = false;
        end.error = ZNError(QStringLiteral("com.oltodigital.zarnel"), 99995,
                            QStringLiteral("Nothing of the take reached the disk, so no take was kept. %1")
                                .arg(end.error.message)
                                .trimmed());
        take.end = end;
        return;
    }
    // From the frames written, not from the clock: 96000 at 48000 Hz are 2 seconds.
    end.seconds = double(take.written) / std::max(1, m_format.sampleRate);
    const QString path = freePathFor(take.finalPath);
    // QFile::rename refuses to overwrite, so a file that took the name in the meantime is left
    // alone and the take keeps its working name.
    if (QFile::rename(take.temporaryPath, path)) {
        end.path = path;
    } else {
        end.path = take.temporaryPath; // kept under its working name rather than lost
        // An error that ended the take matters more than the failed naming and is not replaced by
        // it.
        if (end.success) {
            end.success = false;
            end.error = ZNError(QStringLiteral("com.oltodigital.zarnel"), 99992,
                                QStringLiteral("The take could not be named %1.").arg(QFileInfo(path).fileName()));
        }
    }
    take.end = end;
}

// An end given as a host time shifts with the clock, while a length is counted from the first
// frame and so stays exact when the take is placed again: 48000 frames from 9840 end at 57840.
std::int64_t OTTakeRecorder::endFrameOn(const AudioCaptureBlock& clock) const
{
    const Take& take = *m_take;
    if (!take.length)
        return frameAtOrAfter(clock, *take.endHostTime, m_format.sampleRate);
    const std::int64_t first =
        take.placed ? take.firstFrame : frameAtOrAfter(clock, take.startHostTime, m_format.sampleRate);
    return first + *take.length;
}

// True while the take still waits for its last sound, which process then completes; false when it
// is over or there was none.
bool OTTakeRecorder::finishAt(std::int64_t endHostTime)
{
    return finish(endHostTime, std::nullopt);
}

bool OTTakeRecorder::finishAfter(std::int64_t frames)
{
    // The host time passed here is a placeholder: finish works it out from the length.
    return finish(0, frames);
}

bool OTTakeRecorder::finish(std::int64_t endHostTime, std::optional<std::int64_t> length)
{
    std::optional<OTTakeEnd> ended;
    {
        std::lock_guard lock(m_mutex);
        if (!m_take)
            return false;
        // 72000 frames at 48000 Hz put the end 1.5 s after the start. A length of zero gives the
        // start itself and so fails the test below.
        if (length)
            endHostTime = m_take->startHostTime + *length * kNanosecondsPerSecond / std::max(1, m_format.sampleRate);
        if (!m_take->end && endHostTime > m_take->startHostTime) {
            m_take->endHostTime = endHostTime;
            m_take->length = length;
            m_take->endFrame = endFrameOn(m_clock);
            if (m_take->started)
                finishIfHeard();
            if (!m_take->end)
                return true;
            ended = m_take->end;
            m_take.reset();
        }
    }
    if (!ended) {
        // Outside the locked block, as stop takes the mutex itself.
        stop(); // to end before it began: it goes with its file
        return false;
    }
    if (m_reports.takeEnded)
        m_reports.takeEnded(*ended);
    return false;
}

void OTTakeRecorder::finishIfHeard()
{
    Take& take = *m_take;
    // Sound up to the end is still on its way; process asks again after the next block.
    if (m_historyEnd < take.endFrame)
        return;
    // The last chance to correct the start by the latest clock. It may itself end the take, hence
    // the test after it.
    if (!take.settled)
        place(nullptr);
    if (!take.end)
        endTake(true, {});
}

// A take being finished does not stall, nor does one whose start lies ahead. Silence counts from
// the later of the last arrival and the arming, so a quiet time before the take is not held
// against it.
bool OTTakeRecorder::stalledAt(std::int64_t now) const
{
    const Take& take = *m_take;
    if (take.end || take.endHostTime || (!take.started && take.startHostTime > now))
        return false;
    return now - std::max(m_lastArrival, take.armedAt) > stallLimit();
}

void OTTakeRecorder::endStalled()
{
    Take& take = *m_take;
    qCWarning(lcRecording) << "No sound arrived for" << double(m_now() - std::max(m_lastArrival, take.armedAt)) / 1e9
                           << "s: the take ends with what it has";
    // Set before endTake, which copies it into the end and drops a stalled take that is too short.
    take.stalled = true;
    if (take.started && !take.settled)
        place(nullptr);
    if (!take.end)
        endTake(false, {});
    take.end->stallLimitSeconds = double(stallLimit()) / 1e9;
}

// For a caller with its own timer: when no block arrives, process does not run and cannot notice
// the stall.
bool OTTakeRecorder::endIfStalled()
{
    std::optional<OTTakeEnd> ended;
    {
        std::lock_guard lock(m_mutex);
        if (!m_take || !stalledAt(m_now()))
            return false;
        endStalled();
        ended = m_take->end;
        m_take.reset();
    }
    if (ended && m_reports.takeEnded)
        m_reports.takeEnded(*ended);
    return true;
}

// Ends the take with what was heard so far. One that had not started is removed with its file and
// not reported, yet the result is true, as there was a take.
bool OTTakeRecorder::stop()
{
    std::optional<OTTakeEnd> ended;
    {
        std::lock_guard lock(m_mutex);
        if (!m_take)
            return false;
        if (m_take->started && !m_take->end) {
            if (!m_take->settled)
                place(nullptr);
            endTake(true, {});
            ended = m_take->end;
        } else if (!m_take->started) {
            m_take->writer.reset();
            QFile::remove(m_take->temporaryPath);
        }
        m_take.reset();
    }
    if (ended && m_reports.takeEnded)
        m_reports.takeEnded(*ended);
    return true;
}

// Unlike stop, this reports a take that had not started as well, with the error; endTake removes
// its file.
bool OTTakeRecorder::fail(const ZNError& error)
{
    std::optional<OTTakeEnd> ended;
    {
        std::lock_guard lock(m_mutex);
        if (!m_take || m_take->end)
            return false;
        if (m_take->started && !m_take->settled)
            place(nullptr);
        endTake(false, error);
        ended = m_take->end;
        m_take.reset();
    }
    if (ended && m_reports.takeEnded)
        m_reports.takeEnded(*ended);
    return ended.has_value();
}

void OTTakeRecorder::keep(const AudioCaptureBlock& block)
{
    const int channels = m_format.channelCount;
    const auto historyFrames = std::int64_t(m_history.size()) / channels;
    // Of a block longer than the ring only the last part is kept, as the rest would be overwritten
    // at once.
    const std::int64_t skipped = std::max<std::int64_t>(0, block.frames - historyFrames);
    // At most two runs: up to the end of the ring, then from its start.
    for (std::int64_t i = skipped; i < block.frames;) {
        // In a ring of 1000 frames, 300 frames from 900 on go as 100 to its end and 200 to its
        // start, and m_historyEnd becomes 1200.
        const std::int64_t at = (block.firstFrame + i) % historyFrames;
        const std::int64_t run = std::min<std::int64_t>(block.frames - i, historyFrames - at);
        std::copy_n(block.samples + i * channels, run * channels, &m_history[size_t(at * channels)]);
        i += run;
    }
    m_historyEnd = block.firstFrame + block.frames;
}

// Adds to the sums and peaks that process turns into decibels and clears with each report.
// m_framesHeard is not cleared there, as the held peaks are timed by it.
void OTTakeRecorder::measure(const float* samples, qsizetype frames)
{
    const int channels = m_format.channelCount;
    // Sums in locals, as the members would be reloaded for every sample they may alias; two of
    // each, over even and odd frames, so that one addition need not wait for the one before.
    for (int c = 0; c < channels; ++c) {
        double squares[2] = {0.0, 0.0};
        float peaks[2] = {0.0f, 0.0f};
        const float* at = samples + c;
        qsizetype i = 0;
        for (; i + 1 < frames; i += 2, at += 2 * channels) {
            const float a = at[0];
            const float b = at[channels];
            squares[0] += double(a) * a;
            squares[1] += double(b) * b;
            peaks[0] = std::max(peaks[0], std::fabs(a));
            peaks[1] = std::max(peaks[1], std::fabs(b));
        }
        // The odd frame left over by the pairs: of 5 frames the loop takes 4 and this one the
        // last.
        if (i < frames) {
            squares[0] += double(at[0]) * at[0];
            peaks[0] = std::max(peaks[0], std::fabs(at[0]));
        }
        m_squares[size_t(c)] += squares[0] + squares[1];
        m_peaks[size_t(c)] = std::max({m_peaks[size_t(c)], peaks[0], peaks[1]});
    }
    m_framesSinceReport += frames;
    m_framesHeard += frames;
}

// A name with a time stamp moves on second by second: with 15-05-06 taken, 15-05-07 is tried, and
// past midnight the date follows. Without a readable stamp a number is added, "a.aiff" becoming
// "a-1.aiff".
QString OTTakeRecorder::freePathFor(const QString& finalPath)
{
    if (!QFileInfo::exists(finalPath))
        return finalPath;
    const QFileInfo info(finalPath);
    const QString name = info.fileName();
    static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}"));
    const QRegularExpressionMatch match = stamp.match(name);
    const QString format = ZNDialogueRecordingFilenameResolver::takeStampFormat();
    QDateTime time = match.hasMatch() ? QDateTime::fromString(match.captured(), format) : QDateTime();
    for (int step = 1; step < 100000; ++step) {
        QString candidate;
        if (time.isValid()) {
            candidate = name;
            // Each candidate starts from the original name, so the match's position still fits.
            candidate.replace(match.capturedStart(), match.capturedLength(), time.addSecs(step).toString(format));
        } else {
            candidate = QStringLiteral("%1-%2.%3").arg(info.completeBaseName()).arg(step).arg(info.suffix());
        }
        const QString path = info.dir().filePath(candidate);
        if (!QFileInfo::exists(path))
            return path;
    }
    // Every name tried was taken; the rename in endTake then fails and the take stays under its
    // working name.
    return finalPath;
}

} // namespace zn
