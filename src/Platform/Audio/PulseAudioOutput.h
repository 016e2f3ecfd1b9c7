#pragma once

#include "Platform/Audio/AudioOutput.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace zn {

// A stream to a sink of the sound server, on the server library's own thread, that knows when
// what it renders is heard from the server's latency at that moment. A Qt sink stamps it with a
// latency averaged over the last ten of its timing reports, a second or more apart: in a
// stream's first seconds that average still held the latencies of its start, and a play begun
// then put the film up to 45 ms ahead of the time it was started at.
class PulseAudioOutput final : public AudioOutput {
public:
    // The sink by the name the server (and Qt's device id) gives it; the server's default for none.
    explicit PulseAudioOutput(QByteArray sinkName = {});
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    [[nodiscard]] bool start(const AudioStreamFormat& format, RenderCallback render, ZNError* error) override;
    void stop() override;
    bool isRunning() const override { return m_running.load(); }
    std::int64_t renderingHostNanoseconds() const override { return m_renderingAt.load(); }

private:
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void writable(pa_stream* stream, size_t bytes, void* self);
    void fill(size_t bytes);
    bool waitUntilReady(ZNError* error);

    QByteArray m_sink;
    AudioStreamFormat m_format;
    RenderCallback m_render;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    std::atomic<bool> m_running{false};
    std::atomic<std::int64_t> m_renderingAt{0};
    std::int64_t m_nextHeardAt = 0; // after the last frame written, on the server's thread
};

} // namespace zn
