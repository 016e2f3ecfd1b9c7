/*
 * Records from one named source and hands each fragment on with its frame number and host time.
 * start() checks the format and opens the connection; once the server is ready, connected() makes
 * the stream on the server library's thread, and readable() then passes each block through take(),
 * which stamps it and calls the receiver. Lost sound is counted by the server callbacks and by the
 * clock, and the total travels with the next block. A failure sets m_failed, which stops the
 * handing on until the next start().
 */
#include "Platform/Audio/PulseAudioInput.h"

#include "Platform/AppPaths.h"
#include "Platform/Audio/PulseConnection.h"
#include "Platform/Audio/SoundServerDefaults.h"

#include <pulse/pulseaudio.h>

namespace zn {

namespace {

// Small fragments: a block is stamped by when it arrives (see the capture's clock).
constexpr pa_usec_t kFragmentUs = 20'000;

} // namespace

PulseAudioInput::PulseAudioInput(QByteArray sourceName, QString description)
    : m_source(std::move(sourceName)), m_stream(description.isEmpty() ? QString::fromUtf8(m_source) : description,
                                                {kErrorCode, QT_TRANSLATE_NOOP("SoundServer", "%1 could not be opened"),
                                                 QT_TRANSLATE_NOOP("SoundServer", "%1 was disconnected")})
{
}

PulseAudioInput::~PulseAudioInput()
{
    stop();
}

bool PulseAudioInput::start(const AudioStreamFormat& format, CaptureCallback capture, FailureCallback failure,
                            ZNError* error)
{
    // Ends an earlier capture before its format, callback and clock are replaced, as its thread
    // may still be using them.
    stop();
    if (format.sampleRate <= 0 || format.channelCount <= 0 || format.channelCount > int(PA_CHANNELS_MAX) || !capture)
        return fail(error, m_stream.error(QStringLiteral("A capture needs a sample rate, channels and a receiver")));
    m_format = format;
    m_capture = std::move(capture);
    m_clock = std::make_unique<CaptureClock>(format.sampleRate);
    m_losses = 0;
    m_failed = false;
    return m_stream.begin(
        &PulseAudioInput::connected, this,
        [this, failure = std::move(failure)](const ZNError& failed) {
            m_failed = true;
            if (failure)
                failure(failed);
        },
        error);
}

void PulseAudioInput::connected(void* self)
{
    auto* input = static_cast<PulseAudioInput*>(self);
    pa_sample_spec spec;
    // The refusal has been reported by then, so there is nothing to add.
    if (!input->m_stream.newFloatStream(input->m_format.sampleRate, input->m_format.channelCount, &spec))
        return;
    pa_stream* stream = input->m_stream.stream();
    input->m_stream.watchStream();
    pa_stream_set_read_callback(stream, &PulseAudioInput::readable, self);
    pa_stream_set_overflow_callback(stream, &PulseAudioInput::overran, self);
    pa_buffer_attr buffer;
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(-1);
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    // 20 ms in bytes: at 48000 Hz in mono that is 960 frames of 4 bytes, so 3840.
    buffer.fragsize = std::uint32_t(pa_usec_to_bytes(kFragmentUs, &spec));
    // The source chosen or none: a stream the server would move to another source when its own
    // goes records the wrong microphone.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, input->m_source.constData(), &buffer, flags) < 0)
        input->m_stream.refuseStream();
}

void PulseAudioInput::readable(pa_stream* stream, size_t, void* self)
{
    auto* input = static_cast<PulseAudioInput*>(self);
    const size_t frameBytes = sizeof(float) * size_t(input->m_format.channelCount);
    const void* data = nullptr;
    size_t bytes = 0;
    // Zero bytes means there is nothing to read and nothing to drop; a hole has a length but no
    // data.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // A hole (data null) is sound the server lost: the clock learns of it from the later blocks.
        if (!data)
            ++input->m_losses;
        else if (!input->m_failed.load())
            input->take(static_cast<const float*>(data), qsizetype(bytes / frameBytes));
        // Holes are dropped too: otherwise the next peek would return the same fragment again.
        pa_stream_drop(stream);
    }
}

void PulseAudioInput::overran(pa_stream*, void* self)
{
    ++static_cast<PulseAudioInput*>(self)->m_losses;
}

void PulseAudioInput::take(const float* samples, qsizetype frames)
{
    if (frames <= 0)
        return;
    AudioCaptureBlock block;
    block.samples = samples;
    block.frames = frames;
    // Read before stamp(), which moves the count on by this block's frames.
    block.firstFrame = m_clock->framesStamped();
    const CaptureClock::Stamp stamp = m_clock->stamp(HostClock::nowNanoseconds(), frames);
    block.hostTime = stamp.hostTime;
    block.clockSettled = stamp.settled;
    // A running total since start(), not the losses of this block alone.
    block.losses = m_losses + m_clock->lossesFound();
    m_capture(block);
}

void PulseAudioInput::stop()
{
    m_stream.end();
}

} // namespace zn
