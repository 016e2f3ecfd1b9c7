#pragma once

#include "Platform/Media/MediaTime.h"
#include "Platform/Media/PlaybackComposition.h"
#include "Platform/PartRegistry.h"
#include "Platform/ZNError.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zn {

class AudioMixIn;
class SerialQueue;

// Posted on the main thread when a player's current item reaches its end; the sender is the item.
inline const QString kPlayerItemDidPlayToEndTimeNotification = QStringLiteral("PlayerItemDidPlayToEndTimeNotification");

// Posted on the main thread when a player's sound stopped reaching its output (the output's device
// or the sound server went away) or no output at all could play it; the sender is the player, the
// user info's "message" and "code" and "domain" tell why. The player plays on silently and goes
// back to its output by itself once it can.
inline const QString kPlayerAudioOutputDidFailNotification = QStringLiteral("PlayerAudioOutputDidFailNotification");

enum class PlayerItemStatus { Unknown, ReadyToPlay, Failed };

// One composition as a player plays it. Its status moves from Unknown to ReadyToPlay or Failed
// once the player has opened its sources. Main thread.
class PlayerItem {
public:
    explicit PlayerItem(std::shared_ptr<const PlaybackComposition> asset);

    const std::shared_ptr<const PlaybackComposition>& asset() const { return m_asset; }
    PlayerItemStatus status() const { return m_status; }
    const ZNError& error() const { return m_error; }
    MediaTime duration() const { return m_asset ? m_asset->duration() : MediaTime(); }
    double durationSeconds() const { return duration().seconds(); }
    // Where the item stands: the time a player starts it from, and the player's time while it
    // is current. Seconds.
    double currentTime() const { return m_time; }
    // Moves the item while it is not current (a player moves its current item itself).
    void seekToTime(MediaTime time) { m_time = time.seconds(); }
    void setCurrentTime(double seconds) { m_time = seconds; }

    // For players: sets the status and tells the player holding the item.
    void setStatus(PlayerItemStatus status, ZNError error = {});
    void setStatusHandler(std::function<void()> handler) { m_statusHandler = std::move(handler); }

private:
    std::shared_ptr<const PlaybackComposition> m_asset;
    PlayerItemStatus m_status = PlayerItemStatus::Unknown;
    ZNError m_error;
    double m_time = 0.0;
    std::function<void()> m_statusHandler;
};

using PlayerItemPtr = std::shared_ptr<PlayerItem>;
using PlayerObserverToken = quint64;

// Plays one item at a time. Times are the item's own (media time). Every call and every
// completion is on the main thread, except boundary callbacks, which run on the queue given.
class Player {
public:
    using Completion = std::function<void(bool finished)>;

    virtual ~Player() = default;

    virtual PlayerItemPtr currentItem() const = 0;
    virtual void replaceCurrentItem(PlayerItemPtr item) = 0;
    // Runs when the current item changes or its status does.
    void setCurrentItemStatusHandler(std::function<void()> handler) { m_statusHandler = std::move(handler); }

    // Seconds; NaN while unknown (no item, not ready).
    virtual double currentTime() const = 0;
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }

    // Moves to a time within the tolerances; the completion says whether the seek finished (a
    // later seek cancels an earlier one, which then completes with false).
    virtual void seekToTime(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter,
                            Completion completion) = 0;
    // Calls fn on the queue each time playback crosses one of the times.
    virtual PlayerObserverToken addBoundaryTimeObserver(std::vector<MediaTime> times, SerialQueue* queue,
                                                        std::function<void()> fn) = 0;
    virtual void removeTimeObserver(PlayerObserverToken token) = 0;

    // Fills buffers so that a start at the rate begins at once.
    virtual void prerollAtRate(float rate, Completion completion) = 0;
    virtual void cancelPendingPrerolls() = 0;
    // Starts at the rate so that the item's time is `time` at the host time (HostClock ns).
    virtual void setRateAtHostTime(float rate, MediaTime time, std::int64_t hostTimeNanoseconds) = 0;
    // The host time (HostClock ns) at which the sound of the item's time (seconds) is heard, as
    // the output tells it: while playing, or once a start at a host time is set; none otherwise.
    virtual std::optional<std::int64_t> hostTimeOfTime(double seconds) const
    {
        (void)seconds;
        return std::nullopt;
    }

    // How often since it was made the sound heard left its play's schedule: the output ran dry, or
    // sound that came late was dropped to catch up. Any thread.
    virtual std::uint64_t soundBreaks() const { return 0; }

    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    // The output device's id; none for the system's default output.
    virtual std::optional<QByteArray> audioOutputDeviceUniqueID() const = 0;
    virtual void setAudioOutputDeviceUniqueID(std::optional<QByteArray> id) = 0;
    virtual void setAutomaticallyWaitsToMinimizeStalling(bool) { }
    // Sound rendered with the item's, on its clock, from the output's next period on, in place of
    // any given before (none: no more); false when the player has no output of its own.
    virtual bool setMixIn(std::shared_ptr<AudioMixIn> mixIn)
    {
        (void)mixIn;
        return false;
    }

    // The last failure of the player itself (a failed preroll).
    virtual ZNError error() const { return {}; }
    // The picture at the time, converted for display; null when there is none (audio only,
    // empty time, not decoded yet). Any thread.
    virtual QImage videoFrameForTime(double) const { return {}; }

protected:
    void announceCurrentItemStatus()
    {
        if (m_statusHandler)
            m_statusHandler();
    }

private:
    std::function<void()> m_statusHandler;
};

using PlayerFactory = std::function<std::unique_ptr<Player>(PlayerItemPtr item)>;

// The player that plays for real. The layer that links it provides it at start-up, so that a
// program that never plays (most tests) loads no filter graph and none of the hundred-odd
// libraries behind it; without it nothing plays.
inline constexpr PartKey<PlayerFactory> kZNPlayerFactory{"playerFactory"};

} // namespace zn
