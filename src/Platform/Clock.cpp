/*
 * Gives the application its time through one replaceable Clock: the system's, unless a ScopedClock
 * has installed another. ManualClock stands still until advance moves it, which runs due timers on
 * the calling thread and wakes sleepers; m_mutex guards its time, timers and sleepers, and
 * m_changed tells of changes to the time and of new sleepers.
 */
#include "Platform/Clock.h"

#include "Platform/MainQueue.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <thread>

namespace zn {

namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    QDateTime currentDateTimeUtc() const override { return QDateTime::currentDateTimeUtc(); }
    void sleepUntil(TimePoint time) override { std::this_thread::sleep_until(time); }
    void singleShot(Duration delay, std::function<void()> fn) override
    {
        Q_ASSERT(MainQueue::isMainThread());
        const auto ms = std::chrono::round<std::chrono::milliseconds>(delay).count();
        // QTimer takes an int here: a negative delay becomes 0, and one beyond INT_MAX
        // milliseconds is cut to that.
        QTimer::singleShot(static_cast<int>(std::clamp<qint64>(ms, 0, INT_MAX)), QCoreApplication::instance(),
                           std::move(fn));
    }
};

SystemClock& systemClock()
{
    static SystemClock clock;
    return clock;
}

std::atomic<Clock*> g_clock = nullptr;

} // namespace

Clock& appClock()
{
    Clock* installed = g_clock.load();
    return installed ? *installed : systemClock();
}

Clock::Duration clockDuration(double seconds)
{
    // Written as a negation so that NaN gives zero too. Otherwise 0.25 becomes 250,000,000 ns.
    if (!(seconds > 0))
        return Clock::Duration::zero();
    const double ns = std::round(seconds * 1e9);
    if (ns >= double(Clock::Duration::max().count()))
        return Clock::Duration::max();
    return Clock::Duration(static_cast<Clock::Duration::rep>(ns));
}

Clock::TimePoint ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

QDateTime ManualClock::currentDateTimeUtc() const
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch());
    return QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(elapsed.count());
}

void ManualClock::sleepUntil(TimePoint time)
{
    std::unique_lock lock(m_mutex);
    const auto sleeper = m_sleepers.insert(time);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_now >= time; });
    // Erased by iterator, so that another sleeper waiting for the same time keeps its entry.
    m_sleepers.erase(sleeper);
}

void ManualClock::singleShot(Duration delay, std::function<void()> fn)
{
    if (delay <= Duration::zero()) {
        mainQueue().post(std::move(fn));
        return;
    }
    std::lock_guard lock(m_mutex);
    // Compared by subtraction, because m_now + delay could overflow before it was checked.
    const bool beyondTime = delay >= TimePoint::max() - m_now;
    m_timers.emplace(beyondTime ? TimePoint::max() : m_now + delay, std::move(fn));
}

void ManualClock::advance(Duration by)
{
    std::unique_lock lock(m_mutex);
    const TimePoint target = m_now + by;
    // Each timer sees its own due time as now and runs unlocked, so it may use the clock itself.
    // One it adds within the target still runs in this call: advancing by 10 from 0, a timer at 4
    // that asks for 3 more gets its next at 7.
    while (!m_timers.empty() && m_timers.begin()->first <= target) {
        auto due = m_timers.extract(m_timers.begin());
        m_now = std::max(m_now, due.key());
        m_changed.notify_all();
        lock.unlock();
        due.mapped()();
        lock.lock();
    }
    m_now = target;
    m_changed.notify_all();
}

std::size_t ManualClock::pendingTimers() const
{
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

std::optional<Clock::TimePoint> ManualClock::waitForSleeper(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // Strictly later than now: a sleeper already due but not yet awake is still in the set and
    // must not be taken for a waiting one.
    const auto ahead = [&] { return m_sleepers.upper_bound(m_now); };
    if (!m_changed.wait_for(lock, limit, [&] { return ahead() != m_sleepers.end(); }))
        return std::nullopt;
    return *ahead();
}

// The clock is not owned and must outlive this scope. Nested scopes must end in reverse order, as
// each puts back what it found.
ScopedClock::ScopedClock(Clock& clock) : m_previous(g_clock.exchange(&clock))
{
}

ScopedClock::~ScopedClock()
{
    g_clock.store(m_previous);
}

} // namespace zn
