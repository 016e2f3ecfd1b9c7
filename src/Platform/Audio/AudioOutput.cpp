/*
 * Turns the sound server's last answer into a device list and into the right kind of output, and
 * renders sound without a device. create() and createScheduled() share one path to a server stream
 * and part only where the server's state is Absent. NullAudioOutput keeps the format and callback
 * given to start() and runs that callback inside pull(), on the caller's thread.
 */
#include "Platform/Audio/AudioOutput.h"

#include "Platform/Audio/PulseAudioOutput.h"
#include "Platform/Audio/SoundServer.h"

#include <algorithm>

namespace zn {

namespace {

ZNError audioError(const QString& message)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), 1, message);
}

} // namespace

std::vector<AudioOutputDevice> AudioOutput::availableDevices()
{
    std::vector<AudioOutputDevice> result;
    if (const std::optional<SoundServerDefaults> server = SoundServerDefaults::ask())
        for (const SoundServerDevice& sink : server->sinks)
            result.push_back({sink.name, sink.description, sink.name == server->sink});
    return result;
}

std::unique_ptr<AudioOutput> AudioOutput::create(const QByteArray& deviceId)
{
    if (SoundServer::state() == SoundServerState::Absent)
        return std::make_unique<NullAudioOutput>();
    return createScheduled(deviceId);
}

std::unique_ptr<AudioOutput> AudioOutput::createScheduled(const QByteArray& deviceId)
{
    // Not known now (not answering, gone, or still looked for): the default output, and a start
    // that tells why it does not run.
    const std::optional<SoundServerDefaults> server = SoundServerDefaults::ask();
    // An empty or unknown id, or no answer, ends as an empty name, which PulseAudioOutput passes
    // on as the default sink.
    const bool known = server && std::any_of(server->sinks.begin(), server->sinks.end(),
                                             [&](const SoundServerDevice& sink) { return sink.name == deviceId; });
    return std::make_unique<PulseAudioOutput>(known ? deviceId : QByteArray());
}

bool NullAudioOutput::start(const AudioStreamFormat& format, RenderCallback render, ZNError* error)
{
    if (format.sampleRate <= 0 || format.channelCount <= 0 || !render)
        return fail(error, audioError(QStringLiteral("An output needs a sample rate, channels and a render callback")));
    m_format = format;
    m_render = std::move(render);
    m_running = true;
    return true;
}

void NullAudioOutput::stop()
{
    m_running = false;
    // Lets go of whatever the callback captured; pull() checks m_running first, so it does not
    // call the empty function.
    m_render = nullptr;
}

std::vector<float> NullAudioOutput::pull(qsizetype frames)
{
    if (!m_running || frames <= 0)
        return {};
    // One float per channel in each frame, zeroed before the callback: 480 frames in stereo make
    // 960 floats.
    std::vector<float> samples(static_cast<size_t>(frames * m_format.channelCount));
    m_render(samples.data(), frames);
    return samples;
}

} // namespace zn
