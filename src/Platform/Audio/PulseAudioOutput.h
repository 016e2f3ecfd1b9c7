#pragma once

#include "Platform/Audio/AudioOutput.h"
#include "Platform/Audio/PulseConnection.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>

namespace zn {

// A stream to a sink of the sound server, on the server library's own thread, that knows when
// what it renders is heard from the server's latency at that moment (not from an average of past
// reports, which in a stream's first seconds still holds the latencies of its start).
class PulseAudioOutput final : public AudioOutput {
public:
    // The sink by the name the server (and Qt's device id) gives it; the server's default for none.
    explicit PulseAudioOutput(QByteArray sinkName = {});
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    // Returns at once; the stream runs moments later, or its failure is told.
    [[nodiscard]] bool start(const AudioStreamFormat& format, RenderCallback render, ZNError* error) override;
    void stop() override;
    bool isRunning() const override { return m_stream.runs(); }
    std::int64_t renderingHostNanoseconds() const override { return m_renderingAt.load(); }
    std::uint64_t underruns() const override { return m_underruns.load(); }
    void setFailureCallback(FailureCallback failure) override { m_failure = std::move(failure); }
    bool waitUntilStarted(ZNError* error) override { return m_stream.awaitStart(error); }
    void abandonStart() override { m_stream.giveUpStart(); }

private:
    static void connected(void* self);
    static void writable(pa_stream* stream, size_t bytes, void* self);
    static void ranDry(pa_stream* stream, void* self);
    void fill(size_t bytes);

    QByteArray m_sink;
    AudioStreamFormat m_format;
    RenderCallback m_render;
    FailureCallback m_failure;
    std::atomic<std::int64_t> m_renderingAt{0};
    std::atomic<std::uint64_t> m_underruns{0};
    std::int64_t m_nextHeardAt = 0; // after the last frame written, on the server's thread
    PulseStream m_stream; // after what its callbacks use: goes first
};

} // namespace zn
