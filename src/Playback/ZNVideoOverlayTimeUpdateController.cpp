/*
 * Keeps one playback time and sends it to observers as frequent main updates and sparser minor
 * ones. startUpdateFromTime picks the pace for a run: display-link frames, which arrive through
 * displayLinkFrame and refresh, or, if no link can start, the tick source, which calls timerTick.
 * Both paths take the time from the player when it has a current item and otherwise work it out
 * themselves. At the automatic stop time the clock only asks its observers to stop; stopUpdate is
 * what ends the run. Work posted to the main queue carries a copy of m_alive, so that it does
 * nothing once the controller is gone.
 */
#include "Playback/ZNVideoOverlayTimeUpdateController.h"

#include "Platform/AppPaths.h"
#include "Platform/MainQueue.h"
#include "Platform/Media/Player.h"
#include "Platform/UserDefaults.h"
#include "Playback/PlaybackLog.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

const QString kUseDisplayLinkKey = QStringLiteral("zn_use_display_link_as_timer");

class PreciseTimerTickSource final : public ZNClockTickSource {
public:
    PreciseTimerTickSource() { m_timer.setTimerType(Qt::PreciseTimer); }
    void start(double interval, std::function<void()> tick) override
    {
        // A second start replaces the callback. The old connection must go first, or each timeout
        // would run the tick twice.
        m_tick = std::move(tick);
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { m_tick(); });
        // QTimer takes whole milliseconds: 1/60 s is 16.67 ms and becomes 17. The floor of 1
        // matters because a zero interval would fire on every pass of the event loop.
        m_timer.start(std::max(1, int(std::lround(interval * 1000.0))));
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
    std::function<void()> m_tick;
};

} // namespace

ZNVideoOverlayTimeUpdateController::ZNVideoOverlayTimeUpdateController(Sources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources))
{
    // Filled in here so that later code can call both without a null test. The display-link
    // factory may stay empty; startDisplayLink checks for that.
    if (!m_sources.tickSource)
        m_sources.tickSource = std::make_unique<PreciseTimerTickSource>();
    if (!m_sources.hostSeconds)
        m_sources.hostSeconds = [] { return HostClock::nowSeconds(); };
    m_useDisplayLink = UserDefaults::standard().boolForKey(kUseDisplayLinkKey);
    connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kUseDisplayLinkKey)
            readMode();
    });
}

ZNVideoOverlayTimeUpdateController::~ZNVideoOverlayTimeUpdateController()
{
    *m_alive = false;
    // Stopped by hand because the tick's lambda holds a bare this and, unlike the queued work,
    // does not check m_alive.
    m_sources.tickSource->stop();
    if (m_displayLink)
        (void)m_displayLink->stop();
}

ZNVideoOverlayTimeUpdateController& ZNVideoOverlayTimeUpdateController::sharedController()
{
    // Owned by the application object, so it is deleted with it. The first call must come after
    // that object is made, or the clock has no parent.
    static ZNVideoOverlayTimeUpdateController* shared = new ZNVideoOverlayTimeUpdateController({}, qApp);
    return *shared;
}

void ZNVideoOverlayTimeUpdateController::setDisplayLinkFactory(std::function<std::unique_ptr<ZNDisplayLink>()> factory)
{
    m_sources.displayLinkFactory = std::move(factory);
}

double ZNVideoOverlayTimeUpdateController::hostNow() const
{
    return m_sources.hostSeconds();
}

void ZNVideoOverlayTimeUpdateController::readMode()
{
    const bool useDisplayLink = UserDefaults::standard().boolForKey(kUseDisplayLinkKey);
    // Writing the same value again must not interrupt playback.
    if (useDisplayLink == m_useDisplayLink)
        return;
    qCInfo(lcPlayback) << "Timer Method changed!";
    // The stop runs in the old mode and ends its link or timer; the next start takes the new one.
    mainQueue().post([this, alive = m_alive, useDisplayLink] {
        if (!*alive)
            return;
        requestStop();
        m_useDisplayLink = useDisplayLink;
    });
}

