#pragma once

#include "Platform/ZNError.h"

#include <pulse/pulseaudio.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zn {

// Holds the server library's thread off a stream and its connection while it lives.
class PulseLoopLock {
public:
    explicit PulseLoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~PulseLoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    PulseLoopLock(const PulseLoopLock&) = delete;
    PulseLoopLock& operator=(const PulseLoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

// A connection to the sound server served by a thread of the library's own, and the one stream a
// caller opens on it once it is ready.
struct PulseConnection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* deadline = nullptr;

    // Begins to connect, telling `changed` of each state; false when it cannot even begin.
    bool open(pa_context_notify_cb_t changed, void* self);
    // Ends the stream and the connection; no callback of theirs runs after it. Never waits on the
    // server.
    void close();
    bool isOpen() const { return loop != nullptr; }
    // Makes `stream`, of float samples at that rate and channel count, on the ready connection
    // (from its state callback); false when the library refuses it.
    bool newFloatStream(int sampleRate, int channels, pa_sample_spec* spec);
};

// What a stream of the sound server does alike for capture and playback: its start runs on the
// library's thread and never holds the caller; a start that does not run within the patience, a
// stream that ends by itself, and a server that stops answering (as the sound server's watch
// tells) are each told once through the failure callback.
class PulseStream {
public:
    using Failure = std::function<void(const ZNError& error)>;
    // How a failure is put for this kind of stream: "%1" is the stream's device.
    struct Texts {
        int code;
        const char* couldNotStart;
        const char* wentAway;
    };

    PulseStream(QString device, Texts texts);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Begins to connect; `connected` makes the stream (with newFloatStream and watchStream) once
    // the connection is ready, on the library's thread. False, with why, when it cannot begin or
    // the sound server is known to give no stream now.
    bool begin(void (*connected)(void* owner), void* owner, Failure failure, ZNError* error);
    void end();
    bool isOpen() const { return m_pulse.isOpen(); }
    bool runs() const { return m_running.load(); }
    // Off the main thread: returns once the stream runs (true) or its start failed or was given
    // up (false, with why).
    bool awaitStart(ZNError* error);
    // Any thread: the start under way, or the next one, gives up; it holds for the stream's life.
    void giveUpStart();
    ZNError error(const QString& message) const;
    const QString& device() const { return m_device; }

    // On the library's thread, from `connected`; a stream refused is told as this stream's failure
    // (refuseStream after a refused connect).
    bool newFloatStream(int sampleRate, int channels, pa_sample_spec* spec);
    void refuseStream();
    void watchStream();
    pa_stream* stream() const { return m_pulse.stream; }
    pa_context* context() const { return m_pulse.context; }

private:
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void deadlinePassed(pa_mainloop_api* api, pa_time_event* event, const timeval* tv, void* self);
    void failStart(); // library thread
    void refuse(const ZNError& error); // the start is over, failed
    void fail(const ZNError& error);

    PulseConnection m_pulse;
    QString m_device;
    Texts m_texts;
    void (*m_connected)(void*) = nullptr;
    void* m_owner = nullptr;
    Failure m_failure;
    int m_serverWatch = 0;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_reported{false};
    std::mutex m_startMutex;
    std::condition_variable m_startChanged;
    bool m_startOver = false; // guarded by m_startMutex, as are the two below
    bool m_gaveUp = false;
    ZNError m_startError;
};

} // namespace zn
