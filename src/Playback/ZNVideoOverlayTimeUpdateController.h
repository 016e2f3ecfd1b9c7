#pragma once

#include "Platform/Media/MediaTime.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zn {

class Player;

// Called on the main thread while the clock runs. Every operation is optional.
class ZNVideoOverlayTimeUpdateControllerObserver {
public:
    virtual ~ZNVideoOverlayTimeUpdateControllerObserver() = default;
    virtual void videoOverlayTimeUpdateControllerDidPerformMainUpdate() { }
    virtual void videoOverlayTimeUpdateControllerDidPerformMainUpdateWithPlayerTime(MediaTime) { }
    virtual void videoOverlayTimeUpdateControllerDidPerformMinorUpdate() { }
    virtual void videoOverlayTimeUpdateControllerDidPerformMinorUpdateWithPlayerTime(MediaTime) { }
    virtual void stopByVideoOverlayTimeUpdateController() { }
};

// Fires a repeating tick on the main thread.
class ZNClockTickSource {
public:
    virtual ~ZNClockTickSource() = default;
    virtual void start(double intervalSeconds, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};

// Reports each presented frame of a display (the video window's buffer swaps): the frame's time
// over its timescale. The report may come from any thread.
class ZNDisplayLink {
public:
    using Callback = std::function<void(std::int64_t videoTime, std::int32_t videoTimeScale)>;
    virtual ~ZNDisplayLink() = default;
    [[nodiscard]] virtual bool start(Callback callback) = 0;
    [[nodiscard]] virtual bool stop() = 0;
    virtual bool isRunning() const = 0;
    virtual double refreshPeriod() const = 0; // seconds
};

// The one playback clock: while playing it samples the player (or runs on its own) and ticks its
// observers, a main update per display refresh or 1/60 s and a minor one about 12 times a
// second, and asks them to stop at the automatic stop time. Main thread.
class ZNVideoOverlayTimeUpdateController : public QObject {
    Q_OBJECT
public:
    struct Sources {
        // Timer mode's tick; a precise QTimer when none is given.
        std::unique_ptr<ZNClockTickSource> tickSource;
        // Display-link mode's frames; none means no display can pace the clock.
        std::function<std::unique_ptr<ZNDisplayLink>()> displayLinkFactory;
        // Seconds of HostClock; the real one when none is given.
        std::function<double()> hostSeconds;
    };

    explicit ZNVideoOverlayTimeUpdateController(Sources sources = {}, QObject* parent = nullptr);
    ~ZNVideoOverlayTimeUpdateController() override;

    // The application's clock, made on first use.
    static ZNVideoOverlayTimeUpdateController& sharedController();
    // Where display-link mode finds the display's frames (the video window installs it).
    void setDisplayLinkFactory(std::function<std::unique_ptr<ZNDisplayLink>()> factory);

    void startUpdateFromTime(double time);
    double stopUpdate();
    MediaTime currentPlayerTime() const;
    void addObserver(ZNVideoOverlayTimeUpdateControllerObserver* observer);
    void removeObserver(ZNVideoOverlayTimeUpdateControllerObserver* observer);
    bool videoPlaying() const { return m_videoPlaying; }
    void setPlayer(Player* player) { m_player = player; }
    Player* player() const { return m_player; }
    void setAutoStopTime(double time) { m_autoStopTime = time; }
    double autoStopTime() const { return m_autoStopTime; }
    void setTriggeredByMIDI(bool on) { m_triggeredByMIDI = on; }
    bool isTriggeredByMIDI() const { return m_triggeredByMIDI; }
    void setOneLinePlayMode(bool on) { m_oneLinePlayMode = on; }
    bool oneLinePlayMode() const { return m_oneLinePlayMode; }
    bool shouldAutoStopAtSpecifiedTime() const { return !m_triggeredByMIDI || m_oneLinePlayMode; }
    float TimelineRate() const { return m_timelineRate; }
    void setTimelineRate(float rate) { m_timelineRate = rate; }
    double lastValidTime() const { return m_lastValidTime; }
    double mainUpdateRate() const { return m_mainUpdateRate; }
    void setMainUpdateRate(double rate) { m_mainUpdateRate = rate; }
    double minorUpdateRate() const { return m_minorUpdateRate; }
    void setMinorUpdateRate(double rate) { m_minorUpdateRate = rate; }
    double animationUpdateRate() const { return m_mainUpdateRate; }
    // Only the scrolling and moving overlay elements animate, and only while playing.
    bool animationEnabledForOverlayController(bool elementAnimates) const { return m_videoPlaying && elementAnimates; }
    bool usesDisplayLink() const { return m_useDisplayLink; }
    // The mode of the current run: display link, or timer (also when the link could not start).
    bool runningOnDisplayLink() const { return m_runOnDisplayLink; }

private:
    void readMode();
    void timerTick();
    void displayLinkFrame(std::int64_t videoTime, std::int32_t scale);
    void refresh(double time);
    bool startDisplayLink();
    void startTimer();
    void mainUpdate();
    void minorUpdate();
    void requestStop();
    template <class Call> void forEachObserver(Call call);
    double hostNow() const;

    Sources m_sources;
    Player* m_player = nullptr;
    std::vector<ZNVideoOverlayTimeUpdateControllerObserver*> m_observers;
    std::vector<ZNVideoOverlayTimeUpdateControllerObserver*> m_spareObservers;
    bool m_useDisplayLink = false;
    bool m_runOnDisplayLink = false;
    std::unique_ptr<ZNDisplayLink> m_displayLink;
    bool m_timerRunning = false;
    double m_internalTime = 0.0;
    double m_lastValidTime = 0.0;
    std::uint64_t m_updateCount = 0;
    double m_mainUpdateRate = double(1.0f / 60.0f);
    double m_minorUpdateRate = double(1.0f / 12.0f);
    double m_lastMinorUpdate = 0.0;
    double m_lastTickHostTime = 0.0;
    bool m_videoPlaying = false;
    float m_timelineRate = 1.0f;
    bool m_triggeredByMIDI = false;
    bool m_oneLinePlayMode = false;
    double m_autoStopTime = 0.0;
    // Display-link run: the first frame's time and the clock time it stands for.
    bool m_needToStoreStartDisplayLinkVideoTime = false;
    std::int64_t m_startDisplayLinkVideoTime = 0;
    double m_startTimeOffsetInDisplayLink = 0.0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // queued frames and stops check it
};

} // namespace zn
