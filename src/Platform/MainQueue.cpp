#include "Platform/MainQueue.h"

#include "Platform/Clock.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zn {

void CancelHandle::cancel() const
{
    if (m_flag)
        m_flag->store(true);
}

bool CancelHandle::isCancelled() const
{
    return m_flag && m_flag->load();
}

namespace {

std::atomic_bool g_applicationSeen{false};
// The application while it takes posts: from its construction until its end begins. A post holds
// the mutex while it hands its work over, so the application cannot go from under it.
std::mutex g_applicationMutex;
QCoreApplication* g_application = nullptr;

void applicationEnds()
{
    std::lock_guard lock(g_applicationMutex);
    g_application = nullptr;
}

void applicationBegins()
{
    {
        std::lock_guard lock(g_applicationMutex);
        g_application = QCoreApplication::instance();
    }
    g_applicationSeen = true;
    qAddPostRoutine(&applicationEnds); // run first thing in the application's destructor
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(applicationBegins)

void MainQueue::post(std::function<void()> fn)
{
    std::lock_guard lock(g_applicationMutex);
    if (!g_application) {
        // A worker finishing while the application ends has nobody left to tell; before the
        // application exists, a post is a mistake of the caller.
        Q_ASSERT_X(g_applicationSeen.load(), "MainQueue::post", "needs a QCoreApplication");
        return;
    }
    QMetaObject::invokeMethod(g_application, std::move(fn), Qt::QueuedConnection);
}

CancelHandle MainQueue::after(double seconds, std::function<void()> fn)
{
    auto flag = std::make_shared<std::atomic_bool>(false);
    CancelHandle handle(flag);
    auto start = [delay = clockDuration(seconds), flag, fn = std::move(fn)]() mutable {
        appClock().singleShot(delay, [flag, fn = std::move(fn)] {
            if (!flag->load())
                fn();
        });
    };
    // Timers belong to the thread that starts them: start this one on the main thread.
    if (isMainThread())
        start();
    else
        post(std::move(start));
    return handle;
}

bool MainQueue::isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

MainQueue& mainQueue()
{
    static MainQueue queue;
    return queue;
}

struct DelayedCall::Pending {
    std::uint64_t generation = 0; // a timer of an earlier schedule finds a later number and does nothing
    bool pending = false;
    std::function<void()> fn;
};

DelayedCall::DelayedCall() : m_pending(std::make_shared<Pending>())
{
}

DelayedCall::~DelayedCall() = default;

void DelayedCall::schedule(double seconds, std::function<void()> fn)
{
    Q_ASSERT(MainQueue::isMainThread());
    m_pending->fn = std::move(fn);
    m_pending->pending = true;
    const std::uint64_t generation = ++m_pending->generation;
    appClock().singleShot(clockDuration(seconds), [weak = std::weak_ptr<Pending>(m_pending), generation] {
        const std::shared_ptr<Pending> state = weak.lock();
        if (!state || state->generation != generation)
            return;
        state->pending = false;
        auto call = std::move(state->fn);
        state->fn = nullptr;
        if (call)
            call();
    });
}

void DelayedCall::cancel()
{
    ++m_pending->generation;
    m_pending->pending = false;
    m_pending->fn = nullptr;
}

bool DelayedCall::isPending() const
{
    return m_pending->pending;
}

} // namespace zn
