#pragma once

#include "Playback/ZNVideoOverlayTimeUpdateController.h"
#include "VideoOverlays/ZNVideoOverlayServices.h"
#include "VideoWindow/ZNVideoOutput.h"

#include <optional>
#include <vector>

namespace zn {

class Player;
class ZNTimelinePlayController;

// The playback clock as the overlays follow it: one registration with the clock, handed on to
// every overlay observer.
class ZNPlaybackOverlayClock final : public ZNOverlayClock, public ZNVideoOverlayTimeUpdateControllerObserver {
public:
    explicit ZNPlaybackOverlayClock(ZNVideoOverlayTimeUpdateController& clock) : m_clock(clock) { }
    ~ZNPlaybackOverlayClock() override;
    void addObserver(ZNOverlayClockObserver* observer) override;
    void removeObserver(ZNOverlayClockObserver* observer) override;
    bool isVideoPlaying() const override { return m_clock.videoPlaying(); }
    double animationUpdateRate() const override { return m_clock.animationUpdateRate(); }
    void videoOverlayTimeUpdateControllerDidPerformMainUpdateWithPlayerTime(MediaTime time) override;

private:
    ZNVideoOverlayTimeUpdateController& m_clock;
    std::vector<ZNOverlayClockObserver*> m_observers;
};

// The document's transport as the overlays and the window read it.
class ZNPlaybackOverlayTransport final : public ZNOverlayTransport {
public:
    explicit ZNPlaybackOverlayTransport(ZNTimelinePlayController& transport);
    bool isPlaying() const override;
    double videoLatencyTime() const override;
    double audioLatencyTime() const override;
    double startTimeOffset() const override;
    double currentTime() const override;
    std::optional<std::int64_t> hostTimeOfTime(double projectTime) const override;
    bool mixIntoFilmSound(std::shared_ptr<AudioMixIn> mixIn) override;
    std::shared_ptr<ZNTimeCodeOption> timeCodeOption() const override { return nullptr; }
    std::vector<ZNFilmedLine*> currentlySelectedFilmedLines() const override;
    bool assetHasVideoTrack() const override;
    ZNOverlayClock* clock() override { return &m_clock; }

private:
    ZNTimelinePlayController& m_transport;
    ZNPlaybackOverlayClock m_clock;
};

// A player's picture for the window: the decoded frame for the player's current time, and while
// the transport plays, for the time of the clock's last tick, the one the overlays were laid out
// for: the picture and the cues over it in one drawing are of one instant. The transport, when
// given, outlives the source.
class ZNPlayerFrameSource final : public ZNVideoFrameSource, public ZNOverlayClockObserver {
public:
    ZNPlayerFrameSource(Player* player, ZNOverlayTransport* transport);
    ~ZNPlayerFrameSource() override;
    ZNPlayerFrameSource(const ZNPlayerFrameSource&) = delete;
    ZNPlayerFrameSource& operator=(const ZNPlayerFrameSource&) = delete;
    Player* player() const { return m_player; }
    bool hasVideoTrack() const override;
    QSize naturalSize() const override { return m_lastSize; }
    QImage frameForNow() override;
    void overlayClockDidPerformMainUpdate(ZNPlayerTime playerTime) override;

private:
    Player* m_player = nullptr;
    ZNOverlayTransport* m_transport = nullptr;
    ZNOverlayClock* m_clock = nullptr;
    std::optional<double> m_tickTime; // player seconds of the last tick of this play
    QSize m_lastSize;
};

} // namespace zn
