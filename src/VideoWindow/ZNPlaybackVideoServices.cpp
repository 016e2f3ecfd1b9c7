/*
 * Connects the overlays and the video window to the playback side. A tick of the playback clock
 * reaches ZNPlaybackOverlayClock, which passes it to its observers, among them a
 * ZNPlayerFrameSource given this transport. The frame source keeps the tick's time and uses it
 * when the window next asks for a picture. ZNPlaybackOverlayTransport owns the relay and forwards
 * its queries to the play controller. Objects are held by reference or bare pointer, so the
 * controller and its clock must outlive the transport.
 */
#include "VideoWindow/ZNPlaybackVideoServices.h"

#include "Platform/Media/Player.h"
#include "Playback/ZNTimelinePlayController.h"

#include <algorithm>
#include <cmath>

namespace zn {

ZNPlaybackOverlayClock::~ZNPlaybackOverlayClock()
{
    // The relay is registered exactly while it has observers, so an empty list means there is
    // nothing to undo.
    if (!m_observers.empty())
        m_clock.removeObserver(this);
}

void ZNPlaybackOverlayClock::addObserver(ZNOverlayClockObserver* observer)
{
    // Adding an observer twice has no effect, so it gets each tick once and a single removal is
    // enough.
    if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
        return;
    // Tested before the push, since only the first observer triggers the registration.
    if (m_observers.empty())
        m_clock.addObserver(this);
    m_observers.push_back(observer);
}

void ZNPlaybackOverlayClock::removeObserver(ZNOverlayClockObserver* observer)
{
    const auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it == m_observers.end())
        return;
    m_observers.erase(it);
    // The last observer to leave ends the registration, so an unused relay gets no ticks.
    if (m_observers.empty())
        m_clock.removeObserver(this);
}

void ZNPlaybackOverlayClock::videoOverlayTimeUpdateControllerDidPerformMainUpdateWithPlayerTime(MediaTime time)
{
    if (!time.isValid())
        return;
    // Value and timescale are passed on as they are, leaving conversion to seconds to the
    // observer.
    const ZNPlayerTime playerTime{time.value, time.timescale};
    // An observer may leave while it is told.
    for (std::size_t i = 0; i < m_observers.size(); ++i)
        m_observers[i]->overlayClockDidPerformMainUpdate(playerTime);
}

ZNPlaybackOverlayTransport::ZNPlaybackOverlayTransport(ZNTimelinePlayController& transport)
    : m_transport(transport), m_clock(transport.clock())
{
}

bool ZNPlaybackOverlayTransport::isPlaying() const
{
    return m_transport.isPlaying();
}

double ZNPlaybackOverlayTransport::videoLatencyTime() const
{
    return m_transport.videoLatencyTime();
}

double ZNPlaybackOverlayTransport::audioLatencyTime() const
{
    return m_transport.audioLatencyTime();
}

double ZNPlaybackOverlayTransport::startTimeOffset() const
{
    return m_transport.startTimeOffset();
}

double ZNPlaybackOverlayTransport::currentTime() const
{
    return m_transport.currentTime();
}

std::optional<std::int64_t> ZNPlaybackOverlayTransport::hostTimeOfTime(double projectTime) const
{
    return m_transport.hostTimeOfTime(projectTime);
}

bool ZNPlaybackOverlayTransport::mixIntoFilmSound(std::shared_ptr<AudioMixIn> mixIn)
{
    return m_transport.mixIntoFilmSound(std::move(mixIn));
}

std::vector<ZNFilmedLine*> ZNPlaybackOverlayTransport::currentlySelectedFilmedLines() const
{
    return m_transport.currentlySelectedFilmedLines();
}

bool ZNPlaybackOverlayTransport::assetHasVideoTrack() const
{
    return m_transport.assetHasVideoTrack();
}

ZNPlayerFrameSource::ZNPlayerFrameSource(Player* player, ZNOverlayTransport* transport)
    : m_player(player), m_transport(transport), m_clock(transport ? transport->clock() : nullptr)
{
    // Without a transport there are no ticks, and frameForNow goes by the player's own time.
    if (m_clock)
        m_clock->addObserver(this);
}

ZNPlayerFrameSource::~ZNPlayerFrameSource()
{
    if (m_clock)
        m_clock->removeObserver(this);
}

void ZNPlayerFrameSource::overlayClockDidPerformMainUpdate(ZNPlayerTime playerTime)
{
    m_tickTime = playerTime.seconds();
}

bool ZNPlayerFrameSource::hasVideoTrack() const
{
    // With no transport to ask, having a player counts as having video.
    return m_transport ? m_transport->assetHasVideoTrack() : m_player != nullptr;
}

QImage ZNPlayerFrameSource::frameForNow()
{
    if (!m_player)
        return {};
    // Clearing on each call outside playback means a new play starts from the player's current
    // time until its first tick arrives.
    if (!m_transport || !m_transport->isPlaying())
        m_tickTime.reset(); // a tick from before belongs to another play
    const double now = m_tickTime.value_or(m_player->currentTime());
    // NaN means the player has no usable time, so no frame is requested.
    if (std::isnan(now))
        return {};
    QImage frame = m_player->videoFrameForTime(now);
    // A null frame leaves the last size alone, so naturalSize stays steady through a gap in
    // decoding.
    if (!frame.isNull())
        m_lastSize = frame.size();
    return frame;
}

} // namespace zn
