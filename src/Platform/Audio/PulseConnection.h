#pragma once

#include <pulse/pulseaudio.h>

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

    // Begins to connect, telling `changed` of each state; false when it cannot even begin.
    bool open(pa_context_notify_cb_t changed, void* self);
    // Ends the stream and the connection; no callback of theirs runs after it.
    void close();
    bool isOpen() const { return loop != nullptr; }
    // Makes `stream`, of float samples at that rate and channel count, on the ready connection
    // (from its state callback); false when the server refuses it, and the connection then ends.
    bool newFloatStream(int sampleRate, int channels, pa_sample_spec* spec);
};

} // namespace zn