// Starts a run at the given time, in seconds, or moves the clock there if it is already running.
void ZNVideoOverlayTimeUpdateController::startUpdateFromTime(double time)
{
    m_internalTime = time;
    if (m_useDisplayLink) {
        m_startTimeOffsetInDisplayLink = time;
        // Frame times count from an origin of the link's own, so the next frame to arrive is taken
        // as the moment that stands for the start time.
        m_needToStoreStartDisplayLinkVideoTime = true;
        if (startDisplayLink()) {
            m_runOnDisplayLink = true;
            // Despite its name the rate is an interval in seconds. The display's period replaces
            // the earlier value and remains after the run.
            m_mainUpdateRate = m_displayLink->refreshPeriod();
            m_videoPlaying = true;
            return;
        }
        // A clock that said it played without ticking would never stop on its own.
        qCWarning(lcPlayback) << "No display link for this playback; the clock runs on its timer instead";
    }
    m_runOnDisplayLink = false;
    m_lastValidTime = time;
    m_lastTickHostTime = hostNow();
    // With the timer already going, only the time and the host reference move; the ticks and the
    // rhythm of minor updates carry on undisturbed.
    if (m_timerRunning)
        return;
    // Zero makes the last minor update look long past, so the first tick normally brings one at
    // once.
    m_lastMinorUpdate = 0.0;
    startTimer();
    m_videoPlaying = true;
}

void ZNVideoOverlayTimeUpdateController::startTimer()
{
    m_timerRunning = true;
    m_sources.tickSource->start(m_mainUpdateRate, [this] { timerTick(); });
}

bool ZNVideoOverlayTimeUpdateController::startDisplayLink()
{
    // Reset even when the link is already running, so that the next frame brings a minor update as
    // well as a main one.
    m_updateCount = 0;
    if (m_displayLink && m_displayLink->isRunning()) {
        qCInfo(lcPlayback) << "Display Link has already started!";
        return true;
    }
    if (!m_displayLink) {
        if (m_sources.displayLinkFactory)
            m_displayLink = m_sources.displayLinkFactory();
        if (!m_displayLink) {
            qCWarning(lcPlayback) << "Failed to create display link!";
            return false;
        }
    }
    const bool started = m_displayLink->start([this, alive = m_alive](std::int64_t videoTime, std::int32_t scale) {
        // Off the main thread: only the hand-over; every frame is delivered.
        mainQueue().post([this, alive, videoTime, scale] {
            // Read on the main thread, where the destructor also clears it, so the controller
            // cannot vanish between the test and the call.
            if (*alive)
                displayLinkFrame(videoTime, scale);
        });
    });
    if (!started) {
        qCWarning(lcPlayback) << "Failed to start display link";
        (void)m_displayLink->stop();
        // A link that failed is dropped, so the next start asks the factory for a fresh one.
        m_displayLink.reset();
        return false;
    }
    return true;
}

void ZNVideoOverlayTimeUpdateController::displayLinkFrame(std::int64_t videoTime, std::int32_t scale)
{
    if (m_needToStoreStartDisplayLinkVideoTime) {
        m_startDisplayLinkVideoTime = videoTime;
        m_needToStoreStartDisplayLinkVideoTime = false;
    }
    // Guards the division below; such a frame brings no update.
    if (scale <= 0)
        return;
    // For a start at 10.0 s and a first frame of 5000 at scale 1000, a frame of 5500 gives 500 /
    // 1000 + 10.0 = 10.5 s.
    const double t = double(videoTime - m_startDisplayLinkVideoTime) / double(scale) + m_startTimeOffsetInDisplayLink;
    refresh(t);
}

// One display-link update. The time passed in counts only when there is no player item; otherwise
// the player's own time wins.
void ZNVideoOverlayTimeUpdateController::refresh(double time)
{
    if (m_player && m_player->currentItem()) {
        m_internalTime = m_player->currentTime();
        if (!std::isnan(m_internalTime))
            m_lastValidTime = m_internalTime;
    } else {
        m_internalTime = m_lastValidTime = time;
    }
    mainUpdate();
    // Counts 0, 5, 10 and so on bring a minor update, which makes 12 a second on a 60 Hz display.
    if (m_updateCount % 5 == 0)
        minorUpdate();
    // A NaN time compares false and so never triggers the stop.
    if (shouldAutoStopAtSpecifiedTime() && m_internalTime >= m_autoStopTime) {
        qCInfo(lcPlayback, "Notify stop %f >= %f", m_internalTime, m_autoStopTime);
        mainQueue().post([this, alive = m_alive] {
            if (*alive)
                requestStop();
        });
        // Halts the source of frames while the request waits in the queue. stopUpdate then finds a
        // link that no longer runs and just releases it.
        if (m_displayLink)
            (void)m_displayLink->stop();
    }
    ++m_updateCount;
}

