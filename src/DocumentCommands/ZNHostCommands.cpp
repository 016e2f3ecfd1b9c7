/*
 * Turns the host application's commands into calls on a document's transport and link, which are
 * borrowed and must outlive this object. Start and continue share one path, which shifts the start
 * by the preroll or the latency. That path also sets two flags that later commands rely on:
 * m_triggerdByMIDI, which tells whether ending the chase may stop the transport, and
 * m_streamerTriggeredByMIDI, which lets one streamer trigger through per start. Quarter frames
 * compare the host's time with the local one until the two agree.
 */
#include "DocumentCommands/ZNHostCommands.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/NotificationCenter.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace zn {

Q_LOGGING_CATEGORY(lcHostCommands, "zn.commands")

namespace {

std::shared_ptr<ZNTimeCodeOption> optionOf(const ZNHostCommands::Project& project)
{
    return project.timeCodeOption ? project.timeCodeOption : ZNTimeCodeOption::defaultTimeCodeOption();
}

} // namespace

ZNHostCommands::ZNHostCommands(ZNHostCommandTransport& transport, ZNHostCommandLink& link, const void* sender)
    : m_transport(transport), m_link(link), m_sender(sender)
{
}

void ZNHostCommands::handleMIDIStartCommand(const Project& project)
{
    triggerPlayByMIDICommand(project);
}

void ZNHostCommands::handleMIDIContinueCommand(const Project& project)
{
    qCInfo(lcHostCommands, "MIDI: Continue Command! Using MIDI = %d", int(m_link.isUsingMIDI()));
    triggerPlayByMIDICommand(project);
}

// With MIDI, a current time of 10.0 and a preroll of 2.0 give a compensation of -2.0 and a start
// at 8.0. With ReWire the latency is added instead, so 0.1 gives 10.1. With neither, playback
// starts where it stands.
void ZNHostCommands::triggerPlayByMIDICommand(const Project& project)
{
    // A repeated start leaves a running playback alone unless the link wants the start to follow
    // sync.
    if (m_transport.isPlaying() && !m_link.shouldStartWithSync())
        return;
    // Lets the next streamer trigger through again; it stays blocked after the first one until a
    // new start.
    m_streamerTriggeredByMIDI = false;
    m_transport.resetAllMIDITriggeredStreamers();
    m_triggerdByMIDI = true;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMIDIWillTriggerPlayBackNotification), m_sender);
    const double current = m_transport.currentTime();
    double compensation = 0.0;
    if (m_link.isUsingMIDI()) {
        const double preroll = m_transport.desiredPrerollTimeFromMIDI();
        m_targetTimeForStreamerTriggeredByMIDI = current - preroll;
        compensation = -preroll;
    } else if (m_link.isUsingReWire()) {
        compensation = m_link.externalApplicationLatency();
    }
    // Set before both ways of starting, so the transport already knows the cause when playback
    // begins.
    m_transport.setPlayTriggeredByMIDI(true);
    if (compensation >= -kStartCompensationBand && compensation <= kStartCompensationBand) {
        m_transport.play();
        return;
    }
    // Never starts before the project's master start: with an offset of 9.0, the 8.0 of the MIDI
    // example becomes 9.0.
    const double start = std::max(current + compensation, project.masterStartOffsetTime);
    qCInfo(lcHostCommands, "Start from %f (Current Time = %f, Compensation Time = %f)", start, current, compensation);
    m_transport.seekTimeToTimeIntervalByMIDIForPlay(start);
}

void ZNHostCommands::handleMIDIStopCommand()
{
    qCInfo(lcHostCommands, "MIDI: Stop Command! Using MIDI = %d", int(m_link.isUsingMIDI()));
    if (m_transport.isPlaying()) {
        m_transport.stop();
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMIDIDidTriggerStopBackNotification), m_sender);
    }
    // Cleared even if nothing was playing, so that turning the chase off later does not stop a
    // playback the host did not start.
    m_triggerdByMIDI = false;
}

void ZNHostCommands::handleMIDILocateCommandWithTime(double time)
{
    const bool playing = m_transport.isPlaying();
    qCInfo(lcHostCommands, "MIDI: Locate Command! Using MIDI = %d Playing = %d", int(m_link.isUsingMIDI()),
           int(playing));
    // MIDI seeks without touching playback, while ReWire pauses a running transport first. With
    // neither in use the command is ignored.
    if (m_link.isUsingMIDI()) {
        m_transport.seekTimeToTimeIntervalByMIDI(time);
    } else if (m_link.isUsingReWire()) {
        if (playing)
            m_transport.pause();
        m_transport.seekTimeToTimeIntervalByMIDI(time);
    }
}

void ZNHostCommands::handleMIDISongPositionCommand(const Project& project, double position)
{
    // An offset of 3600 and a position of 12.5 reserve 3612.5. The transport and the link receive
    // the same value, whether or not song position is used for sync.
    const double reserved = project.masterStartOffsetTime + position;
    m_transport.setReservedSongPosition(reserved);
    m_link.setLastSongPositionPointer(reserved);
    if (m_link.isUsingSPPForSynchonisation())
        qCInfo(lcHostCommands).noquote() << QStringLiteral("Song Position to %1 (%2)")
                                                .arg(optionOf(project)->timeCodeStringFromTimeInterval(reserved))
                                                .arg(reserved, 0, 'f', 6);
}

void ZNHostCommands::handleMIDIQuarterFrameCommandWithTime(const Project& project, double hostTime)
{
    if (!m_transport.isPlaying() || m_link.chased())
        return;
    double local = m_transport.currentTime();
    if (const std::optional<double> player = m_transport.playerTime()) {
        // The player counts media time, so the offset brings it onto the host's scale. A NaN sum
        // is dropped and the transport's time stays in use.
        const double sum = *player + project.masterStartOffsetTime;
        if (!std::isnan(sum))
            local = sum;
    }
    const double frames = optionOf(project)->numberOfFramesForTime(local);
    // Converting an infinite or NaN value to an integer is undefined, so such a count becomes 0.
    const auto frameCount = std::isfinite(frames) ? std::int64_t(frames) : 0;
    if (m_link.previousNumberOfFramesInPlayer() < 0)
        m_link.setPreviousNumberOfFramesInPlayer(frameCount);
    // A host time of 100.000 against a local 100.004 counts as chased, and later quarter frames
    // return early; against 100.010 the count is renewed and the next one compares again.
    if (std::abs(hostTime - local) <= kChaseTolerance)
        m_link.setChased(true);
    else
        m_link.setPreviousNumberOfFramesInPlayer(frameCount);
}

void ZNHostCommands::handleMIDITriggerStreamerCommand()
{
    if (m_streamerTriggeredByMIDI) {
        qCInfo(lcHostCommands) << "Streamer already triggered. Ignored.";
        return;
    }
    m_streamerTriggeredByMIDI = true;
    m_targetTimeForStreamerTriggeredByMIDI = m_transport.currentTime();
    m_transport.handleMIDIStreamerTriggerWithTargetTime(m_targetTimeForStreamerTriggeredByMIDI);
}

void ZNHostCommands::didTurnOffChaseExternalTimecode()
{
    if (!m_triggerdByMIDI)
        return;
    // Stops without asking isPlaying(), so the flag alone decides.
    m_transport.stop();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMIDIDidTriggerStopBackNotification), m_sender);
    m_triggerdByMIDI = false;
}

} // namespace zn
