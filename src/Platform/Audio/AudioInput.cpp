#include "Platform/Audio/AudioInput.h"

#include "Platform/AppPaths.h"
#include "Platform/Audio/AudioStreamThread.h"
#include "Platform/Audio/CaptureClock.h"
#include "Platform/Audio/PulseAudioInput.h"
#include "Platform/Audio/SoundServerDefaults.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace zn {

namespace {

ZNError inputError(const QString& message)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), 2, message);
}

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// A device that delivers nothing for this long has gone, whatever the server says about it.
constexpr std::int64_t kSilentDeviceLimitNs = 1'500'000'000;
// The sound server may take a few seconds to run a new stream.
constexpr std::int64_t kFirstSoundLimitNs = 8'000'000'000;
constexpr int kPresenceCheckMs = 250;

// Receives the source's bytes on the capture thread and hands them on as float blocks.
class CaptureSink final : public QIODevice {
public:
    CaptureSink(QAudioFormat format, AudioInput::CaptureCallback capture)
        : m_format(std::move(format)), m_capture(std::move(capture)), m_clock(m_format.sampleRate())
    {
        m_frameBytes = m_format.bytesPerFrame();
    }

    bool isSequential() const override { return true; }
    std::int64_t lastDeliveryHostTime() const { return m_lastDelivery; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        m_pending.append(data, qsizetype(size));
        const qsizetype frames = m_frameBytes > 0 ? m_pending.size() / m_frameBytes : 0;
        if (frames == 0)
            return size;
        const int channels = m_format.channelCount();
        m_samples.resize(size_t(frames * channels));
        convert(m_pending.constData(), frames * channels);
        m_pending.remove(0, frames * m_frameBytes);

        const std::int64_t now = HostClock::nowNanoseconds();
        AudioCaptureBlock block;
        block.samples = m_samples.data();
        block.frames = frames;
        block.firstFrame = m_clock.framesStamped();
        const CaptureClock::Stamp stamp = m_clock.stamp(now, frames);
        block.hostTime = stamp.hostTime;
        block.clockSettled = stamp.settled;
        m_lastDelivery = now;
        m_capture(block);
        return size;
    }

private:
    void convert(const char* bytes, qsizetype count)
    {
        switch (m_format.sampleFormat()) {
        case QAudioFormat::Float:
            std::memcpy(m_samples.data(), bytes, size_t(count) * sizeof(float));
            break;
        case QAudioFormat::Int16:
            for (qsizetype i = 0; i < count; ++i) {
                qint16 v;
                std::memcpy(&v, bytes + i * 2, 2);
                m_samples[size_t(i)] = float(v) / 32768.0f;
            }
            break;
        case QAudioFormat::Int32:
            for (qsizetype i = 0; i < count; ++i) {
                qint32 v;
                std::memcpy(&v, bytes + i * 4, 4);
                m_samples[size_t(i)] = float(double(v) / 2147483648.0);
            }
            break;
        default:
            for (qsizetype i = 0; i < count; ++i)
                m_samples[size_t(i)] = float(int(quint8(bytes[i])) - 128) / 128.0f;
            break;
        }
    }

    QAudioFormat m_format;
    AudioInput::CaptureCallback m_capture;
    int m_frameBytes = 0;
    QByteArray m_pending;
    std::vector<float> m_samples;
    CaptureClock m_clock;
    std::int64_t m_lastDelivery = 0;
};

// The source, its sink and the silence watch live on the capture thread and are made and
// destroyed there.
struct CaptureParts {
    std::unique_ptr<QAudioSource> source;
    std::unique_ptr<CaptureSink> sink;
    std::unique_ptr<QTimer> watch;
    std::function<void(const QString&)> report; // the failure, once
};

class QtAudioInput final : public AudioInput {
public:
    explicit QtAudioInput(QAudioDevice device) : m_device(std::move(device)) { }
    ~QtAudioInput() override { stop(); }

