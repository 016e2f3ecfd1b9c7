#include "Platform/Audio/PulseAudioInput.h"

#include "Platform/AppPaths.h"
#include "Platform/Audio/PulseConnection.h"
#include "Platform/Audio/SoundServerDefaults.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <thread>

namespace zn {

namespace {

ZNError captureError(const QString& message)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), 2, message);
}

// Small fragments: a block is stamped by when it arrives (see the capture's clock).
constexpr pa_usec_t kFragmentUs = 20'000;
// A server that answers at all runs a capture within moments; a held one is not waited for.
constexpr auto kCaptureReadyPatience = std::chrono::seconds(3);

} // namespace

PulseAudioInput::PulseAudioInput(QByteArray sourceName, QString description)
    : m_source(std::move(sourceName)), m_description(std::move(description))
{
    if (m_description.isEmpty())
        m_description = QString::fromUtf8(m_source);
}

PulseAudioInput::~PulseAudioInput()
{
    stop();
}

bool PulseAudioInput::start(const AudioStreamFormat& format, CaptureCallback capture, FailureCallback failure,
                            ZNError* error)
{
    stop();
    if (format.sampleRate <= 0 || format.channelCount <= 0 || format.channelCount > int(PA_CHANNELS_MAX) || !capture)
        return fail(error, captureError(QStringLiteral("A capture needs a sample rate, channels and a receiver")));
    m_format = format;
    m_capture = std::move(capture);
    m_failure = std::move(failure);
    m_clock = std::make_unique<CaptureClock>(format.sampleRate);
    m_ready = false;
    m_reported = false;
    if (!m_pulse.open(&PulseAudioInput::contextChanged, this))
        return fail(error, SoundServerOutage::unreachable());
    return waitUntilReady(error);
}

bool PulseAudioInput::waitUntilReady(ZNError* error)
{
    const auto deadline = std::chrono::steady_clock::now() + kCaptureReadyPatience;
    while (true) {
        bool contextGood = true;
        bool streamFailed = false;
        {
            const PulseLoopLock lock(m_pulse.loop);
            contextGood = PA_CONTEXT_IS_GOOD(pa_context_get_state(m_pulse.context));
            if (m_pulse.stream) {
                const pa_stream_state_t state = pa_stream_get_state(m_pulse.stream);
                m_ready = state == PA_STREAM_READY;
                streamFailed = !PA_STREAM_IS_GOOD(state);
            }
            if (m_ready)
                return true;
        }
        if (!contextGood) {
            stop();
            return fail(error, SoundServerOutage::unreachable());
        }
        if (streamFailed || std::chrono::steady_clock::now() > deadline) {
            const int why = pa_context_errno(m_pulse.context);
            stop();
            return fail(error, captureError(QStringLiteral("%1 could not be opened: %2")
                                                .arg(m_description, QString::fromUtf8(pa_strerror(why)))));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PulseAudioInput::contextChanged(pa_context* context, void* self)
{
    auto* input = static_cast<PulseAudioInput*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state)) {
        if (input->m_ready)
            input->report(SoundServerOutage::lost());
        return;
    }
    if (state != PA_CONTEXT_READY || input->m_pulse.stream)
        return;
    pa_sample_spec spec;
    if (!input->m_pulse.newFloatStream(input->m_format.sampleRate, input->m_format.channelCount, &spec))
        return;
    pa_stream* stream = input->m_pulse.stream;
    pa_stream_set_state_callback(stream, &PulseAudioInput::streamChanged, self);
    pa_stream_set_read_callback(stream, &PulseAudioInput::readable, self);
    pa_buffer_attr buffer;
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(-1);
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    buffer.fragsize = std::uint32_t(pa_usec_to_bytes(kFragmentUs, &spec));
    // The source chosen or none: a stream the server would move to another source when its own
    // goes records the wrong microphone.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, input->m_source.constData(), &buffer, flags) < 0)
        pa_context_disconnect(context);
}

void PulseAudioInput::streamChanged(pa_stream* stream, void* self)
{
    auto* input = static_cast<PulseAudioInput*>(self);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || !input->m_ready)
        return;
    const bool serverGone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(stream)));
    input->report(serverGone ? SoundServerOutage::lost()
                             : captureError(QStringLiteral("%1 was disconnected").arg(input->m_description)));
}

void PulseAudioInput::readable(pa_stream* stream, size_t, void* self)
{
    auto* input = static_cast<PulseAudioInput*>(self);
    const size_t frameBytes = sizeof(float) * size_t(input->m_format.channelCount);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // A hole (data null) is sound the server lost: the clock learns of it from the later blocks.
        if (data && !input->m_reported)
            input->take(static_cast<const float*>(data), qsizetype(bytes / frameBytes));
        pa_stream_drop(stream);
    }
}

void PulseAudioInput::take(const float* samples, qsizetype frames)
{
    if (frames <= 0)
        return;
    AudioCaptureBlock block;
    block.samples = samples;
    block.frames = frames;
    block.firstFrame = m_clock->framesStamped();
    const CaptureClock::Stamp stamp = m_clock->stamp(HostClock::nowNanoseconds(), frames);
    block.hostTime = stamp.hostTime;
    block.clockSettled = stamp.settled;
    m_capture(block);
}

void PulseAudioInput::report(const ZNError& error)
{
    if (std::exchange(m_reported, true))
        return;
    if (m_failure)
        m_failure(error);
}

void PulseAudioInput::stop()
{
    m_pulse.close();
    m_ready = false;
}

} // namespace zn
