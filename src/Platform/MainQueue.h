#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

namespace zn {

// Cancels a delayed call made by MainQueue::after; copies share the same call.
class CancelHandle {
public:
    CancelHandle() = default;
    void cancel() const;
    bool isCancelled() const;

private:
    friend class MainQueue;
    explicit CancelHandle(std::shared_ptr<std::atomic_bool> flag) : m_flag(std::move(flag)) { }
    std::shared_ptr<std::atomic_bool> m_flag;
};

// The main thread's run loop: work handed to it from any thread runs there, in order.
class MainQueue {
public:
    // Runs fn on the main thread, later, after what is already queued. Safe from any thread.
    void post(std::function<void()> fn);
    // Runs fn on the next turn of the main run loop (the same queue as post; the name says why).
    void nextTurn(std::function<void()> fn) { post(std::move(fn)); }
    // Runs fn on the main thread after the given number of seconds of appClock() unless cancelled first.
    CancelHandle after(double seconds, std::function<void()> fn);

    static bool isMainThread();
};

MainQueue& mainQueue();

// "Perform later, cancelling the previous request": each schedule replaces the pending call.
// Destroying the object cancels what is pending. Main thread only.
class DelayedCall {
public:
    DelayedCall();
    ~DelayedCall();
    DelayedCall(const DelayedCall&) = delete;
    DelayedCall& operator=(const DelayedCall&) = delete;

    void schedule(double seconds, std::function<void()> fn);
    void cancel();
    bool isPending() const;

private:
    struct Pending;
    std::shared_ptr<Pending> m_pending; // the clock's timer holds it weakly
};

} // namespace zn