    bool start(const AudioStreamFormat& format, CaptureCallback capture, FailureCallback failure,
               ZNError* error) override
    {
        stop();
        if (format.sampleRate <= 0 || format.channelCount <= 0 || !capture)
            return fail(error, inputError(QStringLiteral("A capture needs a sample rate, channels and a receiver")));
        QAudioFormat audioFormat;
        audioFormat.setSampleRate(format.sampleRate);
        audioFormat.setChannelCount(format.channelCount);
        audioFormat.setSampleFormat(QAudioFormat::Float);
        if (!m_device.isFormatSupported(audioFormat))
            audioFormat.setSampleFormat(QAudioFormat::Int16);
        if (!m_device.isFormatSupported(audioFormat))
            return fail(error, inputError(QStringLiteral("%1 cannot record %2 Hz, %3 channel(s)")
                                              .arg(m_device.description())
                                              .arg(format.sampleRate)
                                              .arg(format.channelCount)));
        m_thread = std::make_unique<AudioStreamThread>(QStringLiteral("zn-audio-capture"));
        bool started = false;
        m_thread->runAndWait([&] {
            m_parts.sink = std::make_unique<CaptureSink>(audioFormat, std::move(capture));
            m_parts.sink->open(QIODevice::WriteOnly);
            m_parts.source = std::make_unique<QAudioSource>(m_device, audioFormat);
            // Small fragments: a block is stamped by when it arrives, and with 100 ms ones the server
            // handed a take's start over up to a block late or early (a sink's monitor renders
            // that far ahead), which put takes 50 to 100 ms off where they were spoken.
            m_parts.source->setBufferSize(audioFormat.bytesForDuration(20'000));
            m_parts.source->start(m_parts.sink.get());
            started = m_parts.source->error() == QAudio::NoError;
            if (!started)
                return;
            auto report = [this, failure, reported = std::make_shared<bool>(false)](const QString& why) {
                if (*reported)
                    return;
                *reported = true;
                if (m_parts.watch)
                    m_parts.watch->stop();
                m_parts.source->stop(); // nothing more arrives after the failure
                if (failure)
                    failure(inputError(why.arg(m_device.description())));
            };
            QObject::connect(m_parts.source.get(), &QAudioSource::stateChanged, m_thread->context(),
                             [this, report](QAudio::State) {
                                 if (m_parts.source->error() != QAudio::NoError)
                                     report(QStringLiteral("%1 stopped recording"));
                             });
            m_parts.watch = std::make_unique<QTimer>();
            m_parts.watch->setInterval(250);
            const std::int64_t startedAt = HostClock::nowNanoseconds();
            QObject::connect(m_parts.watch.get(), &QTimer::timeout, m_thread->context(), [this, report, startedAt] {
                const std::int64_t last = m_parts.sink->lastDeliveryHostTime();
                if (last ? HostClock::nowNanoseconds() - last > kSilentDeviceLimitNs
                         : HostClock::nowNanoseconds() - startedAt > kFirstSoundLimitNs)
                    report(QStringLiteral("%1 stopped delivering sound"));
            });
            m_parts.watch->start();
            m_parts.report = report;
        });
        if (!started) {
            stop();
            return fail(error, inputError(QStringLiteral("%1 could not be opened").arg(m_device.description())));
        }
        // The sound server moves a stream whose source goes away to another source, and Qt 6.4
        // does not announce the change of its device list: the loss is seen by looking.
        m_presence = std::make_unique<QTimer>();
        m_presence->setInterval(kPresenceCheckMs);
        QObject::connect(m_presence.get(), &QTimer::timeout, m_presence.get(), [this] {
            const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
            if (std::any_of(inputs.begin(), inputs.end(),
                            [&](const QAudioDevice& d) { return d.id() == m_device.id(); }))
                return;
            m_presence->stop();
            QMetaObject::invokeMethod(m_thread->context(), [this] {
                if (m_parts.report)
                    m_parts.report(QStringLiteral("%1 was disconnected"));
            });
        });
        m_presence->start();
        return true;
    }

    void stop() override
    {
        if (!m_thread)
            return;
        m_presence.reset();
        m_thread->runAndWait([this] {
            m_parts.report = nullptr;
            m_parts.watch.reset();
            if (m_parts.source) {
                QObject::disconnect(m_parts.source.get(), nullptr, m_thread->context(), nullptr);
                m_parts.source->stop();
            }
            m_parts.source.reset();
            m_parts.sink.reset();
        });
        m_thread.reset();
    }

    bool isRunning() const override { return m_thread != nullptr; }
    QByteArray deviceId() const override { return m_device.id(); }

private:
    QAudioDevice m_device;
    std::unique_ptr<AudioStreamThread> m_thread;
    CaptureParts m_parts;
    std::unique_ptr<QTimer> m_presence; // on the thread that started the capture
};

} // namespace

std::vector<AudioInputDevice> AudioInput::availableDevices()
{
    std::vector<AudioInputDevice> result;
    if (const std::optional<SoundServerDefaults> server = SoundServerDefaults::ask()) {
        for (const SoundServerDevice& source : server->sources)
            result.push_back({source.name, source.description, source.name == server->source});
        return result;
    }
    if (SoundServerDefaults::answeredBefore())
        return result;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        result.push_back({device.id(), device.description(), device.isDefault()});
    return result;
}

std::unique_ptr<AudioInput> AudioInput::create(const QByteArray& deviceId)
{
    if (const std::optional<SoundServerDefaults> server = SoundServerDefaults::ask()) {
        for (const SoundServerDevice& source : server->sources)
            if (source.name == deviceId)
                return std::make_unique<PulseAudioInput>(source.name, source.description);
        return nullptr;
    }
    if (SoundServerDefaults::answeredBefore())
        return nullptr;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        if (device.id() == deviceId)
            return std::make_unique<QtAudioInput>(device);
    return nullptr;
}

FakeAudioInput::FakeAudioInput(Signal signal, QByteArray deviceId)
    : m_signal(std::move(signal)), m_deviceId(std::move(deviceId))
{
}

bool FakeAudioInput::start(const AudioStreamFormat& format, CaptureCallback capture, FailureCallback failure,
                           ZNError* error)
{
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
    m_running = false;
    m_capture = nullptr;
    m_failure = nullptr;
}

std::int64_t FakeAudioInput::hostTimeOfFrame(std::int64_t frame) const
{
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
    AudioCaptureBlock block{m_block.data(), frames, m_nextFrame, hostTimeOfFrame(m_nextFrame), m_clockSettled};
    m_nextFrame += frames;
    m_capture(block);
}

void FakeAudioInput::fail(const ZNError& error)
{
    if (!m_running)
        return;
    FailureCallback failure = m_failure;
    stop();
    if (failure)
        failure(error);
}

} // namespace zn
