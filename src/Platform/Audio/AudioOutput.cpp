#include "Platform/Audio/AudioOutput.h"

#include "Platform/AppPaths.h"
#include "Platform/Audio/AudioStreamThread.h"
#include "Platform/Audio/PulseAudioOutput.h"
#include "Platform/Audio/SoundServerDefaults.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace zn {

namespace {

ZNError audioError(const QString& message)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), 1, message);
}

// The sink pulls from this device; each read renders that many frames.
class RenderDevice final : public QIODevice {
public:
    RenderDevice(AudioOutput::RenderCallback render, int channelCount)
        : m_render(std::move(render)), m_channelCount(channelCount)
    {
        m_scratch.reserve(8192);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return std::numeric_limits<qint32>::max(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 frameBytes = static_cast<qint64>(sizeof(float)) * m_channelCount;
        const qsizetype frames = static_cast<qsizetype>(maxSize / frameBytes);
        if (frames <= 0)
            return 0;
        if (reinterpret_cast<quintptr>(data) % alignof(float) == 0) {
            m_render(reinterpret_cast<float*>(data), frames);
        } else {
            // Rare: an unaligned buffer. The scratch grows once to the largest request.
            m_scratch.resize(static_cast<size_t>(frames * m_channelCount));
            m_render(m_scratch.data(), frames);
            std::memcpy(data, m_scratch.data(), static_cast<size_t>(frames * frameBytes));
        }
        return frames * frameBytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    AudioOutput::RenderCallback m_render;
    int m_channelCount;
    std::vector<float> m_scratch;
};

// The sink and its source live on a render thread of the output's own: a sink pulls from its
// thread's event loop, and one started on the main thread ran dry whenever that thread was busy for
// longer than the sink's buffer lasts.
class QtAudioOutput final : public AudioOutput {
public:
    explicit QtAudioOutput(QAudioDevice device) : m_device(std::move(device)) { }
    ~QtAudioOutput() override { stop(); }

    bool start(const AudioStreamFormat& format, RenderCallback render, ZNError* error) override
    {
        stop();
        QAudioFormat audioFormat;
        audioFormat.setSampleRate(format.sampleRate);
        audioFormat.setChannelCount(format.channelCount);
        audioFormat.setSampleFormat(QAudioFormat::Float);
        if (!m_device.isFormatSupported(audioFormat))
            return fail(error, audioError(QStringLiteral("%1 cannot play %2 Hz, %3 channel(s)")
                                              .arg(m_device.description())
                                              .arg(format.sampleRate)
                                              .arg(format.channelCount)));
        m_framesRendered = 0;
        m_renderingAt = 0;
        const std::int64_t rate = format.sampleRate;
        // The sink holds what was rendered before and not yet played: these frames are heard
        // after it. A player's clock and its start at a host time go by this.
        auto timed = [this, rate, render = std::move(render)](float* samples, qsizetype frames) {
            const std::int64_t rendered =
                m_framesRendered / rate * 1'000'000'000 + m_framesRendered % rate * 1'000'000'000 / rate;
            const std::int64_t queued = rendered - m_sink->processedUSecs() * 1000;
            m_renderingAt = HostClock::nowNanoseconds() + std::max<std::int64_t>(0, queued);
            render(samples, frames);
            m_framesRendered += frames;
        };
        m_thread = std::make_unique<AudioStreamThread>(QStringLiteral("zn-audio-output"));
        bool started = false;
        m_thread->runAndWait([&] {
            m_source = std::make_unique<RenderDevice>(std::move(timed), format.channelCount);
            m_source->open(QIODevice::ReadOnly);
            m_sink = std::make_unique<QAudioSink>(m_device, audioFormat);
            QObject::connect(m_sink.get(), &QAudioSink::stateChanged, m_thread->context(),
                             [this](QAudio::State state) { m_running = state != QAudio::StoppedState; });
            m_sink->start(m_source.get());
            started = m_sink->error() == QAudio::NoError;
            m_running = started && m_sink->state() != QAudio::StoppedState;
        });
        if (!started) {
            stop();
            return fail(error, audioError(QStringLiteral("%1 could not be started").arg(m_device.description())));
        }
        return true;
    }

    void stop() override
    {
        if (!m_thread)
            return;
        m_thread->runAndWait([this] {
            if (m_sink) {
                QObject::disconnect(m_sink.get(), nullptr, m_thread->context(), nullptr);
                m_sink->stop();
            }
            m_sink.reset();
            m_source.reset();
        });
        m_thread.reset();
        m_running = false;
    }

    bool isRunning() const override { return m_running.load(); }
    std::int64_t renderingHostNanoseconds() const override { return m_renderingAt.load(); }

private:
    QAudioDevice m_device;
    std::unique_ptr<AudioStreamThread> m_thread;
    std::atomic<bool> m_running{false};
    std::int64_t m_framesRendered = 0; // on the render thread
    std::atomic<std::int64_t> m_renderingAt{0};
    // Made, used and destroyed on the render thread.
    std::unique_ptr<RenderDevice> m_source;
    std::unique_ptr<QAudioSink> m_sink; // declared last: goes first, before the device it reads
};

} // namespace

std::vector<AudioOutputDevice> AudioOutput::availableDevices()
{
    std::vector<AudioOutputDevice> result;
    if (const std::optional<SoundServerDefaults> server = SoundServerDefaults::ask()) {
        for (const SoundServerDevice& sink : server->sinks)
            result.push_back({sink.name, sink.description, sink.name == server->sink});
        return result;
    }
    if (SoundServerDefaults::answeredBefore())
        return result;
    for (const QAudioDevice& device : QMediaDevices::audioOutputs())
        result.push_back({device.id(), device.description(), device.isDefault()});
    return result;
}

std::unique_ptr<AudioOutput> AudioOutput::create(const QByteArray& deviceId)
{
    // Qt's streams on a sound server come back after a restart of it only by chance.
    if (SoundServerDefaults::ask() || SoundServerDefaults::answeredBefore())
        return createScheduled(deviceId);
    if (std::unique_ptr<AudioOutput> output = createQtOutput(deviceId))
        return output;
    return std::make_unique<NullAudioOutput>();
}

std::unique_ptr<AudioOutput> AudioOutput::createQtOutput(const QByteArray& deviceId)
{
    const QList<QAudioDevice> devices = QMediaDevices::audioOutputs();
    if (devices.isEmpty())
        return nullptr;
    for (const QAudioDevice& device : devices)
        if (!deviceId.isEmpty() && device.id() == deviceId)
            return std::make_unique<QtAudioOutput>(device);
    const QAudioDevice fallback = QMediaDevices::defaultAudioOutput();
    return std::make_unique<QtAudioOutput>(fallback.isNull() ? devices.first() : fallback);
}

std::unique_ptr<AudioOutput> AudioOutput::createScheduled(const QByteArray& deviceId)
{
    const std::optional<SoundServerDefaults> server = SoundServerDefaults::ask();
    if (!server && SoundServerDefaults::answeredBefore())
        return std::make_unique<PulseAudioOutput>(deviceId); // tells that the server went
    if (!server) {
        if (std::unique_ptr<AudioOutput> output = createQtOutput(deviceId))
            return output;
        return std::make_unique<NullAudioOutput>();
    }
    const bool known = std::any_of(server->sinks.begin(), server->sinks.end(),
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
    m_render = nullptr;
}

std::vector<float> NullAudioOutput::pull(qsizetype frames)
{
    if (!m_running || frames <= 0)
        return {};
    std::vector<float> samples(static_cast<size_t>(frames * m_format.channelCount));
    m_render(samples.data(), frames);
    return samples;
}

} // namespace zn
