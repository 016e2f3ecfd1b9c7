#pragma once

#include "TestUtil.h"

#include "Platform/Audio/AudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace zn::test {

// The private audio server of scripts/with-audio-server: its null sink is the default output and
// the microphone "zn_test_microphone" hears what that output plays. Found once the application's
// watch of the server lists it too (its first look takes a moment, and nothing waits for it).
inline std::optional<QAudioDevice> testMicrophone()
{
    if (!qEnvironmentVariableIsSet("ZN_TEST_AUDIO_SERVER"))
        return std::nullopt;
    const auto listed = [] {
        const std::vector<AudioInputDevice> inputs = AudioInput::availableDevices();
        return std::any_of(inputs.begin(), inputs.end(),
                           [](const AudioInputDevice& d) { return d.id == "zn_test_microphone"; });
    };
    if (!runUntil(listed, 10000))
        return std::nullopt;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        if (device.id() == "zn_test_microphone")
            return device;
    return std::nullopt;
}

// The test server's process, found by the socket it serves (scripts/with-audio-server names it in
// PULSE_SERVER); 0 when there is none.
inline pid_t soundServerProcess()
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    if (!server.startsWith("unix:"))
        return 0;
    const QByteArray socket = "socket=" + server.mid(5);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!number || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (!arguments.isEmpty() && arguments.first().endsWith("pulseaudio") &&
            std::any_of(arguments.begin(), arguments.end(), [&](const QByteArray& a) { return a.contains(socket); }))
            return pid;
    }
    return 0;
}

// Runs pactl on the test server: its output, or none when it failed.
inline std::optional<QByteArray> pactl(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Holds the sound server still, as a loaded machine does now and then; it runs again at the
// latest when this goes.
class HeldServer {
public:
    explicit HeldServer(pid_t server) : m_server(server) { }
    ~HeldServer() { release(); }
    void hold() { m_held = m_server > 0 && ::kill(m_server, SIGSTOP) == 0; }
    void release()
    {
        if (std::exchange(m_held, false))
            ::kill(m_server, SIGCONT);
    }

private:
    pid_t m_server;
    bool m_held = false;
};

// The longest the main thread stood still while this lives, in ms: a timer that should fire every
// 10 ms, and the longest gap between its turns.
class Heartbeat {
public:
    Heartbeat()
    {
        m_clock.start();
        m_beat.setInterval(10);
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.elapsed() - m_last);
            m_last = m_clock.elapsed();
        });
        m_beat.start();
    }
    qint64 longest() const { return m_longest; }

private:
    QElapsedTimer m_clock;
    QTimer m_beat;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

inline const char* kNoAudioServer =
    "no test audio server: run the tests through scripts/with-audio-server (scripts/test does)";

// Mono float samples captured from the test microphone.
class MicrophoneCapture {
public:
    explicit MicrophoneCapture(const QAudioDevice& microphone, int sampleRate = 44100) : m_sampleRate(sampleRate)
    {
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        m_source = std::make_unique<QAudioSource>(microphone, format);
        m_buffer.open(QIODevice::ReadWrite);
        m_source->start(&m_buffer);
    }
    ~MicrophoneCapture() { m_source->stop(); }

    bool ok() const { return m_source->error() == QAudio::NoError; }
    // Captures until that many seconds are in; answers whether they came.
    bool waitFor(double seconds)
    {
        return runUntil([&] { return frames() >= seconds * m_sampleRate; }, 10000);
    }
    // Captures until that many seconds came after the first sound louder than a tenth of full
    // scale (a loaded server starts an output late); answers whether they came.
    bool waitForSound(double seconds)
    {
        return runUntil(
            [&] {
                const auto* data = reinterpret_cast<const float*>(m_buffer.data().constData());
                const auto sound = std::find_if(data, data + frames(), [](float s) { return std::fabs(s) > 0.1f; });
                return data + frames() - sound >= seconds * m_sampleRate;
            },
            10000);
    }
    qsizetype frames() const { return m_buffer.size() / qsizetype(sizeof(float)); }
    // The last seconds captured.
    std::vector<float> last(double seconds) const
    {
        const auto* data = reinterpret_cast<const float*>(m_buffer.data().constData());
        const qsizetype count = std::min(frames(), qsizetype(seconds * m_sampleRate));
        return std::vector<float>(data + frames() - count, data + frames());
    }
    int sampleRate() const { return m_sampleRate; }

private:
    int m_sampleRate;
    QBuffer m_buffer;
    std::unique_ptr<QAudioSource> m_source;
};

inline float peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

// The amplitude of a steady tone: the middle one of the peaks of its 20 ms stretches. A dropout of
// the tone on a loaded machine, or the click it leaves, changes only a few of them.
inline float amplitudeOf(const std::vector<float>& samples, int sampleRate)
{
    const size_t stretch = size_t(std::max(1, sampleRate / 50));
    std::vector<float> peaks;
    for (size_t at = 0; at + stretch <= samples.size(); at += stretch)
        peaks.push_back(peakOf(std::vector<float>(samples.begin() + long(at), samples.begin() + long(at + stretch))));
    if (peaks.empty())
        return peakOf(samples);
    std::nth_element(peaks.begin(), peaks.begin() + long(peaks.size() / 2), peaks.end());
    return peaks[peaks.size() / 2];
}

// The frequency of a tone from the middle one of the times between its upward zero crossings
// (placed between samples): a dropout lengthens a few of them, a wrong rate every one.
inline double frequencyOf(const std::vector<float>& samples, int sampleRate)
{
    std::vector<double> periods;
    double previous = -1.0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            const double at = double(i - 1) + double(samples[i - 1]) / double(samples[i - 1] - samples[i]);
            if (previous >= 0.0)
                periods.push_back(at - previous);
            previous = at;
        }
    }
    if (periods.empty())
        return 0.0;
    std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
    return sampleRate / periods[periods.size() / 2];
}

} // namespace zn::test
