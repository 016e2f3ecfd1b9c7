#pragma once

#include <functional>
#include <memory>

namespace zn {

// A scheduled call; destroying the handle cancels it, also from inside its own callback.
class ToneTimer {
public:
    virtual ~ToneTimer() = default;
};

// Where the tone generator's fades and pattern steps get their timers: the main run loop in the
// application, a hand-driven clock in tests.
class ToneTimerSource {
public:
    virtual ~ToneTimerSource() = default;
    // Calls tick every interval seconds until the handle goes.
    virtual std::unique_ptr<ToneTimer> repeating(double intervalSeconds, std::function<void()> tick) = 0;
    // Calls fire once after delay seconds unless the handle goes first.
    virtual std::unique_ptr<ToneTimer> singleShot(double delaySeconds, std::function<void()> fire) = 0;
};

// Timers of the main run loop (precise Qt timers). Main thread only.
class MainLoopToneTimers final : public ToneTimerSource {
public:
    std::unique_ptr<ToneTimer> repeating(double intervalSeconds, std::function<void()> tick) override;
    std::unique_ptr<ToneTimer> singleShot(double delaySeconds, std::function<void()> fire) override;
};

} // namespace zn
