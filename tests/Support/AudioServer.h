#pragma once

#include "TestUtil.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QBuffer>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace zn::test {

// The private audio server of scripts/with-audio-server: its null sink is the default output and
// the microphone "zn_test_microphone" hears what that output plays.
inline std::optional<QAudioDevice> testMicrophone()
{
    if (!qEnvironmentVariableIsSet("ZN_TEST_AUDIO_SERVER"))
        return std::nullopt;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        if (device.id() == "zn_test_microphone")
            return device;
    return std::nullopt;
}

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

// The frequency of a tone from its upward zero crossings.
inline double frequencyOf(const std::vector<float>& samples, int sampleRate)
{
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            ++crossings;
    return samples.empty() ? 0.0 : crossings * double(sampleRate) / double(samples.size());
}

} // namespace zn::test
