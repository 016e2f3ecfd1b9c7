/*
 * Pulls sound from a render callback on a thread of its own, period by period, and drops the
 * samples or writes them to a WAV file. start() checks the request and launches run(), which keeps
 * a schedule in host time and moves it on by one period per pull, so a late round does not shift
 * the ones after it. stop() and setIdle() change their flags under one mutex and wake the loop
 * through one condition variable. A factory at the end chooses between this output and the sound
 * server's by an environment variable.
 */
#include "Platform/Media/PacedAudioOutput.h"

#include "Platform/AppPaths.h"
#include "Platform/Audio/SoundServer.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zn {

namespace {

ZNError outputError(const QString& message)
{
    return ZNError(QStringLiteral("com.oltodigital.zarnel.audio"), 2, message);
}

void putU32(QByteArray& bytes, int at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// A float WAV header; the sizes are filled in when the file is finished.
QByteArray wavHeader(const AudioStreamFormat& format, quint32 dataBytes)
{
    QByteArray header(44, '\0');
    std::memcpy(header.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 of the header, plus the samples.
    putU32(header, 4, 36 + dataBytes);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    putU32(header, 16, 16);
    qToLittleEndian<quint16>(3, header.data() + 20); // IEEE float
    qToLittleEndian<quint16>(quint16(format.channelCount), header.data() + 22);
    putU32(header, 24, quint32(format.sampleRate));
    // Bytes per second: stereo at 48000 Hz gives 48000 × 2 × 4 = 384000.
    putU32(header, 28, quint32(format.sampleRate * format.channelCount * 4));
    qToLittleEndian<quint16>(quint16(format.channelCount * 4), header.data() + 32);
    qToLittleEndian<quint16>(32, header.data() + 34);
    std::memcpy(header.data() + 36, "data", 4);
    putU32(header, 40, dataBytes);
    return header;
}

} // namespace

PacedAudioOutput::PacedAudioOutput(QString wavPath, std::int64_t latencyNanoseconds)
    : m_path(std::move(wavPath)), m_latency(std::max<std::int64_t>(0, latencyNanoseconds))
{
}

PacedAudioOutput::~PacedAudioOutput()
{
    stop();
}

bool PacedAudioOutput::start(const AudioStreamFormat& format, RenderCallback render, ZNError* error)
{
    // The old thread is joined before m_format and m_render change, since the loop reads them
    // without a lock.
    stop();
    if (format.sampleRate <= 0 || format.channelCount <= 0 || !render)
        return fail(error,
                    outputError(QStringLiteral("An output needs a sample rate, channels and a render callback")));
    if (!m_path.isEmpty()) {
        // Opening the file here lets the caller hear of an unwritable path; run() has no one to
        // tell and goes on without a file.
        QFile probe(m_path);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(
                error,
                outputError(QStringLiteral("Cannot write the sound to %1: %2").arg(m_path, probe.errorString())));
    }
    m_format = format;
    m_render = std::move(render);
    m_worstLate = 0;
    // Set before the thread exists, or the loop's first test could end it at once.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void PacedAudioOutput::stop()
{
    {
        std::lock_guard lock(m_wakeMutex); // a loop about to sleep sees the stop
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PacedAudioOutput::run()
{
    std::unique_ptr<QFile> file;
    if (!m_path.isEmpty()) {
        file = std::make_unique<QFile>(m_path);
        if (file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            file->write(wavHeader(m_format, 0));
        else
            file.reset();
    }
    // 480 frames at 48 kHz, 441 at 44.1 kHz. periodNs is worked out from this truncated count, so
    // the schedule matches the frames really pulled.
    const int frames = kPeriodFrames * m_format.sampleRate / 48000;
    std::vector<float> buffer(std::size_t(frames * m_format.channelCount));
    const std::int64_t periodNs = std::int64_t(frames) * 1000000000 / m_format.sampleRate;
    std::int64_t next = HostClock::nowNanoseconds() + m_latency; // when the next period is heard
    m_startedAt = next;
    quint32 dataBytes = 0;
    while (m_running.load()) {
        {
            std::unique_lock lock(m_wakeMutex);
            if (m_idle) {
                m_asleep = true;
                m_wake.wait(lock, [this] { return !m_idle || !m_running.load(); });
                m_asleep = false;
                const std::int64_t now = HostClock::nowNanoseconds() + m_latency;
                // Whole periods slept through: 35 ms past due with periods of 10 ms gives 3, and
                // the schedule moves on by 30 ms, staying on its grid.
                const std::int64_t missed = now > next ? (now - next) / periodNs : 0;
                next += missed * periodNs;
                if (file) {
                    std::fill(buffer.begin(), buffer.end(), 0.0f);
                    const qint64 bytes = qint64(buffer.size() * sizeof(float));
                    for (std::int64_t i = 0; i < missed; ++i)
                        file->write(reinterpret_cast<const char*>(buffer.data()), bytes);
                    dataBytes += quint32(missed * bytes);
                }
                // Back to the loop's test, since stop() may have caused the wake.
                continue;
            }
        }
        // Published before the callback runs, so that a callback asking for the host time gets
        // that of its own period.
        m_renderingAt = next;
        if (const std::int64_t late = HostClock::nowNanoseconds() - next; late > m_worstLate.load())
            m_worstLate = late;
        m_render(buffer.data(), frames);
        ++m_periods;
        if (file) {
            const qint64 bytes = qint64(buffer.size() * sizeof(float));
            file->write(reinterpret_cast<const char*>(buffer.data()), bytes);
            dataBytes += quint32(bytes);
        }
        next += periodNs;
        // A pull comes m_latency before its period is heard. Behind schedule the wait is negative
        // and the next pull follows at once until the loop has caught up.
        const std::int64_t wait = next - m_latency - HostClock::nowNanoseconds();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
    if (file) {
        // The sizes are known only now; this header has the same 44 bytes as the one written at
        // the start and replaces it in place.
        file->seek(0);
        file->write(wavHeader(m_format, dataBytes));
    }
}

void PacedAudioOutput::setIdle(bool idle)
{
    {
        // The loop tests the flag under this mutex before it waits, so a change cannot slip in
        // between and lose its wake. A period already being rendered is finished first.
        std::lock_guard lock(m_wakeMutex);
        m_idle = idle;
    }
    m_wake.notify_all();
}

std::unique_ptr<AudioOutput> makePlayerAudioOutput(const QByteArray& deviceId)
{
    const QByteArray choice = qgetenv("ZN_AUDIO_OUTPUT");
    if (choice == "null")
        return std::make_unique<PacedAudioOutput>();
    if (choice.startsWith("wav:"))
        return std::make_unique<PacedAudioOutput>(QString::fromLocal8Bit(choice.mid(4)));
    // The device chosen is known once the first look at the server is over. Where no server
    // answers, the stream's start says so, and the player plays silently until one does.
    SoundServer::settledState(SoundServer::kPatience);
    return AudioOutput::createScheduled(deviceId);
}

} // namespace zn
