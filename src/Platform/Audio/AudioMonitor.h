#pragma once

#include "Platform/Audio/AudioOutput.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace zn {

// Plays a capture on an output: the capture thread hands its sound over, the output's render
// thread takes it, never waiting for the other side. A listener who falls behind loses the oldest
// sound, never more than a quarter second behind.
class AudioMonitor {
public:
    AudioMonitor(std::unique_ptr<AudioOutput> output, QByteArray deviceUID, AudioStreamFormat format, float volume);
    ~AudioMonitor();
    AudioMonitor(const AudioMonitor&) = delete;
    AudioMonitor& operator=(const AudioMonitor&) = delete;

    // Returns before the output runs; its failure is told through the output's failure callback.
    bool start(ZNError* error);
    void setVolume(float volume) { m_volume = volume; }
    bool plays(const QByteArray& deviceUID, const AudioStreamFormat& format) const
    {
        return deviceUID == m_deviceUID && format.sampleRate == m_format.sampleRate &&
               format.channelCount == m_format.channelCount;
    }
    // From the capture's thread: frames × the format's channels, interleaved.
    void push(const float* samples, qsizetype frames);
    AudioOutput& output() { return *m_output; }

private:
    void render(float* samples, qsizetype frames);

    std::unique_ptr<AudioOutput> m_output;
    QByteArray m_deviceUID;
    AudioStreamFormat m_format;
    std::atomic<float> m_volume;
    std::mutex m_mutex; // guards the ring
    std::vector<float> m_ring;
    size_t m_read = 0;
    size_t m_write = 0;
    size_t m_filled = 0;
};

} // namespace zn
