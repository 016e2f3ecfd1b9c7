#pragma once

// What a project document does with the host application's commands: start and continue,
// stop, locate, song position, quarter-frame chasing and the streamer trigger. Main thread.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace zn {

class ZNTimeCodeOption;

// What the commands use of the document's transport.
class ZNHostCommandTransport {
public:
    virtual ~ZNHostCommandTransport() = default;
    virtual bool isPlaying() const = 0;
    virtual double currentTime() const = 0;
    // The player's own time in seconds (media time); none without a player.
    virtual std::optional<double> playerTime() const = 0;
    virtual double desiredPrerollTimeFromMIDI() const = 0;
    virtual void resetAllMIDITriggeredStreamers() = 0;
    virtual void setPlayTriggeredByMIDI(bool triggered) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seekTimeToTimeIntervalByMIDI(double time) = 0;
    virtual void seekTimeToTimeIntervalByMIDIForPlay(double time) = 0;
    virtual void setReservedSongPosition(double time) = 0;
    virtual void handleMIDIStreamerTriggerWithTargetTime(double time) = 0;
};

// What the commands read and set of the link with the host.
class ZNHostCommandLink {
public:
    virtual ~ZNHostCommandLink() = default;
    virtual bool isUsingMIDI() const = 0;
    virtual bool isUsingReWire() const = 0;
    virtual bool shouldStartWithSync() const = 0;
    virtual double externalApplicationLatency() const = 0;
    virtual bool isUsingSPPForSynchonisation() const = 0;
    virtual bool chased() const = 0;
    virtual void setChased(bool chased) = 0;
    virtual std::int64_t previousNumberOfFramesInPlayer() const = 0;
    virtual void setPreviousNumberOfFramesInPlayer(std::int64_t frames) = 0;
    virtual void setLastSongPositionPointer(double seconds) = 0;
};

class ZNHostCommands {
public:
    struct Project {
        double masterStartOffsetTime = 0.0;
        std::shared_ptr<ZNTimeCodeOption> timeCodeOption; // the default option when none
    };

    // sender: the object the notifications name (the document).
    ZNHostCommands(ZNHostCommandTransport& transport, ZNHostCommandLink& link, const void* sender);

    void handleMIDIStartCommand(const Project& project);
    void handleMIDIContinueCommand(const Project& project);
    void handleMIDIStopCommand();
    void handleMIDILocateCommandWithTime(double time);
    void handleMIDISongPositionCommand(const Project& project, double position);
    void handleMIDIQuarterFrameCommandWithTime(const Project& project, double hostTime);
    void handleMIDITriggerStreamerCommand();
    // The project stopped chasing the host: a playback the host started ends with it.
    void didTurnOffChaseExternalTimecode();

    bool triggeredByMIDI() const { return m_triggerdByMIDI; }
    bool streamerTriggeredByMIDI() const { return m_streamerTriggeredByMIDI; }
    double targetTimeForStreamerTriggeredByMIDI() const { return m_targetTimeForStreamerTriggeredByMIDI; }

    // Compensations within this band start at once; beyond it the start seeks first.
    static constexpr double kStartCompensationBand = 0.016;
    // The host's time code and the player agree within this.
    static constexpr double kChaseTolerance = 0.005;

private:
    void triggerPlayByMIDICommand(const Project& project);

    ZNHostCommandTransport& m_transport;
    ZNHostCommandLink& m_link;
    const void* m_sender;
    bool m_triggerdByMIDI = false;
    bool m_streamerTriggeredByMIDI = false;
    double m_targetTimeForStreamerTriggeredByMIDI = 0.0;
};

} // namespace zn
