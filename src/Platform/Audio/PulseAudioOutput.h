#pragma once

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/PulseConnection.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>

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
    void setFailureCallback(FailureCallback failure) override { m_failure = std::move(failure); }
    void abandonStart() override { m_abandoned = true; }

private:
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void writable(pa_stream* stream, size_t bytes, void* self);
    void fill(size_t bytes);
    bool waitUntilReady(ZNError* error);
    void report(); // the stream ended by itself: once, on the server's thread

    QByteArray m_sink;
    AudioStreamFormat m_format;
    RenderCallback m_render;
    PulseConnection m_pulse;
    FailureCallback m_failure;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_abandoned{false};
    bool m_reported = false; // on the server's thread
    std::atomic<std::int64_t> m_renderingAt{0};
    std::int64_t m_nextHeardAt = 0; // after the last frame written, on the server's thread
};

} // namespace zn
