#pragma once

#include <QDateTime>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace zn {

// Where the application reads the time and waits for it, so that tests can move time by hand
// instead of sleeping.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // Monotonic, for intervals and plans. Any thread.
    virtual TimePoint now() const = 0;
    // Wall-clock time, for stamps that are stored or shown. Any thread.
    virtual QDateTime currentDateTimeUtc() const = 0;
    // Blocks the calling worker thread until now() reaches the time.
    virtual void sleepUntil(TimePoint time) = 0;
    // Runs fn on the main thread once the delay has passed, never within the current turn.
    // Main thread only.
    virtual void singleShot(Duration delay, std::function<void()> fn) = 0;
};

// The clock in use: the system's unless a test installed another.
Clock& appClock();

// Seconds as the clock's duration, rounded to the nearest nanosecond; negative counts as none.
Clock::Duration clockDuration(double seconds);

// Time that moves only when told, for tests. It starts at 2024-01-01 00:00 UTC. Timers come due
// in advance(); sleeping threads wake when it passes their time. A zero delay is the next turn of
// the main loop, as with a system timer.
class ManualClock final : public Clock {
public:
    ManualClock() = default;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    TimePoint now() const override;
    QDateTime currentDateTimeUtc() const override;
    void sleepUntil(TimePoint time) override;
    void singleShot(Duration delay, std::function<void()> fn) override;

    // Moves time forward, running on this (main) thread, in order of their time, the timers that
    // come due meanwhile, those they start included.
    void advance(Duration by);
    std::size_t pendingTimers() const;
    // Waits (in real time, up to a generous limit) until some thread sleeps on this clock for a
    // time still ahead, and returns the earliest such time; nullopt when none came.
    std::optional<TimePoint> waitForSleeper(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    mutable std::mutex m_mutex; // guards everything below
    mutable std::condition_variable m_changed;
    TimePoint m_now{};
    std::multimap<TimePoint, std::function<void()>> m_timers; // same time: in the order started
    std::multiset<TimePoint> m_sleepers; // the times sleeping threads wait for
};

// Makes a clock the one in use for its lifetime. Main thread, tests only.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* m_previous = nullptr;
};

} // namespace zn
