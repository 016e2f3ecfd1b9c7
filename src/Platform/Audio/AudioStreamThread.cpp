/*
 * Runs a time-critical thread with an event loop and hands it work through a QObject living there.
 */
#include "Platform/Audio/AudioStreamThread.h"

namespace zn {

AudioStreamThread::AudioStreamThread(const QString& name)
{
    m_thread.setObjectName(name);
    m_thread.start(QThread::TimeCriticalPriority);
    m_context.moveToThread(&m_thread);
}

AudioStreamThread::~AudioStreamThread()
{
    QThread* const home = QThread::currentThread();
    // Only the thread an object lives on can move it away, so this comes before the event loop
    // quits.
    runAndWait([this, home] { m_context.moveToThread(home); });
    m_thread.quit();
    m_thread.wait();
}

void AudioStreamThread::runAndWait(const std::function<void()>& work)
{
    // Called on the thread itself, this would deadlock.
    QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
}

} // namespace zn
