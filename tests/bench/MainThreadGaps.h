#pragma once

#include "InTurns.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace zn::bench {

// The longest stretch the main thread could not turn (a 1 ms timer's worst gap), and the processor
// time it spent in its gaps: a gap with little of it in was the scheduler's on a loaded machine, a
// gap full of it was work on the main thread.
class MainThreadGaps {
public:
    MainThreadGaps()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
    }

    void start()
    {
        m_wall.start();
        m_processor = threadSeconds();
        m_timer.start();
    }
    void stop()
    {
        turn();
        m_timer.stop();
    }

    double worstMs() const { return m_worstMs; }
    double processorInWorstMs() const { return m_processorInWorstMs; }
    // The most processor time the main thread spent between two turns.
    double mostProcessorMs() const { return m_mostProcessorMs; }

private:
    void turn()
    {
        const double wall = double(m_wall.nsecsElapsed()) / 1e6;
        m_wall.restart();
        const double now = threadSeconds();
        const double used = (now - m_processor) * 1e3;
        m_processor = now;
        if (wall > m_worstMs) {
            m_worstMs = wall;
            m_processorInWorstMs = used;
        }
        m_mostProcessorMs = std::max(m_mostProcessorMs, used);
    }

    QTimer m_timer;
    QElapsedTimer m_wall;
    double m_processor = 0;
    double m_worstMs = 0;
    double m_processorInWorstMs = 0;
    double m_mostProcessorMs = 0;
};

} // namespace zn::bench
