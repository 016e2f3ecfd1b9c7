#pragma once

#include "Platform/ZNError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zn {

struct AudioOutputDevice {
    QByteArray id; // stable while the device is connected
    QString description; // for people
    bool isDefault = false;
};

// Samples are 32-bit floats, channels interleaved.
struct AudioStreamFormat {
    int sampleRate = 44100;
    int channelCount = 1;
};

// A running stream to an output device that pulls its samples from a render callback.
class AudioOutput {
public:
    // Fills frames × channelCount samples. Runs on the device's render thread: it must neither
    // block nor allocate.
    using RenderCallback = std::function<void(float* samples, qsizetype frames)>;
    // The stream ended by itself (its device or the sound server went away): it renders no more.
    // Runs once, on a thread of the output's own; must not block.
    using FailureCallback = std::function<void(const ZNError& error)>;

    virtual ~AudioOutput() = default;
    [[nodiscard]] virtual bool start(const AudioStreamFormat& format, RenderCallback render, ZNError* error) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Asked from inside the render callback: the host time (HostClock ns) at which the samples
    // being rendered will be heard, when the output keeps such a schedule; 0 when it does not
    // (the caller then takes the time of the call).
    virtual std::int64_t renderingHostNanoseconds() const { return 0; }
    // The source has nothing but silence to give until told otherwise: an output that paces
    // itself stops pulling and sleeps; a device's stream runs on.
    virtual void setIdle(bool idle) { (void)idle; }
    // Set before start.
    virtual void setFailureCallback(FailureCallback failure) { (void)failure; }
    // Any thread: a start under way gives up at once (with an error) rather than wait on.
    virtual void abandonStart() { }

    static std::vector<AudioOutputDevice> availableDevices();
    // The system output on the device with that id, or on the default output when the id is
    // empty or unknown; a NullAudioOutput when the machine has no output device at all.
    static std::unique_ptr<AudioOutput> create(const QByteArray& deviceId = {});
    // The same for sound that must be heard at given host times (a film a take is recorded
    // against): on a sound server, a stream of its own whose renderingHostNanoseconds holds from
    // the stream's first second on.
    static std::unique_ptr<AudioOutput> createScheduled(const QByteArray& deviceId = {});
    // Qt's own stream to the device (the default output for none or an unknown id); none when Qt
    // knows no output.
    static std::unique_ptr<AudioOutput> createQtOutput(const QByteArray& deviceId = {});
};

// An output without a device: it renders only when pulled, for tests and silent machines.
class NullAudioOutput final : public AudioOutput {
public:
    [[nodiscard]] bool start(const AudioStreamFormat& format, RenderCallback render, ZNError* error) override;
    void stop() override;
    bool isRunning() const override { return m_running; }

    // What the device would play next; nothing while stopped.
    std::vector<float> pull(qsizetype frames);
    const AudioStreamFormat& format() const { return m_format; }

private:
    AudioStreamFormat m_format;
    RenderCallback m_render;
    bool m_running = false;
};

} // namespace zn
