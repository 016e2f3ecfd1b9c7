#pragma once

#include "Platform/Audio/AudioInput.h"
#include "Platform/Audio/CaptureClock.h"
#include "Platform/Audio/PulseConnection.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace zn {

// A capture from a source of the sound server, on the server library's own thread. Qt's capture
// on the server outlives no restart of it: its connection stays broken and nothing is captured
// again until a relaunch, where a stream of our own is simply opened anew.
class PulseAudioInput final : public AudioInput {
public:
    explicit PulseAudioInput(QByteArray sourceName, QString description = {});
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput&) = delete;
    PulseAudioInput& operator=(const PulseAudioInput&) = delete;

    [[nodiscard]] bool start(const AudioStreamFormat& format, CaptureCallback capture, FailureCallback failure,
                             ZNError* error) override;
    void stop() override;
    bool isRunning() const override { return m_pulse.isOpen(); }
    QByteArray deviceId() const override { return m_source; }

private:
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void readable(pa_stream* stream, size_t bytes, void* self);
    void take(const float* samples, qsizetype frames);
    void report(const ZNError& error);
    bool waitUntilReady(ZNError* error);

    QByteArray m_source;
    QString m_description;
    AudioStreamFormat m_format;
    CaptureCallback m_capture;
    FailureCallback m_failure;
    PulseConnection m_pulse;
    // On the server's thread:
    std::unique_ptr<CaptureClock> m_clock;
    bool m_ready = false;
    bool m_reported = false;
};

} // namespace zn
