#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

namespace zn {

// A thread of its own for a device's stream: the sound server's stream objects are made, used and
// destroyed on it, and its event loop serves them, so the device gets its sound however long the
// thread that started the stream is held up.
class AudioStreamThread {
public:
    explicit AudioStreamThread(const QString& name);
    // Quits and waits: whatever lives on the thread must be gone by then.
    ~AudioStreamThread();
    AudioStreamThread(const AudioStreamThread&) = delete;
    AudioStreamThread& operator=(const AudioStreamThread&) = delete;

    // Runs work on the thread and returns once it has run.
    void runAndWait(const std::function<void()>& work);
    // An object on the thread: a context for connections and calls that should run there.
    QObject* context() { return &m_context; }

private:
    QThread m_thread;
    QObject m_context;
};

} // namespace zn
