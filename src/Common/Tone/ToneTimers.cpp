#include "Common/Tone/ToneTimers.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace zn {

namespace {

class MainLoopTimer final : public ToneTimer {
public:
    MainLoopTimer(double seconds, bool repeat, std::function<void()> fn) : m_timer(new QTimer)
    {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!repeat);
        m_timer->setInterval(static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0)));
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(fn));
        m_timer->start();
    }
    // The callback may be what drops this handle, while the timer is still sending its signal:
    // so the timer is silenced now and deleted once the signal has returned.
    ~MainLoopTimer() override
    {
        if (m_timer) {
            m_timer->stop();
            QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
            m_timer->deleteLater();
        }
    }

private:
    QPointer<QTimer> m_timer;
};

} // namespace

std::unique_ptr<ToneTimer> MainLoopToneTimers::repeating(double intervalSeconds, std::function<void()> tick)
{
    return std::make_unique<MainLoopTimer>(intervalSeconds, true, std::move(tick));
}

std::unique_ptr<ToneTimer> MainLoopToneTimers::singleShot(double delaySeconds, std::function<void()> fire)
{
    return std::make_unique<MainLoopTimer>(delaySeconds, false, std::move(fire));
}

} // namespace zn
