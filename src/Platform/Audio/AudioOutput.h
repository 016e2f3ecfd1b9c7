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
    // How often since its start the stream ran dry, the server playing silence in its place: each
    // time what it renders after is heard later than its reckoning had told. Any thread.
    virtual std::uint64_t underruns() const { return 0; }
    // The source has nothing but silence to give until told otherwise: an output that paces
    // itself stops pulling and sleeps; a device's stream runs on.
    virtual void setIdle(bool idle) { (void)idle; }
    // Set before start. A sound server's stream also tells through it that its start failed:
    // start() returns before the server has run it.
    virtual void setFailureCallback(FailureCallback failure) { (void)failure; }
    // Off the main thread: returns once the stream runs (true) or its start failed or was
    // abandoned (false, with why). An output that runs once start() returns answers at once.
    virtual bool waitUntilStarted(ZNError* error)
    {
        return isRunning() || fail(error, ZNError(1, QStringLiteral("The output is not running")));
    }
    // Any thread: a start under way, or one not yet begun, gives up at once (with an error) rather
    // than wait on; it holds for the output's life.
    virtual void abandonStart() { }

    // The sound server's outputs as it last told them; none while none answers. Never waits.
    static std::vector<AudioOutputDevice> availableDevices();
    // A stream of the sound server to the device with that id, or to the default output when the
    // id is empty or unknown; its renderingHostNanoseconds holds from the stream's first second
    // on. A NullAudioOutput on a machine where no sound server has answered and none takes a
    // connection.
    static std::unique_ptr<AudioOutput> create(const QByteArray& deviceId = {});
    // A stream of the sound server even where none answers now (a film's, which waits for one):
    // its start tells why it does not run.
    static std::unique_ptr<AudioOutput> createScheduled(const QByteArray& deviceId = {});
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
