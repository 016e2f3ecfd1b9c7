#include "Platform/Audio/PulseAudioOutput.h"

#include "Platform/AppPaths.h"
#include "Platform/Audio/PulseConnection.h"
#include "Platform/Audio/SoundServerDefaults.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace zn {

namespace {

// As much as the Qt sink kept ahead: a loaded machine runs the stream dry less often.
constexpr pa_usec_t kTargetLatencyUs = 150'000;
constexpr pa_usec_t kRequestUs = 20'000;
// Reports are asked for at every request: one older than a few requests is from before a stall.
constexpr pa_usec_t kStaleReportUs = 100'000;

} // namespace

PulseAudioOutput::PulseAudioOutput(QByteArray sinkName)
    : m_sink(std::move(sinkName)),
      m_stream(m_sink.isEmpty() ? QStringLiteral("The sound server's output") : QString::fromUtf8(m_sink),
               {1, QT_TRANSLATE_NOOP("SoundServer", "%1 could not be started"),
                QT_TRANSLATE_NOOP("SoundServer", "%1 went away")})
{
}

PulseAudioOutput::~PulseAudioOutput()
{
    stop();
}

bool PulseAudioOutput::start(const AudioStreamFormat& format, RenderCallback render, ZNError* error)
{
    stop();
    if (format.sampleRate <= 0 || format.channelCount <= 0 || format.channelCount > int(PA_CHANNELS_MAX) || !render)
        return fail(error,
                    m_stream.error(QStringLiteral("An output needs a sample rate, channels and a render callback")));
    m_format = format;
    m_render = std::move(render);
    m_renderingAt = 0;
    m_nextHeardAt = 0;
    m_underruns = 0;
    return m_stream.begin(&PulseAudioOutput::connected, this, m_failure, error);
}

void PulseAudioOutput::connected(void* self)
{
    auto* output = static_cast<PulseAudioOutput*>(self);
    pa_sample_spec spec;
    if (!output->m_stream.newFloatStream(output->m_format.sampleRate, output->m_format.channelCount, &spec))
        return;
    pa_stream* stream = output->m_stream.stream();
    output->m_stream.watchStream();
    pa_stream_set_write_callback(stream, &PulseAudioOutput::writable, self);
    pa_stream_set_underflow_callback(stream, &PulseAudioOutput::ranDry, self);
    pa_buffer_attr buffer;
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(pa_usec_to_bytes(kTargetLatencyUs, &spec));
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(pa_usec_to_bytes(kRequestUs, &spec));
    buffer.fragsize = std::uint32_t(-1);
    // The latency is read each time sound is rendered, between the server's reports as well.
    const auto flags =
        pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream, output->m_sink.isEmpty() ? nullptr : output->m_sink.constData(), &buffer,
                                   flags, nullptr, nullptr) < 0)
        output->m_stream.refuseStream();
}

void PulseAudioOutput::writable(pa_stream*, size_t bytes, void* self)
{
    static_cast<PulseAudioOutput*>(self)->fill(bytes);
}

void PulseAudioOutput::ranDry(pa_stream*, void* self)
{
    ++static_cast<PulseAudioOutput*>(self)->m_underruns;
}

void PulseAudioOutput::fill(size_t bytes)
{
    const size_t frameBytes = sizeof(float) * size_t(m_format.channelCount);
    while (bytes >= frameBytes) {
        void* data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(m_stream.stream(), &data, &size) < 0 || !data)
            return;
        const size_t frames = std::min(size, bytes) / frameBytes;
        if (frames == 0) {
            pa_stream_cancel_write(m_stream.stream());
            return;
        }
        // What is written now is heard once what the stream and the sink hold has played, as the
        // server's last report carried on to now tells. Until there is one, and while the server
        // catches up after standing still (its report is older than the stall, or tells of a
        // stream run dry: libpulse reads a playback stream behind its sink as no latency at all),
        // the sound goes on where the last left off, as the sink plays it on.
        const pa_timing_info* report = pa_stream_get_timing_info(m_stream.stream());
        pa_usec_t latency = 0;
        int negative = 0;
        const bool fresh = report && pa_timeval_age(&report->timestamp) <= kStaleReportUs;
        const bool told = fresh && pa_stream_get_latency(m_stream.stream(), &latency, &negative) == 0 && latency > 0;
        if (told)
            m_renderingAt = HostClock::nowNanoseconds() + std::int64_t(latency) * 1000;
        else
            m_renderingAt = m_nextHeardAt != 0 ? m_nextHeardAt : HostClock::nowNanoseconds();
        const std::int64_t heardAt = m_renderingAt.load();
        m_nextHeardAt = heardAt != 0 ? heardAt + std::int64_t(frames) * 1'000'000'000 / m_format.sampleRate : 0;
        m_render(static_cast<float*>(data), qsizetype(frames));
        if (pa_stream_write(m_stream.stream(), data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= frames * frameBytes;
    }
    if (pa_operation* update = pa_stream_update_timing_info(m_stream.stream(), nullptr, nullptr))
        pa_operation_unref(update);
}

void PulseAudioOutput::stop()
{
    m_stream.end();
}

} // namespace zn
