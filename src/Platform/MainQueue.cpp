#include "Platform/MainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cmath>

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

void MainQueue::post(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "MainQueue::post", "needs a QCoreApplication");
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

CancelHandle MainQueue::after(double seconds, std::function<void()> fn)
{
    auto flag = std::make_shared<std::atomic_bool>(false);
    CancelHandle handle(flag);
    const int ms = seconds <= 0 ? 0 : static_cast<int>(std::lround(seconds * 1000.0));
    auto start = [ms, flag, fn = std::move(fn)]() mutable {
        QTimer::singleShot(ms, QCoreApplication::instance(), [flag, fn = std::move(fn)] {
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

DelayedCall::DelayedCall() : m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
        auto fn = std::move(m_fn);
        m_fn = nullptr;
        if (fn)
            fn();
    });
}

DelayedCall::~DelayedCall() = default;

void DelayedCall::schedule(double seconds, std::function<void()> fn)
{
    Q_ASSERT(MainQueue::isMainThread());
    m_fn = std::move(fn);
    m_timer->start(seconds <= 0 ? 0 : static_cast<int>(std::lround(seconds * 1000.0)));
}

void DelayedCall::cancel()
{
    m_timer->stop();
    m_fn = nullptr;
}

bool DelayedCall::isPending() const
{
    return m_timer->isActive();
}

} // namespace zn
