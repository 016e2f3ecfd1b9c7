/*
 * Lists and opens the sound server's inputs, and drives an input that makes its samples from a
 * function. Listing and opening each ask for the server's defaults anew, so a listed id may no
 * longer be found when it is opened. The fake input takes its callbacks in start, counts frames
 * onward with each deliver, and drops the callbacks in stop, which fail also goes through.
 */
#include "Platform/Audio/AudioInput.h"

#include "Platform/Audio/PulseAudioInput.h"
#include "Platform/Audio/SoundServerDefaults.h"

#include <algorithm>

namespace zn {

namespace {

ZNError inputError(const QString& message)
{
    // The domain and code here must stay the pair that isInputError compares.
    return ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), AudioInput::kErrorCode, message);
}

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

} // namespace

bool AudioInput::isInputError(const ZNError& error)
{
    return error.domain == QLatin1String("com.oltodigital.zarnel.audio") && error.code == kErrorCode;
}

std::vector<AudioInputDevice> AudioInput::availableDevices()
{
    std::vector<AudioInputDevice> result;
    if (const std::optional<SoundServerDefaults> server = SoundServerDefaults::ask())
        for (const SoundServerDevice& source : server->sources)
            result.push_back({source.name, source.description, source.name == server->source});
    return result;
}

std::unique_ptr<AudioInput> AudioInput::create(const QByteArray& deviceId)
{
    if (const std::optional<SoundServerDefaults> server = SoundServerDefaults::ask())
        for (const SoundServerDevice& source : server->sources)
            if (source.name == deviceId)
                return std::make_unique<PulseAudioInput>(source.name, source.description);
    return nullptr;
}

FakeAudioInput::FakeAudioInput(Signal signal, QByteArray deviceId)
    : m_signal(std::move(signal)), m_deviceId(std::move(deviceId))
{
}

bool FakeAudioInput::start(const AudioStreamFormat& format, CaptureCallback capture, FailureCallback failure,
                           ZNError* error)
{
    // The failure callback may be empty, but the capture callback may not: deliver calls it
    // unchecked.
    if (format.sampleRate <= 0 || format.channelCount <= 0 || !capture)
        return zn::fail(error, inputError(QStringLiteral("A capture needs a sample rate, channels and a receiver")));
    m_format = format;
    m_capture = std::move(capture);
    m_failure = std::move(failure);
    m_nextFrame = 0;
    m_running = true;
    return true;
}

void FakeAudioInput::stop()
{
    // The format and frame count stay, so framesDelivered() still answers after a stop; the next
    // start sets the count back to zero.
    m_running = false;
    m_capture = nullptr;
    m_failure = nullptr;
}

std::int64_t FakeAudioInput::hostTimeOfFrame(std::int64_t frame) const
{
    // Each time is worked out from the total frame count, so rounding does not add up over blocks:
    // at 48000 Hz frame 24000 is 500,000,000 ns after the start.
    return m_startHostTime + frame * kNanosecondsPerSecond / std::max(1, m_format.sampleRate);
}

void FakeAudioInput::deliver(qsizetype frames)
{
    if (!m_running || frames <= 0)
        return;
    const int channels = m_format.channelCount;
    m_block.resize(size_t(frames * channels));
    for (qsizetype i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            m_block[size_t(i * channels + c)] = m_signal ? m_signal(m_nextFrame + i, c) : 0.0f;
    // The block points into m_block, which the next deliver overwrites, so a receiver that keeps
    // the samples must copy them.
    AudioCaptureBlock block{m_block.data(), frames,  m_nextFrame, hostTimeOfFrame(m_nextFrame),
                            m_clockSettled, m_losses};
    m_nextFrame += frames;
    m_capture(block);
}

void FakeAudioInput::fail(const ZNError& error)
{
    if (!m_running)
        return;
    // The callback is copied first because stop() clears the member; it then runs with the input
    // already stopped.
    FailureCallback failure = m_failure;
    stop();
    if (failure)
        failure(error);
}

} // namespace zn
