#pragma once

#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/CaptureClock.h"
#include "Platform/Audio/PulseConnection.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <vector>

namespace zn {

// A capture from a source of the sound server, on the server library's own thread. Its start
// returns at once: a capture the server does not run in time is told as a failure.
class PulseAudioInput final : public AudioInput {
public:
    explicit PulseAudioInput(QByteArray sourceName, QString description = {});
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput&) = delete;
    PulseAudioInput& operator=(const PulseAudioInput&) = delete;

    [[nodiscard]] bool start(const AudioStreamFormat& format, CaptureCallback capture, FailureCallback failure,
                             ZNError* error) override;
    void stop() override;
    bool isRunning() const override { return m_stream.isOpen(); }
    QByteArray deviceId() const override { return m_source; }

private:
    static void connected(void* self);
    static void readable(pa_stream* stream, size_t bytes, void* self);
    static void overran(pa_stream* stream, void* self);
    void take(const float* samples, qsizetype frames);

    QByteArray m_source;
    AudioStreamFormat m_format;
    CaptureCallback m_capture;
    std::atomic<bool> m_failed{false}; // nothing is handed on after a failure
    // On the server's thread:
    std::unique_ptr<CaptureClock> m_clock;
    std::uint64_t m_losses = 0; // overruns and holes told by the server
    PulseStream m_stream; // after what its callbacks use: goes first
};

} // namespace zn
