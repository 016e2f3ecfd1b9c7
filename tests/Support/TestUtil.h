#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <functional>

namespace zn::test {

// Runs the main event loop until pred holds or the (generous) limit passes; returns pred().
inline bool runUntil(const std::function<bool()>& pred, int limitMs = 5000)
{
    QDeadlineTimer deadline(limitMs);
    while (!pred() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return pred();
}

// Runs what is queued on the main loop now (one or a few turns).
inline void drainEvents(int turns = 3)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace zn::test
