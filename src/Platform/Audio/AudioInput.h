#pragma once

#include "Platform/Audio/AudioOutput.h"
#include "Platform/ZNError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zn {

struct AudioInputDevice {
    QByteArray id; // stable while the device is connected
    QString description; // for people
    bool isDefault = false;
    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

// One block of captured sound: frames × channelCount interleaved float samples. firstFrame counts
// the frames delivered since the start; hostTime (HostClock ns) is when the block's first frame
// was heard: the capture's start as the least delayed arrivals tell it, plus the frames before
// (a block is never told before the one it follows).
struct AudioCaptureBlock {
    const float* samples = nullptr;
    qsizetype frames = 0;
    std::int64_t firstFrame = 0;
    std::int64_t hostTime = 0;
    // Whether hostTime has settled: early in a capture the blocks arrive late by more than they
    // will later, and the time told for a frame moves by tens of milliseconds.
    bool clockSettled = true;
    // How often since the start the capture lost sound (the server's buffer overran, a hole, frames
    // the capture's clock found missing): the frames after a loss were heard later than they count.
    std::uint64_t losses = 0;
};

// A running capture from an input device. Blocks and the failure arrive on a thread of the
// input's own (never the main thread for a device); the callbacks must not block for long. A
// device's start returns before the device runs: a capture that does not come is told through
// the failure callback.
class AudioInput {
public:
    using CaptureCallback = std::function<void(const AudioCaptureBlock& block)>;
    // The device went away or stopped delivering; nothing more is captured after it.
    using FailureCallback = std::function<void(const ZNError& error)>;

    virtual ~AudioInput() = default;
    [[nodiscard]] virtual bool start(const AudioStreamFormat& format, CaptureCallback capture, FailureCallback failure,
                                     ZNError* error) = 0;
    // Returns once no callback runs any more.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual QByteArray deviceId() const = 0;

    // The code of an input's own errors (in the audio domain): it could not be opened, or went.
    static constexpr int kErrorCode = 2;
    static bool isInputError(const ZNError& error);

    // The sound server's inputs as it last told them; none while none answers. Never waits.
    static std::vector<AudioInputDevice> availableDevices();
    // A capture from the device with that id; none when no such device is connected.
    static std::unique_ptr<AudioInput> create(const QByteArray& deviceId);
};

// An input without a device, for tests: the signal gives each sample from its frame number and
// channel, and deliver() hands the next frames over on the calling thread, stamped on a clock
// that runs at the sample rate from startHostTime.
class FakeAudioInput final : public AudioInput {
public:
    using Signal = std::function<float(std::int64_t frame, int channel)>;

    explicit FakeAudioInput(Signal signal = {}, QByteArray deviceId = "fake-microphone");

    [[nodiscard]] bool start(const AudioStreamFormat& format, CaptureCallback capture, FailureCallback failure,
                             ZNError* error) override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    QByteArray deviceId() const override { return m_deviceId; }

    void setStartHostTime(std::int64_t hostTime) { m_startHostTime = hostTime; }
    // What the next blocks say of their host times.
    void setClockSettled(bool settled) { m_clockSettled = settled; }
    // What the next blocks say of the capture's losses.
    void setLosses(std::uint64_t losses) { m_losses = losses; }
    std::int64_t startHostTime() const { return m_startHostTime; }
    // The host time of a frame on this input's clock.
    std::int64_t hostTimeOfFrame(std::int64_t frame) const;
    const AudioStreamFormat& format() const { return m_format; }
    std::int64_t framesDelivered() const { return m_nextFrame; }
    void deliver(qsizetype frames);
    void fail(const ZNError& error);

private:
    Signal m_signal;
    QByteArray m_deviceId;
    AudioStreamFormat m_format;
    CaptureCallback m_capture;
    FailureCallback m_failure;
    std::vector<float> m_block;
    std::int64_t m_startHostTime = 0;
    std::int64_t m_nextFrame = 0;
    bool m_running = false;
    bool m_clockSettled = true;
    std::uint64_t m_losses = 0;
};

} // namespace zn