void ZNVideoOverlayTimeUpdateController::timerTick()
{
    const double now = hostNow();
    if (m_player && m_player->currentItem()) {
        m_internalTime = m_player->currentTime();
        if (!std::isnan(m_internalTime))
            m_lastValidTime = m_internalTime;
    } else {
        // Measured, not nominal: late ticks would otherwise leave the clock behind real time.
        const double base = std::isnan(m_internalTime) ? m_lastValidTime : m_internalTime;
        // From 2.0 s, a tick 0.05 s after the last one at rate 2 gives 2.1 s.
        m_internalTime = base + (now - m_lastTickHostTime) * double(m_timelineRate);
        m_lastValidTime = m_internalTime;
    }
    // Kept up to date under a player too. If the player goes away, the next step then covers one
    // tick and not the whole time it was there.
    m_lastTickHostTime = now;
    mainUpdate();
    // Goes by elapsed time, not by tick count, as both intervals can be set. With exact 17 ms
    // ticks the fifth, at 85 ms, is the first past 1/12 s.
    if (now - m_lastMinorUpdate >= m_minorUpdateRate) {
        minorUpdate();
        m_lastMinorUpdate = now;
    }
    if (shouldAutoStopAtSpecifiedTime() && m_internalTime >= m_autoStopTime) {
        mainQueue().post([this, alive = m_alive] {
            // Further ticks may queue more requests before the first is served; those that run
            // after stopUpdate are dropped here.
            if (*alive && m_videoPlaying)
                requestStop();
        });
    }
}

template <class Call> void ZNVideoOverlayTimeUpdateController::forEachObserver(Call call)
{
    // Over a copy, as observers may join or leave while called. The copy's storage is kept for
    // the next tick, so that a tick allocates nothing (a nested call makes a copy of its own).
    std::vector<ZNVideoOverlayTimeUpdateControllerObserver*> observers = std::move(m_spareObservers);
    observers.assign(m_observers.begin(), m_observers.end());
    // An observer removed during this pass is still called from the copy, so it must stay alive
    // until the pass ends.
    for (ZNVideoOverlayTimeUpdateControllerObserver* observer : observers)
        call(*observer);
    m_spareObservers = std::move(observers);
}

void ZNVideoOverlayTimeUpdateController::mainUpdate()
{
    forEachObserver([this](ZNVideoOverlayTimeUpdateControllerObserver& observer) {
        observer.videoOverlayTimeUpdateControllerDidPerformMainUpdate();
        // The time is read anew for each observer, so a restart made by one is seen by those after
        // it.
        observer.videoOverlayTimeUpdateControllerDidPerformMainUpdateWithPlayerTime(currentPlayerTime());
    });
}

void ZNVideoOverlayTimeUpdateController::minorUpdate()
{
    forEachObserver([this](ZNVideoOverlayTimeUpdateControllerObserver& observer) {
        observer.videoOverlayTimeUpdateControllerDidPerformMinorUpdate();
        observer.videoOverlayTimeUpdateControllerDidPerformMinorUpdateWithPlayerTime(currentPlayerTime());
    });
}

// Changes nothing in the clock itself; an observer is expected to answer by calling stopUpdate.
void ZNVideoOverlayTimeUpdateController::requestStop()
{
    forEachObserver([](ZNVideoOverlayTimeUpdateControllerObserver& observer) {
        observer.stopByVideoOverlayTimeUpdateController();
    });
}

// Ends the run in either mode and returns the time reached, in seconds. Calling it while idle only
// returns the time.
double ZNVideoOverlayTimeUpdateController::stopUpdate()
{
    // A link that refuses to stop is kept, so that startDisplayLink can find it still running
    // instead of making a second one.
    if (m_displayLink && m_displayLink->isRunning()) {
        if (m_displayLink->stop())
            m_displayLink.reset();
        else
            qCWarning(lcPlayback) << "Failed to stop display link";
    } else if (m_displayLink) {
        m_displayLink.reset();
    }
    if (m_timerRunning) {
        m_lastMinorUpdate = 0.0;
        m_sources.tickSource->stop();
        m_timerRunning = false;
    }
    m_videoPlaying = false;
    return currentPlayerTime().seconds();
}

// Falls back to the last time that was a number, since a player may report NaN.
MediaTime ZNVideoOverlayTimeUpdateController::currentPlayerTime() const
{
    double time = m_internalTime;
    if (std::isnan(time)) {
        qCInfo(lcPlayback) << "NaN Player time. Try last valid time instead...";
        time = m_lastValidTime;
    }
    return MediaTime::fromSeconds(time, 1000);
}

void ZNVideoOverlayTimeUpdateController::addObserver(ZNVideoOverlayTimeUpdateControllerObserver* observer)
{
    // Null and repeated observers are ignored, so each one is called once per update. The list
    // does not own them.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void ZNVideoOverlayTimeUpdateController::removeObserver(ZNVideoOverlayTimeUpdateControllerObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

} // namespace zn
